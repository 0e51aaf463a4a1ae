#pragma once

// Inside the enhanced metafile reader: the readers of the records that carry more than a
// few fixed fields. Each reads one record from in (the record's bytes, type and size
// first) and marks in failed when a field does not fit; those returning bool fill r and
// say false when the record is to be left out.

#include <cstdint>
#include <deque>
#include <vector>

#include "formats/metafile/byte_reader.h"
#include "formats/metafile/gdi.h"
#include "formats/metafile/record.h"

namespace formats::metafile {

// small: the points are 16-bit pairs.
PolyArgs readPoly(ByteReader& in, bool small);
PolyArgs readPolyPoly(ByteReader& in, bool small);
PolyDrawArgs readPolyDraw(ByteReader& in, bool small);
// A region's rectangles from bytes bytes at byte at.
std::vector<IntRect> readRegion(ByteReader& in, std::uint64_t at, std::uint64_t bytes);
// brush, stroke: whether the record carries a brush index, and a stroke size.
RegionArgs readPaintRegion(ByteReader& in, bool brush, bool stroke);

bool readBlit(ByteReader& in, EmfRecord type, Record& r);
bool readParallelogramBlit(ByteReader& in, Record& r);
bool readDiBits(ByteReader& in, bool stretch, Record& r);
GradientArgs readGradient(ByteReader& in);

// wide: 16-bit characters. A PolyTextOut gives its first item in r, the others in more.
TextArgs readText(ByteReader& in, bool wide);
void readPolyText(ByteReader& in, Record& r, std::deque<Record>& more, bool wide);
TextArgs readSmallText(ByteReader& in);
FontArgs readFont(ByteReader& in);

PenArgs readPen(ByteReader& in);
bool readExtPen(ByteReader& in, Record& r);
bool readPatternBrush(ByteReader& in, Record& r);

}  // namespace formats::metafile
