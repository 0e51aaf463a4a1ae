// quorvex-batch: the window's "Open", "Convert" and "Save" for many files at once.

#include <unistd.h>

#include <csignal>

#include <QGuiApplication>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/batch_job.h"
#include "cli/batch_runner.h"
#include "cli/options.h"
#include "cli/output_target.h"
#include "cli/terminal_progress.h"
#include "platform/error.h"
#include "platform/failure_message.h"
#include "platform/message_text.h"
#include "platform/removal_on_signal.h"
#include "tiles/sheet_folders.h"
#include "tiles/tile_table.h"
#include "tiles/tile_table_builder.h"

namespace {

int usageFailure(const std::string& problem) {
    std::fprintf(stderr, "quorvex-batch: %s\n%s", problem.c_str(), cli::usageText().c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    cli::Options options;
    std::vector<cli::BatchJob> jobs;
    try {
        options = cli::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
        if (options.help) {
            const std::vector<std::string> folders = tiles::standardSheetFolders();
            std::fputs(cli::helpText(folders.size() > 1 ? folders.back() : std::string()).c_str(), stdout);
            return 0;
        }
        if (options.version) {
            std::printf("quorvex-batch %s\n", QUORVEX_VERSION);
            return 0;
        }
        jobs = cli::planJobs(options);
    } catch (const cli::UsageError& error) {
        return usageFailure(error.what());
    }
    if (!options.outDir.empty()) {
        try {
            cli::createOutputFolder(options.outDir);
        } catch (const platform::Error& error) {
            std::fprintf(stderr, "quorvex-batch: %s\n", platform::messageAsShown(error.message()).c_str());
            return 1;
        }
    }
    // A reader of standard output that goes away is a failed write with its message, not a silent end.
    std::signal(SIGPIPE, SIG_IGN);
    // Ctrl+C and kills leave no temporary file and no partial output behind.
    platform::removeListedFilesOnSignals();

    // Metafile text is drawn with the toolkit's fonts, which need an application object;
    // the batch tool shows no window, so the offscreen platform serves everywhere.
    // Its own diagnostics (a missing runtime folder and the like) are not the tool's messages.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    int qtArgc = 1;
    char qtName[] = "quorvex-batch";
    char* qtArgv[] = {qtName, nullptr};
    const QGuiApplication toolkit(qtArgc, qtArgv);

    int failures = 0;
    tiles::TileTable tileTable;
    try {
        // A chosen folder is the only place; otherwise the window's places, in its order.
        if (options.sheetsDir.empty())
            tiles::buildTileTableFromFirstFolder(tileTable, tiles::standardSheetFolders());
        else
            tiles::buildTileTable(tileTable, options.sheetsDir);
    } catch (const std::exception& failure) {
        // As at the window's start: reported once, and the run goes on with the table built so far.
        std::fprintf(stderr, "%s\n", platform::messageAsShown(platform::failureMessage(failure)).c_str());
        failures = 1;
    }

    cli::RunSettings settings;
    settings.mosaic = mosaic::MosaicSettings{options.symbolSize, options.brightness, options.finalSize};
    settings.quality = options.quality;
    settings.seed = options.seed;
    settings.jobs = cli::jobsToRun(options);
    settings.motion = cli::MotionSettings{options.videoCodec, options.crf, options.preset, options.audio, options.steady};
    {
        cli::TerminalProgress progress(!options.quiet && ::isatty(STDERR_FILENO) == 1, static_cast<int>(jobs.size()));
        failures += cli::runJobs(jobs, settings, tileTable, progress);
    }
    return failures == 0 ? 0 : 1;
}
