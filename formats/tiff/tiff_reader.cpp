/*
 * Reads TIFF pictures from memory by giving libtiff a set of client procedures over a Source,
 * which holds the bytes, the read position and the first error. Both readTiffSize and decodeTiff
 * open the file and take its size from the directory; decodeTiff then has libtiff render the
 * picture as RGBA and flattens it over white. The open handle keeps a pointer to the Source, so
 * the Source must be declared before the handle and outlive it.
 */
#include "formats/tiff/tiff_reader.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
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
    // Nothing is lost in narrowing, since sizeOf filled both sides from 32-bit values.
    const auto width = static_cast<std::uint32_t>(size.width);
    const auto height = static_cast<std::uint32_t>(size.height);
    char why[1024] = {};
    // Asked before the rasters are made, so a kind of picture libtiff cannot render costs no pixel
    // memory. The buffer has the 1024 bytes libtiff expects for its reason.
    if (!TIFFRGBAImageOK(tiff.get(), why)) throwNotValid(source, why);

    platform::Raster raster = rgba::newRgbRaster("TIFF", width, height, maxPixels);
    // libtiff receives one block and no stride, so it needs the rows to follow each other at
    // exactly 4 * width bytes.
    platform::Raster rows = rgba::newRgbaRaster("TIFF", width, height, maxPixels);
    const std::uint64_t unit = TIFFIsTiled(tiff.get()) ? TIFFTileSize64(tiff.get()) : TIFFStripSize64(tiff.get());
    // Counts one tile or strip, the unit libtiff decodes at a time, until the function returns. A
    // unit of 300 MiB reserves 256 MiB, as libtiff may not allocate more than that at once.
    const auto working = rgba::reserveLibraryMemory(std::min<std::uint64_t>(unit, kMaxSingleAllocation));
    // Rows of 32-bit words, red in the low byte: in memory red, green, blue, alpha.
    if (!TIFFReadRGBAImageOriented(tiff.get(), width, height, reinterpret_cast<std::uint32_t*>(rows.bits()), ORIENTATION_TOPLEFT,
                                   1))
        throwNotValid(source, "the picture cannot be read");
    // libtiff multiplies colours by an unassociated alpha, so all arrive premultiplied.
    for (int y = 0; y < raster.height(); ++y) rgba::premultipliedOverWhite(rows.constScanLine(y), width, raster.scanLine(y));
    return raster;
}

}  // namespace formats::tiff
