#include "formats/jpeg/jpeg_entry.h"

#include <array>
#include <cstring>

#include "formats/jpeg/jpeg_encoder.h"
#include "formats/jpeg/jpeg_reader.h"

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
// Written as it is made: the file is never held whole.
const Writer kWriter{
    kWrittenAs, [](const platform::Raster& picture, int quality, const ByteSink& sink) { encodeJpeg(picture, quality, sink); }};

}  // namespace

const FormatEntry kJpegEntry{"JPEG", kExtensions, true, &kReader, &kWriter};

}  // namespace formats::jpeg
