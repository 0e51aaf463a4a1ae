/*
 * Fits a designed window rectangle into a screen's free area, handling each direction as a
 * separate span, then applies the result to the window as a position and a client size.
 */
#include "app/window_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace app {
namespace {

struct Span {
    int start;
    int length;
};

// The length test comes first because std::clamp needs its upper bound not below its lower. Start
// 261 with length 624 in an area from 0 to 800 moves to 176.
Span fittedSpan(Span designed, Span available) {
    if (designed.length >= available.length) return available;
    return {std::clamp(designed.start, available.start, available.start + available.length - designed.length), designed.length};
}

}  // namespace

QRect fittedFrame(const QRect& designed, const QRect& available) {
    if (available.isEmpty() || available.contains(designed)) return designed;
    const Span across = fittedSpan({designed.x(), designed.width()}, {available.x(), available.width()});
    const Span down = fittedSpan({designed.y(), designed.height()}, {available.y(), available.height()});
    return {across.start, down.start, across.length, down.length};
}

void placeWindow(QWidget& window, QPoint designedPlace, QSize designedClient, QSize designedOuter) {
    window.resize(designedClient);
    window.move(designedPlace);
    const QRect designed(designedPlace, designedOuter);
    QScreen* screen = QGuiApplication::screenAt(designedPlace);
    if (!screen) screen = window.screen();
    if (!screen) return;
    const QRect fitted = fittedFrame(designed, screen->availableGeometry());
    if (fitted == designed) return;
    // For the main window, 624 x 646 less 616 x 612 leaves a frame of 8 x 34.
    const QSize frame = designedOuter - designedClient;
    window.resize((fitted.size() - frame).expandedTo(QSize(1, 1)));
    window.move(fitted.topLeft());
}

}  // namespace app
