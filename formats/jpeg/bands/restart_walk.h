#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "formats/jpeg/bands/entropy_layout.h"
#include "formats/jpeg/bands/mcu_walker.h"

namespace formats::jpeg::bands {

// The layout of data with restart markers: every restartInterval MCUs the bits end on a byte
// (1-bits of padding), RSTn follows (n the interval's number modulo 8) and the DC predictors
// start again from 0, so each interval is walked on its own from the byte after the marker
// before it. On one thread the walk goes from interval to interval; on several the markers
// are found first by a plain search of the bytes and the intervals walked in `groups` groups.
// Equal either way; nullopt where a walk of the usual decode would have to patch the data up.
std::optional<EntropyLayout> walkRestartIntervals(std::span<const std::uint8_t> file, const ScanPlan& plan, int groups,
                                                  int threads);

}  // namespace formats::jpeg::bands
