#include "cli/batch_runner.h"

#include <atomic>
#include <memory>
#include <span>
#include <cerrno>
#include <optional>
#include <system_error>
#include <thread>

#include "cli/memory_estimate.h"
#include "cli/motion_job.h"
#include "cli/options.h"
#include "cli/output_target.h"
#include "mosaic/conversion.h"
#include "mosaic/copy_graphic_to_bitmap.h"
#include "mosaic/mosaic_plan.h"
#include "pipeline/source_rows.h"
#include "pipeline/streamed_mosaic.h"
#include "picture_io/batch_picture.h"
#include "picture_io/graphic_factory.h"
#include "picture_io/picture.h"
#include "picture_io/t_jpeg_image.h"
#include "platform/error.h"
#include "platform/failure_message.h"
#include "platform/file_io.h"
#include "platform/message_text.h"
#include "platform/pixel_buffer.h"
#include "platform/random.h"
#include "platform/system_error.h"

namespace cli {
namespace {

std::uint64_t cellCount(int width, int height, const mosaic::MosaicSettings& settings) {
    const auto side = [&](int pixels) {
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(pixels) * settings.finalScale / settings.symbolSize + 1);
    };
    return side(width) * side(height);
}

std::uint64_t cellCount(const platform::Graphic& source, const mosaic::MosaicSettings& settings) {
    return cellCount(source.width(), source.height(), settings);
}

}  // namespace

namespace {

bool writesRows(const BatchJob& job) { return job.output != kStandardStream && job.format->writer->encodeRows != nullptr; }

// The window shows a picture as soon as it is opened, and that first drawing is when a
// JPEG decodes and an icon chooses its image (and so its size). Draw it once the same
// way, so the conversion sees the picture the window would.
void drawAsShown(platform::Graphic& source) {
    platform::Raster shown(platform::PixelLayout::rgb24());
    shown.setWidth(1);
    shown.setHeight(1);
    source.draw(shown, platform::Rect{0, 0, source.width(), source.height()});
}

// The whole conversion, then the result written: for standard output, and for settings
// or sources no plan is made for (the conversion then fails as it always has).
void convertWhole(const BatchJob& job, const RunSettings& settings, const tiles::TileTable& tileTable, TerminalProgress& progress,
                  picture_io::TPicture& picture, platform::Raster& workBitmap, platform::Random& random) {
    platform::Raster resultBitmap;
    resultBitmap.setPixelFormat24();
    platform::Graphic* source = picture.graphic();
    if (source != nullptr) drawAsShown(*source);
    platform::Raster result;
    {
        TerminalProgress::FileSink sink(progress, job.input, source != nullptr ? cellCount(*source, settings.mosaic) : 0);
        result = mosaic::convertToMosaic(settings.mosaic, source, workBitmap, resultBitmap, tileTable, random, sink);
    }
    // The source and the work raster are not needed to write the result: let them go
    // first, so that they and the encoder's buffers are never held at once.
    picture.setGraphic(nullptr);
    workBitmap = platform::Raster();
    writeResult(job.output, result, job.format, settings.quality);
}

// The streamed road: the tiles chosen as the whole conversion chooses them, then the
// result drawn in stripes as the output's writer asks for them, so it is never held
// whole. A JPEG not decoded yet is decoded as it is converted, its rows handed on as they
// come (the pixels its first drawing would give); any other picture is drawn as the
// window draws it, whole, first. False, before anything is chosen or written, when no
// plan is made.
bool convertStreamed(const BatchJob& job, const RunSettings& settings, const tiles::TileTable& tileTable,
                     TerminalProgress& progress, picture_io::TPicture& picture, platform::Raster& workBitmap,
                     platform::Random& random) {
    platform::Graphic* graphic = picture.graphic();
    if (graphic == nullptr) return false;
    auto* jpeg = dynamic_cast<picture_io::TJPEGImage*>(graphic);
    const bool decodeAsConverted = jpeg != nullptr && !jpeg->decoded();
    if (!decodeAsConverted) {
        drawAsShown(*graphic);
        mosaic::CopyGraphicToBitmap(workBitmap, *graphic);
    }
    const int width = decodeAsConverted ? jpeg->width() : workBitmap.width();
    const int height = decodeAsConverted ? jpeg->height() : workBitmap.height();
    std::unique_ptr<mosaic::MosaicPlan> plan = pipeline::planFor(settings.mosaic, width, height, tileTable);
    if (!plan) return false;

    const std::uint64_t cells = cellCount(*graphic, settings.mosaic);
    std::optional<pipeline::SourceRows> source;
    if (decodeAsConverted) {
        source.emplace(std::span<const std::uint8_t>(jpeg->fileBytes()), width, height);
    } else {
        source.emplace(std::move(workBitmap));
        picture.setGraphic(nullptr);
    }
    {
        TerminalProgress::FileSink sink(progress, job.input, cells);
        plan->chooseTiles(random, sink);
    }
    OutputTarget target(job.output);
    pipeline::writeMosaic(*plan, *source, *job.format->writer, settings.quality,
                          [&](std::span<const std::uint8_t> bytes) { target.write(bytes); });
    target.commit();
    return true;
}

// The streamed road for a picture whose reader gives rows (formats::Reader::openRows),
// decoded as it is converted: the pixels its whole decode gives, so the window's. False,
// before anything is chosen or written, when this file gives no rows or no plan is made.
bool convertStreamedRows(const BatchJob& job, const RunSettings& settings, const tiles::TileTable& tileTable,
                         TerminalProgress& progress, const picture_io::PictureFile& file, platform::Random& random) {
    std::unique_ptr<formats::RowReader> rows = file.format->reader->openRows(file.bytes);
    if (!rows) return false;
    std::unique_ptr<mosaic::MosaicPlan> plan = pipeline::planFor(settings.mosaic, rows->width(), rows->height(), tileTable);
    if (!plan) return false;
    const std::uint64_t cells = cellCount(rows->width(), rows->height(), settings.mosaic);
    pipeline::SourceRows source(std::move(rows));
    {
        TerminalProgress::FileSink sink(progress, job.input, cells);
        plan->chooseTiles(random, sink);
    }
    OutputTarget target(job.output);
    pipeline::writeMosaic(*plan, source, *job.format->writer, settings.quality,
                          [&](std::span<const std::uint8_t> bytes) { target.write(bytes); });
    target.commit();
    return true;
}

}  // namespace

void convertOne(const BatchJob& job, const RunSettings& settings, const tiles::TileTable& tileTable, TerminalProgress& progress,
                MemoryGate* gate) {
    if (isMotionJob(job)) return convertMotion(job, settings, tileTable, progress, gate);
    std::optional<MemoryGate::Ticket> ticket;
    platform::ReadingGrowth growing;
    if (gate != nullptr) {
        ticket.emplace(gate->queue());
        // The file counts before it is read: its bytes are touched as they come, so a file
        // that cannot fit even alone is refused rather than read into memory that is not there.
        growing = [&](std::uint64_t bytes) {
            if (!ticket->reserve(bytes)) throw platform::Error(platform::systemErrorText(ENOMEM));
        };
    }
    picture_io::PictureFile file = picture_io::readPictureFile(job.input, growing);
    const bool streamed = writesRows(job);
    if (ticket)
        ticket->admit(estimatePeakBytes(*file.format, file.bytes.size(), picture_io::declaredSize(file), settings.mosaic,
                                        streamed ? job.format->writer : nullptr));
    platform::Random random;
    if (settings.seed)
        random.setSeed(*settings.seed);
    else
        random.seedFromClock();
    if (streamed && file.format->reader->kind == formats::PictureKind::Raster && file.format->reader->openRows != nullptr &&
        convertStreamedRows(job, settings, tileTable, progress, file, random))
        return;
    picture_io::TPicture picture;
    picture.setGraphic(picture_io::readGraphic(*file.format, std::move(file.bytes)));

    platform::Raster workBitmap;
    if (streamed && convertStreamed(job, settings, tileTable, progress, picture, workBitmap, random)) return;
    convertWhole(job, settings, tileTable, progress, picture, workBitmap, random);
}

int runJobs(const std::vector<BatchJob>& jobs, const RunSettings& settings, const tiles::TileTable& tileTable,
            TerminalProgress& progress) {
    // What the jobs hold is the process's growth past what it holds before any started.
    const std::uint64_t before = platform::residentBytes();
    MemoryGate gate(
        platform::memoryMargin(), [] { return std::uint64_t{platform::availableMemoryNow()}; },
        [before] {
            const std::uint64_t now = platform::residentBytes();
            return now > before ? now - before : 0;
        });
    std::atomic<std::size_t> next{0};
    std::atomic<int> failures{0};
    auto worker = [&] {
        for (std::size_t i = next.fetch_add(1); i < jobs.size(); i = next.fetch_add(1)) {
            try {
                convertOne(jobs[i], settings, tileTable, progress, &gate);
            } catch (const std::exception& failure) {
                failures.fetch_add(1);
                progress.printLine(jobs[i].input + ": " + platform::messageAsShown(platform::failureMessage(failure)));
            }
            progress.finishFile();
        }
    };
    const int workers = std::max(1, std::min<int>(settings.jobs, static_cast<int>(jobs.size())));
    std::vector<std::thread> threads;
    try {
        for (int i = 1; i < workers; ++i) threads.emplace_back(worker);
    } catch (const std::system_error&) {
        // The system gave no more threads: the jobs are shared among those that started,
        // this one at least.
    }
    worker();
    for (auto& thread : threads) thread.join();
    return failures.load();
}

}  // namespace cli
