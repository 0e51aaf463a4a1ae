#include "app/picture_view.h"

#include <QPainter>

#include "app/guarded_call.h"
#include "app/picture_render.h"

namespace app {

TImage::TImage(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    setBackgroundRole(QPalette::Button);  // the window's button-face colour
    picture_.setOnChange([this] { pictureChanged(); });
}

void TImage::pictureChanged() {
    cacheValid_ = false;
    cache_ = QImage();
    update();
}

const QImage& TImage::shownImage() {
    if (!cacheValid_) rebuildCache();
    return cache_;
}

void TImage::rebuildCache() {
    // Marked valid first: a picture that failed to draw is not drawn again by every repaint.
    cacheValid_ = true;
    cache_ = QImage();
    if (platform::Graphic* shown = graphic()) cache_ = renderForBox(*shown, size(), palette().color(backgroundRole()));
}

void TImage::paintEvent(QPaintEvent*) {
    if (!graphic()) return;
    if (!cacheValid_) runGuardedInPaint([this] { rebuildCache(); });
    if (cache_.isNull()) return;
    QPainter painter(this);
    painter.drawImage(0, 0, cache_);
}

}  // namespace app
