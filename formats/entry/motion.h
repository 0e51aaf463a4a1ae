#pragma once

// Moving pictures: what a video or animation format offers beside its still entry. A
// frame source reads a file frame by frame in showing order; a frame sink writes frames
// as they come. Neither holds more than a few frames, so memory does not grow with the
// length of the file.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/entry/format_entry.h"
#include "platform/raster.h"

namespace formats {

// num / den seconds.
struct Rational {
    std::int64_t num = 0;
    std::int64_t den = 1;
};

struct MotionInfo {
    int width = 0;  // of every frame as shown (turned upright where the file says so)
    int height = 0;
    Rational timeBase{1, 1000};   // the unit of every frame's time and duration
    Rational frameRate{0, 1};     // the average the file declares; 0 when unknown
    std::int64_t frameCount = 0;  // expected frames (from the declared length); 0 when unknown
    std::int64_t duration = 0;    // in timeBase; 0 when unknown
    int loopCount = 0;            // animations: the times it plays; 0 plays for ever
    bool hasAudio = false;
};

struct MotionFrame {
    platform::Raster picture;   // 24 bits, MotionInfo's size
    std::int64_t time = 0;      // when it is shown, in MotionInfo::timeBase
    std::int64_t duration = 0;  // how long it is shown, in MotionInfo::timeBase
};

class FrameSource {
public:
    virtual ~FrameSource() = default;
    virtual const MotionInfo& info() const = 0;
    // The next frame in showing order; false after the last. Fails with the reader's
    // message when the file cannot be read to its end.
    virtual bool next(MotionFrame& frame) = 0;
    // Frames the decoder had to conceal (damaged data it drew over) so far.
    virtual std::int64_t concealedFrames() const { return 0; }
};

// How a sink encodes: empty and absent values leave the format's defaults.
struct MotionOptions {
    std::string videoCodec;  // an encoder name the libraries know
    std::optional<int> crf;  // where the encoder knows it
    std::string preset;      // where the encoder knows it
    bool audio = true;       // copy or re-encode the source's sound
    std::string audioFrom;   // the file whose sound is kept (the input), when audio
    int quality = 80;        // 1 to 100, for formats with a quality of their own
};

class FrameSink {
public:
    virtual ~FrameSink() = default;
    // Frames in showing order, timed in the MotionInfo::timeBase given at opening.
    virtual void write(const MotionFrame& frame) = 0;
    // Ends the file; nothing of it is complete before.
    virtual void finish() = 0;
    // What the sink could not do as asked (an option its encoder does not know), one line
    // each, known once it is open.
    virtual std::vector<std::string> notes() const { return {}; }
};

// How many first bytes of a file the motion readers' signature checks want (fewer when the
// file is shorter).
inline constexpr std::size_t kMotionSignatureBytes = 4096;

struct MotionReader {
    // Whether a file's first bytes (kMotionSignatureBytes of them) say it moves (a video), or
    // may (a GIF, WebP or PNG: see moves).
    bool (*looksLike)(Bytes firstBytes);
    std::unique_ptr<FrameSource> (*open)(const std::string& path);
    // For formats whose files may be stills: whether the file holds more than one frame (false
    // also when it cannot be read: the still reader then says why). A file that does not move
    // stays a still. nullptr: every file whose first bytes match moves.
    bool (*moves)(const std::string& path) = nullptr;
    // Whether looksLike asks a library that costs something to load (the generic video
    // probe): then it is tried only for bytes that no still reader and no other moving
    // reader knows, so that a still never loads it.
    bool lastResort = false;
};

struct MotionWriter {
    std::unique_ptr<FrameSink> (*open)(const std::string& path, const MotionInfo& info, const MotionOptions& options);
};

// A long read or write stops when asked: the sources and sinks check this flag between
// frames and while their libraries wait, and then fail with "Interrupted". Setting it is
// safe from a signal handler.
inline std::atomic<bool> motionStopFlag{false};
inline void requestMotionStop() noexcept { motionStopFlag.store(true, std::memory_order_relaxed); }
inline void clearMotionStop() noexcept { motionStopFlag.store(false, std::memory_order_relaxed); }
inline bool motionStopRequested() noexcept { return motionStopFlag.load(std::memory_order_relaxed); }

}  // namespace formats
