// The whole road of one picture, from bytes to a saved JPEG: the graphic of a kind is
// read from the bytes, shown scaled in the source view's box as its first display does,
// drawn at its own size, converted into a mosaic with a small tile table, and the result
// encoded as JPEG. Every step may refuse with its message; nothing may crash, hang or run
// away with memory. Where the result is small, the conversion is done a second time by
// the pixel-by-pixel reference, which must give the same bytes and leave the random
// generator in the same state (with QUORVEX_FORCE_SCALAR=1 the plain paths are held to it).
//
// The kind comes from the bytes' own magic number when they carry one (so the shared
// test files seed every reader unchanged) and otherwise from the first byte, which
// also lets a file of one kind reach the reader of another, as a wrong extension does.
// The conversion settings and the JPEG quality follow the input's length.
//
// The display is drawn whatever the picture's size (a view draws only what its box
// samples), except for JPEG pictures, which decode in full for it. Past that, pictures over
// kMaxPixels are skipped: a few header bytes can declare a picture of gigabytes, and
// converting one is the readers' size limits' business, not this target's, which would
// only get slow.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/metafile_fuzz_common.h"
#include "mosaic/conversion.h"
#include "mosaic/copy_graphic_to_bitmap.h"
#include "mosaic/mosaic_settings.h"
#include "mosaic/progress_sink.h"
#include "picture_io/graphic_factory.h"
#include "picture_io/picture_format_list.h"
#include "formats/jpeg/jpeg_encoder.h"
#include "platform/error.h"
#include "platform/random.h"
#include "platform/raster.h"
#include "tiles/tile_set_builder.h"
#include "tiles/tile_table.h"
#include "tests/mosaic/reference_conversion.h"

namespace {

constexpr std::int64_t kMaxPixels = std::int64_t{1} << 20;
// The reference visits every pixel of every cell through virtual calls: held to results
// of this many pixels, it keeps the target fast.
constexpr std::int64_t kMaxReferencePixels = std::int64_t{1} << 16;

// A format of the window's list, by one of its extensions.
const formats::FormatEntry& windowFormat(const char* extension) { return *picture_io::findPictureFormat(extension)->format; }

// The window's format a signature starts (a JPEG by its first two bytes alone), else one by the first byte.
const formats::FormatEntry& formatOf(const std::uint8_t* data, std::size_t size) {
    const auto starts = [&](const char* magic, std::size_t length) {
        return size >= length && std::memcmp(data, magic, length) == 0;
    };
    if (starts("BM", 2)) return windowFormat("bmp");
    if (starts("\xFF\xD8", 2)) return windowFormat("jpg");
    if (starts("\x00\x00\x01\x00", 4)) return windowFormat("ico");
    if (starts("\x01\x00\x00\x00", 4) || starts("\xD7\xCD\xC6\x9A", 4)) return windowFormat("emf");
    if (size == 0) return windowFormat("jpg");
    static constexpr const char* kExtensions[] = {"bmp", "jpg", "ico", "emf"};
    return windowFormat(kExtensions[data[0] % 4]);
}

// Two of the four sets from a small sheet with a glyph, the others absent, as after a
// start-up that stopped half-way: both kinds of cell are drawn.
const tiles::TileTable& smallTileTable() {
    static const tiles::TileTable* table = [] {
        platform::Raster sheet(platform::PixelLayout::rgb24());
        sheet.setWidth(6);
        sheet.setHeight(5);
        for (int x = 0; x < 6; ++x)
            for (int y = 0; y < 5; ++y) sheet.setPixel(x, y, (x + y) % 2 == 0 ? 0xFFFFFF : 0x102030);
        auto shared = std::make_shared<const platform::Raster>(std::move(sheet));
        auto* built = new tiles::TileTable;
        tiles::fillTileSet(*built, 0, shared);
        tiles::fillTileSet(*built, 2, shared);
        return built;
    }();
    return *table;
}

bool small(const platform::Graphic& graphic, int finalScale) {
    const std::int64_t width = graphic.width();
    const std::int64_t height = graphic.height();
    // A side of 0 still costs its other side's worth of cells: it counts as 1. Each side
    // is bounded first, so that the product cannot overflow.
    if (width < 0 || height < 0 || width > kMaxPixels || height > kMaxPixels) return false;
    return std::max<std::int64_t>(width, 1) * std::max<std::int64_t>(height, 1) * finalScale * finalScale <= kMaxPixels;
}

// The source view's box, 209 x 145, with the picture scaled to fit it, keeping its
// proportions, at the top-left corner.
void display(platform::Graphic& graphic) {
    const std::int64_t width = graphic.width();
    const std::int64_t height = graphic.height();
    if (width <= 0 || height <= 0) return;
    constexpr std::int64_t kBoxWidth = 209;
    constexpr std::int64_t kBoxHeight = 145;
    const bool wide = width * kBoxHeight >= height * kBoxWidth;
    const std::int64_t shownWidth = wide ? kBoxWidth : std::max<std::int64_t>(1, width * kBoxHeight / height);
    const std::int64_t shownHeight = wide ? std::max<std::int64_t>(1, height * kBoxWidth / width) : kBoxHeight;
    platform::Raster view(platform::PixelLayout::rgb24());
    view.setWidth(static_cast<int>(kBoxWidth));
    view.setHeight(static_cast<int>(kBoxHeight));
    graphic.draw(view, platform::Rect{0, 0, static_cast<int>(shownWidth), static_cast<int>(shownHeight)});
}

class NoProgress : public mosaic::ProgressSink {
public:
    void setPosition(int) noexcept override {}
};

}  // namespace

// Both shells run with a GUI application, which metafiles need for text and regions.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    metafile_fuzz::startGui();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int choice = static_cast<int>(size % 27);
    const mosaic::MosaicSettings settings = mosaic::MosaicSettings{4 << (choice % 3), 1 << (choice / 3 % 3), 1 << (choice / 9)};
    const int quality = 1 + static_cast<int>(size % 100);
    try {
        const formats::FormatEntry& format = formatOf(data, size);
        std::unique_ptr<platform::Graphic> graphic =
            picture_io::readGraphic(format, std::vector<std::uint8_t>(data, data + size));
        if (format.reader->kind != formats::PictureKind::JpegImage || small(*graphic, 1)) display(*graphic);
        if (!small(*graphic, 1)) return 0;
        platform::Raster display;
        mosaic::CopyGraphicToBitmap(display, *graphic);
        // An icon reports its chosen image's size from its first drawing on.
        if (!small(*graphic, settings.finalScale)) return 0;

        platform::Raster workBitmap;
        platform::Raster resultBitmap(platform::PixelLayout::rgb24());
        platform::Random random;
        random.setSeed(static_cast<std::uint32_t>(size) * 2654435761u);
        const std::uint32_t firstSeed = random.seed();
        NoProgress progress;
        const platform::Raster result =
            mosaic::convertToMosaic(settings, graphic.get(), workBitmap, resultBitmap, smallTileTable(), random, progress);
        if (static_cast<std::int64_t>(result.width()) * result.height() <= kMaxReferencePixels) {
            platform::Raster referenceWork;
            platform::Raster referenceResult(platform::PixelLayout::rgb24());
            platform::Random referenceRandom;
            referenceRandom.setSeed(firstSeed);
            const platform::Raster expected = mosaic_test::referenceConvert(settings, *graphic, referenceWork, referenceResult,
                                                                            smallTileTable(), referenceRandom, progress);
            if (mosaic_test::bytesOf(result) != mosaic_test::bytesOf(expected)) __builtin_trap();
            if (random.seed() != referenceRandom.seed()) __builtin_trap();
        }
        const std::vector<std::uint8_t> jpeg = formats::jpeg::encodeJpeg(result, quality);
        if (jpeg.size() < 4) __builtin_trap();
    } catch (const platform::Error&) {
        // A refusal with its message is a correct answer to bad bytes.
    }
    return 0;
}
