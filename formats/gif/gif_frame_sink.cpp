/*
 * Turns 24-bit frames into a GIF whose global colour table is known only after the last frame.
 * Frames go through giflib into a temporary file, without their header; finish builds the real
 * header from the gathered palette, sends it out first and copies the temporary file after it.
 * After the first frame, only the rectangle that changed is stored, drawn over what is already
 * shown. Pixels are exact indices of the global table until a frame needs a colour too many; from
 * that frame on, every frame is quantized to a table of its own.
 */
#include "formats/gif/gif_frame_sink.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/error.h"
#include "platform/file_replace.h"
#include "platform/system_error.h"

namespace formats::gif {
namespace {

constexpr int kTableSize = 256;
// The signature, the screen descriptor and a global table of 256 colours.
constexpr std::size_t kHeaderBytes = 6 + 7 + 3 * kTableSize;
constexpr int kMaxSide = 65535;
// Times scaled to hundredths fit in 128 bits whatever the time base.
__extension__ typedef __int128 Wide;

[[noreturn]] void throwNotWritten(const std::string& why) { throw platform::Error("GIF image cannot be written (" + why + ")"); }
// GifErrorString gives null for a code it does not know.
[[noreturn]] void throwGifError(int code) {
    const char* text = GifErrorString(code);
    throwNotWritten(text != nullptr ? text : "unknown error");
}

// The frames' part of the file, written by giflib to a temporary file after a header it
// writes with a stand-in table, which is left out.
struct Spool {
    std::FILE* file = nullptr;
    std::size_t headerLeft = kHeaderBytes;
    int error = 0;  // errno of the first failed write
};

// A return other than length makes giflib report a failed write, so dropped header bytes must
// count as written. With 3 header bytes left, a piece of 10 drops 3 and stores 7.
int writeSpool(GifFileType* gif, const GifByteType* bytes, int length) {
    auto* spool = static_cast<Spool*>(gif->UserData);
    const std::size_t count = static_cast<std::size_t>(std::max(length, 0));
    const std::size_t dropped = std::min(spool->headerLeft, count);
    spool->headerLeft -= dropped;
    if (count > dropped && std::fwrite(bytes + dropped, 1, count - dropped, spool->file) != count - dropped) {
        // The first failure's errno is kept for fail to report, since giflib's own code only says
        // that a write failed.
        if (spool->error == 0) spool->error = errno != 0 ? errno : EIO;
        return 0;
    }
    return length;
}

// The header giflib writes with the real table, kept up to its end.
int writeHeader(GifFileType* gif, const GifByteType* bytes, int length) {
    auto* header = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
    // Closing the writer sends a trailer byte too; the header is full by then, so count is 0 and
    // the byte is left out.
    const std::size_t count = std::min(static_cast<std::size_t>(std::max(length, 0)), kHeaderBytes - header->size());
    header->insert(header->end(), bytes, bytes + count);
    return length;
}

struct CloseWriter {
    // A deleter cannot report an error, so it is ignored here; finish closes the frame writer
    // itself to see the result.
    void operator()(GifFileType* gif) const {
        int error = 0;
        EGifCloseFile(gif, &error);
    }
};
using GifWriter = std::unique_ptr<GifFileType, CloseWriter>;

struct FreeMap {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};
using ColourMap = std::unique_ptr<ColorMapObject, FreeMap>;

ColourMap makeMap(const std::array<GifColorType, kTableSize>& colours) {
    ColourMap map(GifMakeMapObject(kTableSize, colours.data()));
    if (!map) throw std::bad_alloc();
    return map;
}

// The colours met so far, each with its index, found in a small open-addressed table.
class ExactPalette {
public:
    // The colour's index, given it if new; -1 when the table is full.
    int indexOf(const std::uint8_t* rgb) {
        // The added 1 keeps 0 free to mark an empty slot: black becomes key 1.
        const std::uint32_t key = (std::uint32_t{rgb[0]} << 16 | std::uint32_t{rgb[1]} << 8 | rgb[2]) + 1;
        // The top 10 bits of the product pick one of 1024 slots. At most 256 are ever filled, so
        // the probing always meets the key or an empty slot.
        std::uint32_t slot = (key * 2654435761u) >> (32 - kSlotBits);
        for (;; slot = (slot + 1) & (kSlots - 1)) {
            if (keys_[slot] == key) return indices_[slot];
            if (keys_[slot] == 0) break;
        }
        // Tested after the search, so a colour already in a full table still gets its index.
        if (count_ == kTableSize) return -1;
        keys_[slot] = key;
        indices_[slot] = static_cast<std::uint8_t>(count_);
        colours_[static_cast<std::size_t>(count_)] = {rgb[0], rgb[1], rgb[2]};
        return count_++;
    }
    const std::array<GifColorType, kTableSize>& colours() const { return colours_; }

private:
    static constexpr int kSlotBits = 10;
    static constexpr std::uint32_t kSlots = 1u << kSlotBits;
    std::array<std::uint32_t, kSlots> keys_{};
    std::array<std::uint8_t, kSlots> indices_{};
    std::array<GifColorType, kTableSize> colours_{};
    int count_ = 0;
};

// Half-open: x1 and y1 are one past the last column and row.
struct Area {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int width() const { return x1 - x0; }
    int height() const { return y1 - y0; }
};

// The smallest rectangle holding every pixel that differs; one pixel when none does (a
// frame must show something to keep its delay).
Area changedArea(const platform::Raster& now, const platform::Raster& before) {
    // Starts inside out, so that the first differing row sets every side, and x1 stays 0 when no
    // row differs.
    Area area{now.width(), now.height(), 0, 0};
    const std::size_t row = static_cast<std::size_t>(now.width()) * 3;
    for (int y = 0; y < now.height(); ++y) {
        const std::uint8_t* a = now.constScanLine(y);
        const std::uint8_t* b = before.constScanLine(y);
        if (std::equal(a, a + row, b)) continue;
        // The rows are known to differ, so both scans stop inside them. Differing bytes 7 to 12
        // give pixels 2 to 4, that is x0 = 2 and x1 = 5.
        std::size_t first = 0;
        while (a[first] == b[first]) ++first;
        std::size_t last = row - 1;
        while (a[last] == b[last]) --last;
        area.x0 = std::min(area.x0, static_cast<int>(first / 3));
        area.x1 = std::max(area.x1, static_cast<int>(last / 3) + 1);
        area.y0 = std::min(area.y0, y);
        area.y1 = y + 1;
    }
    if (area.x1 == 0) return {0, 0, 1, 1};
    return area;
}

class GifFrameSink final : public FrameSink {
public:
    GifFrameSink(ByteSink out, std::function<void()> done, const MotionInfo& info)
        : out_(std::move(out)), done_(std::move(done)), info_(info) {
        if (info.width < 1 || info.height < 1 || info.width > kMaxSide || info.height > kMaxSide)
            throwNotWritten(std::to_string(info.width) + " x " + std::to_string(info.height) +
                            " pixels: the sides of a GIF are 1 to 65535");
        if (info.timeBase.num <= 0 || info.timeBase.den <= 0) throwNotWritten("the time base is not positive");
        spool_.file = std::tmpfile();
        if (spool_.file == nullptr) throwNotWritten(platform::systemErrorText(errno));
        int error = 0;
        // giflib keeps this pointer for its callback, so spool_ must stay in place and outlive
        // gif_.
        gif_.reset(EGifOpen(&spool_, writeSpool, &error));
        if (!gif_) throwGifError(error);
        // The colours do not matter but the count does: with 256 entries giflib's header is
        // exactly the kHeaderBytes that writeSpool drops.
        const ColourMap standIn = makeMap({});
        check(EGifPutScreenDesc(gif_.get(), info.width, info.height, 8, 0, standIn.get()));
        // The file counts repetitions after the first showing: 5 plays are stored as 4, 0 means
        // for ever, and a single play gets no block.
        if (info.loopCount != 1) putLoops(info.loopCount == 0 ? 0 : std::min(info.loopCount - 1, 65535));
    }

    ~GifFrameSink() override {
        // Closing writes a trailer through writeSpool, so it has to come before fclose. After
        // finish, gif_ is already empty.
        gif_.reset();
        if (spool_.file != nullptr) std::fclose(spool_.file);
    }

    void write(const MotionFrame& frame) override {
        const platform::Raster& picture = frame.picture;
        if (picture.width() != info_.width || picture.height() != info_.height ||
            picture.format() != platform::PixelFormat::Rgb24)
            throwNotWritten("a frame is not of the animation's size");
        if (frames_ == 0) origin_ = frame.time;
        const Area area = frames_ == 0 ? Area{0, 0, picture.width(), picture.height()} : changedArea(picture, previous_);
        const int delay = delayUntil(frame.time + frame.duration);
        indices_.resize(static_cast<std::size_t>(area.width()) * static_cast<std::size_t>(area.height()));
        int transparent = NO_TRANSPARENT_COLOR;
        // Indexing comes before putControl because the control block names the transparent index.
        // Once exact_ is false it stays false; palette entries are never moved, so the frames
        // already written keep their colours.
        if (exact_) exact_ = indexExactly(picture, area, frames_ > 0, transparent);
        putControl(delay, transparent);
        ColourMap local;
        // With no local map, giflib marks the image as using the global table.
        if (!exact_) local = quantize(picture, area);
        check(EGifPutImageDesc(gif_.get(), area.x0, area.y0, area.width(), area.height(), false, local.get()));
        for (int y = 0; y < area.height(); ++y)
            check(EGifPutLine(gif_.get(), indices_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(area.width()),
                              area.width()));
        // These are the source pixels, not the quantized ones, so the loss from quantizing never
        // makes an area count as changed.
        previous_ = picture;
        ++frames_;
    }

    void finish() override {
        if (frames_ == 0) throwNotWritten("no frame was given");
        int error = 0;
        // EGifCloseFile frees the writer even when it fails, so gif_ must let go of it first.
        // Neither write nor finish may be called after this.
        GifFileType* gif = gif_.release();
        if (EGifCloseFile(gif, &error) == GIF_ERROR) fail(error);
        std::vector<std::uint8_t> header;
        header.reserve(kHeaderBytes);
        {
            const GifWriter writer(EGifOpen(&header, writeHeader, &error));
            if (!writer) throwGifError(error);
            // The frames rely on extension blocks, which belong to GIF89a; this writer is given
            // none to judge by, so the version is set by hand.
            EGifSetGifVersion(writer.get(), true);
            const ColourMap table = makeMap(palette_.colours());
            if (EGifPutScreenDesc(writer.get(), info_.width, info_.height, 8, 0, table.get()) == GIF_ERROR)
                throwGifError(writer->Error);
        }
        out_(header);
        // Also lets the stream, written until now, be read.
        std::rewind(spool_.file);
        std::vector<std::uint8_t> piece(1 << 20);
        for (std::size_t got; (got = std::fread(piece.data(), 1, piece.size(), spool_.file)) > 0;) out_(Bytes(piece.data(), got));
        if (std::ferror(spool_.file)) throwNotWritten(platform::systemErrorText(errno));
        // Reached only when the header and all the spooled pieces have been handed to out_ without
        // a throw.
        if (done_) done_();
    }

private:
    void check(int result) {
        if (result == GIF_ERROR) fail(gif_->Error);
    }
    [[noreturn]] void fail(int code) {
        if (spool_.error != 0) throwNotWritten(platform::systemErrorText(spool_.error));
        throwGifError(code);
    }

    void putLoops(int repetitions) {
        static constexpr GifByteType kName[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
        // The count goes low byte first: 299 repetitions are stored as 1, 43, 1.
        const GifByteType loops[] = {1, static_cast<GifByteType>(repetitions & 0xFF), static_cast<GifByteType>(repetitions >> 8)};
        check(EGifPutExtensionLeader(gif_.get(), APPLICATION_EXT_FUNC_CODE));
        check(EGifPutExtensionBlock(gif_.get(), sizeof kName, kName));
        check(EGifPutExtensionBlock(gif_.get(), sizeof loops, loops));
        check(EGifPutExtensionTrailer(gif_.get()));
    }

    // Hundredths from the end of the frame before to `end` (in the time base, from the
    // first frame's time), rounded to nearest.
    int delayUntil(std::int64_t end) {
        // Each delay is taken from the rounded end time, so rounding errors do not add up. With a
        // time base of 1/30 and frames lasting 1, the ends round to 3, 7 and 10 hundredths, giving
        // delays of 3, 4 and 3 where the clamp leaves them alone.
        const Wide scaled = static_cast<Wide>(end - origin_) * 100 * info_.timeBase.num;
        const Wide den = info_.timeBase.den;
        const Wide hundredths = scaled >= 0 ? (2 * scaled + den) / (2 * den) : 0;
        const Wide wanted = hundredths - written_;
        const int delay = static_cast<int>(std::clamp<Wide>(wanted, kShortestWrittenDelay, 65535));
        // The clamped delay is what counts: time added by the lower limit is taken back from later
        // frames that have some to spare.
        written_ += delay;
        return delay;
    }

    void putControl(int delay, int transparent) {
        // The frame is left in place when its time is up; the next one depends on this, as it
        // stores only its changed rectangle and lets transparent pixels show what is below.
        GraphicsControlBlock control{DISPOSE_DO_NOT, false, delay, transparent};
        GifByteType block[4];
        EGifGCBToExtension(&control, block);
        check(EGifPutExtension(gif_.get(), GRAPHICS_EXT_FUNC_CODE, sizeof block, block));
    }

    // The area's pixels as indices of the global table; false when they need more than 256
    // colours. With `clearing`, the pixels as in the frame before become one index no changed
    // pixel uses, made transparent (runs of one index, which LZW codes in little), when
    // there is such an index.
    bool indexExactly(const platform::Raster& picture, const Area& area, bool clearing, int& transparent) {
        std::array<bool, kTableSize> used{};
        // Left empty for the first frame, which has no frame before it to compare with.
        unchanged_.assign(clearing ? indices_.size() : 0, 0);
        std::size_t i = 0;
        for (int y = area.y0; y < area.y1; ++y) {
            const std::size_t start = static_cast<std::size_t>(area.x0) * 3;
            const std::uint8_t* pixel = picture.constScanLine(y) + start;
            const std::uint8_t* before = clearing ? previous_.constScanLine(y) + start : nullptr;
            for (int x = area.x0; x < area.x1; ++x, pixel += 3, ++i) {
                if (before != nullptr) {
                    const bool same = pixel[0] == before[0] && pixel[1] == before[1] && pixel[2] == before[2];
                    before += 3;
                    if (same) {
                        unchanged_[i] = 1;
                        continue;
                    }
                }
                const int index = palette_.indexOf(pixel);
                // indices_ is only partly filled here; quantize then overwrites all of it.
                if (index < 0) return false;
                indices_[i] = static_cast<GifPixelType>(index);
                used[static_cast<std::size_t>(index)] = true;
            }
        }
        if (!clearing) return true;
        // The index may belong to a colour of other frames, since transparency holds for this
        // frame alone. If the changed pixels use 0, 1 and 3, index 2 becomes transparent.
        const auto free = std::find(used.begin(), used.end(), false);
        if (free == used.end()) {
            // Every index is a changed pixel's: the unchanged ones are written as they are.
            i = 0;
            // indexOf cannot return -1 here: while exact_ holds, every colour of the previous
            // frame is in the palette, and these pixels have not changed since.
            for (int y = area.y0; y < area.y1; ++y) {
                const std::uint8_t* pixel = picture.constScanLine(y) + static_cast<std::size_t>(area.x0) * 3;
                for (int x = area.x0; x < area.x1; ++x, pixel += 3, ++i)
                    if (unchanged_[i]) indices_[i] = static_cast<GifPixelType>(palette_.indexOf(pixel));
            }
            return true;
        }
        transparent = static_cast<int>(free - used.begin());
        for (std::size_t j = 0; j < indices_.size(); ++j)
            if (unchanged_[j]) indices_[j] = static_cast<GifPixelType>(transparent);
        return true;
    }

    ColourMap quantize(const platform::Raster& picture, const Area& area) {
        const std::size_t count = indices_.size();
        // The quantizer takes each channel as a separate plane; the three share one buffer.
        std::vector<GifByteType> planes(count * 3);
        GifByteType* red = planes.data();
        GifByteType* green = red + count;
        GifByteType* blue = green + count;
        std::size_t i = 0;
        for (int y = area.y0; y < area.y1; ++y) {
            const std::uint8_t* pixel = picture.constScanLine(y) + static_cast<std::size_t>(area.x0) * 3;
            for (int x = area.x0; x < area.x1; ++x, pixel += 3, ++i) {
                red[i] = pixel[0];
                green[i] = pixel[1];
                blue[i] = pixel[2];
            }
        }
        std::array<GifColorType, kTableSize> colours{};
        int size = kTableSize;
        if (GifQuantizeBuffer(static_cast<unsigned>(area.width()), static_cast<unsigned>(area.height()), &size, red, green, blue,
                              indices_.data(), colours.data()) == GIF_ERROR)
            throwNotWritten("the colours cannot be reduced");
        // The quantizer keeps 5 bits a channel (white comes out 248); each entry becomes the
        // mean of the pixels it stands for, so a colour with many pixels comes out as it is.
        std::array<std::array<std::uint64_t, 4>, kTableSize> sums{};
        for (std::size_t j = 0; j < count; ++j) {
            std::array<std::uint64_t, 4>& sum = sums[indices_[j]];
            sum[0] += red[j];
            sum[1] += green[j];
            sum[2] += blue[j];
            ++sum[3];
        }
        for (std::size_t k = 0; k < colours.size(); ++k) {
            const std::array<std::uint64_t, 4>& sum = sums[k];
            // An entry no pixel uses keeps the quantizer's colour, and the division below never
            // meets a zero count.
            if (sum[3] == 0) continue;
            // Rounds to nearest: values 10 and 11 give (42 + 2) / 4 = 11.
            const auto mean = [&](std::uint64_t total) { return static_cast<GifByteType>((2 * total + sum[3]) / (2 * sum[3])); };
            colours[k] = {mean(sum[0]), mean(sum[1]), mean(sum[2])};
        }
        return makeMap(colours);
    }

    ByteSink out_;
    std::function<void()> done_;
    MotionInfo info_;
    Spool spool_;
    GifWriter gif_;
    ExactPalette palette_;
    bool exact_ = true;
    std::vector<GifPixelType> indices_;
    std::vector<std::uint8_t> unchanged_;  // of the area, for the transparent index
    platform::Raster previous_;
    std::int64_t frames_ = 0;
    std::int64_t origin_ = 0;
    std::int64_t written_ = 0;  // hundredths
};

}  // namespace

// Nothing reaches out before finish, and there is no closing step to run.
std::unique_ptr<FrameSink> openGifSink(const ByteSink& out, const MotionInfo& info) {
    return std::make_unique<GifFrameSink>(out, nullptr, info);
}

// Both callbacks need the same replacement, and std::function needs copyable closures, hence the
// shared_ptr. The commit is the sink's last step, so a failure before it leaves the replacement
// uncommitted.
std::unique_ptr<FrameSink> openGifSink(const std::string& path, const MotionInfo& info) {
    auto file = std::make_shared<platform::FileReplacement>(path);
    return std::make_unique<GifFrameSink>([file](Bytes bytes) { file->write(bytes); }, [file] { file->commit(); }, info);
}

}  // namespace formats::gif
