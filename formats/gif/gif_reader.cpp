/*
 * Decodes the first frame of a GIF held in memory into an RGB raster, and answers cheaper
 * questions about its signature and declared size. decodeGif() walks the records to the first
 * image descriptor, remembering the transparent index on the way, then paints the frame over a
 * white canvas. Nothing after that frame's pixel data is read, so later damage does not make it
 * fail.
 */
#include "formats/gif/gif_reader.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "formats/gif/gif_library.h"
#include "platform/error.h"

namespace formats::gif {

// The size is tested first, so that memcmp never reads past a shorter span.
bool looksLikeGif(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 6 && (std::memcmp(bytes.data(), "GIF87a", 6) == 0 || std::memcmp(bytes.data(), "GIF89a", 6) == 0);
}

// Opening the decoder already reads the screen descriptor, so no record is walked. A side declared
// as 0 is returned as 0, though decodeGif() would take it from the frame.
rgba::DeclaredSize readGifSize(std::span<const std::uint8_t> bytes) {
    MemoryInput input(bytes);
    const GifReader file = openGifReader(input);
    return {static_cast<std::uint64_t>(std::max(file->SWidth, 0)), static_cast<std::uint64_t>(std::max(file->SHeight, 0))};
}

platform::Raster decodeGif(std::span<const std::uint8_t> bytes, std::uint64_t maxPixels) {
    MemoryInput input(bytes);
    const GifReader file = openGifReader(input);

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
                GraphicsControlBlock control{};
                // A later control block before the frame replaces the index of an earlier one, and
                // a malformed one changes nothing.
                if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) transparent = control.TransparentColor;
            }
            while (block != nullptr)
                if (DGifGetExtensionNext(file.get(), &block) == GIF_ERROR) throwGifError(file->Error);
            continue;
        }
        if (record == IMAGE_DESC_RECORD_TYPE) break;
    }
    if (DGifGetImageDesc(file.get()) == GIF_ERROR) throwGifError(file->Error);

    const GifImageDesc& frame = file->Image;
    const ColorMapObject* colours = frame.ColorMap != nullptr ? frame.ColorMap : file->SColorMap;
    if (colours == nullptr) throwNotValid("the picture has no colour table");
    // With a declared width of 0, a frame at Left 5 of width 20 gives a canvas 25 wide, just
    // reaching its right edge.
    const int canvasWidth = file->SWidth > 0 ? file->SWidth : frame.Left + frame.Width;
    const int canvasHeight = file->SHeight > 0 ? file->SHeight : frame.Top + frame.Height;
    platform::Raster raster = rgba::newRgbRaster("GIF", static_cast<std::uint64_t>(std::max(canvasWidth, 0)),
                                                 static_cast<std::uint64_t>(std::max(canvasHeight, 0)), maxPixels);
    // Transparent pixels are skipped below, so they and whatever the frame does not cover keep
    // this white.
    for (int y = 0; y < raster.height(); ++y) std::memset(raster.scanLine(y), 0xFF, raster.stride());

    // The frame's rows are read whole (giflib decodes them in order) and kept where they fall on the canvas.
    std::vector<GifPixelType> line(static_cast<std::size_t>(std::max(frame.Width, 1)));
    for (const int row : rowOrder(frame.Height, frame.Interlace)) {
        if (DGifGetLine(file.get(), line.data(), frame.Width) == GIF_ERROR) throwGifError(file->Error);
        const int y = frame.Top + row;
        // The row is dropped only after it was decoded, since giflib has to pass through it to
        // reach the next one.
        if (y < 0 || y >= raster.height()) continue;
        std::uint8_t* out = raster.scanLine(y);
        for (int i = 0; i < frame.Width; ++i) {
            const int x = frame.Left + i;
            if (x < 0 || x >= raster.width()) continue;
            const int index = line[static_cast<std::size_t>(i)];
            if (index == transparent) continue;
            std::uint8_t* pixel = out + static_cast<std::size_t>(x) * 3;
            // A table may hold fewer colours than the pixel codes can express: index 5 with 4
            // entries comes out black instead of reading past the table.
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
