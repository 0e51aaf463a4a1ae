#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "formats/jpeg/bands/entropy_layout.h"

namespace formats::jpeg::bands {

// A band of a file's MCU rows as a JPEG of its own, which any decoder decodes to the
// band's pixels: the file's header with the frame's height made the band's, a dummy MCU
// row that brings the DC predictors to those the file carries into the band (left out for
// a band at the top, where they are 0), the band's bits copied from the file at their new
// bit offset, and the end of the data (1 bits up to a whole byte, then EOI). With restart
// markers a band begins where an interval does: there the predictors are 0 and the data
// begins on a byte, so the stream is the header and the band's own bytes, the markers
// numbered from the band's first interval, then EOI.
struct BandStream {
    std::vector<std::uint8_t> bytes;
    // Rows the decoder gives before the band's first row: the dummy row's.
    int leadingRows = 0;
    // Rows the decoder gives in all: the leading ones, then the band's, where the band
    // ends at the picture's bottom the picture's last MCU row cut as the file cuts it.
    int height = 0;
};

// The stream for MCU rows [first, last) of a file the layout was made of. nullopt when the
// dummy row cannot be written with the file's tables, when with restart markers `first`
// does not begin an interval, or when the layout does not fit the file.
std::optional<BandStream> makeBandStream(std::span<const std::uint8_t> file, const ScanHeader& header,
                                         const EntropyLayout& layout, int first, int last);

// MCU rows from one row that begins a restart interval to the next (1 without restart
// markers): the rows a band may begin at are its multiples.
int restartRowStep(const ScanHeader& header);

}  // namespace formats::jpeg::bands
