/*
 * Turns an animated GIF into a run of full canvases, in two passes over one input. The source's
 * constructor walks the records once to count frames and add up delays, then reopens the input,
 * and each next() decodes one frame onto a canvas that persists between calls. Both passes and
 * gifMoves() step with nextFrame(), which stops giflib right at a frame's pixel data, so that data
 * has to be consumed, by draw() or skipFrameData(), before the next record can be read. What a
 * frame leaves behind is undone at the start of the following next(), from the area and disposal
 * remembered in last_.
 */
#include "formats/gif/gif_frame_source.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "formats/gif/gif_library.h"
#include "platform/error.h"

namespace formats::gif {
namespace {

// What the graphic control block before a frame says of it; it holds for that frame only.
struct Control {
    // These defaults stand for a frame without a control block: no transparent index, and a delay
    // of 0, which shownDelay turns into 10.
    int disposal = DISPOSAL_UNSPECIFIED;
    int delay = 0;
    int transparent = NO_TRANSPARENT_COLOR;
};

// giflib hands out a sub-block with its length in byte 0 and the data after it. Checking the
// length for 11 first keeps memcmp inside the block.
bool isLoopingApplication(const GifByteType* block) {
    return block != nullptr && block[0] == 11 &&
           (std::memcmp(block + 1, "NETSCAPE2.0", 11) == 0 || std::memcmp(block + 1, "ANIMEXTS1.0", 11) == 0);
}

// Reads one extension with its sub-blocks: a graphic control block into `control`, the
// repetitions of a looping application block into `repetitions`.
void readExtension(GifFileType* file, Control& control, std::optional<int>& repetitions) {
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(file, &code, &block) == GIF_ERROR) throwGifError(file->Error);
    if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr) {
        GraphicsControlBlock gcb{};
        // giflib refuses a control block whose length is not 4; `control` then keeps what it held.
        if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK)
            control = {gcb.DisposalMode, gcb.DelayTime, gcb.TransparentColor};
    }
    const bool looping = code == APPLICATION_EXT_FUNC_CODE && isLoopingApplication(block);
    // Sub-blocks are read until giflib returns null, even the uninteresting ones: the next record
    // begins only after the last of them.
    while (block != nullptr) {
        if (DGifGetExtensionNext(file, &block) == GIF_ERROR) throwGifError(file->Error);
        // The looping sub-block: its id 1, then the repetitions, 16 bits little-endian.
        if (looping && block != nullptr && block[0] >= 3 && block[1] == 1) repetitions = block[2] | (block[3] << 8);
    }
}

// Reads the records up to the next frame's descriptor (read too); false at the trailer.
bool nextFrame(GifFileType* file, Control& control, std::optional<int>& repetitions) {
    // Reset for each frame so that no delay or transparency leaks into a frame without a control
    // block. `repetitions` is left alone, since it belongs to the file and may be set before any
    // frame.
    control = {};
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(file, &record) == GIF_ERROR) throwGifError(file->Error);
        if (record == TERMINATE_RECORD_TYPE) return false;
        if (record == EXTENSION_RECORD_TYPE) readExtension(file, control, repetitions);
        if (record == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(file) == GIF_ERROR) throwGifError(file->Error);
            forgetFrames(file);  // the descriptor read stays in file->Image
            return true;
        }
    }
}

// Passes over a frame's compressed data without decoding it.
void skipFrameData(GifFileType* file) {
    // DGifGetCode gives the first compressed sub-block and DGifGetCodeNext the rest, null after
    // the last, so no pixel is unpacked.
    int codeSize = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode(file, &codeSize, &block) == GIF_ERROR) throwGifError(file->Error);
    while (block != nullptr)
        if (DGifGetCodeNext(file, &block) == GIF_ERROR) throwGifError(file->Error);
}

// No looping block gives 1, a stored 0 stays 0, and 4 repetitions give 5 showings.
int loopCountOf(const std::optional<int>& repetitions) {
    if (!repetitions) return 1;
    return *repetitions == 0 ? 0 : *repetitions + 1;
}

std::int64_t gcd(std::int64_t a, std::int64_t b) { return b == 0 ? a : gcd(b, a % b); }

// A frame's rectangle held to the canvas.
struct Area {
    int x0, y0, x1, y1;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};

// Both edges are clamped separately, the far one summed in long. On a canvas 100 wide, a frame at
// 90 of width 20 gives x0 = 90 and x1 = 100; one at 120 gives 100 and 100, which is empty.
Area clipped(const GifImageDesc& frame, int width, int height) {
    const auto hold = [](long value, int side) { return static_cast<int>(std::clamp<long>(value, 0, side)); };
    return {hold(frame.Left, width), hold(frame.Top, height), hold(long{frame.Left} + frame.Width, width),
            hold(long{frame.Top} + frame.Height, height)};
}

class GifFrameSource final : public FrameSource {
public:
    // The survey leaves the input at wherever its walk ended; openGifReader rewinds it, so file_
    // starts from the first byte again.
    GifFrameSource(std::unique_ptr<Input> input, std::uint64_t maxPixels) : input_(std::move(input)) {
        survey(maxPixels);
        file_ = openGifReader(*input_);
    }

    const MotionInfo& info() const override { return info_; }

    bool next(MotionFrame& frame) override {
        Control control;
        std::optional<int> repetitions;
        if (!nextFrame(file_.get(), control, repetitions)) return false;
        // The order matters: the old frame is undone first, the canvas under the new one saved
        // next, and only then is it drawn. Saving earlier would keep pixels of the old frame,
        // saving later those of the new one.
        dispose();
        const GifImageDesc& desc = file_->Image;
        const Area area = clipped(desc, canvas_.width(), canvas_.height());
        if (control.disposal == DISPOSE_PREVIOUS) save(area);
        draw(desc, control.transparent, area);
        last_ = {area, control.disposal};

        const int delay = shownDelay(control.delay);
        frame.picture = canvas_;  // shared until the canvas is written again
        // The time is taken before the delay is added, so written delays of 0 and 5 give frames at
        // 0 and 10, lasting 10 and 5.
        frame.time = time_;
        frame.duration = delay;
        time_ += delay;
        return true;
    }

private:
    // The first pass: the canvas, the frame count, the length and the loop count.
    void survey(std::uint64_t maxPixels) {
        const GifReader file = openGifReader(*input_);
        Control control;
        std::optional<int> repetitions;
        std::optional<GifImageDesc> first;
        while (nextFrame(file.get(), control, repetitions)) {
            // A copy, because giflib overwrites file->Image with each descriptor. Only its
            // rectangle is used later; its colour table pointer does not outlive the walk.
            if (!first) first = file->Image;
            ++info_.frameCount;
            info_.duration += shownDelay(control.delay);
            skipFrameData(file.get());
        }
        if (!first) throwNotValid("the file holds no picture");
        const auto side = [](int declared, long extent) {
            return static_cast<std::uint64_t>(declared > 0 ? declared : std::max(extent, 0L));
        };
        canvas_ = rgba::newRgbRaster("GIF", side(file->SWidth, long{first->Left} + first->Width),
                                     side(file->SHeight, long{first->Top} + first->Height), maxPixels);
        fill({0, 0, canvas_.width(), canvas_.height()});
        info_.width = canvas_.width();
        info_.height = canvas_.height();
        info_.timeBase = kGifTimeBase;
        // The mean rate in lowest terms: 3 frames lasting 30 hundredths give 300 / 30, divisor 30,
        // so 10 / 1. At least one frame exists here and shownDelay never gives 0, so the divisor
        // is not zero.
        const std::int64_t divisor = gcd(info_.frameCount * 100, info_.duration);
        info_.frameRate = {info_.frameCount * 100 / divisor, info_.duration / divisor};
        info_.loopCount = loopCountOf(repetitions);
    }

    // The disposal of the frame shown last, before the next is drawn.
    void dispose() {
        // True before the first frame, as last_ starts with an empty area, and after a frame
        // wholly off the canvas.
        if (last_.area.empty()) return;
        if (last_.disposal == DISPOSE_BACKGROUND) fill(last_.area);
        if (last_.disposal == DISPOSE_PREVIOUS) restore(last_.area);
    }

    // Transparent, which reads as white.
    void fill(const Area& area) {
        for (int y = area.y0; y < area.y1; ++y)
            std::memset(canvas_.scanLine(y) + static_cast<std::size_t>(area.x0) * 3, 0xFF,
                        static_cast<std::size_t>(area.x1 - area.x0) * 3);
    }

    // Packs the area's rows without gaps: an area 10 wide and 4 high takes 4 rows of 30 bytes, row
    // y starting at 30 * (y - y0).
    void save(const Area& area) {
        if (area.empty()) return;
        const std::size_t row = static_cast<std::size_t>(area.x1 - area.x0) * 3;
        saved_.resize(row * static_cast<std::size_t>(std::max(area.y1 - area.y0, 0)));
        for (int y = area.y0; y < area.y1; ++y)
            std::memcpy(saved_.data() + row * static_cast<std::size_t>(y - area.y0),
                        canvas_.constScanLine(y) + static_cast<std::size_t>(area.x0) * 3, row);
    }

    // Takes the same area that was given to save(), since saved_ records neither its place nor its
    // size.
    void restore(const Area& area) {
        if (area.empty()) return;
        const std::size_t row = static_cast<std::size_t>(area.x1 - area.x0) * 3;
        for (int y = area.y0; y < area.y1; ++y)
            std::memcpy(canvas_.scanLine(y) + static_cast<std::size_t>(area.x0) * 3,
                        saved_.data() + row * static_cast<std::size_t>(y - area.y0), row);
    }

    void draw(const GifImageDesc& desc, int transparent, const Area& area) {
        if (static_cast<long>(desc.Width) * desc.Height == 0) {
            skipFrameData(file_.get());  // giflib passes over the data only once a pixel is asked for
            return;
        }
        const ColorMapObject* colours = desc.ColorMap != nullptr ? desc.ColorMap : file_->SColorMap;
        if (colours == nullptr) throwNotValid("the picture has no colour table");
        line_.resize(static_cast<std::size_t>(desc.Width));
        for (const int row : rowOrder(desc.Height, desc.Interlace)) {
            // Every row is decoded, also those off the canvas, because the compressed data can
            // only be read in sequence and must be used up before the next record.
            if (DGifGetLine(file_.get(), line_.data(), desc.Width) == GIF_ERROR) throwGifError(file_->Error);
            const long y = long{desc.Top} + row;
            if (y < area.y0 || y >= area.y1) continue;
            std::uint8_t* out = canvas_.scanLine(static_cast<int>(y));
            for (int x = area.x0; x < area.x1; ++x) {
                // line_ starts at the frame's own left edge, not the canvas's: with Left 90,
                // canvas column 95 is line_[5].
                const int index = line_[static_cast<std::size_t>(x - desc.Left)];
                // NO_TRANSPARENT_COLOR is -1, which no pixel index equals, so a frame without
                // transparency is drawn whole.
                if (index == transparent) continue;
                std::uint8_t* pixel = out + static_cast<std::size_t>(x) * 3;
                if (index >= colours->ColorCount) {
                    pixel[0] = pixel[1] = pixel[2] = 0;  // as the still reader reads it
                    continue;
                }
                const GifColorType& colour = colours->Colors[index];
                pixel[0] = colour.Red;
                pixel[1] = colour.Green;
                pixel[2] = colour.Blue;
            }
        }
    }

    struct Shown {
        Area area{0, 0, 0, 0};
        int disposal = DISPOSAL_UNSPECIFIED;
    };

    // Declared before file_, whose reader calls back into it, so that it is destroyed after the
    // reader.
    std::unique_ptr<Input> input_;
    GifReader file_;
    MotionInfo info_;
    platform::Raster canvas_;
    std::vector<std::uint8_t> saved_;  // the canvas under a frame disposed by putting it back
    std::vector<GifPixelType> line_;
    Shown last_;
    std::int64_t time_ = 0;
};

bool moves(Input& input) {
    try {
        const GifReader file = openGifReader(input);
        Control control;
        std::optional<int> repetitions;
        for (int frames = 0; nextFrame(file.get(), control, repetitions);) {
            // The second descriptor settles the answer, so damage after it goes unnoticed here.
            if (++frames == 2) return true;
            skipFrameData(file.get());
        }
    } catch (const platform::Error&) {
        // the still reader says what is wrong
    }
    return false;
}

}  // namespace

int shownDelay(int delay) { return delay <= 1 ? 10 : delay; }

std::unique_ptr<FrameSource> openGifFrames(const std::string& path) {
    return std::make_unique<GifFrameSource>(std::make_unique<FileInput>(path), rgba::kNoPixelLimit);
}

std::unique_ptr<FrameSource> openGifFrames(std::span<const std::uint8_t> bytes, std::uint64_t maxPixels) {
    return std::make_unique<GifFrameSource>(std::make_unique<MemoryInput>(bytes), maxPixels);
}

// This catch is for a file that cannot be opened; moves() handles errors met while reading.
bool gifMoves(const std::string& path) {
    try {
        FileInput input(path);
        return moves(input);
    } catch (const platform::Error&) {
        return false;
    }
}

bool gifMoves(std::span<const std::uint8_t> bytes) {
    MemoryInput input(bytes);
    return moves(input);
}

}  // namespace formats::gif
