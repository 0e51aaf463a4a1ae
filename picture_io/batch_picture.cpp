#include "picture_io/batch_picture.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "formats/gif/gif_reader.h"
#include "formats/jpeg/jpeg_decode.h"
#include "formats/metafile/metafile.h"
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
    BatchFormat{"png", BatchKind::Png},   BatchFormat{"webp", BatchKind::Webp}, BatchFormat{"tif", BatchKind::Tiff},
    BatchFormat{"tiff", BatchKind::Tiff}, BatchFormat{"gif", BatchKind::Gif},   BatchFormat{"heic", BatchKind::Heif},
    BatchFormat{"heif", BatchKind::Heif}, BatchFormat{"avif", BatchKind::Heif},
};

std::string lowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::uint32_t readLe(std::span<const std::uint8_t> bytes, std::size_t at, int count) {
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
    return value;
}

// A BMP file's size from its header alone (the OS/2 core header has 16-bit sides, the
// others 32-bit ones, the height negative for top-down rows).
std::optional<formats::rgba::DeclaredSize> bitmapSize(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 26) return std::nullopt;
    if (readLe(bytes, 14, 4) == 12) return formats::rgba::DeclaredSize{readLe(bytes, 18, 2), readLe(bytes, 20, 2)};
    const auto width = static_cast<std::int32_t>(readLe(bytes, 18, 4));
    const auto height = static_cast<std::int32_t>(readLe(bytes, 22, 4));
    const auto side = [](std::int32_t value) { return static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(value))); };
    return formats::rgba::DeclaredSize{side(width), side(height)};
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

PictureFile readPictureFile(const std::string& name, const platform::ReadingGrowth& growing) {
    if (name == kStandardInput) {
        std::vector<std::uint8_t> bytes = platform::readWholeFile("/dev/stdin", growing);
        const auto kind = kindFromBytes(bytes);
        if (!kind) throw platform::Error("The kind of picture on standard input cannot be told from its first bytes");
        return {std::move(bytes), *kind};
    }
    const AnyKind kind = kindForFileName(name);
    return {platform::readWholeFile(name, growing), kind};
}

std::optional<formats::rgba::DeclaredSize> declaredSize(const PictureFile& file) {
    const std::span<const std::uint8_t> bytes = file.bytes;
    try {
        if (const auto* kind = std::get_if<BatchKind>(&file.kind)) {
            switch (*kind) {
            case BatchKind::Png: return formats::png::readPngSize(bytes);
            case BatchKind::Webp: return formats::webp::readWebpSize(bytes);
            case BatchKind::Tiff: return formats::tiff::readTiffSize(bytes);
            case BatchKind::Gif: return formats::gif::readGifSize(bytes);
            case BatchKind::Heif: return formats::heif::readHeifSize(bytes);
            }
            return std::nullopt;
        }
        switch (std::get<GraphicKind>(file.kind)) {
        case GraphicKind::Bitmap: return bitmapSize(bytes);
        case GraphicKind::JpegImage: {
            unsigned width = 0;
            unsigned height = 0;
            int code = 0;
            if (!quorvex_jpeg_read_size(bytes.data(), bytes.size(), &width, &height, &code)) return std::nullopt;
            return formats::rgba::DeclaredSize{width, height};
        }
        case GraphicKind::Icon: return formats::rgba::DeclaredSize{256, 256};
        case GraphicKind::Metafile: {
            const formats::metafile::Metafile metafile(file.bytes);
            return formats::rgba::DeclaredSize{static_cast<std::uint64_t>(std::max(metafile.info().widthPixels, 0)),
                                               static_cast<std::uint64_t>(std::max(metafile.info().heightPixels, 0))};
        }
        }
    } catch (const platform::Error&) {
        // The reader says why when the picture is read.
    }
    return std::nullopt;
}

void openBatchPicture(TPicture& picture, const std::string& name) {
    PictureFile file = readPictureFile(name);
    picture.setGraphic(readAnyGraphic(file.kind, std::move(file.bytes)));
}

}  // namespace picture_io
