#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "formats/entry/format_entry.h"
#include "platform/graphic.h"

namespace picture_io {

// The graphic a format's file becomes, read from the whole file's bytes: the picture
// kind its entry names (a TBitmap of the decoded pixels, a TIcon, a TMetafile or a
// TJPEGImage). Fails with the format's reader's message (the bytes are then released
// with the half-made graphic).
std::unique_ptr<platform::Graphic> readGraphic(const formats::FormatEntry& format, std::vector<std::uint8_t> fileBytes);

}  // namespace picture_io
