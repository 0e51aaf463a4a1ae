/*
 * Ties the TIFF signature test, size reading and decoder into the one entry through which the
 * format table reaches them; of the entry's pointers shown here, only the reader's is set.
 */
#include "formats/tiff/tiff_entry.h"

#include <array>

#include "formats/tiff/tiff_reader.h"

namespace formats::tiff {
namespace {

constexpr std::array kExtensions{Extension{"tif", ""}, Extension{"tiff", ""}};

// libtiff's RGBA picture; its strips are bounded apart.
constexpr Reader kReader{looksLikeTiff,
                         [](Bytes bytes) -> std::optional<rgba::DeclaredSize> { return readTiffSize(bytes); },
                         PictureKind::Raster,
                         [](Bytes bytes) { return decodeTiff(bytes); },
                         {3, 4, true}};

}  // namespace

const FormatEntry kTiffEntry{"TIFF", kExtensions, false, &kReader, nullptr};

}  // namespace formats::tiff
