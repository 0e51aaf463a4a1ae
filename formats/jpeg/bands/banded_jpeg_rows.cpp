#include "formats/jpeg/bands/banded_jpeg_rows.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "formats/jpeg/bands/band_decoder.h"
#include "formats/jpeg/bands/band_stream.h"
#include "formats/jpeg/bands/entropy_layout.h"
#include "platform/processors.h"

namespace formats::jpeg::bands {
namespace {

// Rows decoded between two hand-overs the usual way: a few MCU rows, so a stripe waits
// little for its last source row and the waiting threads are not woken for every row.
constexpr int kRowsPerHandOver = 32;

// A band long enough that its stream's header and dummy row cost little beside it, and
// short enough that the first rows are handed on early and the threads end together.
constexpr int kFewestBandRows = 128;
constexpr int kMostBandRows = 256;

int divideUp(int value, int by) { return (value + by - 1) / by; }

// MCU rows a band: whole MCU rows, a multiple of the rows between restart intervals' starts.
int bandMcuRows(const ScanHeader& header, const BandOptions& options, int threads) {
    const int rows = options.bandRows > 0 ? options.bandRows
                                          : std::clamp(divideUp(header.height, 2 * threads), kFewestBandRows, kMostBandRows);
    const int step = restartRowStep(header);
    return divideUp(std::max(1, divideUp(rows, header.mcuHeight())), step) * step;
}

// Whether the file's bands decode to what the whole decode gives: colour (a grayscale
// file is dithered, its errors carried from row to row), one scan.
bool bandable(const ScanHeader& header, int width, int height) {
    return header.components.size() == 3 && header.width == width && header.height == height;
}

}  // namespace

BandedJpegRows::BandedJpegRows(std::span<const std::uint8_t> file, BandOptions options)
    : file_(file), options_(options), rows_(file) {}

int BandedJpegRows::decode(std::uint8_t* first, std::size_t stride, const std::function<void(int)>& publish,
                           const std::function<bool()>& stop) {
    if (errorCode() != 0) return errorCode();
    const int given = decodeBands(first, stride, publish, stop);
    if (given == height() || stop()) return 0;
    return decodeRest(given, first, stride, publish, stop);
}

int BandedJpegRows::decodeBands(std::uint8_t* first, std::size_t stride, const std::function<void(int)>& publish,
                                const std::function<bool()>& stop) {
    const std::optional<ScanHeader> header = readScanHeader(file_);
    if (!header || !bandable(*header, width(), height())) return 0;
    const int threads = options_.threads > 0 ? options_.threads : platform::usableProcessors();
    const int mcuRows = header->mcuRows();
    const int mcuHeight = header->mcuHeight();
    const int perBand = bandMcuRows(*header, options_, threads);
    const int bands = divideUp(mcuRows, perBand);
    if (bands < 2) return 0;  // one band is the whole file: the usual way

    enum class Walk { Going, Clean, NotClean };
    std::mutex mutex;
    std::condition_variable walked;
    Walk walk = Walk::Going;
    std::optional<EntropyLayout> layout;
    bool failed = false;
    std::atomic<int> nextBand{0};
    std::vector<char> finished(static_cast<std::size_t>(bands), 0);
    int prefix = 0;    // bands finished from the top without a gap
    int handedOn = 0;  // rows handed on
    const auto rowsOf = [&](int bandCount) { return std::min(bandCount * perBand * mcuHeight, height()); };
    // Under the lock, so the counts handed on only grow.
    const auto handOn = [&](int rows) {
        if (rows <= handedOn) return;
        handedOn = rows;
        publish(rows);
    };
    // A band the usual decoder, which stands at its first row, decodes and hands on a few
    // rows at a time (while the data is still being walked).
    const auto decodeInOrder = [&](int band) {
        const int end = rowsOf(band + 1);
        if (rows_.rowsDone() != rowsOf(band)) return false;
        while (rows_.rowsDone() < end) {
            if (stop()) return false;
            const int done = rows_.rowsDone();
            const int got =
                rows_.readRows(first + static_cast<std::size_t>(done) * stride, stride, std::min(kRowsPerHandOver, end - done));
            if (rows_.errorCode() != 0 || got <= 0) return false;
            const std::lock_guard<std::mutex> lock(mutex);
            if (prefix == band) handOn(done + got);
        }
        return true;
    };
    // Takes bands in order until none is left or one fails. The lead takes them while the
    // data is walked and decodes them the usual way; every thread, once it is walked, from
    // the layout.
    const auto work = [&](bool lead) {
        for (;;) {
            if (stop()) return;
            int band = 0;
            bool inOrder = false;
            {
                const std::lock_guard<std::mutex> lock(mutex);
                if (failed || (lead && walk == Walk::NotClean)) return;
                // Taken under the lock while the walk goes on, so the lead's bands follow
                // one another: no other thread takes one before the walk is done.
                inOrder = walk == Walk::Going;
                band = nextBand.fetch_add(1);
            }
            if (band >= bands) return;
            const int top = band * perBand;
            bool decoded = false;
            try {
                decoded = inOrder
                              ? decodeInOrder(band)
                              : decodeBand(file_, *header, *layout, top, std::min(top + perBand, mcuRows),
                                           first + static_cast<std::size_t>(top) * static_cast<std::size_t>(mcuHeight) * stride,
                                           stride);
            } catch (...) {
                // Memory the band could not have, say: the usual way then meets the
                // shortage as it always has, or gets by with less.
            }
            const std::lock_guard<std::mutex> lock(mutex);
            if (!decoded) {
                failed = true;
                return;
            }
            if (!inOrder) bandedRows_ += rowsOf(band + 1) - rowsOf(band);
            finished[static_cast<std::size_t>(band)] = 1;
            while (prefix < bands && finished[static_cast<std::size_t>(prefix)]) ++prefix;
            handOn(rowsOf(prefix));
        }
    };
    const auto help = [&] {
        {
            std::unique_lock<std::mutex> lock(mutex);
            walked.wait(lock, [&] { return walk != Walk::Going; });
            if (walk == Walk::NotClean) return;
        }
        work(false);
    };
    std::vector<std::thread> helpers;
    const int helperCount = std::min(threads, bands) - 1;
    helpers.reserve(static_cast<std::size_t>(std::max(0, helperCount)));
    for (int i = 0; i < helperCount; ++i) {
        try {
            // The first starts on the top bands at once, the usual way, while this thread walks.
            if (i == 0 && options_.leadWhileWalking)
                helpers.emplace_back(work, true);
            else
                helpers.emplace_back(help);
        } catch (const std::system_error&) {
            break;  // fewer threads: the bands still get done
        }
    }
    std::optional<EntropyLayout> walkedLayout;
    try {
        walkedLayout = scanEntropy(file_, *header, threads);
    } catch (...) {
        // As data found not clean: the usual way.
    }
    {
        const std::lock_guard<std::mutex> lock(mutex);
        layout = std::move(walkedLayout);
        walk = layout && layout->rows.size() == static_cast<std::size_t>(mcuRows) ? Walk::Clean : Walk::NotClean;
    }
    walked.notify_all();
    if (walk == Walk::Clean) work(false);
    for (std::thread& helper : helpers) helper.join();
    return rowsOf(prefix);
}

int BandedJpegRows::decodeRest(int from, std::uint8_t* first, std::size_t stride, const std::function<void(int)>& publish,
                               const std::function<bool()>& stop) {
    // The lead may have met the failure already, even with the last row.
    if (rows_.errorCode() != 0) return rows_.errorCode();
    const std::size_t rowBytes = static_cast<std::size_t>(width()) * 3;
    if (from > 0) {
        // Rows the bands gave are decoded again to reach the first one they did not.
        std::vector<std::uint8_t> dropped(rowBytes * kRowsPerHandOver);
        while (rows_.rowsDone() < from) {
            if (stop()) return 0;
            const int got = rows_.readRows(dropped.data(), rowBytes, std::min(kRowsPerHandOver, from - rows_.rowsDone()));
            if (rows_.errorCode() != 0) return rows_.errorCode();
            if (got <= 0) throw std::logic_error("BandedJpegRows: the decoder ended before its last row");
        }
    }
    while (rows_.rowsDone() < height()) {
        if (stop()) return 0;
        const int done = rows_.rowsDone();
        const int got = rows_.readRows(first + static_cast<std::size_t>(done) * stride, stride, kRowsPerHandOver);
        // The end of the file is read with the last rows, and may fail then.
        if (rows_.errorCode() != 0) return rows_.errorCode();
        if (got <= 0) throw std::logic_error("BandedJpegRows: the decoder ended before its last row");
        publish(done + got);
    }
    return 0;
}

}  // namespace formats::jpeg::bands
