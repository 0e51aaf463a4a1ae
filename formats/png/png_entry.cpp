/*
 * Gathers the PNG reader and writer functions into the one entry that describes the format, with
 * small lambdas fitting their signatures to the table's.
 */
#include "formats/png/png_entry.h"

#include <array>

#include "formats/png/png_reader.h"
#include "formats/png/png_writer.h"

namespace formats::png {
namespace {

constexpr std::array kExtensions{Extension{"png", ""}};
constexpr std::array<std::string_view, 1> kWrittenAs{"png"};

// An interlaced file with alpha keeps 32-bit rows while it decodes.
const Reader kReader{looksLikePng,        [](Bytes bytes) -> std::optional<rgba::DeclaredSize> { return readPngSize(bytes); },
                     PictureKind::Raster, [](Bytes bytes) { return decodePng(bytes); },
                     {3, 4, true},        openPngRows};
// Both forms ignore the int argument and leave the level to encodePng's default. The first hands
// the sink the whole file in one call, the second in pieces.
const Writer kWriter{kWrittenAs, [](const platform::Raster& picture, int, const ByteSink& sink) { sink(encodePng(picture)); },
                     [](const RowSource& rows, int, const ByteSink& sink) { encodePng(rows, sink); }, pngRowsMemory};

}  // namespace

const FormatEntry kPngEntry{"PNG", kExtensions, false, &kReader, &kWriter};

}  // namespace formats::png
