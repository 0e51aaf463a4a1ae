#pragma once

#include <cstdint>
#include <span>

#include <QFont>
#include <QPainter>
#include <QPointF>

#include "formats/metafile/font_choice.h"

namespace formats::metafile {

// Draws text given as glyph numbers, each glyph with its baseline origin at its position
// (painter coordinates), in the font chosen for the face the numbers belong to. False,
// drawing nothing, when the numbers cannot be read in that font (GlyphNumbers::Unknown);
// glyphs outside the standard order's first ones are left out in that form.
bool drawGlyphNumbers(QPainter& painter, const QFont& font, GlyphNumbers numbers, std::span<const std::uint16_t> glyphs,
                      std::span<const QPointF> positions);

}  // namespace formats::metafile
