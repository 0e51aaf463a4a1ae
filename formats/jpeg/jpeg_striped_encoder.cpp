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
// At most this many pixels a stripe: it bounds the coded bits and bytes waiting to be
// written and the rows a worker holds when they are filled, keeps a stripe mostly in the
// cache while it is coded, and gives the cores stripes enough to end together
// (jpeg_encode_bench's StripeRows: 64 rows of a 16000-pixel-wide picture did best).
constexpr std::uint64_t kLargestStripe = 1u << 20;
// Stripes that may be finished or under way ahead of the one being written, a worker.
constexpr int kSlotsPerWorker = 2;

// Where a stripe is on its way: coded by a worker; then, in order, its first MCU coded
// after the DC values of the stripe above and its place among the file's bits known
// (placed, under the lock: little work); then turned into the file's bytes by any
// worker (stuffed), which is most of the joining and needs nothing of the other
// stripes; then handed to the sink by the calling thread, in order.
enum class SlotState { Free, Coding, Coded, Placed, Stuffing, Stuffed, Failed };

class BitStream {
public:
    BitStream() { quorvex_bit_stream_clear(&stream_); }
    ~BitStream() { quorvex_bit_stream_free(&stream_); }
    BitStream(const BitStream&) = delete;
    BitStream& operator=(const BitStream&) = delete;
    quorvex_bit_stream* get() { return &stream_; }
    const quorvex_bit_stream& operator*() const { return stream_; }

private:
    quorvex_bit_stream stream_{};
};

// Memory written by one thread that no other thread's data shares a cache line with:
// the coder updates its stripe's bit stream at every block, and the other workers read
// the tables at every block, so a line shared with either would travel between cores.
constexpr std::size_t kCacheLine = 64;

// The place of one stripe under way; stripe k uses slot k % slots.
struct alignas(kCacheLine) Slot {
    quorvex_jpeg_stripe_output output{};
    BitStream firstMcu;
    PartialByte before;  // the bits of the byte the stripe's first bits complete
    // The stripe's bytes in the file; the memory is kept from stripe to stripe.
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t room = 0;
    std::size_t size = 0;
    SlotState state = SlotState::Free;
    int errorCode = 0;
    std::exception_ptr fillFailure;  // what the row filler threw, when that failed the stripe

    Slot() = default;
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot() { quorvex_jpeg_stripe_output_free(&output); }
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
            // Room for every buffer to be given back, so that give() never allocates.
            spare_.reserve(owned_.size());
            return owned_.back().get();
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }

    void give(std::uint8_t* buffer) noexcept {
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

// The workers' block caches: one a task, kept from task to task (and so from stripe to
// stripe), so that a task started again finds the blocks met before.
class BlockCaches {
public:
    BlockCaches(bool wanted, quorvex_block_hash hash) : wanted_(wanted), hash_(hash) {}
    ~BlockCaches() {
        for (quorvex_block_cache* cache : spare_) quorvex_block_cache_destroy(cache);
    }
    BlockCaches(const BlockCaches&) = delete;
    BlockCaches& operator=(const BlockCaches&) = delete;

    // Null when no cache is wanted or its memory could not be had (the stripes are then
    // coded without one). Thread-safe.
    quorvex_block_cache* take() {
        if (!wanted_) return nullptr;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (!spare_.empty()) {
                quorvex_block_cache* cache = spare_.back();
                spare_.pop_back();
                return cache;
            }
            // Room for every cache to be given back, so that give() never allocates.
            try {
                spare_.reserve(++made_);
            } catch (const std::bad_alloc&) {
                --made_;
                return nullptr;
            }
        }
        quorvex_block_cache* cache = quorvex_block_cache_create(hash_);
        if (cache == nullptr) {
            const std::lock_guard<std::mutex> lock(mutex_);
            --made_;
        }
        return cache;
    }

    void give(quorvex_block_cache* cache) noexcept {
        if (cache == nullptr) return;
        const std::lock_guard<std::mutex> lock(mutex_);
        spare_.push_back(cache);
    }

private:
    const bool wanted_;
    const quorvex_block_hash hash_;
    std::mutex mutex_;
    std::size_t made_ = 0;
    std::vector<quorvex_block_cache*> spare_;
};

// What a worker does next.
struct Job {
    enum Kind { None, Code, Stuff } kind = None;
    int stripe = -1;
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
          fillRows_(settings.fillRows > 0 ? settings.fillRows : kMcuRows),
          fillBuffers_(fillStride_ * static_cast<std::size_t>(fillRows_)),
          blockCaches_(settings.blockCache, settings.blockHash),
          slots_(static_cast<std::size_t>(std::max(1, settings.workers * kSlotsPerWorker))) {
        for (Slot& slot : slots_) {
            quorvex_bit_stream_clear(&slot.output.bits);
            slot.output.bits.reallocate = settings.reallocate;
        }
    }

    // Stops the tasks and waits for those under way; runs on every path out.
    ~StripedEncoding() {
        std::unique_lock<std::mutex> lock(mutex_);
        stop_ = true;
        ending_ = true;
        changed_.wait(lock, [&] { return active_ == 0; });
    }

    StripedEncoding(const StripedEncoding&) = delete;
    StripedEncoding& operator=(const StripedEncoding&) = delete;

    // The stripes are coded and stuffed on the pool's workers while this thread hands
    // each stripe's bytes to the sink in order, so writing overlaps with making the rest.
    // False, before anything is written, when no worker could be started.
    bool writeTo(const ByteSink& sink) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            startTasks();
            if (active_ == 0) return false;
        }
        for (int stripe = 0; stripe < stripes_; ++stripe) {
            Slot& slot = slotOf(stripe);
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock,
                              [&] { return slot.state == SlotState::Stuffed || slot.state == SlotState::Failed || starved_; });
                if (slot.state == SlotState::Failed) {
                    if (slot.fillFailure) std::rethrow_exception(slot.fillFailure);
                    throwJpegError(slot.errorCode);
                }
                if (slot.state != SlotState::Stuffed) throwJpegError(JERR_OUT_OF_MEMORY);
            }
            // The slot is this thread's until it is freed: no worker touches a Stuffed one.
            if (slot.size > 0) sink(std::span<const std::uint8_t>(slot.bytes.get(), slot.size));
            const std::lock_guard<std::mutex> lock(mutex_);
            slot.state = SlotState::Free;
            written_ = stripe + 1;
            startTasks();
        }
        return true;
    }

private:
    Slot& slotOf(int stripe) { return slots_[static_cast<std::size_t>(stripe) % slots_.size()]; }

    // Stripes whose slot is free and that no task has taken yet; none once a stripe failed.
    int stripesToTake() const {
        if (stop_) return 0;
        return std::max(0, std::min(stripes_, written_ + static_cast<int>(slots_.size())) - next_);
    }

    // Placed stripes no worker stuffs yet: after a failure too, since the stripes above
    // the one that failed are still written.
    int stripesToStuff() const { return ending_ ? 0 : placed_ - stuffNext_; }

    // Gives the pool a task for each job there is, up to `workers_` tasks at once; a task
    // takes jobs until none is left. Called with mutex_ held.
    void startTasks() {
        while (active_ < workers_ && active_ < stripesToTake() + stripesToStuff()) {
            if (!pool_.submit([this] { work(); })) break;
            ++active_;
        }
        // The pool keeps a worker while the encoding holds its lease, so this is not
        // expected; if it happens, the file ends rather than waiting for nobody.
        if (active_ == 0 && written_ < stripes_ && slotOf(written_).state != SlotState::Stuffed &&
            slotOf(written_).state != SlotState::Failed) {
            starved_ = true;
            changed_.notify_all();
        }
    }

    // The next job: the first placed stripe to stuff (the file waits for it), else the
    // next stripe to code; None when there is neither, and then the task ends, and is no
    // longer counted, under the same lock, so that a later job starts another. The task's
    // fill buffer and block cache go back first: once the task is no longer counted, the
    // encoding may be gone.
    Job takeJob(std::uint8_t*& fillBuffer, quorvex_block_cache*& cache) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (stripesToStuff() > 0) {
            const int stripe = stuffNext_++;
            slotOf(stripe).state = SlotState::Stuffing;
            return {Job::Stuff, stripe};
        }
        if (stripesToTake() == 0) {
            fillBuffers_.give(fillBuffer);
            fillBuffer = nullptr;
            blockCaches_.give(cache);
            cache = nullptr;
            --active_;
            // Notified under the lock: once it is released, the encoding may end at once.
            changed_.notify_all();
            return {};
        }
        slotOf(next_).state = SlotState::Coding;
        return {Job::Code, next_++};
    }

    void fail(Slot& slot, int errorCode, std::exception_ptr fillFailure) {
        slot.state = SlotState::Failed;
        slot.errorCode = errorCode;
        slot.fillFailure = std::move(fillFailure);
        stop_ = true;
        changed_.notify_all();
    }

    void finishCoding(int stripe, bool coded, int errorCode, std::exception_ptr fillFailure) {
        const std::lock_guard<std::mutex> lock(mutex_);
        Slot& slot = slotOf(stripe);
        if (!coded) {
            fail(slot, errorCode, std::move(fillFailure));
            return;
        }
        slot.state = SlotState::Coded;
        placeWhatIsCoded();
    }

    // Places the coded stripes that come next in order: codes each one's first MCU after
    // the DC values of the stripe above and works out the partial byte it starts with.
    // Little work, done under the lock by the worker that finished the stripe the file
    // waits for. Called with mutex_ held.
    void placeWhatIsCoded() {
        while (placed_ < stripes_ && slotOf(placed_).state == SlotState::Coded) {
            Slot& slot = slotOf(placed_);
            quorvex_bit_stream_clear(slot.firstMcu.get());
            if (!quorvex_jpeg_stripe_code_first_mcu(&slot.output, &tables_, predictor_, slot.firstMcu.get())) {
                fail(slot, JERR_OUT_OF_MEMORY, nullptr);
                return;
            }
            slot.before = partialByte_;
            partialByte_ = partialByteAfter(partialByteAfter(partialByte_, *slot.firstMcu), slot.output.bits);
            slot.state = SlotState::Placed;
            ++placed_;
        }
    }

    // Makes the stripe's bytes of the file: the markers before the first, the padding and
    // the end of the file after the last. The slot is this worker's while it stuffs.
    void stuff(int stripe) noexcept {
        Slot& slot = slotOf(stripe);
        const std::size_t markers = stripe == 0 ? slot.output.header_size : 0;
        const std::uint64_t bits = static_cast<std::uint64_t>(slot.before.count) + quorvex_bit_stream_bits(slot.firstMcu.get()) +
                                   quorvex_bit_stream_bits(&slot.output.bits);
        const std::size_t room = EntropyJoiner::bytesFor(markers, bits);
        bool made = false;
        try {
            if (slot.room < room) {
                slot.bytes.reset();
                slot.room = 0;
                slot.bytes.reset(new std::uint8_t[room]);
                slot.room = room;
            }
            EntropyJoiner joiner(std::span<std::uint8_t>(slot.bytes.get(), slot.room), slot.before);
            if (markers > 0) joiner.appendMarkers({slot.output.header, markers});
            joiner.appendBits(*slot.firstMcu);
            joiner.appendBits(slot.output.bits);
            if (stripe + 1 == stripes_) joiner.finish();
            slot.size = joiner.size();
            made = true;
        } catch (...) {
            // Only the memory for the bytes can fail here.
        }
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!made) {
            fail(slot, JERR_OUT_OF_MEMORY, nullptr);
            return;
        }
        slot.state = SlotState::Stuffed;
        changed_.notify_all();
    }

    // Codes one stripe into its slot: the rows straight from the raster, or made by the
    // filler in this task's buffer, 16 rows at a time as the compressor comes to them (a
    // stripe's pixels are never held whole).
    void code(int stripe, quorvex_jpeg_stripe_coder& coder, bool& ready, int& errorCode, std::uint8_t*& buffer) {
        const int firstRow = stripe * stripeRows_;
        const int rows = std::max(0, std::min(stripeRows_, rows_.height - firstRow));
        std::exception_ptr fillFailure;
        const std::uint8_t* first = nullptr;
        std::size_t stride = 0;
        struct Filling {
            const RowFiller* fill;
            int firstRow;
            std::uint8_t* buffer;
            std::size_t stride;
            std::exception_ptr* failure;
        } filling{rows_.fill, firstRow, nullptr, fillStride_, &fillFailure};
        const quorvex_jpeg_row_filler filler{static_cast<unsigned>(fillRows_),
                                             [](void* context, unsigned y, unsigned count) -> int {
                                                 auto& f = *static_cast<Filling*>(context);
                                                 int made = 1;
                                                 try {
                                                     (*f.fill)(f.firstRow + static_cast<int>(y), static_cast<int>(count),
                                                               f.buffer, f.stride);
                                                 } catch (...) {
                                                     *f.failure = std::current_exception();
                                                     made = 0;
                                                 }
                                                 // The filler may have changed them; the coding needs the defaults.
                                                 std::fesetenv(FE_DFL_ENV);
                                                 return made;
                                             },
                                             &filling};
        if (ready && rows_.raster != nullptr) {
            first = rows_.raster->constScanLine(firstRow);
            stride = rows_.raster->stride();
        } else if (ready) {
            if (buffer == nullptr) buffer = fillBuffers_.take();
            if (buffer == nullptr) {
                ready = false;
                errorCode = JERR_OUT_OF_MEMORY;
            }
            filling.buffer = buffer;
            first = buffer;
            stride = fillStride_;
        }
        const quorvex_jpeg_rgb_rows part{first, stride, static_cast<unsigned>(rows_.width), static_cast<unsigned>(rows)};
        const bool coded = ready && quorvex_jpeg_stripe_code(&coder, &part, rows_.raster != nullptr ? nullptr : &filler,
                                                             static_cast<unsigned>(rows_.height - firstRow), &tables_,
                                                             stripe == 0, &slotOf(stripe).output, &errorCode) != 0;
        // A coder that failed can only be destroyed.
        if (!coded) ready = false;
        finishCoding(stripe, coded, errorCode, std::move(fillFailure));
    }

    void work() noexcept {
        // The float DCT's rounding follows the thread's floating-point settings; every
        // worker uses the default ones, as a fresh one-pass encode does.
        std::fesetenv(FE_DFL_ENV);
        // The coder lives on this thread's stack, made at the first stripe to code.
        quorvex_jpeg_stripe_coder coder;
        bool created = false;
        bool ready = false;
        int errorCode = 0;
        std::uint8_t* buffer = nullptr;
        quorvex_block_cache* cache = nullptr;
        for (Job job = takeJob(buffer, cache); job.kind != Job::None; job = takeJob(buffer, cache)) {
            if (job.kind == Job::Stuff) {
                stuff(job.stripe);
                continue;
            }
            if (!created) {
                created = true;
                ready = quorvex_jpeg_stripe_coder_create(&coder, static_cast<unsigned>(rows_.width), quality_, &errorCode) != 0;
                cache = blockCaches_.take();
                coder.cache = cache;
            }
            code(job.stripe, coder, ready, errorCode, buffer);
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
    const int fillRows_;
    FillBuffers fillBuffers_;
    BlockCaches blockCaches_;
    std::vector<Slot> slots_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // The file's state between stripes, under mutex_.
    int predictor_[MAX_COMPS_IN_SCAN] = {};
    PartialByte partialByte_;
    int next_ = 0;          // the next stripe to take
    int placed_ = 0;        // stripes placed in the file
    int stuffNext_ = 0;     // the next placed stripe to stuff
    int written_ = 0;       // stripes handed to the sink
    int active_ = 0;        // tasks given to the pool and not ended
    bool stop_ = false;     // no more stripes are taken: one failed, or the encoding ends
    bool ending_ = false;   // no more jobs at all: the encoding ends
    bool starved_ = false;  // no task runs and none could be started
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

// The Huffman tables of the export settings, read by every worker at every block; on the
// heap, since with their small-coefficient codes they are larger than a thread's stack
// should carry, and on cache lines of their own.
struct alignas(kCacheLine) SharedTables {
    quorvex_huffman_tables tables;
};

std::unique_ptr<SharedTables> exportTables() {
    auto shared = std::make_unique<SharedTables>();
    int errorCode = 0;
    if (!quorvex_jpeg_stripe_tables(&shared->tables, &errorCode)) throwJpegError(errorCode);
    shared->tables.sse2 = platform::cpuFeatures().sse2 ? 1 : 0;
    return shared;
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
    StripeSettings settings = cutIntoStripes(width, height, cores, unitRows, kLargestStripe, 1);
    settings.fillRows = unitRows;
    return settings;
}

bool encodeInStripes(const platform::Raster& rgb24, int quality, const StripeSettings& settings, const ByteSink& sink,
                     platform::WorkerPool& pool) {
    if (rgb24.format() != platform::PixelFormat::Rgb24 || settings.workers < 1 || settings.stripeRows < kMcuRows ||
        settings.stripeRows % kMcuRows != 0)
        throw std::invalid_argument("encodeInStripes: a 24-bit picture, workers and stripes of whole MCU rows");
    const std::unique_ptr<SharedTables> shared = exportTables();
    // The lease outlives the encoding, whose end waits for its tasks.
    const platform::WorkerPool::Lease lease(pool);
    StripedEncoding encoding(PictureRows{rgb24.width(), rgb24.height(), &rgb24, nullptr}, quality, settings, shared->tables,
                             pool);
    return encoding.writeTo(sink);
}

bool encodeFilledStripes(int width, int height, int quality, const StripeSettings& settings, const RowFiller& fill,
                         const ByteSink& sink, platform::WorkerPool& pool) {
    if (!fill || width < 0 || height < 0 || settings.workers < 1 || settings.stripeRows < kMcuRows ||
        settings.stripeRows % kMcuRows != 0 || settings.fillRows < 0 || settings.fillRows % kMcuRows != 0 ||
        (settings.fillRows > 0 && settings.stripeRows % settings.fillRows != 0))
        throw std::invalid_argument("encodeFilledStripes: a filler, workers and stripes of whole MCU rows");
    const std::unique_ptr<SharedTables> shared = exportTables();
    const platform::WorkerPool::Lease lease(pool);
    StripedEncoding encoding(PictureRows{width, height, nullptr, &fill}, quality, settings, shared->tables, pool);
    return encoding.writeTo(sink);
}

}  // namespace formats::jpeg
