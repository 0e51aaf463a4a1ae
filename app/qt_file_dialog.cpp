#include "app/qt_file_dialog.h"

#include <memory>

#include <QFileDialog>
#include <QGridLayout>

#include "app/picture_preview.h"

namespace app {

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
    if (!request.fileName.isEmpty()) dialog->selectFile(request.fileName);

    auto* preview = new PicturePreview(dialog);
    preview->setObjectName(QStringLiteral("picturePreview"));
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout()))
        grid->addWidget(preview, 0, grid->columnCount(), grid->rowCount(), 1);
    QObject::connect(dialog, &QFileDialog::currentChanged, preview, &PicturePreview::showFile);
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
