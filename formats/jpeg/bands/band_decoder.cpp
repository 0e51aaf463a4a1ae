/*
 * Decodes one band of a picture's MCU rows by having libjpeg read a small stream made for that
 * band from its first row to its last. Rows outside the band go through a scratch buffer and are
 * dropped, while the band's own go straight to the caller's memory. A refused stream, an
 * unexpected size or a new warning ends in false.
 */
#include "formats/jpeg/bands/band_decoder.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "formats/jpeg/bands/band_stream.h"
#include "formats/jpeg/jpeg_decode.h"

namespace formats::jpeg::bands {
namespace {

struct EndDecoder {
    void operator()(quorvex_jpeg_decoder* decoder) const { quorvex_jpeg_decoder_end(decoder); }
};

using Decoder = std::unique_ptr<quorvex_jpeg_decoder, EndDecoder>;

// Rows decoded and thrown away, a few at a time into the scratch rows.
bool discardRows(quorvex_jpeg_decoder* decoder, int rows, std::vector<std::uint8_t>& scratch, std::size_t rowBytes) {
    // The scratch must hold at least one row: with 0 rows a call the loop would never end.
    const int perCall = static_cast<int>(scratch.size() / rowBytes);
    unsigned done = 0;
    int code = 0;
    while (rows > 0) {
        const int count = std::min(rows, perCall);
        if (!quorvex_jpeg_decoder_read_some(decoder, scratch.data(), rowBytes, static_cast<unsigned>(count), &done, &code))
            return false;
        rows -= count;
    }
    return true;
}

}  // namespace

// Compares every component with the largest factors: 2x2 with 1x1 chroma gives true, three
// components of equal factors give false.
bool needsNeighbourRows(const ScanHeader& header) {
    int horizontal = 1;
    int vertical = 1;
    for (const ScanComponent& component : header.components) {
        horizontal = std::max(horizontal, component.horizontal);
        vertical = std::max(vertical, component.vertical);
    }
    return std::any_of(header.components.begin(), header.components.end(), [&](const ScanComponent& component) {
        return component.horizontal != horizontal || component.vertical != vertical;
    });
}

bool decodeBand(std::span<const std::uint8_t> file, const ScanHeader& header, const EntropyLayout& layout, int first, int last,
                std::uint8_t* out, std::size_t stride) {
    const int mcuRows = header.mcuRows();
    const int mcuHeight = header.mcuHeight();
    if (first < 0 || last <= first || last > mcuRows) return false;
    // Rows above the band begin where a band may (an interval's start with restart markers).
    const bool neighbours = needsNeighbourRows(header);
    const int from = neighbours ? std::max(0, first - restartRowStep(header)) : first;
    const int to = neighbours ? std::min(mcuRows, last + 1) : last;
    const auto band = makeBandStream(file, header, layout, from, to);
    if (!band) return false;

    quorvex_jpeg_output output{};
    int started = 0;
    int code = 0;
    // Declared after the band, so it is destroyed before the bytes it was started on.
    const Decoder decoder(quorvex_jpeg_decoder_start(band->bytes.data(), band->bytes.size(), &output, &started, &code));
    if (!decoder || !started || output.grayIndexed) return false;
    if (static_cast<int>(output.width) != header.width || static_cast<int>(output.height) != band->height) return false;
    const long warningsOfHeader = quorvex_jpeg_decoder_warnings(decoder.get());

    // With 16-row MCUs, a height of 100, no restart markers and band [2, 4) needing neighbours,
    // the stream covers [1, 5) after a 16-row dummy: 80 rows, of which 32 are above, 32 kept and
    // 16 below.
    const int above = band->leadingRows + (first - from) * mcuHeight;
    const int kept = std::min(last * mcuHeight, header.height) - first * mcuHeight;
    const int below = band->height - above - kept;
    const std::size_t rowBytes = static_cast<std::size_t>(output.width) * 3;
    std::vector<std::uint8_t> scratch(rowBytes * static_cast<std::size_t>(std::max(16, mcuHeight)));
    if (!discardRows(decoder.get(), above, scratch, rowBytes)) return false;
    unsigned done = 0;
    if (!quorvex_jpeg_decoder_read_some(decoder.get(), out, stride, static_cast<unsigned>(kept), &done, &code)) return false;
    // The rows below are read too, so that the decoding reaches its end and is checked.
    if (!discardRows(decoder.get(), below, scratch, rowBytes)) return false;
    // libjpeg carries on past damaged data with only a warning, so the count must not have grown
    // since the header.
    return static_cast<int>(done) == above + kept && quorvex_jpeg_decoder_warnings(decoder.get()) == warningsOfHeader;
}

}  // namespace formats::jpeg::bands
