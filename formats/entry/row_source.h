#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace formats {

// A 24-bit picture whose rows are made when a writer asks for them, so that the whole
// picture is never held: the batch tool's streamed results.
//
// fill(firstRow, rowCount, out, stride) writes rows [firstRow, firstRow + rowCount) as
// red, green, blue bytes, row y at out + (y - firstRow) * stride. firstRow is a multiple
// of rowStep, and so is rowCount unless the rows reach the picture's last one. Writers
// may ask from several threads at once for different rows, in any order, each rows once.
// What fill throws ends the encoding and reaches the writer's caller unchanged.
struct RowSource {
    int width = 0;
    int height = 0;
    int rowStep = 1;
    std::function<void(int firstRow, int rowCount, std::uint8_t* out, std::size_t stride)> fill;
};

// Rows a writer asks for at once: whole steps, about `bytes` of rows, at least one step.
inline int rowsPerRequest(const RowSource& rows, std::size_t bytes) {
    const std::size_t rowBytes = std::max<std::size_t>(1, static_cast<std::size_t>(std::max(rows.width, 0)) * 3);
    const std::size_t step = static_cast<std::size_t>(std::max(rows.rowStep, 1));
    const std::size_t steps = std::clamp<std::size_t>(bytes / (rowBytes * step), 1, (std::size_t{1} << 30) / step);
    return static_cast<int>(steps * step);
}

// The bytes of the rows a writer asks for at once, for a width, as rowsPerRequest gives them.
inline std::uint64_t requestBytes(int width, int rowStep, std::size_t bytes) {
    return static_cast<std::uint64_t>(rowsPerRequest(RowSource{width, 0, rowStep, {}}, bytes)) *
           static_cast<std::uint64_t>(std::max(width, 0)) * 3;
}

}  // namespace formats
