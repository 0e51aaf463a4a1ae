/*
 * Splits a user's file name at its one frame number into prefix, width and suffix, and builds the
 * numbered names from those parts. parseFramePattern first asks holdsNumberConversion whether the
 * name is meant as a pattern; if so, it must parse completely or refuse throws UsageError. nameOf
 * then works from the stored parts, not from the name as typed.
 */
#include "cli/frame_pattern.h"

#include <vector>

#include "cli/options.h"
#include "platform/removal_on_signal.h"

namespace cli {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isOneOf(char c, const char* set) {
    for (; *set != '\0'; ++set)
        if (c == *set) return true;
    return false;
}

// Whether the name holds what printf would read as an integer conversion ("%d", "%05d",
// "%-5d", "%ld", "%i", ...): such a name is meant as a pattern, and must be a good one.
bool holdsNumberConversion(const std::string& name) {
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '%') continue;
        // Both signs of "%%" are passed over, so the d in "%%d" is plain text and not a
        // conversion.
        if (i + 1 < name.size() && name[i + 1] == '%') {
            ++i;
            continue;
        }
        std::size_t at = i + 1;
        while (at < name.size() && (isOneOf(name[at], "-+ #0123456789") || isOneOf(name[at], "hlLqjzt"))) ++at;
        // A space counts as a flag, so "100% done" is taken for a pattern here and then refused by
        // parseFramePattern.
        if (at < name.size() && isOneOf(name[at], "diu")) return true;
    }
    return false;
}

[[noreturn]] void refuse(const std::string& name, const std::string& why) {
    throw UsageError("invalid frame pattern '" + name + "': " + why);
}

}  // namespace

std::string FramePattern::nameOf(std::int64_t number) const {
    std::vector<char> text(prefix.size() + suffix.size() + kMostWidth + 24);
    if (!platform::formatNumberedName(prefix.c_str(), suffix.c_str(), width, number, text.data(), text.size()))
        return {};  // cannot happen: the buffer holds any number at any width allowed
    return text.data();
}

std::optional<FramePattern> parseFramePattern(const std::string& name) {
    if (!holdsNumberConversion(name)) return std::nullopt;
    FramePattern pattern;
    bool converted = false;
    std::string* part = &pattern.prefix;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        // nameOf hands the parts on as C strings, which would end at a nul and lose the rest.
        if (c == '\0') refuse(name, "it holds a nul character");
        if (c != '%') {
            *part += c;
            continue;
        }
        if (i + 1 < name.size() && name[i + 1] == '%') {
            *part += '%';
            ++i;
            continue;
        }
        // "%d", or "%0" then the width and "d"; anything else printf would read differently.
        std::size_t at = i + 1;
        int width = 0;
        if (at < name.size() && name[at] == '0') {
            while (at < name.size() && name[at] == '0') ++at;
            const std::size_t digitsStart = at;
            while (at < name.size() && isDigit(name[at])) {
                // A fourth digit is refused before it is added, so width stays at 999 or less and
                // cannot overflow ahead of the check against kMostWidth.
                if (at - digitsStart >= 3) refuse(name, "the width is larger than " + std::to_string(FramePattern::kMostWidth));
                width = width * 10 + (name[at] - '0');
                ++at;
            }
            // Leading zeros are already skipped: "%005d" gives width 5, while "%0d" has no digits
            // left and ends here.
            if (at == digitsStart) refuse(name, "use %d or %0Nd with N from 1 to 20");
            if (width > FramePattern::kMostWidth)
                refuse(name, "the width is larger than " + std::to_string(FramePattern::kMostWidth));
        }
        if (at >= name.size() || name[at] != 'd') refuse(name, "use %d or %0Nd for the frame number and %% for a percent sign");
        if (converted) refuse(name, "it holds more than one frame number");
        converted = true;
        pattern.width = width;
        // What follows the number goes to the suffix: "a%%b%03d.png" gives "a%b", 3 and ".png".
        part = &pattern.suffix;
        i = at;
    }
    return pattern;
}

}  // namespace cli
