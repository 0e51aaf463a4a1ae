#pragma once

#include <cstdint>

#include "cli/frame_pattern.h"
#include "cli/output_format.h"
#include "formats/entry/motion.h"
#include "platform/removal_on_signal.h"

namespace cli {

// Frames written as numbered stills of a still format (frame 1 to N under the pattern's
// names), each replaced safely as a still output is. Destroyed before finish(), after
// a failure of its own or of what fed it, it removes the stills it has written, and a
// signal that ends the process removes them too.
class NumberedStills : public formats::FrameSink {
public:
    NumberedStills(FramePattern pattern, OutputFormat format, int quality);
    ~NumberedStills() override;

    void write(const formats::MotionFrame& frame) override;
    // The stills are the output now: a signal no longer removes them.
    void finish() override {
        finished_ = true;
        listed_.setCount(0);
    }

    std::int64_t written() const { return written_; }

private:
    const FramePattern pattern_;
    const OutputFormat format_;
    const int quality_;
    platform::RemovalOnSignal listed_;
    std::int64_t written_ = 0;
    bool finished_ = false;
};

}  // namespace cli
