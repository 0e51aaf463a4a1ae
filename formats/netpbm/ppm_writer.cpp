/*
 * Writes a picture as a binary PPM file, either into one vector sized in advance or piece by piece
 * through a sink. Both forms use the same header text and three bytes a pixel with no padding
 * between rows, so the size of the file follows from the width and height alone.
 */
#include "formats/netpbm/ppm_writer.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace formats::netpbm {
namespace {

// Rows asked for at once, and so the bytes of each piece of the file.
constexpr std::size_t kPieceBytes = 4u << 20;

std::string headerOf(int width, int height) { return "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n"; }

}  // namespace

std::vector<std::uint8_t> encodePpm(const platform::Raster& picture) {
    const std::string header = headerOf(picture.width(), picture.height());
    const std::size_t rowBytes = static_cast<std::size_t>(picture.width()) * 3;
    std::vector<std::uint8_t> bytes(header.size() + rowBytes * static_cast<std::size_t>(picture.height()));
    std::memcpy(bytes.data(), header.data(), header.size());
    std::uint8_t* out = bytes.data() + header.size();
    // The output advances by the packed row size, so padding in the raster's own rows never
    // reaches the file.
    for (int y = 0; y < picture.height(); ++y, out += rowBytes) picture.readRowRgb(y, 0, picture.width(), out);
    return bytes;
}

void encodePpm(const RowSource& rows, const ByteSink& sink) {
    const std::string header = headerOf(rows.width, rows.height);
    sink(Bytes(reinterpret_cast<const std::uint8_t*>(header.data()), header.size()));
    const std::size_t rowBytes = static_cast<std::size_t>(rows.width) * 3;
    const int perPiece = rowsPerRequest(rows, kPieceBytes);
    std::vector<std::uint8_t> piece(rowBytes * static_cast<std::size_t>(std::min(perPiece, rows.height)));
    // The last piece may be short: with 1000 rows a piece and a height of 2500, the counts are
    // 1000, 1000 and 500.
    for (int first = 0; first < rows.height; first += perPiece) {
        const int count = std::min(perPiece, rows.height - first);
        rows.fill(first, count, piece.data(), rowBytes);
        // The next fill overwrites this buffer, so the sink must be done with the bytes when it
        // returns.
        sink(Bytes(piece.data(), rowBytes * static_cast<std::size_t>(count)));
    }
}

std::uint64_t ppmRowsMemory(int width, int) { return requestBytes(width, 16, kPieceBytes); }

}  // namespace formats::netpbm
