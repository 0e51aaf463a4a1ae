/*
 * Writes 24-bit BMP files, either from a finished raster into one buffer or from rows requested
 * piece by piece. Both forms share the header and row builders, so they lay out the file alike.
 * Rows go out bottom first, with red and blue swapped and each row padded to a multiple of 4
 * bytes.
 */
#include "formats/bmp/bmp_writer.h"

#include <algorithm>

#include "formats/bmp/bmp_format.h"
#include "platform/byte_order.h"
#include "platform/error.h"

namespace formats::bmp {

using platform::appendLe16;
using platform::appendLe32;
using platform::Error;
using platform::Raster;

namespace {

constexpr std::uint32_t kHeadersSize = kFileHeaderSize + kInfoHeaderSize;
constexpr std::uint32_t kPixelsPerMetre = 2835;  // 72 dots an inch
// Rows asked for at once: about this many bytes.
constexpr std::size_t kPieceBytes = 4u << 20;

// Rounds up to a multiple of 4: a width of 5 needs 15 bytes and takes 16.
std::uint64_t rowSizeOf(int width) { return (static_cast<std::uint64_t>(width) * 3 + 3) / 4 * 4; }

std::vector<std::uint8_t> headersOf(int width, int height) {
    const std::uint64_t imageSize = rowSizeOf(width) * static_cast<std::uint64_t>(height);
    // The file size is stored in 32 bits, so the sum is made and tested in 64 before anything is
    // narrowed.
    if (imageSize + kHeadersSize > 0xFFFFFFFFu) throw Error("The picture is too large for a BMP file");
    std::vector<std::uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    appendLe32(out, static_cast<std::uint32_t>(imageSize + kHeadersSize));
    // One 32-bit zero fills both reserved 16-bit words.
    appendLe32(out, 0);
    // The pixels follow the headers directly, as 24-bit pixels need no colour table.
    appendLe32(out, kHeadersSize);
    appendLe32(out, kInfoHeaderSize);
    appendLe32(out, static_cast<std::uint32_t>(width));
    // A positive height declares the rows bottom-up, which the order of writing in both encoders
    // must match.
    appendLe32(out, static_cast<std::uint32_t>(height));
    appendLe16(out, 1);
    appendLe16(out, 24);
    appendLe32(out, 0);
    appendLe32(out, static_cast<std::uint32_t>(imageSize));
    appendLe32(out, kPixelsPerMetre);
    appendLe32(out, kPixelsPerMetre);
    appendLe32(out, 0);
    appendLe32(out, 0);
    return out;
}

// One file row at `out`: blue, green, red bytes, then zeros to the row's size.
void writeFileRow(std::uint8_t* out, const std::uint8_t* rgb, int width, std::uint64_t rowSize) {
    for (int x = 0; x < width; ++x, rgb += 3, out += 3) {
        out[0] = rgb[2];
        out[1] = rgb[1];
        out[2] = rgb[0];
    }
    // The loop above left out just past the last pixel, where the padding begins.
    for (std::uint64_t pad = static_cast<std::uint64_t>(width) * 3; pad < rowSize; ++pad) *out++ = 0;
}

}  // namespace

std::vector<std::uint8_t> encodeBmp24(const Raster& raster) {
    const std::uint64_t rowSize = rowSizeOf(raster.width());
    std::vector<std::uint8_t> out = headersOf(raster.width(), raster.height());
    // Reserving the full size keeps the resize for each row from moving the bytes already written.
    out.reserve(static_cast<std::size_t>(rowSize * static_cast<std::uint64_t>(raster.height()) + kHeadersSize));
    std::vector<std::uint8_t> rgbRow(static_cast<std::size_t>(raster.width()) * 3);
    for (int y = raster.height() - 1; y >= 0; --y) {
        raster.readRowRgb(y, 0, raster.width(), rgbRow.data());
        const std::size_t at = out.size();
        out.resize(at + static_cast<std::size_t>(rowSize));
        writeFileRow(out.data() + at, rgbRow.data(), raster.width(), rowSize);
    }
    return out;
}

void encodeBmp24(const RowSource& rows, const ByteSink& sink) {
    const std::uint64_t rowSize = rowSizeOf(rows.width);
    const std::vector<std::uint8_t> headers = headersOf(rows.width, rows.height);
    sink(headers);
    if (rows.height <= 0) return;
    const std::size_t rgbBytes = static_cast<std::size_t>(rows.width) * 3;
    const int perPiece = rowsPerRequest(rows, kPieceBytes);
    // A picture shorter than one piece gets buffers of its own height only.
    const int count = std::min(perPiece, rows.height);
    std::vector<std::uint8_t> rgb(rgbBytes * static_cast<std::size_t>(count));
    std::vector<std::uint8_t> piece(static_cast<std::size_t>(rowSize) * static_cast<std::size_t>(count));
    // The file starts with the picture's last row: the requests go from the last one up.
    for (int first = (rows.height - 1) / perPiece * perPiece; first >= 0; first -= perPiece) {
        // Only the first request can be short. With 10 rows and 4 to a piece, first starts at 9 /
        // 4 * 4 = 8 and takes 2 rows, then come 4 to 7 and 0 to 3.
        const int taken = std::min(perPiece, rows.height - first);
        rows.fill(first, taken, rgb.data(), rgbBytes);
        // The requested rows lie top first in rgb, so each piece is turned over as it is written.
        for (int y = 0; y < taken; ++y)
            writeFileRow(piece.data() + static_cast<std::size_t>(y) * rowSize,
                         rgb.data() + static_cast<std::size_t>(taken - 1 - y) * rgbBytes, rows.width, rowSize);
        // Passes on just the rows taken; the next round overwrites this buffer.
        sink(Bytes(piece.data(), static_cast<std::size_t>(rowSize) * static_cast<std::size_t>(taken)));
    }
}

std::uint64_t bmpRowsMemory(int width, int) {
    const std::uint64_t rows = requestBytes(width, 16, kPieceBytes);
    // Dividing by the bytes of an RGB row gives the number of rows, each of which also needs a
    // padded file row in the piece. The lower bound of 1 avoids dividing by zero for an empty
    // width.
    return rows + rows / (static_cast<std::uint64_t>(std::max(width, 1)) * 3) * rowSizeOf(width);
}

}  // namespace formats::bmp
