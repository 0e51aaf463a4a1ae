#pragma once

#include <QSize>

#include "app/file_dialogs.h"

class QFileDialog;

namespace app {

// Qt's own file dialog (not the desktop's, so a preview pane can be added): the filter
// with its first entry selected, no default extension, the last name offered again, no
// question before replacing a file, any typed name returned as it is.
class QtFileDialogRunner : public FileDialogRunner {
public:
    std::optional<QString> run(const FileDialogRequest& request, QWidget* parent) override;
};

// The dialog as run, built apart so its settings can be checked.
QFileDialog* buildFileDialog(const FileDialogRequest& request, QWidget* parent);

// The size a dialog opens at: wide and high enough for the columns of the file list,
// the file-type choice and the preview pane, but with its frame never larger than the
// screen's free area.
inline constexpr QSize kFileDialogSize{900, 560};
QSize fileDialogSize(QSize available, QSize frame);

}  // namespace app
