#pragma once

#include <cstdint>
#include <vector>

#include "platform/graphic.h"

namespace picture_io {

// An icon file held as its bytes; one of its images is chosen and drawn at the first drawing.
class TIcon : public platform::Graphic {
public:
    // Reads the icon directory header; fails with the icon reader's messages.
    explicit TIcon(std::vector<std::uint8_t> fileBytes);

    int width() const override;
    int height() const override;
    void draw(platform::Raster& target, platform::Rect dest) override;
};

}  // namespace picture_io
