#include "formats/jpeg/jpeg_entry.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "formats/jpeg/jpeg_encoder.h"
#include "formats/jpeg/jpeg_reader.h"
#include "formats/jpeg/jpeg_striped_encoder.h"
#include "platform/processors.h"

namespace formats::jpeg {
namespace {

bool looksLikeJpeg(Bytes bytes) { return bytes.size() >= 3 && std::memcmp(bytes.data(), "\xFF\xD8\xFF", 3) == 0; }

std::optional<rgba::DeclaredSize> declaredJpegSize(Bytes bytes) {
    const JpegSize size = readJpegSize(bytes);
    return rgba::DeclaredSize{static_cast<std::uint64_t>(size.width), static_cast<std::uint64_t>(size.height)};
}

constexpr std::array kExtensions{Extension{"jpeg", "JPEG Image File"}, Extension{"jpg", "JPEG Image File"}};
constexpr std::array<std::string_view, 2> kWrittenAs{"jpg", "jpeg"};

// A progressive file's coefficients are held while it decodes.
constexpr Reader kReader{looksLikeJpeg, declaredJpegSize, PictureKind::JpegImage, nullptr, {3, 6, false}};
// What encodeJpegRows holds at once: each worker's rows being made (a few MCU rows) and,
// for the stripes under way or waiting to be written (two a worker), their coded bits,
// taken at half the pixels' bytes (a mosaic at quality 100 codes to less than a third); a
// small picture is filled whole.
std::uint64_t rowsMemory(int width, int height) {
    const StripeSettings stripes = chooseFilledStripes(width, height, platform::usableProcessors(), 16);
    const std::uint64_t rowBytes = static_cast<std::uint64_t>(std::max(width, 0)) * 3;
    if (stripes.workers == 0) return 2 * rowBytes * static_cast<std::uint64_t>(std::max(height, 0));
    const std::uint64_t stripeBytes = rowBytes * static_cast<std::uint64_t>(stripes.stripeRows);
    const std::uint64_t madeBytes = rowBytes * static_cast<std::uint64_t>(stripes.fillRows);
    constexpr std::uint64_t kPieces = 4u << 20;
    return static_cast<std::uint64_t>(stripes.workers) * (madeBytes + stripeBytes) + kPieces;
}

// Written as it is made: the file is never held whole.
const Writer kWriter{
    kWrittenAs, [](const platform::Raster& picture, int quality, const ByteSink& sink) { encodeJpeg(picture, quality, sink); },
    [](const RowSource& rows, int quality, const ByteSink& sink) {
        encodeJpegRows(rows.width, rows.height, rows.rowStep, quality, rows.fill, sink);
    },
    rowsMemory};

}  // namespace

const FormatEntry kJpegEntry{"JPEG", kExtensions, true, &kReader, &kWriter};

}  // namespace formats::jpeg
