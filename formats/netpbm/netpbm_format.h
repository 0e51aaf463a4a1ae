#pragma once

// The constants of the Netpbm formats (PBM, PGM, PPM and PAM) the reader works with.

#include <cstdint>
#include <string_view>

namespace formats::netpbm {

// The second byte of the magic number "P1" .. "P7".
enum class Magic : char {
    PlainPbm = '1',
    PlainPgm = '2',
    PlainPpm = '3',
    RawPbm = '4',
    RawPgm = '5',
    RawPpm = '6',
    Pam = '7',
};

// The largest sample value a file may declare: samples above 255 take two bytes, big-endian.
inline constexpr unsigned kMostMaxval = 65535;
inline constexpr unsigned kMostOneByteMaxval = 255;

// Header numbers past this are refused before any use; sides still go through the
// raster's own size limit.
inline constexpr std::uint64_t kMostHeaderNumber = 0xFFFFFFFFu;

// What the plain and header text counts as space between fields: the C locale's isspace.
inline constexpr bool isNetpbmSpace(std::uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
inline constexpr std::uint8_t kCommentStart = '#';

// The PAM header's keywords and the tuple types read; the _ALPHA types add an alpha plane.
inline constexpr std::string_view kPamWidth = "WIDTH";
inline constexpr std::string_view kPamHeight = "HEIGHT";
inline constexpr std::string_view kPamDepth = "DEPTH";
inline constexpr std::string_view kPamMaxval = "MAXVAL";
inline constexpr std::string_view kPamTupleType = "TUPLTYPE";
inline constexpr std::string_view kPamEndHeader = "ENDHDR";

struct PamTupleType {
    std::string_view name;
    unsigned depth;
};
inline constexpr PamTupleType kPamTupleTypes[] = {
    {"BLACKANDWHITE", 1}, {"GRAYSCALE", 1}, {"RGB", 3}, {"BLACKANDWHITE_ALPHA", 2}, {"GRAYSCALE_ALPHA", 2}, {"RGB_ALPHA", 4},
};

}  // namespace formats::netpbm
