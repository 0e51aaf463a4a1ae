#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <QFont>
#include <QPainter>
#include <QPointF>

#include "formats/metafile/font_choice.h"

namespace formats::metafile {

// Draws text given as glyph numbers, each glyph with its baseline origin at its position
// (painter coordinates), in the font chosen for the face the numbers belong to. False,
// drawing nothing, when the numbers cannot be read in that font (GlyphNumbers::Unknown);
// glyphs outside the standard order's first ones are left out in that form. pixelSize is
// the font's em in painter units (the font's own resolution may not be the painter's).
bool drawGlyphNumbers(QPainter& painter, const QFont& font, double pixelSize, GlyphNumbers numbers,
                      std::span<const std::uint16_t> glyphs, std::span<const QPointF> positions);

// The advances of the font's own glyph numbers at that size (0 for numbers it has not).
std::vector<double> ownGlyphAdvances(const QFont& font, double pixelSize, std::span<const std::uint16_t> glyphs);

}  // namespace formats::metafile
