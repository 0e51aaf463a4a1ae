#include "formats/jpeg/jpeg_striped_encoder.h"

#include <sched.h>

#include <algorithm>
#include <cfenv>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "formats/jpeg/jpeg_entropy_joiner.h"
#include "formats/jpeg/jpeg_failure.h"
#include "formats/jpeg/jpeg_piece_queue.h"
#include "formats/jpeg/jpeg_stripe.h"
#include "platform/cpu_features.h"

namespace formats::jpeg {
namespace {

// Picture rows of one MCU row with 2 x 2 luminance sampling.
constexpr int kMcuRows = 16;
// Below this many pixels one pass costs about what starting the threads does, so it is
// kept (jpeg_encode_bench's Small benchmarks show where stripes start to pay).
constexpr std::uint64_t kSmallestStriped = 1u << 19;
// Stripes a worker: enough that no core waits long for the slowest at the end.
constexpr int kStripesPerWorker = 4;
// At most this many pixels a stripe, which bounds the coded bits waiting to be written.
constexpr std::uint64_t kLargestStripe = 8u << 20;
// Stripes that may be finished or under way ahead of the one being written, a worker.
constexpr int kSlotsPerWorker = 2;
// The pieces the file is handed over in: few system calls for a large file, little
// memory to clear for a small one (about a twelfth of the picture's bytes).
constexpr std::size_t kLargestPiece = 1u << 20;
constexpr std::size_t kSmallestPiece = 64u << 10;

enum class SlotState { Free, Coding, Done, Failed };

// The place of one stripe under way; stripe k uses slot k % slots.
struct Slot {
    quorvex_jpeg_stripe_output output{};
    SlotState state = SlotState::Free;
    int errorCode = 0;

    Slot() = default;
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot() { quorvex_jpeg_stripe_output_free(&output); }
};

class BitStream {
public:
    BitStream() { quorvex_bit_stream_clear(&stream_); }
    ~BitStream() { quorvex_bit_stream_free(&stream_); }
    BitStream(const BitStream&) = delete;
    BitStream& operator=(const BitStream&) = delete;
    quorvex_bit_stream* get() { return &stream_; }

private:
    quorvex_bit_stream stream_{};
};

class StripedEncoding {
public:
    StripedEncoding(const platform::Raster& rgb24, int quality, const StripeSettings& settings,
                    const quorvex_huffman_tables& tables)
        : picture_(rgb24),
          quality_(quality),
          stripeRows_(settings.stripeRows),
          // An empty picture still gets its stripe, so that libjpeg refuses it as it would.
          stripes_(std::max(1, (rgb24.height() + settings.stripeRows - 1) / settings.stripeRows)),
          tables_(tables),
          slots_(static_cast<std::size_t>(std::max(1, settings.workers * kSlotsPerWorker))) {
        for (Slot& slot : slots_) {
            quorvex_bit_stream_clear(&slot.output.bits);
            slot.output.bits.reallocate = settings.reallocate;
        }
    }

    // Starts the thread that joins the stripes and the workers; false when not even
    // one worker could be started.
    bool start(int workers) {
        try {
            threads_.emplace_back([this] { joinStripes(); });
            for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {}
        return threads_.size() >= 2;
    }

    // Stops every thread and waits for it; runs on every path out.
    ~StripedEncoding() {
        pieces_.cancel();
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
            cancelled_ = true;
        }
        changed_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }

    StripedEncoding(const StripedEncoding&) = delete;
    StripedEncoding& operator=(const StripedEncoding&) = delete;

    // Hands the file to the sink piece by piece, on the calling thread, as the pieces
    // are joined; rethrows the joining thread's failure.
    void writeTo(const ByteSink& sink) {
        std::vector<std::uint8_t> piece;
        while (pieces_.take(piece)) sink(piece);
    }

private:
    void joinStripes() {
        try {
            join();
            pieces_.finish();
        } catch (const PieceQueue::Cancelled&) {
        } catch (...) {
            pieces_.fail(std::current_exception());
        }
    }

    // Joins the stripes in order as they are finished and queues the file's pieces.
    void join() {
        const std::size_t pictureBytes = picture_.stride() * static_cast<std::size_t>(picture_.height());
        EntropyJoiner joiner(pieces_, std::clamp(pictureBytes / 12, kSmallestPiece, kLargestPiece));
        BitStream firstMcu;
        int predictor[MAX_COMPS_IN_SCAN] = {};
        for (int stripe = 0; stripe < stripes_; ++stripe) {
            Slot& slot = slotOf(stripe);
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock,
                              [&] { return slot.state == SlotState::Done || slot.state == SlotState::Failed || cancelled_; });
                if (cancelled_) throw PieceQueue::Cancelled{};
                if (slot.state == SlotState::Failed) throwJpegError(slot.errorCode);
            }
            // The slot is the joiner's until it is freed: no worker touches a Done slot.
            if (stripe == 0) joiner.appendMarkers({slot.output.header, slot.output.header_size});
            quorvex_bit_stream_clear(firstMcu.get());
            if (!quorvex_jpeg_stripe_code_first_mcu(&slot.output, &tables_, predictor, firstMcu.get()))
                throwJpegError(JERR_OUT_OF_MEMORY);
            joiner.appendBits(*firstMcu.get());
            joiner.appendBits(slot.output.bits);
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                slot.state = SlotState::Free;
                joined_ = stripe + 1;
            }
            changed_.notify_all();
        }
        joiner.finish();
    }

    Slot& slotOf(int stripe) { return slots_[static_cast<std::size_t>(stripe) % slots_.size()]; }

    // Takes the next stripe once its slot is free; -1 when there is nothing more to do.
    int takeStripe() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return stop_ || next_ >= stripes_ || next_ < joined_ + static_cast<int>(slots_.size()); });
        if (stop_ || next_ >= stripes_) return -1;
        slotOf(next_).state = SlotState::Coding;
        return next_++;
    }

    void finishStripe(int stripe, bool coded, int errorCode) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            Slot& slot = slotOf(stripe);
            slot.state = coded ? SlotState::Done : SlotState::Failed;
            slot.errorCode = errorCode;
            if (!coded) stop_ = true;
        }
        changed_.notify_all();
    }

    void work() {
        // The float DCT's rounding follows the thread's floating-point settings; every
        // worker uses the default ones, as a fresh one-pass encode does.
        std::fesetenv(FE_DFL_ENV);
        // Nothing here allocates or throws: the coder lives on this thread's stack.
        quorvex_jpeg_stripe_coder coder;
        int errorCode = 0;
        const bool ready =
            quorvex_jpeg_stripe_coder_create(&coder, static_cast<unsigned>(picture_.width()), quality_, &errorCode) != 0;
        for (int stripe = takeStripe(); stripe >= 0; stripe = takeStripe()) {
            const int firstRow = stripe * stripeRows_;
            const int rows = std::max(0, std::min(stripeRows_, picture_.height() - firstRow));
            const quorvex_jpeg_rgb_rows part{picture_.constScanLine(firstRow), picture_.stride(),
                                             static_cast<unsigned>(picture_.width()), static_cast<unsigned>(rows)};
            const bool coded =
                ready && quorvex_jpeg_stripe_code(&coder, &part, static_cast<unsigned>(picture_.height() - firstRow), &tables_,
                                                  stripe == 0, &slotOf(stripe).output, &errorCode) != 0;
            finishStripe(stripe, coded, errorCode);
            if (!coded) break;
        }
        quorvex_jpeg_stripe_coder_destroy(&coder);
    }

    const platform::Raster& picture_;
    const int quality_;
    const int stripeRows_;
    const int stripes_;
    const quorvex_huffman_tables& tables_;
    std::vector<Slot> slots_;
    PieceQueue pieces_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int next_ = 0;            // the next stripe to take
    int joined_ = 0;          // stripes joined into the file's pieces
    bool stop_ = false;       // no more stripes are taken
    bool cancelled_ = false;  // the caller gave up: the joining thread ends too
};

}  // namespace

int usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

StripeSettings chooseStripes(int width, int height, int cores) {
    if (cores < 2 || width <= 0 || height <= 0 || width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION) return {};
    const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    if (pixels < kSmallestStriped) return {};
    const std::uint64_t mcuRows = (static_cast<std::uint64_t>(height) + kMcuRows - 1) / kMcuRows;
    const std::uint64_t wanted = static_cast<std::uint64_t>(cores) * kStripesPerWorker;
    const std::uint64_t mcuRowPixels = static_cast<std::uint64_t>(width) * kMcuRows;
    std::uint64_t perStripe = (mcuRows + wanted - 1) / wanted;
    perStripe = std::min(perStripe, std::max<std::uint64_t>(1, kLargestStripe / mcuRowPixels));
    const std::uint64_t stripes = (mcuRows + perStripe - 1) / perStripe;
    const int workers = static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(cores), stripes));
    if (workers < 2) return {};
    return StripeSettings{workers, static_cast<int>(perStripe) * kMcuRows, nullptr};
}

bool encodeInStripes(const platform::Raster& rgb24, int quality, const StripeSettings& settings, const ByteSink& sink) {
    if (rgb24.format() != platform::PixelFormat::Rgb24 || settings.workers < 1 || settings.stripeRows < kMcuRows ||
        settings.stripeRows % kMcuRows != 0)
        throw std::invalid_argument("encodeInStripes: a 24-bit picture, workers and stripes of whole MCU rows");
    quorvex_huffman_tables tables;
    int errorCode = 0;
    if (!quorvex_jpeg_stripe_tables(&tables, &errorCode)) throwJpegError(errorCode);
    tables.sse2 = platform::cpuFeatures().sse2 ? 1 : 0;
    StripedEncoding encoding(rgb24, quality, settings, tables);
    if (!encoding.start(settings.workers)) return false;
    encoding.writeTo(sink);
    return true;
}

}  // namespace formats::jpeg
