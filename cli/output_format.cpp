/*
 * Finds the format table entry for an output, either from a file name's extension or from a bare
 * format name. Both roads meet in outputFormatNamed, which asks for a writer of stills before it
 * searches the moving formats.
 */
#include "cli/output_format.h"

#include <algorithm>
#include <cctype>

#include "cli/options.h"
#include "formats/table/format_table.h"

namespace cli {
namespace {

std::string lowerCase(std::string text) {
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // bytes above 127 can be as plain char.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

OutputFormat motionWriterNamed(const std::string& name) {
    for (const formats::FormatEntry* entry : formats::formatTable()) {
        if (entry->motionWriter == nullptr) continue;
        for (const formats::Extension& extension : entry->extensions)
            if (extension.name == name) return entry;
    }
    return nullptr;
}

}  // namespace

std::string lowerCaseExtension(const std::string& name) {
    const auto slash = name.find_last_of('/');
    const auto dot = name.find_last_of('.');
    // A full stop before the last slash belongs to a folder: "frames.d/out" has no extension,
    // while "frames.d/out.PNG" gives "png".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return lowerCase(name.substr(dot + 1));
}

OutputFormat outputFormatOf(const std::string& name) {
    if (const OutputFormat format = outputFormatNamed(lowerCaseExtension(name))) return format;
    throw UsageError("cannot tell the output format of '" + name +
                     "' (use .jpg, .jpeg, .png, .ppm, .bmp, .mp4, .mov, .mkv, .webm, .gif or .webp, or --format)");
}

OutputFormat outputFormatNamed(const std::string& format) {
    if (format.empty()) return nullptr;
    if (const OutputFormat still = formats::findWriter(format)) return still;
    return motionWriterNamed(format);
}

OutputFormat defaultOutputFormat() { return formats::findWriter("jpg"); }

// The format must not be nullptr here, unlike in writesMotion and writesStills, which answer false
// for it.
std::string extensionOf(OutputFormat format) {
    if (format->writer != nullptr) return std::string(format->writer->extensions.front());
    return std::string(format->extensions.front().name);
}

bool writesMotion(OutputFormat format) { return format != nullptr && format->motionWriter != nullptr; }
bool writesStills(OutputFormat format) { return format != nullptr && format->writer != nullptr; }

}  // namespace cli
