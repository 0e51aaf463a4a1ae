#pragma once

// The EMF+ records that an enhanced metafile can carry inside its comment records (each
// such comment's data starts with the identifier "EMF+"), read into typed records.
// Objects (brushes, pens, paths, images, fonts, string formats, regions) arrive whole,
// their continued parts joined; every count and size is checked against the record.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QTransform>

namespace formats::metafile {

enum class PlusOp : std::uint16_t {
    Header = 0x4001,
    EndOfFile = 0x4002,
    GetDc = 0x4004,
    Object = 0x4008,
    Clear = 0x4009,
    FillRects = 0x400A,
    DrawRects = 0x400B,
    FillPolygon = 0x400C,
    DrawLines = 0x400D,
    FillEllipse = 0x400E,
    DrawEllipse = 0x400F,
    FillPie = 0x4010,
    DrawPie = 0x4011,
    DrawArc = 0x4012,
    FillRegion = 0x4013,
    FillPath = 0x4014,
    DrawPath = 0x4015,
    FillClosedCurve = 0x4016,
    DrawClosedCurve = 0x4017,
    DrawCurve = 0x4018,
    DrawBeziers = 0x4019,
    DrawImage = 0x401A,
    DrawImagePoints = 0x401B,
    DrawString = 0x401C,
    SetAntiAliasMode = 0x401E,
    Save = 0x4025,
    Restore = 0x4026,
    BeginContainer = 0x4027,
    BeginContainerNoParams = 0x4028,
    EndContainer = 0x4029,
    SetWorldTransform = 0x402A,
    ResetWorldTransform = 0x402B,
    MultiplyWorldTransform = 0x402C,
    TranslateWorldTransform = 0x402D,
    ScaleWorldTransform = 0x402E,
    RotateWorldTransform = 0x402F,
    SetPageTransform = 0x4030,
    ResetClip = 0x4031,
    SetClipRect = 0x4032,
    SetClipPath = 0x4033,
    SetClipRegion = 0x4034,
    OffsetClip = 0x4035,
    DrawDriverString = 0x4036,
    // Not an EMF+ record: the GDI records that follow a GetDc record
    // (up to the next EMF+ record), which a file drawn from EMF+ draws.
    GdiRecords = 0xFFFF,
};

// Units of the page, of pens, fonts and image sources.
enum class PlusUnit : std::uint32_t { World = 0, Display = 1, Pixel = 2, Point = 3, Inch = 4, Document = 5, Millimeter = 6 };

struct PlusBrush {
    enum class Kind { Solid, Hatch, Texture, PathGradient, LinearGradient };
    Kind kind = Kind::Solid;
    QColor color;  // solid; a hatch's foreground; a gradient's start or centre
    QColor other;  // a hatch's background; a gradient's end
    std::uint32_t hatch = 0;
    QRectF rect;  // a linear gradient's rectangle
    std::shared_ptr<const QImage> texture;
};

struct PlusPen {
    double width = 1;
    PlusUnit unit = PlusUnit::World;
    std::int32_t startCap = 0;
    std::int32_t join = 0;
    double miterLimit = 10;
    std::int32_t lineStyle = 0;  // solid, dash, dot, dash-dot, dash-dot-dot, custom
    std::vector<double> dashes;  // custom dash lengths, in pen widths
    PlusBrush brush;
};

struct PlusFont {
    double emSize = 0;
    PlusUnit unit = PlusUnit::World;
    std::uint32_t style = 0;  // bold 1, italic 2, underline 4, strike-out 8
    std::u16string family;
};

struct PlusStringFormat {
    std::uint32_t flags = 0;
    std::uint32_t alignment = 0;  // near, centre, far
    std::uint32_t lineAlignment = 0;
};

struct PlusImage {
    std::shared_ptr<const QImage> image;  // absent for images that cannot be drawn (metafiles)
};

using PlusObject = std::variant<std::monostate, PlusBrush, PlusPen, QPainterPath, PlusImage, PlusFont, PlusStringFormat>;

// A brush as a record gives it: a colour of its own or an object's slot.
struct PlusBrushRef {
    bool isColor = false;
    QColor color;
    std::uint32_t id = 0;
};

// Fields by operation:
//  Header: dual (flags bit 0), video, dpi
//  Object: objectId, object
//  Clear: brush.color
//  FillRects, DrawRects, FillEllipse, DrawEllipse: rects; fills: brush; draws: objectId (pen)
//  FillPie, DrawPie, DrawArc: rects (1), startAngle, sweepAngle
//  FillPolygon, DrawLines, DrawBeziers, the curves: points; DrawLines: closed;
//    curves: tension, DrawCurve's offset and segments; FillClosedCurve: winding
//  FillPath, DrawPath, FillRegion, SetClipPath, SetClipRegion: objectId; DrawPath: penId
//  DrawImage: objectId, sourceUnit, source, rects (1); DrawImagePoints: points (3)
//  DrawString: objectId (font), brush, formatId, text, rects (1, the layout)
//  DrawDriverString: objectId (font), brush, driverFlags, glyphs, points, matrix
//  Save, Restore, the containers: stackIndex; BeginContainer: rects (destination),
//    source, unit
//  world transforms: matrix, append; translate: dx, dy; scale: dx, dy; rotate: angle
//  SetPageTransform: unit, pageScale; SetClipRect: rects (1); clip ones: combineMode
//  OffsetClip: dx, dy; SetAntiAliasMode: antialias
struct PlusRecord {
    PlusOp op = PlusOp::EndOfFile;
    std::uint16_t flags = 0;
    bool dual = false;
    bool video = false;  // the reference device was a display, whose display unit is its pixel
    double dpiX = 96;
    double dpiY = 96;
    std::uint8_t objectId = 0;
    std::uint32_t penId = 0;
    std::uint32_t formatId = 0;
    PlusObject object;
    PlusBrushRef brush;
    std::vector<QRectF> rects;
    std::vector<QPointF> points;
    double startAngle = 0;
    double sweepAngle = 0;
    double tension = 0;
    std::uint32_t offset = 0;
    std::uint32_t segments = 0;
    bool closed = false;
    bool winding = false;
    bool antialias = false;
    PlusUnit unit = PlusUnit::Pixel;
    PlusUnit sourceUnit = PlusUnit::Pixel;
    QRectF source;
    double pageScale = 1;
    QTransform matrix;
    bool append = false;
    double dx = 0;
    double dy = 0;
    double angle = 0;
    std::uint32_t combineMode = 0;
    std::uint32_t stackIndex = 0;
    std::u16string text;
    std::vector<std::uint16_t> glyphs;
    std::uint32_t driverFlags = 0;
    // Object: the work of combining a region's parts, for the play budget.
    std::int64_t work = 0;
    // GdiRecords: an enhanced metafile of those records behind an 8-byte header.
    std::vector<std::uint8_t> gdiRecords;
};

// The records of an enhanced metafile whose layout was checked, in file order; records
// that do not fit their sizes are left out.
class PlusRecordReader {
public:
    explicit PlusRecordReader(std::span<const std::uint8_t> emf);
    bool next(PlusRecord& out);

private:
    enum class Raw { Record, Gdi, End };
    Raw nextRaw(std::uint16_t& type, std::uint16_t& flags, std::span<const std::uint8_t>& data);
    bool object(std::uint16_t flags, std::span<const std::uint8_t> data, PlusRecord& out);

    std::span<const std::uint8_t> emf_;
    std::uint64_t emfOffset_ = 0;            // the next enhanced record
    std::span<const std::uint8_t> comment_;  // the current comment's records
    std::uint64_t commentOffset_ = 0;
    std::vector<std::uint8_t> continued_;  // an object arriving in parts
    std::uint32_t continuedTotal_ = 0;
    std::uint16_t continuedFlags_ = 0;
    bool afterGetDc_ = false;
    std::vector<std::uint8_t> gdiRecords_;  // the GDI records gathered behind a GetDc
};

// Whether a file is drawn from its EMF+ records: only when its GDI records draw nothing
// (the EMF+ header's dual flag cleared, or a file that claims both but holds no GDI
// drawing records), as the system draws such files. Files without EMF+ records: never.
bool drawsFromPlusRecords(std::span<const std::uint8_t> emf);

// The work of combining two paths into one (a region's parts, a clip), for the budget.
std::int64_t combineWork(const QPainterPath& a, const QPainterPath& b);

}  // namespace formats::metafile
