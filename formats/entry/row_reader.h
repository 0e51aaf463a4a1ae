#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/raster.h"

namespace formats {

// A picture decoded a few rows at a time, so its rows can be used as they come: the
// same 24-bit pixels the reader's whole decode gives, with its failures.
class RowReader {
public:
    virtual ~RowReader() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    // The 24-bit raster the rows are decoded into, asked for as the whole decode asks for
    // its own (failing the same way); call once, before readRows.
    virtual platform::Raster start() = 0;
    // Decodes up to `count` further rows into rows `stride` bytes apart from `out`;
    // returns how many (0 after the last). Fails with the reader's message, the rows of
    // the failing call not given.
    virtual int readRows(std::uint8_t* out, std::size_t stride, int count) = 0;
};

}  // namespace formats
