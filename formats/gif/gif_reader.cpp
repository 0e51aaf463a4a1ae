/*
 * Decodes the first frame of a GIF with giflib onto a white RGB canvas, or reads just the declared
 * canvas size. Both paths open the bytes through a Source that giflib reads by callback, and
 * giflib's failures are thrown as platform::Error. The stream is strictly sequential: records are
 * taken in turn up to the first image descriptor, then the frame's rows in stored order.
 */
#include "formats/gif/gif_reader.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/error.h"

namespace formats::gif {
namespace {

// The read position never passes the end of bytes, so the subtraction in readBytes cannot wrap. It
// must outlive the giflib handle that points to it, hence its declaration before the handle.
struct Source {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
};

// Gives fewer bytes than asked near the end, and 0 once the data is used up; giflib takes a short
// count as a read error.
int readBytes(GifFileType* file, GifByteType* out, int length) {
    auto* source = static_cast<Source*>(file->UserData);
    const std::size_t count = std::min(static_cast<std::size_t>(std::max(length, 0)), source->bytes.size() - source->at);
    if (count == 0) return 0;  // an empty file has no bytes to copy from, not even none
    std::memcpy(out, source->bytes.data() + source->at, count);
    source->at += count;
    return static_cast<int>(count);
}

// Lets unique_ptr close the handle on every way out, including a throw halfway through decoding.
// The error code from closing is dropped.
struct CloseGif {
    void operator()(GifFileType* file) const {
        int error = 0;
        DGifCloseFile(file, &error);
    }
};

[[noreturn]] void throwNotValid(const char* why) { throw platform::Error(rgba::notValid("GIF", why)); }
// GifErrorString gives null for a code it does not know.
[[noreturn]] void throwGifError(int code) {
    const char* text = GifErrorString(code);
    throwNotValid(text != nullptr ? text : "unknown error");
}

// The pass each row of an interlaced frame belongs to comes from its place in the stream.
std::vector<int> rowOrder(int height, bool interlaced) {
    std::vector<int> rows;
    rows.reserve(static_cast<std::size_t>(height));
    if (!interlaced) {
        for (int y = 0; y < height; ++y) rows.push_back(y);
        return rows;
    }
    static constexpr int kStart[] = {0, 4, 2, 1};
    static constexpr int kStep[] = {8, 8, 4, 2};
    // A height of 10 gives 0 8, then 4, then 2 6, then 1 3 5 7 9, so each row appears exactly
    // once.
    for (int pass = 0; pass < 4; ++pass)
        for (int y = kStart[pass]; y < height; y += kStep[pass]) rows.push_back(y);
    return rows;
}

}  // namespace

bool looksLikeGif(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 6 && (std::memcmp(bytes.data(), "GIF87a", 6) == 0 || std::memcmp(bytes.data(), "GIF89a", 6) == 0);
}

// Opening reads the screen descriptor but no frame. A side declared as 0 is returned as 0, while
// decodeGif takes that side from the first frame.
rgba::DeclaredSize readGifSize(std::span<const std::uint8_t> bytes) {
    Source source{bytes, 0};
    int error = 0;
    const std::unique_ptr<GifFileType, CloseGif> file(DGifOpen(&source, readBytes, &error));
    if (!file) throwGifError(error);
    return {static_cast<std::uint64_t>(std::max(file->SWidth, 0)), static_cast<std::uint64_t>(std::max(file->SHeight, 0))};
}

platform::Raster decodeGif(std::span<const std::uint8_t> bytes, std::uint64_t maxPixels) {
    Source source{bytes, 0};
    int error = 0;
    const std::unique_ptr<GifFileType, CloseGif> file(DGifOpen(&source, readBytes, &error));
    if (!file) throwGifError(error);

    // This start value lies outside 0 to 255, so no pixel index matches it until a control block
    // names a colour.
    int transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(file.get(), &record) == GIF_ERROR) throwGifError(file->Error);
        if (record == TERMINATE_RECORD_TYPE) throwNotValid("the file holds no picture");
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(file.get(), &code, &block) == GIF_ERROR) throwGifError(file->Error);
            // Only the graphic control block before the first frame matters: its transparent colour.
            if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr) {
                // The first byte of a block is its length and the data follows. If several control
                // blocks come before the frame, the last one that parses wins.
                GraphicsControlBlock control{};
                if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) transparent = control.TransparentColor;
            }
            // The remaining sub-blocks must be used up, or the next record type would be read from
            // inside this extension.
            while (block != nullptr)
                if (DGifGetExtensionNext(file.get(), &block) == GIF_ERROR) throwGifError(file->Error);
            continue;
        }
        if (record == IMAGE_DESC_RECORD_TYPE) break;
    }
    if (DGifGetImageDesc(file.get()) == GIF_ERROR) throwGifError(file->Error);

    const GifImageDesc& frame = file->Image;
    // The frame's own colour table takes precedence over the global one.
    const ColorMapObject* colours = frame.ColorMap != nullptr ? frame.ColorMap : file->SColorMap;
    if (colours == nullptr) throwNotValid("the picture has no colour table");
    // Without a declared side the canvas reaches to the frame's far edge: Left 10 and Width 20
    // give 30.
    const int canvasWidth = file->SWidth > 0 ? file->SWidth : frame.Left + frame.Width;
    const int canvasHeight = file->SHeight > 0 ? file->SHeight : frame.Top + frame.Height;
    platform::Raster raster = rgba::newRgbRaster("GIF", static_cast<std::uint64_t>(std::max(canvasWidth, 0)),
                                                 static_cast<std::uint64_t>(std::max(canvasHeight, 0)), maxPixels);
    // White shows wherever the frame does not reach or is transparent.
    for (int y = 0; y < raster.height(); ++y) std::memset(raster.scanLine(y), 0xFF, raster.stride());

    // The frame's rows are read whole (giflib decodes them in order) and kept where they fall on the canvas.
    std::vector<GifPixelType> line(static_cast<std::size_t>(std::max(frame.Width, 1)));
    for (const int row : rowOrder(frame.Height, frame.Interlace)) {
        if (DGifGetLine(file.get(), line.data(), frame.Width) == GIF_ERROR) throwGifError(file->Error);
        const int y = frame.Top + row;
        // Skipped only after the row is decoded, since the next call would otherwise return this
        // row's pixels.
        if (y < 0 || y >= raster.height()) continue;
        std::uint8_t* out = raster.scanLine(y);
        for (int i = 0; i < frame.Width; ++i) {
            const int x = frame.Left + i;
            // On a canvas 10 wide, a frame with Left 8 and Width 4 paints columns 8 and 9 and
            // loses the other two.
            if (x < 0 || x >= raster.width()) continue;
            const int index = line[static_cast<std::size_t>(i)];
            // Tested before the table's range, so a transparent index beyond the table stays white
            // instead of turning black.
            if (index == transparent) continue;
            std::uint8_t* pixel = out + static_cast<std::size_t>(x) * 3;
            // An index the table does not hold, such as 5 with 4 colours, is painted black and
            // never used to look up a colour.
            if (index >= colours->ColorCount) {
                pixel[0] = pixel[1] = pixel[2] = 0;
                continue;
            }
            const GifColorType& colour = colours->Colors[index];
            pixel[0] = colour.Red;
            pixel[1] = colour.Green;
            pixel[2] = colour.Blue;
        }
    }
    return raster;
}

}  // namespace formats::gif
