#pragma once

// What every format folder exports: one entry saying how its files are told apart, sized,
// read and written. The list of entries is formats/table/format_table.h; the layers above
// it ask the list and never name a format themselves.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "formats/entry/row_reader.h"
#include "formats/entry/row_source.h"
#include "formats/rgba/rgba_rows.h"
#include "platform/raster.h"

namespace formats {

struct MotionReader;  // formats/entry/motion.h
struct MotionWriter;

// What a picture file becomes once opened.
enum class PictureKind {
    Raster,     // pixels decoded whole when opened (the reader's `decode`)
    Icon,       // the file's bytes; one image chosen and decoded at the first drawing
    Metafile,   // the file's records, played at every drawing
    JpegImage,  // the file's bytes, decoded at the first drawing
};

// One extension a format is read by: lower case, no full stop, and what the window's open
// dialog shows for it (empty when the window does not offer it).
struct Extension {
    std::string_view name;
    std::string_view description;
};

// What one picture costs while it is decoded and held, in bytes a pixel of its declared size.
struct PixelCost {
    std::uint64_t kept;      // a pixel of the source as held
    std::uint64_t decoding;  // a pixel its library holds while decoding
    bool sharesWork;         // the work raster shares the source's pixels
};

using Bytes = std::span<const std::uint8_t>;

struct Reader {
    // Whether a file's first bytes carry the format's signature.
    bool (*looksLike)(Bytes bytes);
    // The size the header declares, read without decoding the pixels; none, or a
    // platform::Error, when the header does not hold (the decoder then says why).
    std::optional<rgba::DeclaredSize> (*declaredSize)(Bytes bytes);
    PictureKind kind;
    // The pixels, for PictureKind::Raster only; fails with the reader's messages.
    platform::Raster (*decode)(Bytes bytes);
    PixelCost cost;
    // The same pixels a few rows at a time (PictureKind::Raster only), over bytes that
    // outlive it; null where the format, or this file (an interlaced one), cannot give
    // rows before the whole picture is decoded. Fails as decode does on the header.
    std::unique_ptr<RowReader> (*openRows)(Bytes bytes) = nullptr;
};

// Takes an encoded file's bytes in order, a piece at a time.
using ByteSink = std::function<void(Bytes)>;

struct Writer {
    // The names it is written by, the first one what a written file is named with.
    std::span<const std::string_view> extensions;
    // Encodes a 24-bit picture (quality 1 to 100 where the format has one) into the sink.
    void (*encode)(const platform::Raster& picture, int quality, const ByteSink& sink);
    // The same file from rows made as the writer asks for them, never holding the
    // picture whole; the same bytes as encode over a raster of those rows.
    void (*encodeRows)(const RowSource& rows, int quality, const ByteSink& sink) = nullptr;
    // The most memory encodeRows holds at once for a picture of this size (its rows
    // asked for, its pieces, its library's state), rows asked in steps of up to 16.
    std::uint64_t (*rowsMemory)(int width, int height) = nullptr;
};

struct FormatEntry {
    std::string_view name;
    // The extensions it is read by; all of them are offered by the window's Open when
    // `window` is set, in this order.
    std::span<const Extension> extensions;
    bool window;
    const Reader* reader;  // nullptr: not read
    const Writer* writer;  // nullptr: not written
    // Moving pictures (videos, animations): read frame by frame, written frame by frame.
    const MotionReader* motionReader = nullptr;
    const MotionWriter* motionWriter = nullptr;
};

}  // namespace formats
