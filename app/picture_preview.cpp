/*
 * Loads the selected file into a picture held by the pane and shows it scaled, with its size as
 * caption. showFile either fills caption, panel and button together or falls back to showNone,
 * which resets them along with the picture. The preview window draws from that held picture, so it
 * does not read the file again.
 */
#include "app/picture_preview.h"

#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/picture_files.h"
#include "app/picture_render.h"
#include "platform/error.h"

namespace app {
namespace {

constexpr int kPanelSide = 160;

}  // namespace

PicturePreview::PicturePreview(QWidget* parent)
    : QWidget(parent), caption_(new QLabel(this)), panel_(new QLabel(this)), previewButton_(new QToolButton(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 0, 0, 0);
    layout->addWidget(caption_);
    panel_->setFixedSize(kPanelSide, kPanelSide);
    panel_->setAlignment(Qt::AlignCenter);
    panel_->setFrameShape(QFrame::StyledPanel);
    layout->addWidget(panel_);
    previewButton_->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    previewButton_->setToolTip(QStringLiteral("Preview"));
    previewButton_->setAccessibleName(QStringLiteral("Preview"));
    layout->addWidget(previewButton_, 0, Qt::AlignLeft);
    layout->addStretch(1);
    QObject::connect(previewButton_, &QToolButton::clicked, this, [this] {
        if (QWidget* window = openPreviewWindow()) window->show();
    });
    // Needs the labels, the button and the picture to exist already.
    showNone();
}

PicturePreview::~PicturePreview() = default;

QString PicturePreview::captionText() const { return caption_->text(); }

QString PicturePreview::panelText() const { return panel_->text(); }

void PicturePreview::showNone() {
    picture_.setGraphic(nullptr);
    caption_->setText(QStringLiteral("Picture:"));
    panel_->setPixmap(QPixmap());
    // Must follow setPixmap, which clears a label's earlier content, text included.
    panel_->setText(QStringLiteral("(None)"));
    previewButton_->setEnabled(false);
}

void PicturePreview::showFile(const QString& path) {
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        showNone();
        return;
    }
    // A file that cannot be read or drawn is simply not shown: the pane says "(None)".
    try {
        // The new picture is held before it is drawn, so a drawing failure must also drop it;
        // showNone in the catch does that.
        openPictureFile(picture_, path);
        platform::Graphic& graphic = *picture_.graphic();
        const QImage image = renderForBox(graphic, panel_->size(), panel_->palette().color(QPalette::Window));
        // The size is read after rendering because an icon knows its true size only once it has
        // been drawn.
        caption_->setText(QString::asprintf(" (%dx%d)", graphic.width(), graphic.height()));
        panel_->setText(QString());
        panel_->setPixmap(QPixmap::fromImage(image));
        previewButton_->setEnabled(true);
    } catch (const platform::Error&) {
        showNone();
    }
}

QWidget* PicturePreview::openPreviewWindow() {
    if (!picture_.hasGraphic()) return nullptr;
    auto* window = new QDialog(this);
    // The window deletes itself when closed, and goes with the pane if that is destroyed first, so
    // callers must not keep the pointer beyond either.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(caption_->text().trimmed());
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(window);
    auto* picture = new QLabel(scroll);
    try {
        picture->setPixmap(QPixmap::fromImage(renderAtOwnSize(*picture_.graphic(), window->palette().color(QPalette::Window))));
    } catch (const platform::Error&) {
        picture->setText(QStringLiteral("(None)"));
    }
    // The label needs its content by now: the scroll area sizes it from its size hint here and
    // does not resize it to later content.
    scroll->setWidget(picture);
    layout->addWidget(scroll);
    // A 1000 x 300 picture opens in a window of 800 x 304 and is scrolled sideways.
    window->resize(std::min(picture->sizeHint().width() + 4, 800), std::min(picture->sizeHint().height() + 4, 600));
    return window;
}

}  // namespace app
