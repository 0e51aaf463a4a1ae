/*
 * Carries encoded bytes to standard output or to a file that is replaced on commit. writeResult
 * joins the steps: it opens the target, lets the format's writer push pieces into it, and commits
 * last, so an exception on the way skips the commit.
 */
#include "cli/output_target.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "cli/options.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "platform/system_error.h"

namespace cli {
namespace {

void writeToStandardOutput(std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A pipe may take only part of the bytes, so done moves on by what was written and the
        // rest is offered again.
        const ssize_t wrote = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        // A return of 0 sets no errno, so EIO stands in for it.
        if (wrote <= 0)
            throw platform::Error("Cannot write to standard output. " + platform::systemErrorText(wrote < 0 ? errno : EIO));
        done += static_cast<std::size_t>(wrote);
    }
}

}  // namespace

void createOutputFolder(const std::string& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!error && !std::filesystem::is_directory(folder, error)) error = std::make_error_code(std::errc::not_a_directory);
    if (error)
        throw platform::Error("Cannot create folder \"" + platform::fullPath(folder) + "\". " +
                              platform::systemErrorText(error.value()));
}

OutputTarget::OutputTarget(const std::string& output) {
    if (output != kStandardStream) file_.emplace(output);
}

void OutputTarget::write(std::span<const std::uint8_t> bytes) {
    if (file_)
        file_->write(bytes);
    else
        writeToStandardOutput(bytes);
}

void OutputTarget::commit() {
    if (file_) file_->commit();
}

void writeResult(const std::string& output, const platform::Raster& result, OutputFormat format, int quality) {
    OutputTarget target(output);
    // The format must have a writer of stills; one that only writes moving pictures has a null
    // writer here.
    format->writer->encode(result, quality, [&](std::span<const std::uint8_t> bytes) { target.write(bytes); });
    target.commit();
}

}  // namespace cli
