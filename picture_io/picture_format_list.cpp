/*
 * Flattens the format table into one entry per extension, leaving out formats that the window does
 * not offer or that have no reader. The list is built once, and both the lookup and the dialog
 * filter walk it backwards.
 */
#include "picture_io/picture_format_list.h"

#include <utility>
#include <vector>

#include "formats/table/format_table.h"

namespace picture_io {
namespace {

const std::vector<PictureFormat>& windowFormats() {
    // Built on the first call and unchanged afterwards, so pointers and spans into it stay valid
    // for callers.
    static const std::vector<PictureFormat> list = [] {
        std::vector<PictureFormat> offered;
        for (const formats::FormatEntry* entry : formats::formatTable())
            if (entry->window && entry->reader != nullptr)
                for (const formats::Extension& extension : entry->extensions)
                    offered.push_back({extension.name, extension.description, entry});
        return offered;
    }();
    return list;
}

}  // namespace

std::span<const PictureFormat> pictureFormats() { return windowFormats(); }

const PictureFormat* findPictureFormat(std::string_view lowerCaseExtension) {
    const std::vector<PictureFormat>& list = windowFormats();
    // Going backwards, the later entry wins when two share an extension.
    for (auto format = list.rbegin(); format != list.rend(); ++format)
        if (format->extension == lowerCaseExtension) return &*format;
    return nullptr;
}

std::string openDialogFilter() {
    const std::vector<PictureFormat>& list = windowFormats();
    std::vector<std::pair<std::string, std::string>> choices;
    std::string combined;
    for (auto format = list.rbegin(); format != list.rend(); ++format) {
        std::string pattern = "*." + std::string(format->extension);
        choices.emplace_back(std::string(format->description) + " (" + pattern + ")", pattern);
        if (!combined.empty()) combined += ';';
        combined += pattern;
    }
    // Entries jpg then bmp give "*.bmp;*.jpg" as the combined pattern, put in front of the two
    // single choices. A lone entry needs no combined choice.
    if (choices.size() > 1) choices.insert(choices.begin(), {"All (" + combined + ")", combined});

    std::string filter;
    for (const auto& [shown, pattern] : choices) {
        if (!filter.empty()) filter += '|';
        filter += shown + '|' + pattern;
    }
    return filter;
}

}  // namespace picture_io
