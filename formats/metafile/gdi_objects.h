#pragma once

// Inside the player: the objects of the graphics device interface (pens, brushes, fonts),
// the table of slots they live in, the stock objects, and their Qt forms.

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include <QBrush>
#include <QColor>
#include <QImage>
#include <QPen>
#include <QString>

#include "formats/metafile/gdi.h"
#include "formats/metafile/record.h"

namespace formats::metafile {

struct DcState;

struct PenObject {
    std::uint32_t style = 0;
    double width = 0;  // logical units; 0 is one device pixel
    std::uint32_t color = 0;
    std::vector<std::uint32_t> userDashes;
};

struct BrushObject {
    std::uint32_t style = 0;  // solid, null, hatched, pattern
    std::uint32_t color = 0;
    std::uint32_t hatch = 0;
    std::shared_ptr<const QImage> pattern;
    bool monochrome = false;  // a pattern of two indices, painted in the text and background colours
};

struct FontObject {
    std::int32_t height = 0;
    std::int32_t width = 0;
    std::int32_t escapement = 0;
    std::int32_t weight = 0;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    std::uint8_t charset = 0;
    QString face;
};

using GdiObject = std::variant<std::monostate, PenObject, BrushObject, FontObject>;

// A colour reference (0x00BBGGRR) as a colour.
inline QColor colorOf(std::uint32_t ref) { return QColor(ref & 0xFF, (ref >> 8) & 0xFF, (ref >> 16) & 0xFF); }

// The objects the creating records describe.
PenObject penOf(Op op, const PenArgs& a);
BrushObject brushOf(const BrushArgs& a);
BrushObject patternBrushOf(Op op, const PatternBrushArgs& a);
FontObject fontOf(const FontArgs& a);

// The slots of a metafile's objects; slot 0 and slots past the table are never filled.
class ObjectTable {
public:
    explicit ObjectTable(std::uint32_t slotCount) : objects_(slotCount) {}  // ("slots" is a Qt macro)

    void store(std::uint32_t slot, GdiObject object);
    void remove(std::uint32_t slot);
    // Selects the object of a slot, or a stock object, into the state; an empty slot or an
    // unknown index selects nothing.
    void select(std::uint32_t index, DcState& s) const;
    // The brush that a region record names. A stock index is selected and the brush taken
    // from the state, the brush selected before kept. Nothing when a slot holds no brush.
    std::optional<BrushObject> brush(std::uint32_t index, DcState& s) const;

private:
    std::vector<GdiObject> objects_;
};

void selectStock(std::uint32_t stock, DcState& s);

// The Qt forms in target pixels; scale is target pixels per logical unit.
QPen qtPen(const PenObject& p, double scale);
QBrush qtBrush(const BrushObject& b, std::uint32_t textColor, std::uint32_t bkColor);

}  // namespace formats::metafile
