#pragma once

#include <cstdint>
#include <vector>

#include "platform/graphic.h"
#include "platform/raster.h"

namespace picture_io {

// A JPEG picture: the file's bytes kept unchanged, its size from the header read at
// opening, and the raster decoded from the bytes at the first drawing and kept for every
// later one. Colour pictures decode to 24-bit RGB; grayscale pictures to indices into
// the 236 gray levels of libjpeg's one-pass quantizer, dithered (Floyd-Steinberg).
class TJPEGImage : public platform::Graphic {
public:
    TJPEGImage() = default;
    // Reads the header of a non-empty file (an image required); fails with "JPEG error #%d".
    // An empty file is held with size 0 x 0.
    explicit TJPEGImage(std::vector<std::uint8_t> fileBytes);

    int width() const override { return width_; }
    int height() const override { return height_; }

    // Decodes on first use, then draws the decoded raster scaled by nearest neighbour
    // (one to one at the picture's own size). A decoding failure is raised once, from the
    // drawing that met it; the rows decoded before it are kept (the rest black) and are
    // what this and every later drawing shows.
    void draw(platform::Raster& target, platform::Rect dest) override;
    // Only once decoded whole: the first drawing may fail, and a raster lost to an
    // early failure paints nothing.
    bool paintsEveryPixel() const override {
        return decoded_ && !raster_.empty() && raster_.width() == width_ && raster_.height() == height_;
    }
    // Colour pictures once decoded; gray ones are drawn through their table of grays.
    const platform::Raster* pixelsAsDrawn() const override {
        return paintsEveryPixel() && platform::holdsPlain24(raster_) ? &raster_ : nullptr;
    }

    const std::vector<std::uint8_t>& fileBytes() const { return fileBytes_; }
    bool decoded() const { return decoded_; }
    // The decoded raster (empty before the first drawing, or after a failure before any row).
    const platform::Raster& decodedRaster() const { return raster_; }

private:
    // Fills raster_ from the bytes; returns the failure's message code, or 0.
    int decode();

    std::vector<std::uint8_t> fileBytes_;
    int width_ = 0;
    int height_ = 0;
    bool decoded_ = false;
    platform::Raster raster_;
};

}  // namespace picture_io
