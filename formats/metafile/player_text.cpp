// The metafile player's text: the only part that needs fonts, which live in a
// QGuiApplication. Text in the compatible graphics mode stays upright whatever the
// mapping; only the escapement turns it.

#include <algorithm>
#include <cmath>
#include <vector>

#include <QFontMetricsF>

#include "formats/metafile/gdi.h"
#include "formats/metafile/player_internal.h"

namespace formats::metafile {

// ---- text ----
QFont Player::fontFor(double heightPixels) const {
    const FontObject& f = s_.font;
    QFont font(f.face.isEmpty() ? QStringLiteral("Liberation Sans") : f.face);
    font.setStyleStrategy(QFont::PreferAntialias);
    font.setPointSizeF(std::max(0.5, heightPixels * 72.0 / target_.logicalDpiY()));
    font.setWeight(f.weight <= 0 ? QFont::Normal : static_cast<QFont::Weight>(std::clamp(f.weight, 1, 1000)));
    font.setItalic(f.italic);
    font.setUnderline(f.underline);
    font.setStrikeOut(f.strikeOut);
    return font;
}

void Player::text(const TextArgs& a) {
    if (!setup_.drawText || inPath_ || a.text.empty()) return;
    const std::uint32_t options = a.options;
    if (options & kEtoGlyphIndex) return;  // glyph numbers of a font we may not have
    if (!meter_.spend(static_cast<std::int64_t>(a.text.size()), kGlyphWork * static_cast<std::int64_t>(a.text.size()))) return;
    const bool updateCp = (s_.textAlign & kTaUpdateCp) != 0;
    const QPointF reference = updateCp ? s_.position : QPointF(a.reference.x, a.reference.y);
    const QPointF origin = map(reference);
    const double heightPixels = s_.font.height == 0 ? std::fabs(12 * setup_.deviceToTarget.m22()) : std::fabs(s_.font.height * scaleY());
    if (!std::isfinite(heightPixels) || heightPixels > 20000 || heightPixels < 0.5) return;

    QFont font = fontFor(heightPixels);
    if (s_.font.height > 0) {  // a cell height: ascent plus descent
        const QFontMetricsF metrics(font, &target_);
        if (metrics.height() > 0) font = fontFor(heightPixels * heightPixels / metrics.height());
    }
    if (s_.font.width != 0) {
        const QFontMetricsF metrics(font, &target_);
        const double natural = metrics.averageCharWidth();
        if (natural > 0)
            font.setStretch(std::clamp(roundedPixel(std::fabs(s_.font.width * scaleX()) / natural * 100), 1, 4000));
    }
    const QFontMetricsF metrics(font, &target_);
    const QString string = QString::fromUtf16(a.text.data(), static_cast<qsizetype>(a.text.size()));

    // Advances in target pixels: the record's own when it has them.
    std::vector<double> advances;
    const bool pairs = (options & kEtoPdy) != 0;
    const std::size_t step = pairs ? 2 : 1;
    if (a.dx.size() >= a.text.size() * step) {
        for (std::size_t i = 0; i < a.text.size(); ++i) advances.push_back(a.dx[i * step] * scaleX());
    } else {
        for (QChar c : string) advances.push_back(metrics.horizontalAdvance(c));
    }
    double width = 0;
    for (double advance : advances) width += advance;

    double x0 = 0;
    const std::uint32_t horizontal = s_.textAlign & kTaHorizontalMask;
    if (horizontal == kTaCenter) x0 = -width / 2;
    else if (horizontal == kTaRight) x0 = -width;
    double baseline = metrics.ascent();
    const std::uint32_t vertical = s_.textAlign & kTaVerticalMask;
    if (vertical == kTaBaseline) baseline = 0;
    else if (vertical == kTaBottom) baseline = -metrics.descent();

    double angle = -static_cast<double>(s_.font.escapement) / 10.0;  // in tenths of a degree; any 32-bit value
    if (a.graphicsMode == kGmAdvanced) {
        const QTransform t = full();
        angle += std::atan2(t.m12(), t.m11()) * 180 / M_PI;
    }

    painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
    applyClip();
    const QRectF box = QRectF(map(QPointF(a.box.left, a.box.top)), map(QPointF(a.box.right, a.box.bottom))).normalized();
    if ((options & kEtoOpaque) && !box.isEmpty()) painter_.fillRect(box, colorOf(s_.bkColor));
    if ((options & kEtoClipped) && !box.isEmpty()) painter_.setClipRect(box, s_.hasClip ? Qt::IntersectClip : Qt::ReplaceClip);

    painter_.save();
    painter_.translate(origin);
    painter_.rotate(angle);
    if (s_.bkMode == kBkOpaque)
        painter_.fillRect(QRectF(x0, baseline - metrics.ascent(), width, metrics.ascent() + metrics.descent()), colorOf(s_.bkColor));
    painter_.setFont(font);
    painter_.setPen(colorOf(s_.textColor));
    if (a.dx.empty()) {
        painter_.drawText(QPointF(x0, baseline), string);
    } else {
        double x = x0;
        for (qsizetype i = 0; i < string.size(); ++i) {
            painter_.drawText(QPointF(x, baseline), QString(string[i]));
            x += advances[static_cast<std::size_t>(i)];
        }
    }
    painter_.restore();
    if (updateCp) {
        const double logicalWidth = scaleX() > 0 ? width / scaleX() : 0;
        s_.position += QPointF(full().m11() < 0 ? -logicalWidth : logicalWidth, 0);
    }
}

}  // namespace formats::metafile
