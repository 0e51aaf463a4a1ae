/*
 * Writes PNG files through the C encoder, from a whole raster into a vector or from a row source
 * into a sink. The raster form first makes sure of 24-bit pixels and copies the finished file out
 * of the C buffer. The streaming form hands the C side a bridge whose callbacks fetch rows and
 * collect output into larger pieces. Failures come back as return codes and become exceptions only
 * after the C call has returned.
 */
#include "formats/png/png_writer.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "formats/png/png_decode.h"
#include "formats/png/png_encode.h"
#include "platform/error.h"

namespace formats::png {
namespace {

// The buffer was grown with realloc, so it must go back through free() and not delete.
struct FreeBytes {
    void operator()(unsigned char* bytes) const { std::free(bytes); }
};

// The raster must already be 24-bit: its rows are passed on as they lie in memory, with its own
// stride.
std::vector<std::uint8_t> encodeRgb24(const platform::Raster& raster, int level) {
    const quorvex_png_rgb_rows rows{raster.constBits(), raster.stride(), static_cast<unsigned>(raster.width()),
                                    static_cast<unsigned>(raster.height())};
    quorvex_png_bytes out{};
    char message[QUORVEX_PNG_MESSAGE_SIZE] = {};
    if (!quorvex_png_encode(&rows, level, &out, message))
        throw platform::Error(std::string("PNG image cannot be written (") + message + ")");
    // Takes ownership before the copy, so the C buffer is freed even if the vector cannot be
    // allocated.
    const std::unique_ptr<unsigned char, FreeBytes> owned(out.bytes);
    return std::vector<std::uint8_t>(out.bytes, out.bytes + out.size);
}

// Rows asked for at once, and the pieces the file is handed over in.
constexpr std::size_t kRowBytes = 2u << 20;
constexpr std::size_t kPieceBytes = 1u << 20;

// Carries the C side's callbacks to the row source and the sink, keeping what they throw
// (no exception may cross libpng's frames) until the C side has returned.
struct StreamBridge {
    // References, so the bridge must not outlive the source and the sink it was made with.
    const RowSource& rows;
    const ByteSink& sink;
    std::vector<std::uint8_t> buffer;
    std::size_t stride = 0;
    std::vector<std::uint8_t> piece;
    std::exception_ptr failure;

    // Returning 0 makes the C side jump to its landing, by which time this frame has ended and the
    // exception is stored.
    static int fill(void* context, unsigned firstRow, unsigned count) noexcept {
        auto* bridge = static_cast<StreamBridge*>(context);
        try {
            bridge->rows.fill(static_cast<int>(firstRow), static_cast<int>(count), bridge->buffer.data(), bridge->stride);
            return 1;
        } catch (...) {
            bridge->failure = std::current_exception();
            return 0;
        }
    }

    // Gathers libpng's small writes and passes them on once 1 MiB is reached. With 1040000 bytes
    // held, a write of 10000 makes 1050000, over the 1048576 mark, and all of it goes out as one
    // piece.
    static int write(void* context, const unsigned char* bytes, std::size_t size) noexcept {
        auto* bridge = static_cast<StreamBridge*>(context);
        try {
            bridge->piece.insert(bridge->piece.end(), bytes, bytes + size);
            if (bridge->piece.size() >= kPieceBytes) bridge->flush();
            return 1;
        } catch (...) {
            bridge->failure = std::current_exception();
            return 0;
        }
    }

    void flush() {
        if (!piece.empty()) sink(piece);
        // clear() keeps the capacity, so the memory reserved at the start serves every piece.
        piece.clear();
    }
};

}  // namespace

void encodePng(const RowSource& rows, const ByteSink& sink, int level) {
    StreamBridge bridge{rows, sink, {}, static_cast<std::size_t>(std::max(rows.width, 0)) * 3, {}, nullptr};
    // A picture shorter than one request gets a buffer of just its own height.
    const int perFill = std::min(rowsPerRequest(rows, kRowBytes), std::max(rows.height, 1));
    bridge.buffer.resize(bridge.stride * static_cast<std::size_t>(perFill));
    // The extra 64 KiB is room for the write that crosses the piece size, so that it need not
    // reallocate.
    bridge.piece.reserve(kPieceBytes + (64u << 10));
    const quorvex_png_row_stream stream{static_cast<unsigned>(std::max(rows.width, 0)),
                                        static_cast<unsigned>(std::max(rows.height, 0)),
                                        static_cast<unsigned>(perFill),
                                        bridge.buffer.data(),
                                        bridge.stride,
                                        &StreamBridge::fill,
                                        &StreamBridge::write,
                                        &bridge};
    char message[QUORVEX_PNG_MESSAGE_SIZE] = {};
    const int finished = quorvex_png_encode_stream(&stream, level, message);
    // Tested first: when a callback threw, the message is empty, and the stored exception is the
    // one that tells the reason.
    if (bridge.failure) std::rethrow_exception(bridge.failure);
    if (!finished) throw platform::Error(std::string("PNG image cannot be written (") + message + ")");
    // What is left below the piece size goes out here, and only for a file that was finished.
    bridge.flush();
}

std::vector<std::uint8_t> encodePng(const platform::Raster& raster, int level) {
    if (raster.format() == platform::PixelFormat::Rgb24) return encodeRgb24(raster, level);
    // The raster is const, so the conversion to 24 bits is done on a copy.
    platform::Raster copy = raster;
    copy.setPixelFormat24();
    return encodeRgb24(copy, level);
}

std::uint64_t pngRowsMemory(int width, int) {
    // zlib's deflate state at level 1 is about 270 KiB; libpng keeps two rows.
    const std::uint64_t library = (1u << 20) + 2 * (static_cast<std::uint64_t>(std::max(width, 0)) * 3 + 1);
    // The height plays no part, as no buffer here holds the whole picture. For a width of 1000 the
    // library share is 1048576 + 2 * 3001 = 1054578 bytes, on top of the row buffer and the piece
    // with its slack.
    return requestBytes(width, 16, kRowBytes) + kPieceBytes + (64u << 10) + library;
}

}  // namespace formats::png
