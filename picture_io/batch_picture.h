#pragma once

// The batch tool's "Open": every format the table reads, the window's and the further ones
// the window does not offer (its format list and open dialog stay as they are).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/entry/format_entry.h"
#include "formats/rgba/rgba_rows.h"
#include "platform/file_io.h"

namespace picture_io {

// The name standard input goes by on the command line.
inline constexpr std::string_view kStandardInput = "-";

// A picture file read whole, and the format it is read as.
struct PictureFile {
    std::vector<std::uint8_t> bytes;
    const formats::FormatEntry* format = nullptr;
};

// Reads a file whole, its format from the name (formatForFileName); "-" reads standard
// input to its end and takes the format from the first bytes ("The kind of picture on
// standard input cannot be told from its first bytes" when none fits). Fails as the
// window's "Open" does for a file. `growing` hears of the memory the reading takes before
// it is taken (platform/file_io.h).
PictureFile readPictureFile(const std::string& name, const platform::ReadingGrowth& growing = {});

// The size the file's header declares, read without decoding its pixels (an icon: the
// largest an entry can be, 256 x 256); none when the header does not hold, and the
// format's reader will then say why.
std::optional<formats::rgba::DeclaredSize> declaredSize(const PictureFile& file);

}  // namespace picture_io
