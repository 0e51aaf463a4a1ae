// Glyph numbers are the font's own indices, which only the font the file was made with
// (or one sharing its glyph order) can read.

#include "formats/metafile/glyph_text.h"

#include <QGlyphRun>
#include <QRawFont>
#include <QString>

namespace formats::metafile {

namespace {

// The font's own glyphs at the size, and how many it has (from its maximum profile).
QRawFont rawFontOf(const QFont& font, double pixelSize, std::uint32_t& glyphCount) {
    QRawFont raw = QRawFont::fromFont(font);
    // Stays 0 when the font is invalid or the table is too short, and the callers then skip every
    // glyph.
    glyphCount = 0;
    if (!raw.isValid()) return raw;
    raw.setPixelSize(pixelSize);
    const QByteArray maxp = raw.fontTable("maxp");
    // The count is big-endian in bytes 4 and 5: 0x01 0x2C gives 300. The casts stop a signed char
    // from spreading its sign into the upper bits.
    if (maxp.size() >= 6) glyphCount = (static_cast<std::uint8_t>(maxp[4]) << 8) | static_cast<std::uint8_t>(maxp[5]);
    return raw;
}

}  // namespace

std::vector<double> ownGlyphAdvances(const QFont& font, double pixelSize, std::span<const std::uint16_t> glyphs) {
    // One entry per glyph, in the same order; numbers the font does not have keep an advance of 0.
    std::vector<double> advances(glyphs.size(), 0.0);
    std::uint32_t glyphCount = 0;
    const QRawFont raw = rawFontOf(font, pixelSize, glyphCount);
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        if (glyphs[i] >= glyphCount) continue;
        const QList<QPointF> advance = raw.advancesForGlyphIndexes(QList<quint32>{glyphs[i]});
        if (!advance.isEmpty()) advances[i] = advance.front().x();
    }
    return advances;
}

bool drawGlyphNumbers(QPainter& painter, const QFont& font, double pixelSize, GlyphNumbers numbers,
                      std::span<const std::uint16_t> glyphs, std::span<const QPointF> positions) {
    // Glyphs without a position, or positions without a glyph, are ignored.
    const std::size_t count = std::min(glyphs.size(), positions.size());
    switch (numbers) {
    case GlyphNumbers::Unknown: return false;
    case GlyphNumbers::StandardOrder:
        painter.setFont(font);
        // Number 36 is 33 past the space at number 3, so it draws 'A'. Numbers outside the range
        // give 0 and are skipped.
        for (std::size_t i = 0; i < count; ++i)
            if (const char16_t c = standardOrderCharacter(glyphs[i])) painter.drawText(positions[i], QString(QChar(c)));
        return true;
    case GlyphNumbers::Own: {
        std::uint32_t glyphCount = 0;
        const QRawFont raw = rawFontOf(font, pixelSize, glyphCount);
        if (!raw.isValid()) return false;
        QList<quint32> indices;
        QList<QPointF> at;
        // Both lists grow together, so dropping a glyph number the font lacks leaves the others at
        // their own positions.
        for (std::size_t i = 0; i < count; ++i)
            if (glyphs[i] < glyphCount) {
                indices.push_back(glyphs[i]);
                at.push_back(positions[i]);
            }
        QGlyphRun run;
        run.setRawFont(raw);
        run.setGlyphIndexes(indices);
        run.setPositions(at);
        // The origin is zero because the positions are already in the painter's coordinates.
        painter.drawGlyphRun(QPointF(0, 0), run);
        return true;
    }
    }
    return false;
}

}  // namespace formats::metafile
