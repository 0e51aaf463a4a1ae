#include "formats/jpeg/jpeg_striped_encoder.h"

#include <algorithm>
#include <cfenv>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <stdexcept>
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
// The same bound for stripes whose pixels a worker holds while it fills and codes them:
// few enough bytes a worker that the filled stripes stay a small part of the picture
// and mostly in the cache while they are coded.
constexpr std::uint64_t kLargestFilledStripe = 1u << 20;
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
    std::exception_ptr fillFailure;  // what the row filler threw, when that failed the stripe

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

// Where the stripes' pixels come from: a whole raster, or a filler called for each
// stripe into a buffer of the worker coding it.
struct PictureRows {
    int width = 0;
    int height = 0;
    const platform::Raster* raster = nullptr;
    const RowFiller* fill = nullptr;
};

// The buffers filled stripes are made in: one a task, kept from task to task, so that a
// task started again does not fault in fresh pages.
class FillBuffers {
public:
    explicit FillBuffers(std::size_t bytes) : bytes_(bytes) {}

    // Null when the memory could not be had. Thread-safe.
    std::uint8_t* take() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (!spare_.empty()) {
                std::uint8_t* buffer = spare_.back();
                spare_.pop_back();
                return buffer;
            }
        }
        try {
            std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[bytes_]);
            const std::lock_guard<std::mutex> lock(mutex_);
            owned_.push_back(std::move(buffer));
            return owned_.back().get();
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }

    void give(std::uint8_t* buffer) {
        if (buffer == nullptr) return;
        const std::lock_guard<std::mutex> lock(mutex_);
        spare_.push_back(buffer);
    }

private:
    const std::size_t bytes_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<std::uint8_t[]>> owned_;
    std::vector<std::uint8_t*> spare_;
};

class StripedEncoding {
public:
    StripedEncoding(const PictureRows& rows, int quality, const StripeSettings& settings, const quorvex_huffman_tables& tables,
                    platform::WorkerPool& pool)
        : rows_(rows),
          quality_(quality),
          stripeRows_(settings.stripeRows),
          // An empty picture still gets its stripe, so that libjpeg refuses it as it would.
          stripes_(std::max(1, (rows.height + settings.stripeRows - 1) / settings.stripeRows)),
          workers_(settings.workers),
          tables_(tables),
          pool_(pool),
          fillStride_(static_cast<std::size_t>(std::max(0, rows.width)) * 3),
          fillBuffers_(fillStride_ * static_cast<std::size_t>(settings.stripeRows)),
          slots_(static_cast<std::size_t>(std::max(1, settings.workers * kSlotsPerWorker))),
          joiner_(pieces_, std::clamp((rows.raster != nullptr ? rows.raster->stride() : fillStride_) *
                                          static_cast<std::size_t>(std::max(0, rows.height)) / 12,
                                      kSmallestPiece, kLargestPiece)) {
        for (Slot& slot : slots_) {
            quorvex_bit_stream_clear(&slot.output.bits);
            slot.output.bits.reallocate = settings.reallocate;
        }
    }

    // Stops the tasks and waits for those under way; runs on every path out.
    ~StripedEncoding() {
        pieces_.cancel();
        std::unique_lock<std::mutex> lock(mutex_);
        stop_ = true;
        changed_.wait(lock, [&] { return active_ == 0; });
    }

    StripedEncoding(const StripedEncoding&) = delete;
    StripedEncoding& operator=(const StripedEncoding&) = delete;

    // The stripes are coded and joined on the pool's workers while this thread hands the
    // file to the sink piece by piece, so writing overlaps with making the rest. False,
    // before anything is written, when no worker could be started.
    bool writeTo(const ByteSink& sink) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            startTasks();
            if (active_ == 0) return false;
        }
        std::vector<std::uint8_t> piece;
        while (pieces_.take(piece)) sink(piece);
        return true;
    }

private:
    Slot& slotOf(int stripe) { return slots_[static_cast<std::size_t>(stripe) % slots_.size()]; }

    // Stripes whose slot is free and that no task has taken yet.
    int stripesToTake() const { return std::max(0, std::min(stripes_, joined_ + static_cast<int>(slots_.size())) - next_); }

    // Gives the pool a task for each stripe there is to take, up to `workers_` tasks
    // coding at once; a task takes stripes until none is left to take. Called with
    // mutex_ held.
    void startTasks() {
        // While a worker joins, one more codes in its place.
        const int most = workers_ + (joining_ ? 1 : 0);
        while (!stop_ && active_ < most && active_ < stripesToTake() + (joining_ ? 1 : 0)) {
            if (!pool_.submit([this] { work(); })) return;
            ++active_;
        }
    }

    // The next stripe to code, or -1 when there is none to take now; then the task ends,
    // and is no longer counted, under the same lock, so that the joining starts another
    // for a stripe freed later. The task's fill buffer goes back first: once the task is
    // no longer counted, the encoding may be gone.
    int takeStripe(std::uint8_t*& fillBuffer) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (stop_ || stripesToTake() == 0) {
            fillBuffers_.give(fillBuffer);
            fillBuffer = nullptr;
            --active_;
            // Notified under the lock: once it is released, the encoding may end at once.
            changed_.notify_all();
            return -1;
        }
        slotOf(next_).state = SlotState::Coding;
        return next_++;
    }

    void finishStripe(int stripe, bool coded, int errorCode, std::exception_ptr fillFailure) {
        const std::lock_guard<std::mutex> lock(mutex_);
        Slot& slot = slotOf(stripe);
        slot.state = coded ? SlotState::Done : SlotState::Failed;
        slot.errorCode = errorCode;
        slot.fillFailure = std::move(fillFailure);
        if (!coded) stop_ = true;
    }

    // Joins the finished stripes that come next in order, on the worker that finished the
    // one the file waits for; one worker joins at a time (joining_), the others go on
    // coding. A failed stripe ends the file there with its code, after what came before.
    void joinWhatIsReady() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (joining_ || cancelled_ || joined_ >= stripes_ || slotOf(joined_).state == SlotState::Coding ||
                slotOf(joined_).state == SlotState::Free)
                return;
            joining_ = true;
        }
        try {
            for (;;) {
                int stripe = 0;
                {
                    const std::lock_guard<std::mutex> lock(mutex_);
                    stripe = joined_;
                    const SlotState state = slotOf(stripe).state;
                    if (state == SlotState::Failed) {
                        if (slotOf(stripe).fillFailure) std::rethrow_exception(slotOf(stripe).fillFailure);
                        throwJpegError(slotOf(stripe).errorCode);
                    }
                    if (state != SlotState::Done) {
                        joining_ = false;
                        return;
                    }
                }
                joinStripe(stripe);
                {
                    const std::lock_guard<std::mutex> lock(mutex_);
                    slotOf(stripe).state = SlotState::Free;
                    joined_ = stripe + 1;
                    startTasks();
                }
                if (stripe + 1 == stripes_) {
                    joiner_.finish();
                    pieces_.finish();
                    const std::lock_guard<std::mutex> lock(mutex_);
                    joining_ = false;
                    return;
                }
            }
        } catch (const PieceQueue::Cancelled&) {
            endJoining();
        } catch (...) {
            pieces_.fail(std::current_exception());
            endJoining();
        }
    }

    // The slot is the joiner's until it is freed: no worker touches a Done slot.
    void joinStripe(int stripe) {
        Slot& slot = slotOf(stripe);
        if (stripe == 0) joiner_.appendMarkers({slot.output.header, slot.output.header_size});
        quorvex_bit_stream_clear(firstMcu_.get());
        if (!quorvex_jpeg_stripe_code_first_mcu(&slot.output, &tables_, predictor_, firstMcu_.get()))
            throwJpegError(JERR_OUT_OF_MEMORY);
        joiner_.appendBits(*firstMcu_.get());
        joiner_.appendBits(slot.output.bits);
    }

    void endJoining() {
        const std::lock_guard<std::mutex> lock(mutex_);
        cancelled_ = true;
        stop_ = true;
        joining_ = false;
    }

    void work() noexcept {
        // The float DCT's rounding follows the thread's floating-point settings; every
        // worker uses the default ones, as a fresh one-pass encode does.
        std::fesetenv(FE_DFL_ENV);
        // Nothing here allocates or throws: the coder lives on this thread's stack.
        quorvex_jpeg_stripe_coder coder;
        bool created = false;
        bool ready = false;
        int errorCode = 0;
        std::uint8_t* buffer = nullptr;
        for (int stripe = takeStripe(buffer); stripe >= 0; stripe = takeStripe(buffer)) {
            if (!created) {
                created = true;
                ready = quorvex_jpeg_stripe_coder_create(&coder, static_cast<unsigned>(rows_.width), quality_, &errorCode) != 0;
            }
            const int firstRow = stripe * stripeRows_;
            const int rows = std::max(0, std::min(stripeRows_, rows_.height - firstRow));
            std::exception_ptr fillFailure;
            const std::uint8_t* first = nullptr;
            std::size_t stride = 0;
            if (ready && rows_.raster != nullptr) {
                first = rows_.raster->constScanLine(firstRow);
                stride = rows_.raster->stride();
            } else if (ready) {
                if (buffer == nullptr) buffer = fillBuffers_.take();
                if (buffer == nullptr) {
                    ready = false;
                    errorCode = JERR_OUT_OF_MEMORY;
                } else if (rows > 0) {
                    try {
                        (*rows_.fill)(firstRow, rows, buffer, fillStride_);
                    } catch (...) {
                        fillFailure = std::current_exception();
                        ready = false;
                    }
                    // The filler may have changed them; the coding needs the defaults.
                    std::fesetenv(FE_DFL_ENV);
                }
                first = buffer;
                stride = fillStride_;
            }
            const quorvex_jpeg_rgb_rows part{first, stride, static_cast<unsigned>(rows_.width), static_cast<unsigned>(rows)};
            const bool coded = ready && quorvex_jpeg_stripe_code(&coder, &part, static_cast<unsigned>(rows_.height - firstRow),
                                                                 &tables_, stripe == 0, &slotOf(stripe).output, &errorCode) != 0;
            // A coder that failed can only be destroyed.
            if (!coded) ready = false;
            finishStripe(stripe, coded, errorCode, std::move(fillFailure));
            joinWhatIsReady();
        }
        if (created) quorvex_jpeg_stripe_coder_destroy(&coder);
    }

    const PictureRows rows_;
    const int quality_;
    const int stripeRows_;
    const int stripes_;
    const int workers_;
    const quorvex_huffman_tables& tables_;
    platform::WorkerPool& pool_;
    const std::size_t fillStride_;
    FillBuffers fillBuffers_;
    std::vector<Slot> slots_;
    PieceQueue pieces_;
    // The file's state between stripes, touched only by the worker that is joining.
    EntropyJoiner joiner_;
    BitStream firstMcu_;
    int predictor_[MAX_COMPS_IN_SCAN] = {};
    std::mutex mutex_;
    std::condition_variable changed_;
    int next_ = 0;            // the next stripe to take
    int joined_ = 0;          // stripes joined into the file's pieces
    int active_ = 0;          // tasks given to the pool and not ended
    bool joining_ = false;    // a worker is joining stripes
    bool stop_ = false;       // no more stripes are taken
    bool cancelled_ = false;  // the file ends unfinished: nothing more is joined
};

}  // namespace

namespace {

// Stripes of whole units of unitRows rows (a multiple of 16), a few a worker, each at
// most largestPixels when a unit is smaller; workers 0 when the picture is too small.
StripeSettings cutIntoStripes(int width, int height, int cores, int unitRows, std::uint64_t largestPixels, int fewestWorkers) {
    if (width <= 0 || height <= 0 || width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION) return {};
    const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    if (pixels < kSmallestStriped) return {};
    const std::uint64_t units = (static_cast<std::uint64_t>(height) + unitRows - 1) / static_cast<std::uint64_t>(unitRows);
    const std::uint64_t wanted = static_cast<std::uint64_t>(std::max(1, cores)) * kStripesPerWorker;
    const std::uint64_t unitPixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(unitRows);
    std::uint64_t perStripe = (units + wanted - 1) / wanted;
    perStripe = std::min(perStripe, std::max<std::uint64_t>(1, largestPixels / unitPixels));
    const std::uint64_t stripes = (units + perStripe - 1) / perStripe;
    const int workers = static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(1, cores)), stripes));
    if (workers < fewestWorkers) return {};
    return StripeSettings{workers, static_cast<int>(perStripe) * unitRows, nullptr};
}

}  // namespace

StripeSettings chooseStripes(int width, int height, int cores) {
    if (cores < 2) return {};
    return cutIntoStripes(width, height, cores, kMcuRows, kLargestStripe, 2);
}

StripeSettings chooseFilledStripes(int width, int height, int cores, int bandRows) {
    if (bandRows < 1 || bandRows > kMcuRows) throw std::invalid_argument("chooseFilledStripes: bands of 1 to 16 rows");
    // Whole bands and whole MCU rows: a multiple of both.
    const int unitRows = std::lcm(kMcuRows, bandRows);
    return cutIntoStripes(width, height, cores, unitRows, kLargestFilledStripe, 1);
}

bool encodeInStripes(const platform::Raster& rgb24, int quality, const StripeSettings& settings, const ByteSink& sink,
                     platform::WorkerPool& pool) {
    if (rgb24.format() != platform::PixelFormat::Rgb24 || settings.workers < 1 || settings.stripeRows < kMcuRows ||
        settings.stripeRows % kMcuRows != 0)
        throw std::invalid_argument("encodeInStripes: a 24-bit picture, workers and stripes of whole MCU rows");
    quorvex_huffman_tables tables;
    int errorCode = 0;
    if (!quorvex_jpeg_stripe_tables(&tables, &errorCode)) throwJpegError(errorCode);
    tables.sse2 = platform::cpuFeatures().sse2 ? 1 : 0;
    // The lease outlives the encoding, whose end waits for its tasks.
    const platform::WorkerPool::Lease lease(pool);
    StripedEncoding encoding(PictureRows{rgb24.width(), rgb24.height(), &rgb24, nullptr}, quality, settings, tables, pool);
    return encoding.writeTo(sink);
}

bool encodeFilledStripes(int width, int height, int quality, const StripeSettings& settings, const RowFiller& fill,
                         const ByteSink& sink, platform::WorkerPool& pool) {
    if (!fill || width < 0 || height < 0 || settings.workers < 1 || settings.stripeRows < kMcuRows ||
        settings.stripeRows % kMcuRows != 0)
        throw std::invalid_argument("encodeFilledStripes: a filler, workers and stripes of whole MCU rows");
    quorvex_huffman_tables tables;
    int errorCode = 0;
    if (!quorvex_jpeg_stripe_tables(&tables, &errorCode)) throwJpegError(errorCode);
    tables.sse2 = platform::cpuFeatures().sse2 ? 1 : 0;
    const platform::WorkerPool::Lease lease(pool);
    StripedEncoding encoding(PictureRows{width, height, nullptr, &fill}, quality, settings, tables, pool);
    return encoding.writeTo(sink);
}

}  // namespace formats::jpeg
