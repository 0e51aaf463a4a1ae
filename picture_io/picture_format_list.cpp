/*
 * Holds one constant table that drives both the lookup by extension and the open dialog's filter
 * text, so a new row reaches both.
 */
#include "picture_io/picture_format_list.h"

#include <array>
#include <utility>
#include <vector>

namespace picture_io {
namespace {

constexpr std::array kFormats{
    PictureFormat{"wmf", "Metafiles", GraphicKind::Metafile},
    PictureFormat{"emf", "Enhanced Metafiles", GraphicKind::Metafile},
    PictureFormat{"ico", "Icons", GraphicKind::Icon},
    PictureFormat{"bmp", "Bitmaps", GraphicKind::Bitmap},
    PictureFormat{"jpeg", "JPEG Image File", GraphicKind::JpegImage},
    PictureFormat{"jpg", "JPEG Image File", GraphicKind::JpegImage},
};

}  // namespace

std::span<const PictureFormat> pictureFormats() { return kFormats; }

const PictureFormat* findPictureFormat(std::string_view lowerCaseExtension) {
    // The comparison is exact, so "JPG" finds nothing. Should two rows share an extension, the
    // later one wins. The pointer stays valid because the table is static.
    for (auto format = kFormats.rbegin(); format != kFormats.rend(); ++format)
        if (format->extension == lowerCaseExtension) return &*format;
    return nullptr;
}

std::string openDialogFilter() {
    std::vector<std::pair<std::string, std::string>> choices;
    std::string combined;
    for (auto format = kFormats.rbegin(); format != kFormats.rend(); ++format) {
        std::string pattern = "*." + std::string(format->extension);
        choices.emplace_back(std::string(format->description) + " (" + pattern + ")", pattern);
        if (!combined.empty()) combined += ';';
        combined += pattern;
    }
    // Goes in after the loop because only then is the combined pattern complete:
    // "*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf". With a single format it would merely repeat that
    // format's own choice.
    if (choices.size() > 1) choices.insert(choices.begin(), {"All (" + combined + ")", combined});

    std::string filter;
    for (const auto& [shown, pattern] : choices) {
        if (!filter.empty()) filter += '|';
        filter += shown + '|' + pattern;
    }
    return filter;
}

}  // namespace picture_io
