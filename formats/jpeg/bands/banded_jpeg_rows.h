#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "formats/jpeg/jpeg_reader.h"

namespace formats::jpeg::bands {

struct BandOptions {
    int threads = 0;   // threads to walk and decode on; 0: the processors this process may use
    int bandRows = 0;  // pixel rows a band, rounded up to whole MCU rows; 0: chosen from the picture and the threads
    // While the data is walked, the top bands are decoded the usual way on one thread, so
    // the first rows come early; off, every band comes from the layout.
    bool leadWhileWalking = true;
};

// A JPEG's rows decoded into the caller's 24-bit rows, the same pixels and failures as
// JpegRowDecoder's: a single-scan colour file without restart markers whose data is clean
// is cut at its MCU rows (entropy_layout.h) and decoded in bands on short-lived threads,
// each band straight into its rows, the top bands by JpegRowDecoder while the data is
// walked; anything else, and everything from a band that cannot be made or fails on, is
// decoded by JpegRowDecoder (rows before it that it did not give decoded and dropped), a
// few rows at a time.
class BandedJpegRows {
public:
    // Reads the header and starts decoding as JpegRowDecoder does (a failure there is
    // errorCode()). The bytes must outlive this.
    explicit BandedJpegRows(std::span<const std::uint8_t> file, BandOptions options = {});

    int width() const { return rows_.width(); }
    int height() const { return rows_.height(); }
    // libjpeg's message code of the failure in starting, or 0.
    int errorCode() const { return rows_.errorCode(); }

    // Decodes every row into rows `stride` bytes apart from `first` (height() rows of
    // width() x 3 bytes) and calls publish(n) each time rows [0, n) are whole, n growing,
    // one call at a time, from any of the decoding threads. Rows that come with a failure
    // are not published. stop() is asked between bands and steps; once it says true the
    // decoding ends early. Returns libjpeg's message code of the failure, or 0. Call once.
    int decode(std::uint8_t* first, std::size_t stride, const std::function<void(int rows)>& publish,
               const std::function<bool()>& stop);

    // Rows that came from bands' own streams; the rest came from JpegRowDecoder.
    int bandedRows() const { return bandedRows_; }

private:
    int decodeBands(std::uint8_t* first, std::size_t stride, const std::function<void(int)>& publish,
                    const std::function<bool()>& stop);
    int decodeRest(int from, std::uint8_t* first, std::size_t stride, const std::function<void(int)>& publish,
                   const std::function<bool()>& stop);

    const std::span<const std::uint8_t> file_;
    const BandOptions options_;
    JpegRowDecoder rows_;
    int bandedRows_ = 0;
};

}  // namespace formats::jpeg::bands
