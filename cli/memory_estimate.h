#pragma once

#include <cstdint>
#include <optional>

#include "formats/rgba/rgba_rows.h"
#include "mosaic/mosaic_settings.h"
#include "formats/entry/format_entry.h"

namespace cli {

// The most memory one job takes at once, from the picture's declared size and the
// settings, adding up what lives at the same time (as measured on this program):
//  - the file's bytes;
//  - the source as decoded and what its library holds while decoding, as the format's
//    entry gives them a pixel (libheif's planes,
//    libwebp's and libtiff's 32-bit pictures, libjpeg's coefficients, the metafile
//    player's images);
//  - the work raster, 24-bit (shared with the source where the source is 24-bit);
//  - the result, the source times the final size in each direction, 24-bit, and the
//    tile choice of every cell;
//  - the encoder's output, held whole before it is written: for PPM and BMP a copy of
//    the result; PNG files of mosaics come out smaller than that, and a JPEG is written
//    as it is made, holding only its stripes under way (the bound is kept for all).
// A picture whose size cannot be read counts its bytes twice (its reader refuses it).
//
// A result streamed to a writer's row-wise entry (streamedWriter) is never held: in place
// of the result and its encoded copy count the conversion's plan (its cells) and what the
// writer holds at once (Writer::rowsMemory), so many large jobs fit beside each other.
std::uint64_t estimatePeakBytes(const formats::FormatEntry& format, std::uint64_t fileBytes,
                                const std::optional<formats::rgba::DeclaredSize>& size, const mosaic::MosaicSettings& settings,
                                const formats::Writer* streamedWriter = nullptr);

}  // namespace cli
