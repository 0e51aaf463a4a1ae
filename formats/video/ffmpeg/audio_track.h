#pragma once

// The sound of a video, written beside its frames: each audio stream of the file it comes
// from copied packet for packet when the output container holds its codec, else decoded and
// encoded again to the container's usual codec.

#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

namespace formats::video {

class AudioTracks {
public:
    // Opens `path` a second time for its audio streams and adds one stream each to `output`
    // (before its header is written). A stream re-encoded adds a line to `notes`. Fails with
    // "Video file is not valid (<why>)" when the file cannot be read, or "<encoder> cannot
    // encode the sound (<why>)".
    AudioTracks(const std::string& path, AVFormatContext* output, std::vector<std::string>& notes);
    ~AudioTracks();
    AudioTracks(const AudioTracks&) = delete;
    AudioTracks& operator=(const AudioTracks&) = delete;

    // Writes the sound that plays before `time` (in `timeBase`).
    void writeUntil(std::int64_t time, AVRational timeBase);
    // Writes the rest, and flushes the encoders.
    void finish();

private:
    struct Track;
    bool readPacket();
    void writeHeld();
    void writePacket(Track& track, AVPacket* packet);

    AVFormatContext* output_;
    AVFormatContext* input_ = nullptr;
    AVPacket* held_ = nullptr;
    bool holding_ = false;
    bool ended_ = false;
    std::vector<std::unique_ptr<Track>> tracks_;  // by input stream; null for streams left out
};

}  // namespace formats::video
