#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace formats::jpeg {

// Fills picture rows [firstRow, firstRow + rowCount) with red, green, blue bytes, row y
// at out + (y - firstRow) * stride, in memory the encoder owns. It is called from the
// encoder's worker threads, several at once for different stripes, each row once, in
// no fixed order (a stripe's parts top to bottom): it must be safe to call concurrently. Whatever it throws ends the
// encoding and reaches the encoder's caller.
using RowFiller = std::function<void(int firstRow, int rowCount, std::uint8_t* out, std::size_t stride)>;

}  // namespace formats::jpeg
