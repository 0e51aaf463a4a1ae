#include "app/qt_file_dialog.h"

#include <memory>

#include <QFileDialog>
#include <QGridLayout>
#include <QHeaderView>
#include <QTreeView>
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
    // The name offered is selected from the start, so the pane shows it at once.
    if (!request.fileName.isEmpty()) preview->showFile(request.fileName);

    // The list's columns take the width their entries need and the name the rest, so
    // sizes, kinds and dates are not cut short.
    if (auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = list->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < header->count(); ++column)
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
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
