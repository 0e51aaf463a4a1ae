#pragma once

#include <optional>
#include <string>

namespace cli {

// How moving outputs are made: the command line's codec, CRF and preset (empty: the
// format's defaults), whether the sound is kept, and steady tiles.
struct MotionSettings {
    std::string videoCodec;
    std::optional<int> crf;
    std::string preset;
    bool audio = true;
    bool steady = false;
};

}  // namespace cli
