#include "app/qt_file_dialog.h"

#include <memory>

#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QScreen>

#include "app/picture_preview.h"

namespace app {
namespace {

// The screen the dialog opens on and what a window's frame adds to it there (the
// parent's frame, once it is shown; nothing before).
QSize availableSize(QWidget* parent) {
    QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry().size() : kFileDialogSize;
}

QSize frameOf(QWidget* parent) {
    if (!parent || !parent->isVisible()) return {0, 0};
    const QWidget* window = parent->window();
    return window->frameGeometry().size() - window->geometry().size();
}

}  // namespace

QSize fileDialogSize(QSize available, QSize frame) {
    return kFileDialogSize.boundedTo(available - frame).expandedTo(QSize(1, 1));
}

QFileDialog* buildFileDialog(const FileDialogRequest& request, QWidget* parent) {
    auto* dialog = new QFileDialog(parent);
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setOption(QFileDialog::HideNameFilterDetails, true);
    const bool saving = request.kind == FileDialogRequest::Kind::Save;
    dialog->setAcceptMode(saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog->setDefaultSuffix(QString());
    dialog->setSizeGripEnabled(true);
    const QStringList filters = qtNameFilters(request.filter);
    dialog->setNameFilters(filters);
    if (!filters.isEmpty()) dialog->selectNameFilter(filters.first());
    if (!request.folder.isEmpty()) dialog->setDirectory(request.folder);
    if (!request.fileName.isEmpty()) dialog->selectFile(request.fileName);

    auto* preview = new PicturePreview(dialog);
    preview->setObjectName(QStringLiteral("picturePreview"));
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout()))
        grid->addWidget(preview, 0, grid->columnCount(), grid->rowCount(), 1);
    QObject::connect(dialog, &QFileDialog::currentChanged, preview, &PicturePreview::showFile);
    dialog->resize(fileDialogSize(availableSize(parent), frameOf(parent)));
    return dialog;
}

std::optional<QString> QtFileDialogRunner::run(const FileDialogRequest& request, QWidget* parent) {
    std::unique_ptr<QFileDialog> dialog(buildFileDialog(request, parent));
    if (dialog->exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog->selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    return chosen.first();
}

}  // namespace app
