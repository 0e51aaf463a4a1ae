#pragma once

#include <optional>

#include <QString>
#include <QStringList>

class QWidget;

namespace app {

// What a picture dialog asks for: its kind, the filter in the pairs notation
// "shown text|pattern|shown text|pattern", the name it offers (a full name, or none)
// and the folder it starts in when it offers none.
struct FileDialogRequest {
    enum class Kind { Open, Save };
    Kind kind = Kind::Open;
    QString filter;
    QString fileName;
    QString folder;
};

// The filter as Qt file dialogs take it, one entry per pair. The shown text stays as it
// is and the pattern follows it in a last bracket, with ";" turned into the blank Qt
// separates patterns with; the dialog hides that bracket (HideNameFilterDetails).
QStringList qtNameFilters(const QString& pairs);

// Asks the user for a file name; nothing when the dialog is cancelled. The window asks
// through this seam, so tests answer in place of a user.
class FileDialogRunner {
public:
    virtual ~FileDialogRunner() = default;
    virtual std::optional<QString> run(const FileDialogRequest& request, QWidget* parent) = 0;
};

// The runner in use: Qt's own (non-native) file dialog with a preview pane, unless a
// test has put another in place.
FileDialogRunner& fileDialogRunner();

class ScopedFileDialogRunner {
public:
    explicit ScopedFileDialogRunner(FileDialogRunner& runner);
    ~ScopedFileDialogRunner();
    ScopedFileDialogRunner(const ScopedFileDialogRunner&) = delete;
    ScopedFileDialogRunner& operator=(const ScopedFileDialogRunner&) = delete;

private:
    FileDialogRunner* previous_;
};

// The two dialogs of the window: a filter, the name offered (the last one chosen), the
// folder to start in when no name is offered, and Execute, which shows the dialog and
// keeps the name when the user accepts.
class TPictureDialog {
public:
    TPictureDialog(FileDialogRequest::Kind kind, QString filter, QWidget* owner)
        : Filter(std::move(filter)), kind_(kind), owner_(owner) {}

    bool Execute();

    QString Filter;
    QString FileName;
    QString InitialDir;

private:
    FileDialogRequest::Kind kind_;
    QWidget* owner_;
};

class TOpenPictureDialog : public TPictureDialog {
public:
    TOpenPictureDialog(QString filter, QWidget* owner)
        : TPictureDialog(FileDialogRequest::Kind::Open, std::move(filter), owner) {}
};

class TSavePictureDialog : public TPictureDialog {
public:
    TSavePictureDialog(QString filter, QWidget* owner)
        : TPictureDialog(FileDialogRequest::Kind::Save, std::move(filter), owner) {}
};

}  // namespace app
