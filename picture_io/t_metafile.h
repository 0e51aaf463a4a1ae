#pragma once

#include <cstdint>
#include <vector>

#include "platform/graphic.h"
#include "formats/metafile/metafile.h"

namespace picture_io {

// An enhanced metafile, as read or made from a placeable Windows metafile.
class TMetafile : public platform::Graphic {
public:
    // Reads the metafile's header and checks its records; fails with "Stream read error"
    // or "Metafile is not valid".
    explicit TMetafile(std::vector<std::uint8_t> fileBytes);

    // The nominal size in pixels: the reference device's for an enhanced metafile, the
    // screen's 96 pixels per inch for a placeable one.
    int width() const override;
    int height() const override;

    // Plays the whole metafile, its frame scaled onto dest.left .. dest.right - 1 and
    // dest.top .. dest.bottom - 1; pixels no record paints keep what the target held. Text
    // records are drawn only when the program has a QGuiApplication (both shells make one).
    void draw(platform::Raster& target, platform::Rect dest) override;

    const formats::metafile::MetafileInfo& info() const { return metafile_.info(); }

private:
    formats::metafile::Metafile metafile_;
};

}  // namespace picture_io
