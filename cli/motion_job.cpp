#include "cli/motion_job.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

#include "cli/memory_estimate.h"
#include "cli/numbered_stills.h"
#include "cli/options.h"
#include "cli/output_target.h"
#include "formats/entry/motion.h"
#include "formats/table/format_table.h"
#include "mosaic/conversion.h"
#include "picture_io/batch_picture.h"
#include "picture_io/graphic_factory.h"
#include "picture_io/picture.h"
#include "pipeline/frame_pipeline.h"
#include "pipeline/mosaic_frames.h"
#include "platform/error.h"
#include "platform/file_replace.h"
#include "platform/random.h"
#include "platform/system_error.h"

namespace cli {
namespace {

constexpr int kQueuedFrames = 2;

std::vector<std::uint8_t> readFirstBytes(const std::string& path, std::size_t most) {
    std::vector<std::uint8_t> bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return bytes;
    bytes.resize(most);
    std::size_t filled = 0;
    while (filled < most) {
        const ssize_t count = ::read(fd, bytes.data() + filled, most - filled);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        filled += static_cast<std::size_t>(count);
    }
    ::close(fd);
    bytes.resize(filled);
    return bytes;
}

platform::Random seededRandom(const RunSettings& settings) {
    platform::Random random;
    if (settings.seed)
        random.setSeed(*settings.seed);
    else
        random.seedFromClock();
    return random;
}

formats::MotionOptions motionOptions(const BatchJob& job, const RunSettings& settings) {
    formats::MotionOptions options;
    options.videoCodec = settings.motion.videoCodec;
    options.crf = settings.motion.crf;
    options.preset = settings.motion.preset;
    options.audio = settings.motion.audio;
    options.audioFrom = settings.motion.audio ? job.input : std::string();
    options.quality = settings.quality;
    return options;
}

// The frames in flight (source and result frames in the queues and stages) and what an
// encoder keeps of its own: a look-ahead of a few dozen frames of 12 bits a pixel.
std::uint64_t motionPeakBytes(int sourceWidth, int sourceHeight, int resultWidth, int resultHeight) {
    const auto pixels = [](int width, int height) {
        return std::uint64_t(std::max(width, 0)) * std::uint64_t(std::max(height, 0));
    };
    const std::uint64_t source = pixels(sourceWidth, sourceHeight) * 3;
    const std::uint64_t result = pixels(resultWidth, resultHeight) * 3;
    constexpr std::uint64_t kInFlight = kQueuedFrames + 3;
    constexpr std::uint64_t kEncoderFrames = 48;
    return source * kInFlight + result * kInFlight + result / 2 * kEncoderFrames;
}

// Where the frames go: numbered stills, or a moving format's sink writing a new file beside
// the target by its name, which takes the target's place only once the sink has finished
// (dropped before, the sink and then the new file go, and the old file stays whole).
class MovingOutput {
public:
    MovingOutput(const BatchJob& job, const RunSettings& settings, const formats::MotionInfo& info) {
        if (job.frames) {
            sink_ = std::make_unique<NumberedStills>(*job.frames, job.format, settings.quality);
            return;
        }
        file_.emplace(job.output);
        sink_ = job.format->motionWriter->open(file_->newFilePath(), info, motionOptions(job, settings));
    }

    formats::FrameSink& sink() { return *sink_; }

    // What the sink could not do as asked, told before any frame is converted.
    void warn(const BatchJob& job, TerminalProgress& progress) const {
        for (const std::string& note : sink_->notes()) progress.printLine(job.input + ": warning: " + note);
    }

    // After the pipeline has finished the sink.
    void commit() {
        sink_.reset();
        if (file_) file_->commit();
    }

private:
    std::optional<platform::FileReplacement> file_;
    std::unique_ptr<formats::FrameSink> sink_;
};

// A still converted whole, as the still road does, given as the one frame of a moving output.
class StillAsFrame : public formats::FrameSource {
public:
    StillAsFrame(platform::Raster mosaic) : mosaic_(std::move(mosaic)) {
        info_.width = mosaic_.width();
        info_.height = mosaic_.height();
        info_.timeBase = {1, 10};
        info_.frameRate = {10, 1};
        info_.frameCount = 1;
        info_.duration = 1;
    }
    const formats::MotionInfo& info() const override { return info_; }
    bool next(formats::MotionFrame& frame) override {
        if (given_) return false;
        given_ = true;
        frame.picture = mosaic_;
        frame.time = 0;
        frame.duration = 1;
        return true;
    }

private:
    platform::Raster mosaic_;
    formats::MotionInfo info_;
    bool given_ = false;
};

// The frames are already mosaics: copied as they are.
class AsGiven : public pipeline::FrameConversion {
public:
    AsGiven(int width, int height) : width_(width), height_(height) {}
    int resultWidth() const override { return width_; }
    int resultHeight() const override { return height_; }
    int cellHeight() const override { return 1; }
    void startFrame() override {}
    void drawRows(const platform::Raster& source, int firstRow, int rowCount, std::uint8_t* out,
                  std::size_t stride) const override {
        for (int y = 0; y < rowCount; ++y)
            std::copy_n(source.constScanLine(firstRow + y), static_cast<std::size_t>(width_) * 3, out + y * stride);
    }

private:
    int width_;
    int height_;
};

platform::Raster convertStill(const BatchJob& job, const RunSettings& settings, const tiles::TileTable& tileTable,
                              TerminalProgress& progress, std::optional<MemoryGate::Ticket>& ticket) {
    platform::ReadingGrowth growing;
    if (ticket)
        growing = [&](std::uint64_t bytes) {
            if (!ticket->reserve(bytes)) throw platform::Error(platform::systemErrorText(ENOMEM));
        };
    picture_io::PictureFile file = picture_io::readPictureFile(job.input, growing);
    if (ticket)
        ticket->admit(estimatePeakBytes(*file.format, file.bytes.size(), picture_io::declaredSize(file), settings.mosaic));
    picture_io::TPicture picture;
    picture.setGraphic(picture_io::readGraphic(*file.format, std::move(file.bytes)));
    platform::Graphic* source = picture.graphic();
    // Drawn once first, as the window shows a picture when it is opened (batch_runner.cpp).
    if (source != nullptr) {
        platform::Raster shown(platform::PixelLayout::rgb24());
        shown.setWidth(1);
        shown.setHeight(1);
        source->draw(shown, platform::Rect{0, 0, source->width(), source->height()});
    }
    platform::Raster workBitmap;
    platform::Raster resultBitmap;
    resultBitmap.setPixelFormat24();
    platform::Random random = seededRandom(settings);
    TerminalProgress::FileSink sink(progress, job.input, 0);
    return mosaic::convertToMosaic(settings.mosaic, source, workBitmap, resultBitmap, tileTable, random, sink);
}

void warnOfConcealment(const BatchJob& job, const formats::FrameSource& source, TerminalProgress& progress) {
    const std::int64_t concealed = source.concealedFrames();
    if (concealed > 0)
        progress.printLine(job.input + ": warning: " + std::to_string(concealed) +
                           (concealed == 1 ? " frame was" : " frames were") + " damaged; the decoder drew over the damage");
}

}  // namespace

const formats::FormatEntry* movingInputFormat(const std::string& input) {
    if (input == kStandardStream) return nullptr;
    const std::vector<std::uint8_t> bytes = readFirstBytes(input, formats::kMotionSignatureBytes);
    if (bytes.empty()) return nullptr;
    const formats::FormatEntry* entry = formats::motionReaderForBytes(bytes);
    // A format whose files may be stills (GIF, WebP): one frame stays a still.
    if (entry != nullptr && entry->motionReader->moves != nullptr && !entry->motionReader->moves(input)) return nullptr;
    if (entry == nullptr && formats::readerForBytes(bytes) == nullptr) {
        // Named as a video but not told as one by its bytes (damaged, cut short): the video
        // reader opens it, so the message is the library's, not an unknown extension's.
        const formats::FormatEntry* named = formats::findMotionReader(lowerCaseExtension(input));
        if (named != nullptr && named->reader == nullptr && named->motionReader->moves == nullptr) return named;
    }
    return entry;
}

bool isMotionJob(const BatchJob& job) {
    if (job.frames || !writesStills(job.format)) return true;
    return movingInputFormat(job.input) != nullptr;
}

void convertMotion(const BatchJob& job, const RunSettings& settings, const tiles::TileTable& tileTable,
                   TerminalProgress& progress, MemoryGate* gate) {
    std::optional<MemoryGate::Ticket> ticket;
    if (gate != nullptr) ticket.emplace(gate->queue());
    const formats::FormatEntry* input = movingInputFormat(job.input);
    const bool framesOut = job.frames.has_value() || !writesStills(job.format);

    if (input == nullptr) {
        // A still to a moving output: its mosaic is the one frame.
        StillAsFrame still(convertStill(job, settings, tileTable, progress, ticket));
        AsGiven copy(still.info().width, still.info().height);
        MovingOutput output(job, settings, still.info());
        output.warn(job, progress);
        pipeline::runFramePipeline(still, copy, output.sink(), {kQueuedFrames, {}});
        output.commit();
        return;
    }

    std::unique_ptr<formats::FrameSource> source = input->motionReader->open(job.input);
    const formats::MotionInfo& in = source->info();
    platform::Random random = seededRandom(settings);
    pipeline::MosaicFrames frames(settings.mosaic, in.width, in.height, tileTable, random, settings.motion.steady);
    if (ticket) ticket->admit(motionPeakBytes(in.width, in.height, frames.resultWidth(), frames.resultHeight()));

    if (!framesOut) {
        // A moving input to a still output: its first frame.
        formats::MotionFrame first;
        if (!source->next(first)) throw platform::Error("The file holds no frames");
        frames.startFrame();
        platform::Raster result(platform::PixelLayout::rgb24());
        pipeline::drawFrame(frames, first.picture, result);
        first = formats::MotionFrame();
        writeResult(job.output, result, job.format, settings.quality);
        warnOfConcealment(job, *source, progress);
        return;
    }

    formats::MotionInfo out = in;
    out.width = frames.resultWidth();
    out.height = frames.resultHeight();
    out.hasAudio = in.hasAudio && settings.motion.audio && !job.frames;
    // The sink refuses a size or codec it cannot write here, before any frame is converted.
    MovingOutput output(job, settings, out);
    output.warn(job, progress);
    TerminalProgress::FrameCounter counter(progress, job.input, in.frameCount);
    pipeline::runFramePipeline(*source, frames, output.sink(), {kQueuedFrames, [&counter] { counter.frameDone(); }});
    output.commit();
    warnOfConcealment(job, *source, progress);
}

}  // namespace cli
