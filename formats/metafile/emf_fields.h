#pragma once

// Inside the enhanced metafile reader: reading a record's fields in their stored order,
// and the sizes of the structures records share.

#include <array>
#include <cstdint>

#include "formats/metafile/byte_reader.h"
#include "formats/metafile/record.h"

namespace formats::metafile {

// The fields of a record in their stored order, from an offset on. Each read is checked
// by the ByteReader, so a record is read straight and refused once at the end.
class Fields {
public:
    Fields(ByteReader& in, std::uint64_t at) : in_(in), at_(at) {}

    std::uint64_t at() const { return at_; }
    void skip(std::uint64_t bytes) { at_ += bytes; }
    std::uint8_t u8() { return in_.u8(take(1)); }
    std::uint16_t u16() { return in_.u16(take(2)); }
    std::uint32_t u32() { return in_.u32(take(4)); }
    std::int32_t i32() { return in_.i32(take(4)); }
    float f32() { return in_.f32(take(4)); }
    Point point() { return Point{i32(), i32()}; }  // a braced list reads left to right
    IntRect rect() { return IntRect{i32(), i32(), i32(), i32()}; }
    std::array<double, 6> xform() { return {f32(), f32(), f32(), f32(), f32(), f32()}; }

private:
    std::uint64_t take(std::uint64_t bytes) {
        const std::uint64_t at = at_;
        at_ += bytes;
        return at;
    }

    ByteReader& in_;
    std::uint64_t at_;
};

constexpr std::uint64_t kRecordHeadBytes = 8;  // type and size
constexpr std::uint64_t kRectBytes = 16;
constexpr std::uint64_t kXformBytes = 24;
constexpr std::uint64_t kTextItemBytes = 40;      // EMRTEXT
constexpr std::uint64_t kRegionHeaderBytes = 32;  // RGNDATAHEADER
constexpr std::uint64_t kFaceNameChars = 32;

// The fields behind the type and size.
inline Fields fields(ByteReader& in) { return Fields(in, kRecordHeadBytes); }
// The fields behind the type, size and a bounding rectangle the player has no use for.
inline Fields fieldsAfterBounds(ByteReader& in) { return Fields(in, kRecordHeadBytes + kRectBytes); }

}  // namespace formats::metafile
