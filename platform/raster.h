#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/color.h"
#include "platform/pixel_buffer.h"
#include "platform/pixel_layout.h"

namespace platform {

// A picture of width x height pixels in one pixel layout.
//
// Copies share their pixels until one of them is written (copy on write), so a
// raster can be handed on by value without doubling memory.
//
// Resize rule: setting a side to its current value changes nothing; otherwise the
// pixels of the area common to the old and new size stay (top-left), every other
// pixel becomes white, and a raster with a side of 0 holds no pixels.
class Raster {
public:
    Raster();  // 0 x 0, 32 bits per pixel plain: the default settings
    explicit Raster(PixelLayout layout);

    int width() const { return width_; }
    int height() const { return height_; }
    bool empty() const { return width_ == 0 || height_ == 0; }
    const PixelLayout& layout() const { return layout_; }
    PixelFormat format() const { return layout_.format; }
    int bitsPerPixel() const { return layout_.bitsPerPixel(); }
    std::size_t stride() const { return stride_; }

    // Resize rule above. Fails with the system's text, or "Out of system resources"
    // when the size cannot even be expressed.
    void setWidth(int width);
    void setHeight(int height);

    // Turns the raster into 24 bits per pixel, keeping every pixel's colour.
    void setPixelFormat24();

    // Gives the raster a new size and layout at once, every byte 0 (colour-table entry
    // 0, or black). Returns 0, or the system's error number when the memory cannot be
    // had (the raster is then unchanged); -1 when the size overflows. `touch` tells who
    // writes the new pixels first (see PixelBuffer).
    int tryReset(int width, int height, PixelLayout layout, FirstTouch touch = FirstTouch::OneThread);

    // Reading yields the colour value; writing stores exactly in 24 and 32 bits plain
    // and otherwise the nearest colour the layout holds. Coordinates must be inside.
    Color pixel(int x, int y) const;
    void setPixel(int x, int y, Color color);

    // Row access for hot loops. scanLine() first makes the pixels this raster's own.
    const std::uint8_t* constScanLine(int y) const { return constBits() + static_cast<std::size_t>(y) * stride_; }
    std::uint8_t* scanLine(int y) { return bits() + static_cast<std::size_t>(y) * stride_; }
    const std::uint8_t* constBits() const { return pixels_ ? pixels_->data() : nullptr; }
    std::uint8_t* bits();

    // Pixels x0 .. x0 + count - 1 of row y as red, green, blue bytes, whatever the layout.
    void readRowRgb(int y, int x0, int count, std::uint8_t* out) const;

    // Bytes of pixel memory this raster refers to, and whether two rasters share it.
    std::size_t pixelBytes() const { return pixels_ ? pixels_->size() : 0; }
    bool sharesPixelsWith(const Raster& other) const { return pixels_ && pixels_ == other.pixels_; }
    // Whether another raster still shares this one's pixels (writing would copy them first).
    bool sharesPixels() const { return pixels_ && pixels_.use_count() > 1; }

    // The index a layout with a colour table stores for a colour: the nearest entry.
    std::uint32_t nearestIndex(Color color) const;

private:
    void resize(int width, int height);
    void fillWhite(int y, int x0, int x1);
    void copyPixels(const Raster& from, int columns, int rows);

    PixelLayout layout_;
    int width_ = 0;
    int height_ = 0;
    std::size_t stride_ = 0;
    std::shared_ptr<PixelBuffer> pixels_;
};

// Bytes a row of the given width (not negative) takes in a layout, unpadded; a 32-bit
// width times at most 64 bits a pixel always fits in 64 bits, so there is nothing to check.
std::size_t rowBytes(int width, int bitsPerPixel);

// The message the system gives for a failed raster allocation.
[[noreturn]] void throwRasterAllocationFailure(int errorCode);

}  // namespace platform
