// Decodes bytes as a JPEG in bands of a few MCU rows on a few threads, as the batch tool's
// source does, and the usual way with the row decoder: the rows handed on and the failure
// must be the same, whether the file is cut in bands, falls back from a band on, or is
// decoded the usual way throughout.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "formats/jpeg/bands/banded_jpeg_rows.h"
#include "formats/jpeg/jpeg_reader.h"
#include "platform/error.h"

namespace {

// A few header bytes may claim 65500 x 65500 pixels; decoding such a claim twice is slow
// and large without finding anything a smaller one would not.
constexpr std::int64_t kMaxPixels = 1 << 20;

struct Rows {
    std::vector<std::uint8_t> rgb;
    int rows = 0;
    int errorCode = 0;
};

Rows usualRows(std::span<const std::uint8_t> bytes, std::size_t rowBytes, int height) {
    formats::jpeg::JpegRowDecoder decoder(bytes);
    Rows usual;
    usual.rgb.resize(rowBytes * static_cast<std::size_t>(height));
    while (decoder.readRows(usual.rgb.data() + static_cast<std::size_t>(decoder.rowsDone()) * rowBytes, rowBytes, 32) > 0) {}
    usual.rows = decoder.rowsDone();
    usual.errorCode = decoder.errorCode();
    return usual;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    try {
        // Bands of 8, 16 or 32 rows (one to four MCU rows) on 1 to 4 threads.
        const formats::jpeg::bands::BandOptions options{1 + static_cast<int>(size % 4), 8 << (size / 4 % 3)};
        formats::jpeg::bands::BandedJpegRows banded(bytes, options);
        const std::int64_t pixels = static_cast<std::int64_t>(banded.width()) * banded.height();
        if (pixels > kMaxPixels) return 0;
        const std::size_t rowBytes = static_cast<std::size_t>(banded.width()) * 3;
        const Rows usual = usualRows(bytes, rowBytes, banded.height());
        if (banded.errorCode() != 0) {
            if (banded.errorCode() != usual.errorCode || usual.rows != 0) std::abort();
            return 0;
        }
        std::vector<std::uint8_t> rgb(rowBytes * static_cast<std::size_t>(banded.height()));
        int handedOn = 0;
        const int errorCode = banded.decode(
            rgb.data(), rowBytes,
            [&](int rows) {
                if (rows <= handedOn) std::abort();
                handedOn = rows;
            },
            [] { return false; });
        if (errorCode != usual.errorCode) std::abort();
        if (errorCode == 0 && (handedOn != banded.height() || usual.rows != banded.height())) std::abort();
        if (handedOn > usual.rows) std::abort();
        if (std::memcmp(rgb.data(), usual.rgb.data(), rowBytes * static_cast<std::size_t>(handedOn)) != 0) std::abort();
    } catch (const platform::Error&) {
        // Memory the decoder could not have: the same refusal the usual way.
    }
    return 0;
}
