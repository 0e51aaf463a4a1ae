#pragma once

// The batch tool's "Open": the window's kinds, and further formats the window does not
// offer (its format list and open dialog stay as they are).

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "formats/rgba/rgba_rows.h"
#include "picture_io/picture.h"
#include "platform/file_io.h"
#include "picture_io/picture_format_list.h"

namespace picture_io {

// Formats only the batch tool reads; each decodes whole when opened, into a 24-bit
// raster with transparency laid over white.
enum class BatchKind { Png, Webp, Tiff, Gif, Heif };

// A window kind or a batch kind.
using AnyKind = std::variant<GraphicKind, BatchKind>;

// The name standard input goes by on the command line.
inline constexpr std::string_view kStandardInput = "-";

// The batch kind of an extension already in lower case: png, webp, tif, tiff, gif,
// heic, heif, avif.
std::optional<BatchKind> batchKindForExtension(std::string_view lowerCaseExtension);

// The kind whose signature the bytes begin with, or none.
std::optional<AnyKind> kindFromBytes(std::span<const std::uint8_t> bytes);

// The kind a name selects: the window's list first, then the batch kinds. Fails with
// the window's "Unknown picture file extension (.%s)".
AnyKind kindForFileName(std::string_view name);

// A picture file read whole, and the kind it is read as.
struct PictureFile {
    std::vector<std::uint8_t> bytes;
    AnyKind kind;
};

// Reads a file whole, its kind from the name (the window's list first, then the batch
// kinds); "-" reads standard input to its end and takes the kind from the first bytes
// ("The kind of picture on standard input cannot be told from its first bytes" when
// none fits). Fails as the window's "Open" does for a file. `growing` hears of the
// memory the reading takes before it is taken (platform/file_io.h).
PictureFile readPictureFile(const std::string& name, const platform::ReadingGrowth& growing = {});

// The size the file's header declares, read without decoding its pixels (an icon: the
// largest an entry can be, 256 x 256); none when the header does not hold, and the
// kind's reader will then say why.
std::optional<formats::rgba::DeclaredSize> declaredSize(const PictureFile& file);

// readPictureFile and then readAnyGraphic; on failure the picture keeps its graphic.
void openBatchPicture(TPicture& picture, const std::string& name);

// The graphic of a kind from a whole file's bytes, with the kind's reader's message on failure.
std::unique_ptr<platform::Graphic> readAnyGraphic(AnyKind kind, std::vector<std::uint8_t> fileBytes);

}  // namespace picture_io
