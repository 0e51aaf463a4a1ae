/*
 * Turns the first bytes of a Netpbm file into a checked Header, or into the words that say why
 * there is none. readHeader lets magicOf settle the kind, then takes one of two paths: a cursor
 * over bare numbers for P1 to P6, or a loop over keyword lines for P7. Both paths fill `why` at
 * the first problem and set the optional header only as their last step, so a present header has
 * passed the checks made here. Zero widths and heights do pass.
 */
#include "formats/netpbm/netpbm_header.h"

#include <algorithm>
#include <string_view>

namespace formats::netpbm {
namespace {

constexpr const char* kEndsInHeader = "the file ends in its header";
constexpr const char* kNumberTooLarge = "a number in the header is too large";

bool isDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// Shared by both readers, which differ only in what they call the field: "MAXVAL 70000 is outside
// 1 to 65535".
std::string maxvalOutOfRange(const char* field, std::uint64_t maxval) {
    return std::string(field) + " " + std::to_string(maxval) + " is outside 1 to " + std::to_string(kMostMaxval);
}

// ---- PBM, PGM and PPM: numbers between white space and comments -------------------

class HeaderText {
public:
    HeaderText(std::span<const std::uint8_t> bytes, std::size_t at) : bytes_(bytes), at_(at) {}

    // The next number, ended by white space or a comment; `last` also takes the single
    // white space character (or the line end of a comment) that ends the header.
    bool number(const char* field, bool last, std::uint64_t& value, std::string& why) {
        skipSpaceAndComments();
        // at_ never passes bytes_.size(), so equality is enough to detect the end here and below.
        if (at_ == bytes_.size()) return fail(kEndsInHeader, why);
        if (!isDigit(bytes_[at_])) return fail(std::string("the ") + field + " is not a number", why);
        value = 0;
        for (; at_ < bytes_.size() && isDigit(bytes_[at_]); ++at_) {
            value = value * 10 + (bytes_[at_] - '0');  // from at most 2^32 - 1: no overflow
            // Checked after each digit, which keeps the next multiplication in range and stops a
            // long run of digits early.
            if (value > kMostHeaderNumber) return fail(kNumberTooLarge, why);
        }
        // Digits that run up to the last byte are refused, since nothing shows that the number is
        // complete.
        if (at_ == bytes_.size()) return fail(kEndsInHeader, why);
        const std::uint8_t next = bytes_[at_];
        if (!isNetpbmSpace(next) && next != kCommentStart) return fail(std::string("the ") + field + " is not a number", why);
        // The ending character stays unread; the next call skips it along with other space and
        // comments.
        if (!last) return true;
        if (next == kCommentStart) {
            skipComment();
            // skipComment stops at a line end or at the end of the bytes; only the first can close
            // the header.
            if (at_ == bytes_.size()) return fail(kEndsInHeader, why);
        }
        // Exactly one byte is passed. A raw raster may begin with a byte that looks like white
        // space, so skipping more would eat samples.
        ++at_;
        return true;
    }

    std::size_t at() const { return at_; }

private:
    // Returns false so that a caller can record the reason and leave in one statement.
    static bool fail(const std::string& text, std::string& why) {
        why = text;
        return false;
    }

    void skipSpaceAndComments() {
        while (at_ < bytes_.size()) {
            if (isNetpbmSpace(bytes_[at_])) {
                ++at_;
            } else if (bytes_[at_] == kCommentStart) {
                skipComment();
            } else {
                return;
            }
        }
    }

    // Up to the comment's line end, which is left to be read.
    void skipComment() {
        while (at_ < bytes_.size() && bytes_[at_] != '\n' && bytes_[at_] != '\r') ++at_;
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t at_;
};

// Reads width, height and, except for bitmaps, the maximum value. For "P6 3 2 255" and a line
// feed, the number ends at byte 9, the line feed is byte 10 and rasterOffset becomes 11.
HeaderReading readClassicHeader(std::span<const std::uint8_t> bytes, Magic magic) {
    HeaderReading reading;
    Header header;
    header.magic = magic;
    const bool bitmap = isBitmap(magic);
    HeaderText text(bytes, 2);
    // A bitmap has no maximum value, so its height is the last number and takes the closing white
    // space; header.maxval then keeps its default of 1.
    if (!text.number("width", false, header.width, reading.why) || !text.number("height", bitmap, header.height, reading.why))
        return reading;
    if (!bitmap) {
        std::uint64_t maxval = 0;
        if (!text.number("maximum value", true, maxval, reading.why)) return reading;
        if (maxval == 0 || maxval > kMostMaxval) {
            reading.why = maxvalOutOfRange("the maximum value", maxval);
            return reading;
        }
        header.maxval = static_cast<unsigned>(maxval);
    }
    header.depth = magic == Magic::PlainPpm || magic == Magic::RawPpm ? 3 : 1;
    header.rasterOffset = text.at();
    reading.header = header;
    return reading;
}

// ---- PAM: lines of a keyword and its value, up to ENDHDR ---------------------------

std::string_view trimmed(std::string_view text) {
    const auto space = [](char c) { return isNetpbmSpace(static_cast<std::uint8_t>(c)); };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

// A value that is a decimal number alone; false with `why` set otherwise.
bool pamNumber(std::string_view keyword, std::string_view value, std::optional<std::uint64_t>& out, std::string& why) {
    if (value.empty() || !std::all_of(value.begin(), value.end(), [](char c) { return isDigit(static_cast<std::uint8_t>(c)); })) {
        why = std::string(keyword) + " is not a number";
        return false;
    }
    std::uint64_t number = 0;
    for (const char c : value) {
        number = number * 10 + static_cast<unsigned>(c - '0');
        if (number > kMostHeaderNumber) {
            why = kNumberTooLarge;
            return false;
        }
    }
    // A keyword given twice keeps its later value.
    out = number;
    return true;
}

// A word from the file in a message only when it is short, printable text.
std::string quoted(std::string_view word) {
    // Bytes above 127 fail one of the two comparisons whether char is signed or not.
    const bool printable = word.size() <= 32 && std::all_of(word.begin(), word.end(), [](char c) { return c >= ' ' && c < 127; });
    return printable ? " " + std::string(word) : std::string();
}

// The tuple type's depth check; an absent type stands for grey or RGB by the depth alone.
bool checkTupleType(std::string_view tupleType, std::uint64_t depth, std::string& why) {
    // Without a type, depth 2 or 4 is refused, as nothing says that the extra sample is alpha.
    if (tupleType.empty()) {
        if (depth == 1 || depth == 3) return true;
        why = "the header has no TUPLTYPE";
        return false;
    }
    const auto known = std::find_if(std::begin(kPamTupleTypes), std::end(kPamTupleTypes),
                                    [&](const PamTupleType& type) { return type.name == tupleType; });
    // Names must match exactly, case included.
    if (known == std::end(kPamTupleTypes)) {
        why = "tuple type" + quoted(tupleType) + " is not supported";
        return false;
    }
    if (known->depth != depth) {
        why = "DEPTH " + std::to_string(depth) + " does not match tuple type " + std::string(tupleType);
        return false;
    }
    return true;
}

HeaderReading readPamHeader(std::span<const std::uint8_t> bytes) {
    HeaderReading reading;
    std::optional<std::uint64_t> width, height, depth, maxval;
    std::string tupleType;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // What follows "P7" on its own line is read as a header line too (so "P7 332" is refused).
    std::size_t at = 2;
    for (;;) {
        // Every line needs its line feed, ENDHDR too; a file that stops right after that word
        // counts as ending in its header.
        const std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) {
            reading.why = kEndsInHeader;
            return reading;
        }
        const std::string_view line = trimmed(text.substr(at, end - at));
        // Moved on before the line is looked at, so skipped lines still advance and, after ENDHDR,
        // `at` is the first raster byte.
        at = end + 1;
        if (line.empty() || line.front() == kCommentStart) continue;
        std::size_t split = 0;
        while (split < line.size() && !isNetpbmSpace(static_cast<std::uint8_t>(line[split]))) ++split;
        // "WIDTH 640" splits into "WIDTH" and "640"; a keyword alone gives an empty value, which
        // pamNumber refuses.
        const std::string_view keyword = line.substr(0, split);
        const std::string_view value = trimmed(line.substr(split));
        if (keyword == kPamEndHeader) break;
        bool read = true;
        if (keyword == kPamWidth) {
            read = pamNumber(keyword, value, width, reading.why);
        } else if (keyword == kPamHeight) {
            read = pamNumber(keyword, value, height, reading.why);
        } else if (keyword == kPamDepth) {
            read = pamNumber(keyword, value, depth, reading.why);
        } else if (keyword == kPamMaxval) {
            read = pamNumber(keyword, value, maxval, reading.why);
        } else if (keyword == kPamTupleType) {
            // Several lines make one type, joined by a space.
            if (!tupleType.empty() && !value.empty()) tupleType += ' ';
            // "RGB" followed by a line with "ALPHA" makes "RGB ALPHA", which is not in the table
            // and is refused later.
            tupleType += value;
        } else {
            reading.why = "unknown header line" + quoted(keyword);
            return reading;
        }
        if (!read) return reading;
    }
    // The optionals tell a missing field from one given as 0. The first one missing, in this
    // order, is named.
    for (const auto& [field, name] : {std::pair{&width, kPamWidth}, std::pair{&height, kPamHeight}, std::pair{&depth, kPamDepth},
                                      std::pair{&maxval, kPamMaxval}}) {
        if (!*field) {
            reading.why = "the header has no " + std::string(name);
            return reading;
        }
    }
    if (*maxval == 0 || *maxval > kMostMaxval) {
        reading.why = maxvalOutOfRange("MAXVAL", *maxval);
        return reading;
    }
    // Also limits depth to 1 to 4, so the narrowing below loses nothing.
    if (!checkTupleType(tupleType, *depth, reading.why)) return reading;
    Header header;
    header.magic = Magic::Pam;
    header.width = *width;
    header.height = *height;
    header.maxval = static_cast<unsigned>(*maxval);
    header.depth = static_cast<unsigned>(*depth);
    header.rasterOffset = at;
    reading.header = header;
    return reading;
}

}  // namespace

// Two bytes alone are enough, but a third must be white space or '#': "P6" passes and "P65" does
// not.
std::optional<Magic> magicOf(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] < '1' || bytes[1] > '7') return std::nullopt;
    if (bytes.size() > 2 && !isNetpbmSpace(bytes[2]) && bytes[2] != kCommentStart) return std::nullopt;
    return static_cast<Magic>(bytes[1]);
}

HeaderReading readHeader(std::span<const std::uint8_t> bytes) {
    const std::optional<Magic> magic = magicOf(bytes);
    if (!magic) return {std::nullopt, "not a Netpbm file"};
    return *magic == Magic::Pam ? readPamHeader(bytes) : readClassicHeader(bytes, *magic);
}

// Looks at the magic number only, so a file whose header is refused can still be named by its
// kind.
std::string kindName(std::span<const std::uint8_t> bytes) {
    const std::optional<Magic> magic = magicOf(bytes);
    if (!magic) return "Netpbm";
    switch (*magic) {
    case Magic::PlainPbm:
    case Magic::RawPbm: return "PBM";
    case Magic::PlainPgm:
    case Magic::RawPgm: return "PGM";
    case Magic::PlainPpm:
    case Magic::RawPpm: return "PPM";
    case Magic::Pam: return "PAM";
    }
    return "Netpbm";
}

}  // namespace formats::netpbm
