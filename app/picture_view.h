#pragma once

#include <memory>

#include <QImage>
#include <QWidget>

#include "picture_io/picture.h"
#include "platform/graphic.h"

namespace app {

// The picture view: shows its picture scaled into its box by the display rule, at the
// top-left corner; an empty view paints nothing, so the window's background shows.
//
// It paints from a cached image of the shown pixels, rebuilt only when the picture
// changes, so a repaint of a huge result costs what a small one costs. A picture that
// fails when first drawn (a damaged JPEG decodes then) reaches the error box after the
// paint, and the view shows what was drawn until the next picture.
class TImage : public QWidget {
public:
    explicit TImage(QWidget* parent = nullptr);

    // The picture container; a new graphic in it is shown at once.
    picture_io::TPicture& Picture() { return picture_; }
    platform::Graphic* graphic() const { return picture_.graphic(); }
    // Takes the graphic as the view's own; the old one is freed.
    void setGraphic(std::unique_ptr<platform::Graphic> graphic) { picture_.setGraphic(std::move(graphic)); }
    // Tells the view that its picture's content or size changed.
    void pictureChanged();

    // The image the view paints, for its box; builds the cache if needed.
    const QImage& shownImage();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuildCache();

    picture_io::TPicture picture_;
    QImage cache_;
    bool cacheValid_ = false;
};

}  // namespace app
