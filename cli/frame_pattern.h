#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace cli {

// The name of numbered stills, as the user wrote it: one number conversion, "%d" or
// "%0Nd" (the frame number, from 1, padded with zeros to N digits), and "%%" for a
// percent sign. It is read here and never handed to printf.
struct FramePattern {
    std::string prefix;  // before the number, "%%" already turned into "%"
    std::string suffix;  // after it
    int width = 0;       // zero-padded digits; 0: as many as the number has

    static constexpr int kMostWidth = 20;

    std::string nameOf(std::int64_t number) const;
};

// The pattern a name holds, or none for a plain name (one without what printf would read
// as an integer conversion: "%" and flags, digits or length letters, then d, i or u),
// which is used exactly as given. Throws UsageError for a name with
// such a conversion that is not one "%d" or "%0Nd" (N from 1 to 20) beside "%%" and
// plain characters.
std::optional<FramePattern> parseFramePattern(const std::string& name);

}  // namespace cli
