#pragma once

// The numbers of the graphics device interface that both metafile forms store: record
// types, flags and modes, shared by the enhanced reader, the Windows converter and the
// player. Inside the metafile folder only.

#include <cstdint>

namespace formats::metafile {

// Record types of the enhanced form; the "16" twins store their points as 16-bit pairs.
enum class EmfRecord : std::uint32_t {
    Header = 1,
    PolyBezier = 2,
    Polygon = 3,
    Polyline = 4,
    PolyBezierTo = 5,
    PolylineTo = 6,
    PolyPolyline = 7,
    PolyPolygon = 8,
    SetWindowExt = 9,
    SetWindowOrg = 10,
    SetViewportExt = 11,
    SetViewportOrg = 12,
    SetBrushOrg = 13,
    Eof = 14,
    SetPixel = 15,
    SetMapMode = 17,
    SetBkMode = 18,
    SetPolyFillMode = 19,
    SetRop2 = 20,
    SetStretchBltMode = 21,
    SetTextAlign = 22,
    SetTextColor = 24,
    SetBkColor = 25,
    OffsetClipRgn = 26,
    MoveTo = 27,
    ExcludeClipRect = 29,
    IntersectClipRect = 30,
    ScaleViewportExt = 31,
    ScaleWindowExt = 32,
    SaveDc = 33,
    RestoreDc = 34,
    SetWorldTransform = 35,
    ModifyWorldTransform = 36,
    SelectObject = 37,
    CreatePen = 38,
    CreateBrush = 39,
    DeleteObject = 40,
    AngleArc = 41,
    Ellipse = 42,
    Rectangle = 43,
    RoundRect = 44,
    Arc = 45,
    Chord = 46,
    Pie = 47,
    LineTo = 54,
    ArcTo = 55,
    PolyDraw = 56,
    SetArcDirection = 57,
    SetMiterLimit = 58,
    BeginPath = 59,
    EndPath = 60,
    CloseFigure = 61,
    FillPath = 62,
    StrokeAndFillPath = 63,
    StrokePath = 64,
    FlattenPath = 65,
    WidenPath = 66,
    SelectClipPath = 67,
    AbortPath = 68,
    FillRgn = 71,
    FrameRgn = 72,
    InvertRgn = 73,
    PaintRgn = 74,
    ExtSelectClipRgn = 75,
    BitBlt = 76,
    StretchBlt = 77,
    MaskBlt = 78,
    PlgBlt = 79,
    SetDiBitsToDevice = 80,
    StretchDiBits = 81,
    ExtCreateFontIndirectW = 82,
    ExtTextOutA = 83,
    ExtTextOutW = 84,
    PolyBezier16 = 85,
    Polygon16 = 86,
    Polyline16 = 87,
    PolyBezierTo16 = 88,
    PolylineTo16 = 89,
    PolyPolyline16 = 90,
    PolyPolygon16 = 91,
    PolyDraw16 = 92,
    CreateMonoBrush = 93,
    CreateDibPatternBrushPt = 94,
    ExtCreatePen = 95,
    PolyTextOutA = 96,
    PolyTextOutW = 97,
    SmallTextOut = 108,
    AlphaBlend = 114,
    TransparentBlt = 116,
    GradientFill = 118,
    SetTextJustification = 120,
};

// Function numbers of the Windows form.
enum class WmfRecord : std::uint16_t {
    Eof = 0x0000,
    SaveDc = 0x001E,
    RealizePalette = 0x0035,
    CreatePalette = 0x00F7,
    SetBkMode = 0x0102,
    SetMapMode = 0x0103,
    SetRop2 = 0x0104,
    SetPolyFillMode = 0x0106,
    SetStretchBltMode = 0x0107,
    SetTextCharExtra = 0x0108,
    RestoreDc = 0x0127,
    InvertRegion = 0x012A,
    PaintRegion = 0x012B,
    SelectClipRegion = 0x012C,
    SelectObject = 0x012D,
    SetTextAlign = 0x012E,
    DibCreatePatternBrush = 0x0142,
    DeleteObject = 0x01F0,
    CreatePatternBrush = 0x01F9,
    SetBkColor = 0x0201,
    SetTextColor = 0x0209,
    SetTextJustification = 0x020A,
    SetWindowOrg = 0x020B,
    SetWindowExt = 0x020C,
    SetViewportOrg = 0x020D,
    OffsetWindowOrg = 0x020F,
    OffsetViewportOrg = 0x0211,
    LineTo = 0x0213,
    MoveTo = 0x0214,
    OffsetClipRgn = 0x0220,
    FillRegion = 0x0228,
    CreatePenIndirect = 0x02FA,
    CreateFontIndirect = 0x02FB,
    CreateBrushIndirect = 0x02FC,
    Polygon = 0x0324,
    Polyline = 0x0325,
    ScaleWindowExt = 0x0410,
    ExcludeClipRect = 0x0415,
    IntersectClipRect = 0x0416,
    Ellipse = 0x0418,
    Rectangle = 0x041B,
    SetPixel = 0x041F,
    FrameRegion = 0x0429,
    TextOut = 0x0521,
    PolyPolygon = 0x0538,
    RoundRect = 0x061C,
    PatBlt = 0x061D,
    CreateRegion = 0x06FF,
    Arc = 0x0817,
    Pie = 0x081A,
    Chord = 0x0830,
    BitBlt = 0x0922,
    DibBitBlt = 0x0940,
    ExtTextOut = 0x0A32,
    StretchBlt = 0x0B23,
    DibStretchBlt = 0x0B41,
    SetDiBitsToDevice = 0x0D33,
    StretchDib = 0x0F43,
};

// Text output options.
constexpr std::uint32_t kEtoOpaque = 0x0002;
constexpr std::uint32_t kEtoClipped = 0x0004;
constexpr std::uint32_t kEtoGlyphIndex = 0x0010;
constexpr std::uint32_t kEtoNoRect = 0x0100;      // SmallTextOut: no rectangle stored
constexpr std::uint32_t kEtoSmallChars = 0x0200;  // SmallTextOut: 8-bit characters
constexpr std::uint32_t kEtoPdy = 0x2000;         // advances come as x, y pairs

// Text alignment.
constexpr std::uint32_t kTaUpdateCp = 1;
constexpr std::uint32_t kTaRight = 2;
constexpr std::uint32_t kTaCenter = 6;
constexpr std::uint32_t kTaHorizontalMask = 6;
constexpr std::uint32_t kTaBottom = 8;
constexpr std::uint32_t kTaBaseline = 24;
constexpr std::uint32_t kTaVerticalMask = 24;

// Graphics modes: the compatible one keeps text upright whatever the mapping.
constexpr std::int32_t kGmCompatible = 1;
constexpr std::int32_t kGmAdvanced = 2;

// Mapping modes.
constexpr int kMmText = 1;
constexpr int kMmLoMetric = 2;
constexpr int kMmHiMetric = 3;
constexpr int kMmLoEnglish = 4;
constexpr int kMmHiEnglish = 5;
constexpr int kMmTwips = 6;
constexpr int kMmIsotropic = 7;
constexpr int kMmAnisotropic = 8;

// Background modes, polygon fill modes, arc directions.
constexpr int kBkTransparent = 1;
constexpr int kBkOpaque = 2;
constexpr int kFillAlternate = 1;
constexpr int kFillWinding = 2;
constexpr int kArcCounterClockwise = 1;
constexpr int kArcClockwise = 2;

// Binary raster operations (SetROP2).
constexpr int kRop2Black = 1;
constexpr int kRop2NotMergePen = 2;
constexpr int kRop2MaskNotPen = 3;
constexpr int kRop2NotCopyPen = 4;
constexpr int kRop2MaskPenNot = 5;
constexpr int kRop2Not = 6;
constexpr int kRop2XorPen = 7;
constexpr int kRop2NotMaskPen = 8;
constexpr int kRop2MaskPen = 9;
constexpr int kRop2NotXorPen = 10;
constexpr int kRop2Nop = 11;
constexpr int kRop2MergeNotPen = 12;
constexpr int kRop2CopyPen = 13;
constexpr int kRop2MergePenNot = 14;
constexpr int kRop2MergePen = 15;
constexpr int kRop2White = 16;

// Ternary raster operations of the blits: the whole code of a plain copy, and the
// operation index (bits 16 to 23) of the others the player knows.
constexpr std::uint32_t kSrcCopy = 0xCC0020;
constexpr std::uint32_t kRop3Black = 0x00;
constexpr std::uint32_t kRop3NotSourceAndNotDest = 0x11;  // NOTSRCERASE
constexpr std::uint32_t kRop3NotSource = 0x33;            // NOTSRCCOPY
constexpr std::uint32_t kRop3SourceAndNotDest = 0x44;     // SRCERASE
constexpr std::uint32_t kRop3NotDest = 0x55;              // DSTINVERT
constexpr std::uint32_t kRop3PatternXorDest = 0x5A;       // PATINVERT
constexpr std::uint32_t kRop3SourceXorDest = 0x66;        // SRCINVERT
constexpr std::uint32_t kRop3SourceAndDest = 0x88;        // SRCAND
constexpr std::uint32_t kRop3Dest = 0xAA;                 // the destination left alone
constexpr std::uint32_t kRop3NotSourceOrDest = 0xBB;      // MERGEPAINT
constexpr std::uint32_t kRop3Source = 0xCC;               // SRCCOPY
constexpr std::uint32_t kRop3SourceOrNotDest = 0xDD;
constexpr std::uint32_t kRop3SourceOrDest = 0xEE;  // SRCPAINT
constexpr std::uint32_t kRop3Pattern = 0xF0;       // PATCOPY
constexpr std::uint32_t kRop3White = 0xFF;

// AlphaBlend's blend function: constant alpha in bits 16 to 23, and in bit 24 whether
// the source has an alpha channel of its own.
constexpr std::uint32_t kAcSrcAlpha = 1;

// Pen styles: the style proper, end cap, join and type fields.
constexpr std::uint32_t kPsStyleMask = 0x0000000F;
constexpr std::uint32_t kPsSolid = 0;
constexpr std::uint32_t kPsDash = 1;
constexpr std::uint32_t kPsDot = 2;
constexpr std::uint32_t kPsDashDot = 3;
constexpr std::uint32_t kPsDashDotDot = 4;
constexpr std::uint32_t kPsNull = 5;
constexpr std::uint32_t kPsInsideFrame = 6;
constexpr std::uint32_t kPsUserStyle = 7;
constexpr std::uint32_t kPsEndCapMask = 0x00000F00;
constexpr std::uint32_t kPsEndCapSquare = 0x00000100;
constexpr std::uint32_t kPsEndCapFlat = 0x00000200;
constexpr std::uint32_t kPsJoinMask = 0x0000F000;
constexpr std::uint32_t kPsJoinBevel = 0x00001000;
constexpr std::uint32_t kPsJoinMiter = 0x00002000;
constexpr std::uint32_t kPsTypeMask = 0x000F0000;  // 0: cosmetic, one pixel wide whatever its width

// Brush styles and hatches.
constexpr std::uint32_t kBsSolid = 0;
constexpr std::uint32_t kBsNull = 1;
constexpr std::uint32_t kBsHatched = 2;
constexpr std::uint32_t kBsPattern = 3;
constexpr std::uint32_t kBsDibPattern = 5;
constexpr std::uint32_t kBsDibPatternPt = 6;
constexpr std::uint32_t kHatchStyles = 6;  // horizontal, vertical, two diagonals, cross, diagonal cross

// How a new clipping region combines with the current one.
constexpr int kRgnAnd = 1;
constexpr int kRgnOr = 2;
constexpr int kRgnXor = 3;
constexpr int kRgnDiff = 4;
constexpr int kRgnCopy = 5;

// ModifyWorldTransform modes.
constexpr int kMwtIdentity = 1;
constexpr int kMwtLeftMultiply = 2;
constexpr int kMwtRightMultiply = 3;
constexpr int kMwtSet = 4;

// GradientFill modes.
constexpr std::int32_t kGradientRectH = 0;
constexpr std::int32_t kGradientRectV = 1;
constexpr std::int32_t kGradientTriangle = 2;

// PolyDraw point types; the close flag may be added to a line or curve point.
constexpr std::uint32_t kPtCloseFigure = 1;
constexpr std::uint32_t kPtLineTo = 2;
constexpr std::uint32_t kPtBezierTo = 4;
constexpr std::uint32_t kPtMoveTo = 6;

// Stock objects: an object index with the stock flag set names one of these.
constexpr std::uint32_t kStockFlag = 0x80000000u;
constexpr std::uint32_t kStockWhiteBrush = 0;
constexpr std::uint32_t kStockBlackBrush = 4;  // 0 .. 4: white, light grey, grey, dark grey, black
constexpr std::uint32_t kStockNullBrush = 5;
constexpr std::uint32_t kStockWhitePen = 6;
constexpr std::uint32_t kStockBlackPen = 7;
constexpr std::uint32_t kStockNullPen = 8;
constexpr std::uint32_t kStockOemFixedFont = 10;  // 10 .. 14: the fixed and system fonts
constexpr std::uint32_t kStockDeviceDefaultFont = 14;
constexpr std::uint32_t kStockSystemFixedFont = 16;
constexpr std::uint32_t kStockDefaultGuiFont = 17;
constexpr std::uint32_t kStockDcBrush = 18;
constexpr std::uint32_t kStockDcPen = 19;

// A colour reference: 0x00BBGGRR. Its top byte says which kind it is: 0 a colour, 1 a
// palette index, 2 a palette colour; a reference with any other top byte is not a colour
// (setting it as the background colour leaves the colour as it was).
constexpr std::uint32_t kColorRefMask = 0x00FFFFFF;
constexpr bool isColorRef(std::uint32_t ref) { return (ref >> 24) <= 2; }

// numerator / denominator rounded to nearest, halves away from zero; the denominator is
// positive. The callers check the range of the result where it matters.
constexpr std::int64_t roundedDivide(std::int64_t numerator, std::int64_t denominator) {
    const std::int64_t half = denominator / 2;
    return numerator >= 0 ? (numerator + half) / denominator : -((-numerator + half) / denominator);
}

}  // namespace formats::metafile
