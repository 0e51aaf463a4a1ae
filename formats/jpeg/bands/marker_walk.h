#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace formats::jpeg::bands {

// Where a file's header puts the frame's height and where its first scan's data begins,
// found by walking the markers from SOI: every segment's length is checked against the
// file, fill bytes (0xFF) may come before a marker, nothing else may come between segments.
struct HeaderMarkers {
    std::size_t frameHeightAt = 0;  // the SOF0/SOF1 segment's height field
    std::size_t dataStart = 0;      // the first byte after the SOS segment
};

// nullopt for a file that does not start with SOI, a segment that runs past the end, bytes
// between segments that are no marker, an image end or any frame but SOF0/SOF1 before the
// scan, or no frame before it.
std::optional<HeaderMarkers> walkHeaderMarkers(std::span<const std::uint8_t> file);

}  // namespace formats::jpeg::bands
