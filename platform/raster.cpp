/*
 * Holds a picture's pixels in whichever layout it was given, and resizes, converts, reads and
 * writes them. The pixel memory can be shared between rasters, and a writer gets its own copy
 * first through bits(). tryReset sets up the memory and reports failure as a number; resize and
 * setPixelFormat24 build a second raster with it, fill that row by row, and then replace this one,
 * turning a failure into a thrown Error. The helpers at the top pack and unpack words and sub-byte
 * indices, so the methods differ mainly in how they walk a row.
 */
#include "platform/raster.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "platform/failure_message.h"
#include "platform/error.h"
#include "platform/system_error.h"

namespace platform {
namespace {

// Bytes are combined one by one, so the result depends neither on the host's byte order nor on the
// address being aligned.
std::uint32_t loadLe16(const std::uint8_t* p) { return p[0] | (std::uint32_t{p[1]} << 8); }
std::uint32_t loadLe32(const std::uint8_t* p) {
    // Each byte is widened to 32 unsigned bits before its shift; as a plain int, a top byte of 128
    // or more would be shifted into the sign bit.
    return p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}
void storeLe16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void storeLe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

Color readMasked(std::uint32_t word, const ChannelMasks& masks) {
    return rgb(MaskChannel::of(masks.red).read(word), MaskChannel::of(masks.green).read(word),
               MaskChannel::of(masks.blue).read(word));
}

std::uint32_t writeMasked(Color color, const ChannelMasks& masks) {
    return MaskChannel::of(masks.red).write(redOf(color)) | MaskChannel::of(masks.green).write(greenOf(color)) |
           MaskChannel::of(masks.blue).write(blueOf(color));
}

// Copies the pixel at first over the count - 1 pixels after it, doubling the filled
// run with each copy, so a long row costs a few block copies rather than a store a pixel.
void repeatPixel(std::uint8_t* first, std::size_t pixelBytes, std::size_t count) {
    const std::size_t total = count * pixelBytes;
    std::size_t filled = pixelBytes;
    while (filled < total) {
        // The chunk is never longer than the filled run, so source and target do not overlap, as
        // memcpy requires. Five 4-byte pixels (20 bytes) take copies of 4, 8 and then the
        // remaining 4 bytes.
        const std::size_t chunk = std::min(filled, total - filled);
        std::memcpy(first + filled, first, chunk);
        filled += chunk;
    }
}

// With 1 bit a pixel, x = 5 is in byte 0, shifted down by 2; with 4 bits, x = 5 is the low half of
// byte 2. Other widths are read as a byte a pixel.
std::uint32_t indexAt(const std::uint8_t* row, int x, int bits) {
    switch (bits) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0Fu;
    default: return row[x];
    }
}

// Clears the pixel's own bits before setting them, so its neighbours in the byte survive. An index
// too large for the width loses its high bits.
void setIndexAt(std::uint8_t* row, int x, int bits, std::uint32_t index) {
    switch (bits) {
    case 1: {
        const int shift = 7 - (x & 7);
        row[x >> 3] = static_cast<std::uint8_t>((row[x >> 3] & ~(1u << shift)) | ((index & 1u) << shift));
        break;
    }
    case 4: {
        const int shift = (x & 1) ? 0 : 4;
        row[x >> 1] = static_cast<std::uint8_t>((row[x >> 1] & ~(0x0Fu << shift)) | ((index & 0x0Fu) << shift));
        break;
    }
    default: row[x] = static_cast<std::uint8_t>(index);
    }
}

}  // namespace

std::size_t rowBytes(int width, int bitsPerPixel) {
    // Rounds up to whole bytes with no further padding: 10 pixels of 1 bit take (10 + 7) / 8 = 2
    // bytes, 3 pixels of 24 bits take 9. Widening comes before the product, which could overflow
    // an int for a very wide row.
    return (static_cast<std::size_t>(width) * static_cast<std::size_t>(bitsPerPixel) + 7) / 8;
}

void throwRasterAllocationFailure(int errorCode) {
    // tryReset gives -1 for a negative or overflowing size; no system error number stands behind
    // it, so a general message is used.
    if (errorCode <= 0) throw Error(kOutOfSystemResources);
    throw Error(systemErrorText(errorCode));
}

Raster::Raster() = default;

Raster::Raster(PixelLayout layout) : layout_(std::move(layout)) {}

// Copies on write: while another raster shares the buffer, the pixels move to a private copy, so
// pointers taken earlier may no longer point to this raster's memory. If that copy cannot be
// allocated, it throws with the shared buffer still in place. Null when no buffer was set.
std::uint8_t* Raster::bits() {
    if (pixels_ && pixels_.use_count() > 1) {
        int error = 0;
        auto own = PixelBuffer::allocate(pixels_->size(), error);
        if (!own) throwRasterAllocationFailure(error);
        std::memcpy(own->data(), pixels_->data(), pixels_->size());
        pixels_ = std::move(own);
    }
    return pixels_ ? pixels_->data() : nullptr;
}

// Returns 0, -1 for an impossible size, or the system's error number. Members change after the
// allocation has succeeded, so a failure leaves the raster as it was; until then the old buffer
// still counts among the live bytes. The new pixels are zero, not white.
int Raster::tryReset(int width, int height, PixelLayout layout, FirstTouch touch) {
    if (width < 0 || height < 0) return -1;
    const int bitsPerPixel = layout.bitsPerPixel();
    const std::size_t stride = width == 0 || height == 0 ? 0 : rowBytes(width, bitsPerPixel);
    // Refuses a size whose byte count would wrap around to a small allocation. A nonzero stride
    // implies a nonzero height, so the division is sound.
    if (stride != 0 && stride > std::numeric_limits<std::size_t>::max() / static_cast<std::size_t>(height)) return -1;
    int error = 0;
    auto pixels = PixelBuffer::allocate(stride * static_cast<std::size_t>(height), error, touch);
    if (!pixels) return error;
    layout_ = std::move(layout);
    width_ = width;
    height_ = height;
    stride_ = stride;
    pixels_ = std::move(pixels);
    return 0;
}

void Raster::setWidth(int width) {
    if (width != width_) resize(width, height_);
}

void Raster::setHeight(int height) {
    if (height != height_) resize(width_, height);
}

// Keeps the top left part common to both sizes and makes the rest white. From 10 x 5 to 12 x 8,
// rows 0 to 4 get white in columns 10 and 11, and rows 5 to 7 throughout. The old raster is
// replaced last, so a failed allocation leaves it intact.
void Raster::resize(int width, int height) {
    Raster resized(layout_);
    const int error = resized.tryReset(width, height, layout_);
    if (error != 0) throwRasterAllocationFailure(error);
    if (!resized.empty()) {
        const int commonWidth = std::min(width, width_);
        const int commonHeight = std::min(height, height_);
        resized.copyPixels(*this, commonWidth, commonHeight);
        for (int y = 0; y < height; ++y) {
            if (y < commonHeight)
                resized.fillWhite(y, commonWidth, width);
            else
                resized.fillWhite(y, 0, width);
        }
    }
    *this = std::move(resized);
}

// Both rasters must have the same pixel format and hold at least this many columns and rows, as
// the bytes are taken over unconverted. Their strides may differ, so each row is addressed by its
// own raster's.
void Raster::copyPixels(const Raster& from, int columns, int rows) {
    if (columns <= 0 || rows <= 0) return;
    const int bitsPerPixel = layout_.bitsPerPixel();
    std::uint8_t* target = bits();
    if (bitsPerPixel >= 8) {
        const std::size_t bytes = rowBytes(columns, bitsPerPixel);
        for (int y = 0; y < rows; ++y) std::memcpy(target + static_cast<std::size_t>(y) * stride_, from.constScanLine(y), bytes);
        return;
    }
    // A row of 1-bit or 4-bit pixels can end inside a byte; going pixel by pixel leaves the
    // target's bits beyond the last column alone.
    for (int y = 0; y < rows; ++y) {
        const std::uint8_t* source = from.constScanLine(y);
        std::uint8_t* row = target + static_cast<std::size_t>(y) * stride_;
        for (int x = 0; x < columns; ++x) setIndexAt(row, x, bitsPerPixel, indexAt(source, x, bitsPerPixel));
    }
}

// Fills columns x0 up to but not including x1; an empty or reversed range does nothing, which
// resize relies on when the width shrinks.
void Raster::fillWhite(int y, int x0, int x1) {
    if (x0 >= x1) return;
    std::uint8_t* row = scanLine(y);
    switch (layout_.format) {
    case PixelFormat::Rgb24:
        std::memset(row + static_cast<std::size_t>(x0) * 3, 0xFF, static_cast<std::size_t>(x1 - x0) * 3);
        return;
    case PixelFormat::Masked32: {
        std::uint8_t* first = row + static_cast<std::size_t>(x0) * 4;
        storeLe32(first, writeMasked(kWhite, layout_.masks));
        repeatPixel(first, 4, static_cast<std::size_t>(x1 - x0));
        return;
    }
    case PixelFormat::Masked16: {
        std::uint8_t* first = row + static_cast<std::size_t>(x0) * 2;
        storeLe16(first, writeMasked(kWhite, layout_.masks));
        repeatPixel(first, 2, static_cast<std::size_t>(x1 - x0));
        return;
    }
    default: {
        // The table is searched once for the whole run. Without a pure white in it, the closest
        // entry is used.
        const std::uint32_t white = nearestIndex(kWhite);
        for (int x = x0; x < x1; ++x) setIndexAt(row, x, layout_.bitsPerPixel(), white);
    }
    }
}

// Indices outside the colour table become black for good here, since the converted raster keeps no
// table.
void Raster::setPixelFormat24() {
    if (layout_.format == PixelFormat::Rgb24) return;
    Raster converted(PixelLayout::rgb24());
    const int error = converted.tryReset(width_, height_, PixelLayout::rgb24());
    if (error != 0) throwRasterAllocationFailure(error);
    for (int y = 0; y < height_; ++y) readRowRgb(y, 0, width_, converted.scanLine(y));
    *this = std::move(converted);
}

// x must lie within the row, as it goes straight into the byte offset. An index past the end of
// the colour table reads as black.
Color Raster::pixel(int x, int y) const {
    const std::uint8_t* row = constScanLine(y);
    switch (layout_.format) {
    case PixelFormat::Rgb24: {
        const std::uint8_t* p = row + static_cast<std::size_t>(x) * 3;
        return rgb(p[0], p[1], p[2]);
    }
    case PixelFormat::Masked32: return readMasked(loadLe32(row + static_cast<std::size_t>(x) * 4), layout_.masks);
    case PixelFormat::Masked16: return readMasked(loadLe16(row + static_cast<std::size_t>(x) * 2), layout_.masks);
    default: {
        const std::uint32_t index = indexAt(row, x, layout_.bitsPerPixel());
        return index < layout_.colorTable.size() ? layout_.colorTable[index] : kBlack;
    }
    }
}

void Raster::setPixel(int x, int y, Color color) {
    std::uint8_t* row = scanLine(y);
    switch (layout_.format) {
    case PixelFormat::Rgb24: {
        std::uint8_t* p = row + static_cast<std::size_t>(x) * 3;
        p[0] = static_cast<std::uint8_t>(redOf(color));
        p[1] = static_cast<std::uint8_t>(greenOf(color));
        p[2] = static_cast<std::uint8_t>(blueOf(color));
        return;
    }
    case PixelFormat::Masked32: storeLe32(row + static_cast<std::size_t>(x) * 4, writeMasked(color, layout_.masks)); return;
    case PixelFormat::Masked16: storeLe16(row + static_cast<std::size_t>(x) * 2, writeMasked(color, layout_.masks)); return;
    // Each call searches the whole table, so setting many pixels of one colour is cheaper with the
    // index looked up once, as fillWhite does.
    default: setIndexAt(row, x, layout_.bitsPerPixel(), nearestIndex(color));
    }
}

// Compares by the sum of squared channel differences. For grey 128 in a table of black and white,
// black is 3 * 128 * 128 = 49152 away and white 3 * 127 * 127 = 48387, so white wins. Among equals
// the lowest index stays, and an empty table gives 0.
std::uint32_t Raster::nearestIndex(Color color) const {
    std::uint32_t best = 0;
    std::int64_t bestDistance = std::numeric_limits<std::int64_t>::max();
    const auto& table = layout_.colorTable;
    for (std::uint32_t i = 0; i < table.size(); ++i) {
        const std::int64_t dr = std::int64_t{redOf(table[i])} - redOf(color);
        const std::int64_t dg = std::int64_t{greenOf(table[i])} - greenOf(color);
        const std::int64_t db = std::int64_t{blueOf(table[i])} - blueOf(color);
        const std::int64_t distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

// Writes exactly count * 3 bytes to out, red first, whatever the layout; x0 + count must not pass
// the row's end.
void Raster::readRowRgb(int y, int x0, int count, std::uint8_t* out) const {
    if (count <= 0) return;  // a raster without columns has no memory to copy from
    const std::uint8_t* row = constScanLine(y);
    switch (layout_.format) {
    case PixelFormat::Rgb24:
        std::memcpy(out, row + static_cast<std::size_t>(x0) * 3, static_cast<std::size_t>(count) * 3);
        return;
    case PixelFormat::Masked32:
        if (layout_.masks == kMasks888) {  // the default layout: blue, green, red, unused bytes
            const std::uint8_t* p = row + static_cast<std::size_t>(x0) * 4;
            int i = 0;
            if constexpr (std::endian::native == std::endian::little) {
                // One word in and one out a pixel, its fourth byte overwritten by the next.
                for (; i + 1 < count; ++i, p += 4) {
                    std::uint32_t word;
                    std::memcpy(&word, p, 4);
                    // Swaps red and blue and clears the unused byte: 0x00102030 becomes
                    // 0x00302010, which a little-endian host stores as 10 20 30 00. The loop stops
                    // before the last pixel, whose fourth byte would fall past the end of out.
                    word = ((word >> 16) & 0xFFu) | (word & 0xFF00u) | ((word & 0xFFu) << 16);
                    std::memcpy(out + 3 * i, &word, 4);
                }
            }
            // Does the last pixel after the word loop, or the whole row on a big-endian host.
            for (; i < count; ++i, p += 4) {
                out[3 * i] = p[2];
                out[3 * i + 1] = p[1];
                out[3 * i + 2] = p[0];
            }
            return;
        }
        [[fallthrough]];
    case PixelFormat::Masked16: {
        // The masks are taken apart once a row here, where pixel() does it for each pixel.
        const MaskChannel r = MaskChannel::of(layout_.masks.red);
        const MaskChannel g = MaskChannel::of(layout_.masks.green);
        const MaskChannel b = MaskChannel::of(layout_.masks.blue);
        const bool wide = layout_.format == PixelFormat::Masked32;
        for (int i = 0; i < count; ++i) {
            const std::size_t x = static_cast<std::size_t>(x0 + i);
            const std::uint32_t word = wide ? loadLe32(row + x * 4) : loadLe16(row + x * 2);
            out[3 * i] = static_cast<std::uint8_t>(r.read(word));
            out[3 * i + 1] = static_cast<std::uint8_t>(g.read(word));
            out[3 * i + 2] = static_cast<std::uint8_t>(b.read(word));
        }
        return;
    }
    default: {
        const int bitsPerPixel = layout_.bitsPerPixel();
        const auto& table = layout_.colorTable;
        for (int i = 0; i < count; ++i) {
            const std::uint32_t index = indexAt(row, x0 + i, bitsPerPixel);
            // Must treat a missing table entry as pixel() does, or the two would disagree on the
            // same picture.
            const Color c = index < table.size() ? table[index] : kBlack;
            out[3 * i] = static_cast<std::uint8_t>(redOf(c));
            out[3 * i + 1] = static_cast<std::uint8_t>(greenOf(c));
            out[3 * i + 2] = static_cast<std::uint8_t>(blueOf(c));
        }
    }
    }
}

}  // namespace platform
