#include "cli/output_format.h"

#include <algorithm>
#include <cctype>

#include "cli/options.h"
#include "formats/table/format_table.h"

namespace cli {

OutputFormat outputFormatOf(const std::string& name) {
    const auto slash = name.find_last_of('/');
    const auto dot = name.find_last_of('.');
    std::string extension;
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) extension = name.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (const OutputFormat format = outputFormatNamed(extension)) return format;
    throw UsageError("cannot tell the output format of '" + name + "' (use .jpg, .jpeg, .png, .ppm or .bmp, or --format)");
}

OutputFormat outputFormatNamed(const std::string& format) { return formats::findWriter(format); }

OutputFormat defaultOutputFormat() { return formats::findWriter("jpg"); }

std::string extensionOf(OutputFormat format) { return std::string(format->writer->extensions.front()); }

}  // namespace cli
