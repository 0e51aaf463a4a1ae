/*
 * Runs the picture dialogs through a replaceable runner and converts filter pairs to Qt's
 * notation. Execute packs the dialog's public fields into a request and passes it to whichever
 * runner is current.
 */
#include "app/file_dialogs.h"

#include "app/qt_file_dialog.h"

namespace app {
namespace {

QtFileDialogRunner qtRunner;
FileDialogRunner* currentRunner = &qtRunner;

}  // namespace

QStringList qtNameFilters(const QString& pairs) {
    const QStringList parts = pairs.split(QLatin1Char('|'));
    QStringList filters;
    // "JPEG|*.jpg;*.jpeg" becomes "JPEG (*.jpg *.jpeg)"; a shown text left without a pattern is
    // dropped.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        filters.append(parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')'));
    }
    return filters;
}

FileDialogRunner& fileDialogRunner() { return *currentRunner; }

ScopedFileDialogRunner::ScopedFileDialogRunner(FileDialogRunner& runner) : previous_(currentRunner) { currentRunner = &runner; }

ScopedFileDialogRunner::~ScopedFileDialogRunner() { currentRunner = previous_; }

bool TPictureDialog::Execute() {
    const std::optional<QString> chosen = fileDialogRunner().run({kind_, Filter, FileName, InitialDir}, owner_);
    // Cancelling leaves the previous FileName in place.
    if (!chosen) return false;
    FileName = *chosen;
    return true;
}

}  // namespace app
