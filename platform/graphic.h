#pragma once

#include "platform/color.h"
#include "platform/raster.h"

namespace platform {

// A picture that knows its size and draws itself into a rectangle of a 24-bit raster.
// Drawing may prepare the picture on first use (a decoder, a chosen image), so it is
// not const; pixels the picture does not paint keep what the target held.
class Graphic {
public:
    virtual ~Graphic() = default;

    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual bool empty() const { return width() == 0 || height() == 0; }
    virtual void draw(Raster& target, Rect dest) = 0;

    // Whether drawing now at its own size at (0, 0) paints every pixel of that area and
    // fails before painting any, so that what the target held there cannot show.
    virtual bool paintsEveryPixel() const { return false; }

    // The picture's own 24-bit pixels when drawing it now at its own size at (0, 0)
    // would only copy them, byte for byte, over the whole area; null otherwise. A target
    // of that size may then share them (copy on write) instead of copying.
    virtual const Raster* pixelsAsDrawn() const { return nullptr; }
};

// Whether a raster holds pixels stored as a 24-bit target stores them.
inline bool holdsPlain24(const Raster& raster) { return !raster.empty() && raster.format() == PixelFormat::Rgb24; }

// A raster as a graphic: drawn by nearest-neighbour scaling, one to one at its own size.
class RasterGraphic : public Graphic {
public:
    RasterGraphic() = default;
    explicit RasterGraphic(Raster raster) : raster_(std::move(raster)) {}

    const Raster& raster() const { return raster_; }
    Raster& raster() { return raster_; }

    int width() const override { return raster_.width(); }
    int height() const override { return raster_.height(); }
    void draw(Raster& target, Rect dest) override;
    bool paintsEveryPixel() const override { return !raster_.empty(); }
    const Raster* pixelsAsDrawn() const override { return holdsPlain24(raster_) ? &raster_ : nullptr; }

private:
    Raster raster_;
};

}  // namespace platform
