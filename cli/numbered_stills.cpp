#include "cli/numbered_stills.h"

#include <unistd.h>

#include <utility>

#include "cli/output_target.h"

namespace cli {

NumberedStills::NumberedStills(FramePattern pattern, OutputFormat format, int quality)
    : pattern_(std::move(pattern)),
      format_(format),
      quality_(quality),
      listed_(pattern_.prefix, pattern_.suffix, pattern_.width) {}

NumberedStills::~NumberedStills() {
    if (finished_) return;
    for (std::int64_t number = 1; number <= written_; ++number) ::unlink(pattern_.nameOf(number).c_str());
}

void NumberedStills::write(const formats::MotionFrame& frame) {
    // Listed before it is placed: a signal that ends the run meanwhile removes it too.
    listed_.setCount(written_ + 1);
    try {
        writeResult(pattern_.nameOf(written_ + 1), frame.picture, format_, quality_);
    } catch (...) {
        listed_.setCount(written_);
        throw;
    }
    ++written_;
}

}  // namespace cli
