#include "formats/tiff/tiff_reader.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "platform/error.h"

namespace formats::tiff {
namespace {

// 256 MiB. It caps each single allocation libtiff makes and also the working memory decodeTiff
// reserves on its behalf.
constexpr tmsize_t kMaxSingleAllocation = tmsize_t{256} << 20;

// The file in memory, as libtiff's client procedures see it, and libtiff's first error.
struct Source {
    std::span<const std::uint8_t> bytes;
    toff_t at = 0;
    std::string error;
};

// Returns a short count at the end of the data: with 100 bytes and the position at 90, a request
// for 20 copies 10 and the next one returns 0. The position may lie past the end after a seek, so
// it is tested before the subtraction, which would otherwise wrap.
tmsize_t readProc(thandle_t handle, void* out, tmsize_t size) {
    auto* source = static_cast<Source*>(handle);
    if (size < 0 || source->at >= source->bytes.size()) return 0;
    const auto count = std::min(static_cast<toff_t>(size), source->bytes.size() - source->at);
    std::memcpy(out, source->bytes.data() + source->at, count);
    source->at += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t writeProc(thandle_t, void*, tmsize_t) { return 0; }

// A whence other than SEEK_CUR or SEEK_END counts from the start. A sum that would pass 64 bits
// returns the all-ones failure value and leaves the position alone; a target past the end is
// accepted, and readProc then returns 0.
toff_t seekProc(thandle_t handle, toff_t offset, int whence) {
    auto* source = static_cast<Source*>(handle);
    toff_t base = whence == SEEK_CUR ? source->at : whence == SEEK_END ? source->bytes.size() : 0;
    if (offset > UINT64_MAX - base) return static_cast<toff_t>(-1);
    source->at = base + offset;
    return source->at;
}

// The bytes belong to the caller, so neither closing nor unmapping has anything to release.
int closeProc(thandle_t) { return 0; }

toff_t sizeProc(thandle_t handle) { return static_cast<Source*>(handle)->bytes.size(); }

// Returning 1 tells libtiff that the file is mapped, so it can take data straight from this
// memory. The const_cast is there because the interface has no const pointer.
int mapProc(thandle_t handle, void** base, toff_t* size) {
    auto* source = static_cast<Source*>(handle);
    *base = const_cast<std::uint8_t*>(source->bytes.data());
    *size = source->bytes.size();
    return 1;
}

void unmapProc(thandle_t, void*, toff_t) {}

// Keeps the first error in libtiff's words ("module: text"), and no warning, off stderr.
int keepError(TIFF*, void* user, const char* module, const char* format, va_list arguments) {
    auto* source = static_cast<Source*>(user);
    // Returning nonzero marks an error as handled, so libtiff does not go on to its global
    // handler. Later errors are dropped in the same way, which leaves the first one for
    // throwNotValid.
    if (!source->error.empty()) return 1;
    // Longer text is cut to 511 characters and a terminator.
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    source->error = module != nullptr && *module != '\0' ? std::string(module) + ": " + text : std::string(text);
    return 1;
}

int ignoreWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct CloseTiff {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

struct FreeOptions {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// The fallback is used just when libtiff has reported no error of its own.
[[noreturn]] void throwNotValid(const Source& source, const char* fallback) {
    throw platform::Error(rgba::notValid("TIFF", source.error.empty() ? fallback : source.error));
}

// The file opened at its first directory, libtiff's errors kept in the source.
std::unique_ptr<TIFF, CloseTiff> openTiff(Source& source) {
    // The options are needed only for the open call and are freed on return, while the handlers
    // set through them keep using the source for as long as the handle lives.
    const std::unique_ptr<TIFFOpenOptions, FreeOptions> options(TIFFOpenOptionsAlloc());
    if (!options) throw std::bad_alloc();
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxSingleAllocation);
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), keepError, &source);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), ignoreWarning, &source);
    // Read only; the "mapping" procedures hand libtiff the bytes themselves.
    std::unique_ptr<TIFF, CloseTiff> tiff(TIFFClientOpenExt("picture", "r", &source, readProc, writeProc, seekProc, closeProc,
                                                            sizeProc, mapProc, unmapProc, options.get()));
    if (!tiff) throwNotValid(source, "not a TIFF file");
    return tiff;
}

rgba::DeclaredSize sizeOf(TIFF* tiff, const Source& source) {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // TIFFGetField takes variable arguments, so the compiler cannot check these pointers: both
    // tags need a 32-bit unsigned target.
    if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height))
        throwNotValid(source, "no picture size");
    return {width, height};
}

struct EndRgbaImage {
    void operator()(TIFFRGBAImage* image) const { TIFFRGBAImageEnd(image); }
};

// The rows libtiff decodes at a time: a strip's, or a row of tiles'.
std::uint32_t unitRows(TIFF* tiff, bool tiled, std::uint32_t height) {
    std::uint32_t rows = 0;
    TIFFGetFieldDefaulted(tiff, tiled ? TIFFTAG_TILELENGTH : TIFFTAG_ROWSPERSTRIP, &rows);
    return rows == 0 ? height : std::min(rows, height);
}

// The rows of the upright picture that were read: one band, at the top for rows stored
// top first, at the bottom for rows stored bottom first.
struct Band {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};

// Decodes the stored rows a strip or a row of tiles at a time, in the order they are
// stored, up to the first that cannot be read (cut off, or its data ending early): a
// file cut short gives the rows before the cut, as a BMP does.
Band readBands(TIFFRGBAImage& image, platform::Raster& rows, std::uint32_t step) {
    const std::uint32_t width = image.width;
    const std::uint32_t height = image.height;
    // libtiff turns a picture stored bottom first over (orientations 3, 4, 7 and 8 as
    // upright rows are asked for): each band lands from the bottom up.
    const std::uint16_t orientation = image.orientation;
    const bool bottomFirst = orientation == ORIENTATION_BOTRIGHT || orientation == ORIENTATION_BOTLEFT ||
                             orientation == ORIENTATION_RIGHTBOT || orientation == ORIENTATION_LEFTBOT;
    std::uint32_t done = 0;
    while (done < height) {
        const std::uint32_t count = std::min(step, height - done);
        const std::uint32_t at = bottomFirst ? height - done - count : done;
        image.row_offset = static_cast<int>(done);
        image.col_offset = 0;
        // Rows of 32-bit words, red in the low byte: in memory red, green, blue, alpha.
        auto* band = reinterpret_cast<std::uint32_t*>(rows.scanLine(static_cast<int>(at)));
        if (!TIFFRGBAImageGet(&image, band, width, count)) break;
        done += count;
    }
    return {bottomFirst ? height - done : 0, done};
}

}  // namespace

bool looksLikeTiff(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 4) return false;
    // The marks contain zero bytes, so they are compared as 4 raw bytes, not as strings. II is
    // little-endian and MM big-endian; * (42) marks classic TIFF and + (43) BigTIFF.
    const auto starts = [&](const char* magic) { return std::memcmp(bytes.data(), magic, 4) == 0; };
    return starts("II*\0") || starts("MM\0*") || starts("II+\0") || starts("MM\0+");
}

rgba::DeclaredSize readTiffSize(std::span<const std::uint8_t> bytes) {
    Source source{bytes, 0, {}};
    const auto tiff = openTiff(source);
    return sizeOf(tiff.get(), source);
}

platform::Raster decodeTiff(std::span<const std::uint8_t> bytes, std::uint64_t maxPixels) {
    Source source{bytes, 0, {}};
    const auto tiff = openTiff(source);
    const rgba::DeclaredSize size = sizeOf(tiff.get(), source);
    const auto width = static_cast<std::uint32_t>(size.width);
    const auto height = static_cast<std::uint32_t>(size.height);
    char why[1024] = {};
    if (!TIFFRGBAImageOK(tiff.get(), why)) throwNotValid(source, why);

    platform::Raster raster = rgba::newRgbRaster("TIFF", width, height, maxPixels);
    platform::Raster rows = rgba::newRgbaRaster("TIFF", width, height, maxPixels);
    const bool tiled = TIFFIsTiled(tiff.get()) != 0;
    const std::uint64_t unit = tiled ? TIFFTileSize64(tiff.get()) : TIFFStripSize64(tiff.get());
    const auto working = rgba::reserveLibraryMemory(std::min<std::uint64_t>(unit, kMaxSingleAllocation));

    TIFFRGBAImage image{};
    if (!TIFFRGBAImageBegin(&image, tiff.get(), 1, why)) throwNotValid(source, why);
    const std::unique_ptr<TIFFRGBAImage, EndRgbaImage> ending(&image);
    image.req_orientation = ORIENTATION_TOPLEFT;
    const Band band = readBands(image, rows, unitRows(tiff.get(), tiled, height));
    if (band.count == 0) throwNotValid(source, "the picture cannot be read");
    // libtiff multiplies colours by an unassociated alpha, so all arrive premultiplied.
    // The rows past a cut are not touched: they stay black, and their pages unmapped.
    for (std::uint32_t y = band.first; y < band.first + band.count; ++y)
        rgba::premultipliedOverWhite(rows.constScanLine(static_cast<int>(y)), width, raster.scanLine(static_cast<int>(y)));
    return raster;
}

}  // namespace formats::tiff
