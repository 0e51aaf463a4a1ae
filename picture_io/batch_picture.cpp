#include "picture_io/batch_picture.h"

#include <array>
#include <cstring>
#include <utility>

#include "formats/gif/gif_reader.h"
#include "formats/heif/heif_reader.h"
#include "formats/png/png_reader.h"
#include "formats/tiff/tiff_reader.h"
#include "formats/webp/webp_reader.h"
#include "picture_io/file_extension.h"
#include "picture_io/graphic_factory.h"
#include "platform/error.h"
#include "platform/file_io.h"

namespace picture_io {
namespace {

struct BatchFormat {
    std::string_view extension;
    BatchKind kind;
};

constexpr std::array kBatchFormats{
    BatchFormat{"png", BatchKind::Png},
    BatchFormat{"webp", BatchKind::Webp},
    BatchFormat{"tif", BatchKind::Tiff},
    BatchFormat{"tiff", BatchKind::Tiff},
    BatchFormat{"gif", BatchKind::Gif},
    BatchFormat{"heic", BatchKind::Heif},
    BatchFormat{"heif", BatchKind::Heif},
    BatchFormat{"avif", BatchKind::Heif},
};

std::string lowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

platform::Raster decodeBatchKind(BatchKind kind, std::span<const std::uint8_t> bytes) {
    switch (kind) {
        case BatchKind::Png: return formats::png::decodePng(bytes);
        case BatchKind::Webp: return formats::webp::decodeWebp(bytes);
        case BatchKind::Tiff: return formats::tiff::decodeTiff(bytes);
        case BatchKind::Gif: return formats::gif::decodeGif(bytes);
        case BatchKind::Heif: return formats::heif::decodeHeif(bytes);
    }
    throw std::logic_error("unknown batch kind");
}

}  // namespace

std::optional<BatchKind> batchKindForExtension(std::string_view lowerCaseExtension) {
    for (const BatchFormat& format : kBatchFormats)
        if (format.extension == lowerCaseExtension) return format.kind;
    return std::nullopt;
}

std::optional<AnyKind> kindFromBytes(std::span<const std::uint8_t> bytes) {
    const auto at = [&](std::size_t offset, std::string_view magic) {
        return bytes.size() >= offset + magic.size() && std::memcmp(bytes.data() + offset, magic.data(), magic.size()) == 0;
    };
    using namespace std::string_view_literals;
    if (at(0, "BM")) return GraphicKind::Bitmap;
    if (at(0, "\xFF\xD8\xFF"sv)) return GraphicKind::JpegImage;
    if (at(0, "\x00\x00\x01\x00"sv)) return GraphicKind::Icon;
    if (at(0, "\xD7\xCD\xC6\x9A"sv) || (at(0, "\x01\x00\x00\x00"sv) && at(40, " EMF"))) return GraphicKind::Metafile;
    if (formats::png::looksLikePng(bytes)) return BatchKind::Png;
    if (formats::webp::looksLikeWebp(bytes)) return BatchKind::Webp;
    if (formats::tiff::looksLikeTiff(bytes)) return BatchKind::Tiff;
    if (formats::gif::looksLikeGif(bytes)) return BatchKind::Gif;
    if (formats::heif::looksLikeHeif(bytes)) return BatchKind::Heif;
    return std::nullopt;
}

AnyKind kindForFileName(std::string_view name) {
    try {
        return graphicKindForFileName(name);
    } catch (const platform::Error&) {
        if (const auto kind = batchKindForExtension(lowerAscii(fileExtension(name)))) return *kind;
        throw;
    }
}

std::unique_ptr<platform::Graphic> readAnyGraphic(AnyKind kind, std::vector<std::uint8_t> fileBytes) {
    if (const auto* windowKind = std::get_if<GraphicKind>(&kind)) return readGraphic(*windowKind, std::move(fileBytes));
    platform::Raster raster = decodeBatchKind(std::get<BatchKind>(kind), fileBytes);
    return std::make_unique<platform::RasterGraphic>(std::move(raster));
}

void openBatchPicture(TPicture& picture, const std::string& name) {
    if (name == kStandardInput) {
        std::vector<std::uint8_t> bytes = platform::readWholeFile("/dev/stdin");
        const auto kind = kindFromBytes(bytes);
        if (!kind) throw platform::Error("The kind of picture on standard input cannot be told from its first bytes");
        picture.setGraphic(readAnyGraphic(*kind, std::move(bytes)));
        return;
    }
    const AnyKind kind = kindForFileName(name);
    picture.setGraphic(readAnyGraphic(kind, platform::readWholeFile(name)));
}

}  // namespace picture_io
