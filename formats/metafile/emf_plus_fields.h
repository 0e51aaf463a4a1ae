#pragma once

// Inside the metafile folder: the field readers that EMF+ records and EMF+ objects share,
// and the objects' reader. Every read is checked against its span; a reader that does
// not fit returns false (or a failed ByteReader).

#include <cstdint>
#include <vector>

#include <QColor>
#include <QPointF>
#include <QRectF>

#include "formats/metafile/byte_reader.h"
#include "formats/metafile/emf_plus_records.h"

namespace formats::metafile {

// Points as 16-bit integers, or as relative steps, instead of 32-bit floats.
constexpr std::uint16_t kPlusCompressed = 0x4000;
constexpr std::uint16_t kPlusRelative = 0x0800;

// A 0xAARRGGBB value as a colour.
QColor plusColor(std::uint32_t v);
// Finite and of a size that geometry takes without overflow.
bool plusFinite(double v);
bool finitePlusRect(const QRectF& r);
PlusUnit plusUnitOf(std::uint32_t v);

// count points at `at`, in the form the flags give; `at` moves past them.
bool readPlusPoints(ByteReader& in, std::uint64_t& at, std::uint64_t count, std::uint16_t flags, std::vector<QPointF>& out);
// count rectangles of 16-bit integers (small) or floats at `at`.
bool readPlusRects(ByteReader& in, std::uint64_t at, std::uint64_t count, bool small, std::vector<QRectF>& out);
QRectF plusRectF(ByteReader& in, std::uint64_t at);

// An object of the type (the object record's flags) from its whole data; work is what
// combining a region's parts cost, for the play budget.
bool readPlusObject(std::uint32_t type, ByteReader& in, PlusObject& out, std::int64_t& work);

}  // namespace formats::metafile
