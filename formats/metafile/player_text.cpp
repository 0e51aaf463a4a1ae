// The metafile player's text: the only part that needs fonts, which live in a
// QGuiApplication. Text in the compatible graphics mode stays upright whatever the
// mapping; only the escapement turns it. Faces are those the font choice puts in the
// place of the ones named; a symbol face's codes are drawn as the pictures they stand
// for, and glyph numbers through the chosen face where they can be read.

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include <QFontMetricsF>
#include <QPainterPath>

#include "formats/metafile/font_choice.h"
#include "formats/metafile/gdi.h"
#include "formats/metafile/glyph_text.h"
#include "formats/metafile/player_internal.h"

namespace formats::metafile {

// ---- text ----
QFont Player::fontFor(double heightPixels) const {
    const FontObject& f = s_.font;
    QFont font(chooseFont(f.face, f.charset).family);
    font.setStyleStrategy(QFont::PreferAntialias);
    font.setPointSizeF(std::max(0.5, heightPixels * 72.0 / target_.logicalDpiY()));
    font.setWeight(f.weight <= 0 ? QFont::Normal : static_cast<QFont::Weight>(std::clamp(f.weight, 1, 1000)));
    font.setItalic(f.italic);
    font.setUnderline(f.underline);
    font.setStrikeOut(f.strikeOut);
    return font;
}

void Player::text(const TextArgs& a) {
    if (inPath_) return;
    // Glyphs in the text colour, over what is there: an opaque string's box is filled
    // below from the DC, so Qt's own box (drawn in its opaque mode) is never wanted.
    PainterState state;
    state.pen = QPen(colorOf(s_.textColor));
    const std::uint32_t options = a.options;
    // The opaque box is filled whatever the record holds: ExtTextOut of no characters is a
    // common way to fill a rectangle, and needs no fonts.
    const QRectF box = QRectF(map(QPointF(a.box.left, a.box.top)), map(QPointF(a.box.right, a.box.bottom))).normalized();
    if ((options & kEtoOpaque) && !box.isEmpty()) {
        QPainterPath area;
        area.addRect(box);
        if (!meter_.spend(4, meter_.fillWork(area))) return;
        usePainter(state);
        painter_.fillRect(box, colorOf(s_.bkColor));
    }
    if (!setup_.drawText || a.text.empty()) return;
    const FontChoice choice = chooseFont(s_.font.face, s_.font.charset);
    const bool glyphNumbers = (options & kEtoGlyphIndex) != 0;
    const GlyphNumbers numbers = glyphNumbers ? glyphNumbersOf(s_.font.face, choice) : GlyphNumbers::Unknown;
    if (glyphNumbers && numbers == GlyphNumbers::Unknown) return;  // numbers of a font that is not here
    if (!meter_.spend(static_cast<std::int64_t>(a.text.size()), kGlyphWork * static_cast<std::int64_t>(a.text.size()))) return;
    const bool updateCp = (s_.textAlign & kTaUpdateCp) != 0;
    const QPointF reference = updateCp ? s_.position : QPointF(a.reference.x, a.reference.y);
    const QPointF origin = map(reference);
    const double heightPixels =
        s_.font.height == 0 ? std::fabs(12 * setup_.deviceToTarget.m22()) : std::fabs(s_.font.height * scaleY());
    if (!std::isfinite(heightPixels) || heightPixels > 20000 || heightPixels < 0.5) return;

    QFont font = fontFor(heightPixels);
    if (s_.font.height > 0) {  // a cell height: ascent plus descent
        const QFontMetricsF metrics(font, &target_);
        if (metrics.height() > 0) font = fontFor(heightPixels * heightPixels / metrics.height());
    }
    if (s_.font.width != 0) {
        const QFontMetricsF metrics(font, &target_);
        const double natural = metrics.averageCharWidth();
        if (natural > 0) font.setStretch(std::clamp(roundedPixel(std::fabs(s_.font.width * scaleX()) / natural * 100), 1, 4000));
    }
    const QFontMetricsF metrics(font, &target_);
    const double pixelSize = font.pointSizeF() * target_.logicalDpiY() / 72.0;
    // One string a code: a symbol face's codes as their pictures, glyph numbers of the
    // standard order as their characters.
    std::vector<QString> pieces;
    pieces.reserve(a.text.size());
    for (char16_t code : a.text) {
        if (glyphNumbers)
            pieces.emplace_back(numbers == GlyphNumbers::StandardOrder && standardOrderCharacter(code)
                                    ? QString(QChar(standardOrderCharacter(code)))
                                    : QString());
        else
            pieces.push_back(symbolCharacter(choice.table, code));
    }
    const QString string = glyphNumbers ? QString() : symbolText(choice.table, a.text);

    // Advances in target pixels: the record's own when it has them.
    std::vector<double> advances;
    const bool pairs = (options & kEtoPdy) != 0;
    const std::size_t step = pairs ? 2 : 1;
    const std::span<const std::uint16_t> codes(reinterpret_cast<const std::uint16_t*>(a.text.data()), a.text.size());
    if (a.dx.size() >= a.text.size() * step) {
        for (std::size_t i = 0; i < a.text.size(); ++i) advances.push_back(a.dx[i * step] * scaleX());
    } else if (numbers == GlyphNumbers::Own) {
        advances = ownGlyphAdvances(font, pixelSize, codes);
    } else {
        // A single character's advance is far cheaper to ask for than a string's.
        for (std::size_t i = 0; i < pieces.size(); ++i)
            advances.push_back(pieces[i].size() == 1 ? metrics.horizontalAdvance(pieces[i][0])
                                                     : metrics.horizontalAdvance(pieces[i]));
    }
    // Text without advances of its own takes the character extra on every character and
    // the justification's extra on its breaks (spaces), the remainder on the first breaks.
    const bool spaced = a.dx.size() < a.text.size() * step && (s_.charExtra != 0 || s_.breakCount > 0);
    if (spaced) {
        const std::int32_t share = s_.breakCount > 0 ? s_.breakExtra / s_.breakCount : 0;
        const std::int32_t remainder = s_.breakCount > 0 ? s_.breakExtra % s_.breakCount : 0;
        std::int32_t breaks = 0;
        for (std::size_t i = 0; i < advances.size(); ++i) {
            double extra = s_.charExtra;
            if (s_.breakCount > 0 && !glyphNumbers && a.text[i] == u' ') {
                extra += share + (breaks < std::abs(remainder) ? (remainder > 0 ? 1 : -1) : 0);
                ++breaks;
            }
            advances[i] += extra * scaleX();
        }
    }
    double width = 0;
    for (double advance : advances) width += advance;

    double x0 = 0;
    const std::uint32_t horizontal = s_.textAlign & kTaHorizontalMask;
    if (horizontal == kTaCenter)
        x0 = -width / 2;
    else if (horizontal == kTaRight)
        x0 = -width;
    double baseline = metrics.ascent();
    const std::uint32_t vertical = s_.textAlign & kTaVerticalMask;
    if (vertical == kTaBaseline)
        baseline = 0;
    else if (vertical == kTaBottom)
        baseline = -metrics.descent();

    double angle = -static_cast<double>(s_.font.escapement) / 10.0;  // in tenths of a degree; any 32-bit value
    if (a.graphicsMode == kGmAdvanced) {
        const QTransform t = full();
        angle += std::atan2(t.m12(), t.m11()) * 180 / M_PI;
    }

    usePainter(state);
    if ((options & kEtoClipped) && !box.isEmpty()) painter_.setClipRect(box, s_.hasClip ? Qt::IntersectClip : Qt::ReplaceClip);

    painter_.save();
    painter_.translate(origin);
    painter_.rotate(angle);
    if (s_.bkMode == kBkOpaque)
        painter_.fillRect(QRectF(x0, baseline - metrics.ascent(), width, metrics.ascent() + metrics.descent()),
                          colorOf(s_.bkColor));
    painter_.setFont(font);
    if (glyphNumbers) {
        std::vector<QPointF> positions;
        double x = x0;
        for (double advance : advances) {
            positions.emplace_back(x, baseline);
            x += advance;
        }
        drawGlyphNumbers(painter_, font, pixelSize, numbers, codes, positions);
    } else if (a.dx.empty() && !spaced) {
        painter_.drawText(QPointF(x0, baseline), string);
    } else {
        double x = x0;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            painter_.drawText(QPointF(x, baseline), pieces[i]);
            x += advances[i];
        }
    }
    painter_.restore();
    if (updateCp) {
        const double logicalWidth = scaleX() > 0 ? width / scaleX() : 0;
        s_.position += QPointF(full().m11() < 0 ? -logicalWidth : logicalWidth, 0);
    }
}

}  // namespace formats::metafile
