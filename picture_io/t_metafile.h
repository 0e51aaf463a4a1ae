#pragma once

#include <cstdint>
#include <vector>

#include "platform/graphic.h"

namespace picture_io {

// An enhanced metafile, as read or made from a placeable Windows metafile.
class TMetafile : public platform::Graphic {
public:
    // Reads the metafile's header and records; fails with the metafile reader's messages.
    explicit TMetafile(std::vector<std::uint8_t> fileBytes);

    int width() const override;
    int height() const override;
    void draw(platform::Raster& target, platform::Rect dest) override;
};

}  // namespace picture_io
