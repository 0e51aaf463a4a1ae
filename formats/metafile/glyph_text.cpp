// Glyph numbers are the font's own indices, which only the font the file was made with
// (or one sharing its glyph order) can read.

#include "formats/metafile/glyph_text.h"

#include <QGlyphRun>
#include <QRawFont>
#include <QString>

namespace formats::metafile {

bool drawGlyphNumbers(QPainter& painter, const QFont& font, GlyphNumbers numbers, std::span<const std::uint16_t> glyphs,
                      std::span<const QPointF> positions) {
    const std::size_t count = std::min(glyphs.size(), positions.size());
    switch (numbers) {
    case GlyphNumbers::Unknown: return false;
    case GlyphNumbers::StandardOrder:
        painter.setFont(font);
        for (std::size_t i = 0; i < count; ++i)
            if (const char16_t c = standardOrderCharacter(glyphs[i])) painter.drawText(positions[i], QString(QChar(c)));
        return true;
    case GlyphNumbers::Own: {
        const QRawFont raw = QRawFont::fromFont(font);
        if (!raw.isValid()) return false;
        // The font's glyph count, from its maximum profile table.
        const QByteArray maxp = raw.fontTable("maxp");
        const std::uint32_t glyphCount = maxp.size() >= 6 ? (static_cast<std::uint8_t>(maxp[4]) << 8) | static_cast<std::uint8_t>(maxp[5]) : 0;
        QList<quint32> indices;
        QList<QPointF> at;
        for (std::size_t i = 0; i < count; ++i)
            if (glyphs[i] < glyphCount) {
                indices.push_back(glyphs[i]);
                at.push_back(positions[i]);
            }
        QGlyphRun run;
        run.setRawFont(raw);
        run.setGlyphIndexes(indices);
        run.setPositions(at);
        painter.drawGlyphRun(QPointF(0, 0), run);
        return true;
    }
    }
    return false;
}

}  // namespace formats::metafile
