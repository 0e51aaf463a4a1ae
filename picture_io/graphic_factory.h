#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "picture_io/picture_format_list.h"
#include "platform/graphic.h"

namespace picture_io {

// A graphic of the kind read from a whole file's bytes; fails with the kind's reader's
// message (the bytes are then released with the half-made graphic).
std::unique_ptr<platform::Graphic> readGraphic(GraphicKind kind, std::vector<std::uint8_t> fileBytes);

}  // namespace picture_io
