#pragma once

#include <memory>

#include <QWidget>

#include "picture_io/picture.h"

class QLabel;
class QToolButton;

namespace app {

// The preview pane of the picture dialogs: the selected file's picture scaled into a
// small panel with its size as " (%dx%d)", or "Picture:" and "(None)" when the file
// cannot be shown; a button with the hint "Preview" opens the picture in a window of
// its own, closed with Esc.
class PicturePreview : public QWidget {
public:
    explicit PicturePreview(QWidget* parent = nullptr);
    ~PicturePreview() override;

    void showFile(const QString& path);

    QString captionText() const;
    QString panelText() const;
    bool hasPicture() const { return picture_.hasGraphic(); }
    QToolButton* previewButton() const { return previewButton_; }
    // The window the button opens (for tests), or nullptr.
    QWidget* openPreviewWindow();

private:
    void showNone();

    QLabel* caption_;
    QLabel* panel_;
    QToolButton* previewButton_;
    picture_io::TPicture picture_;
};

}  // namespace app
