/*
 * Turns the records that create pens, brushes and fonts into plain value objects, keeps them in
 * numbered slots, and makes Qt pens and brushes of them. Selecting a slot or a stock object copies
 * it into the drawing state, and qtPen and qtBrush work on such objects. The scale and the text
 * and background colours come in only at that last step, so a stored object holds logical units
 * and no painting colours of the moment.
 */
#include "formats/metafile/gdi_objects.h"

#include <algorithm>
#include <cmath>

#include "formats/metafile/device_context.h"
#include "formats/metafile/image_helpers.h"

namespace formats::metafile {

using platform::Color;
using platform::PixelFormat;
using platform::Raster;

PenObject penOf(Op op, const PenArgs& a) {
    PenObject pen;
    pen.style = a.style;
    // Taken as a double before the sign is dropped, so a negative width counts by its size with no
    // integer overflow.
    pen.width = std::fabs(static_cast<double>(a.width));
    pen.color = a.color & kColorRefMask;
    // Type bits of 0 mean cosmetic only for ExtCreatePen; a plain CreatePen keeps its width, hence
    // the test of op. qtPen turns width 0 into one pixel.
    if (op == Op::ExtCreatePen && (pen.style & kPsTypeMask) == 0) pen.width = 0;  // a cosmetic pen
    if (op == Op::ExtCreatePen && a.brushStyle == kBsNull)
        pen.style = (pen.style & ~kPsStyleMask) | kPsNull;  // a null brush draws nothing
    // At most 16 dash lengths are kept, however many the record gives.
    pen.userDashes.assign(a.dashes.begin(), a.dashes.begin() + std::min<std::size_t>(a.dashes.size(), 16));
    return pen;
}

BrushObject brushOf(const BrushArgs& a) { return BrushObject{a.style, a.color & kColorRefMask, a.hatch, {}}; }

// Without a pattern the result is a null brush, which qtBrush turns into no brush at all.
BrushObject patternBrushOf(Op op, const PatternBrushArgs& a) {
    BrushObject brush{a.pattern ? kBsDibPattern : kBsNull, 0, 0, {}};
    if (a.pattern && op == Op::CreateMonoBrush && a.pattern->format() == PixelFormat::Indexed1) {
        // Set bits take the background colour, clear ones the text colour, when painted.
        const Raster& bits = *a.pattern;
        // Bits are told apart by comparing colours with the table's first entry, or with 0 when
        // the table is empty.
        const Color zero = bits.layout().colorTable.empty() ? 0 : bits.layout().colorTable[0];
        QImage pattern(bits.width(), bits.height(), QImage::Format_Indexed8);
        // The two entries are placeholders that make 0 and 1 valid indices for setPixel; qtBrush
        // puts in the real colours.
        pattern.setColorTable({0, 0});
        for (int y = 0; y < bits.height(); ++y)
            for (int x = 0; x < bits.width(); ++x) pattern.setPixel(x, y, bits.pixel(x, y) == zero ? 0 : 1);
        brush.pattern = std::make_shared<const QImage>(std::move(pattern));
        brush.monochrome = true;
    } else if (a.pattern) {
        brush.pattern = std::make_shared<const QImage>(imageOf(*a.pattern));
    }
    return brush;
}

FontObject fontOf(const FontArgs& a) {
    FontObject font;
    font.height = a.height;
    font.width = a.width;
    font.escapement = a.escapement;
    font.weight = a.weight;
    font.italic = a.italic;
    font.underline = a.underline;
    font.strikeOut = a.strikeOut;
    font.charset = a.charset;
    font.face = QString::fromUtf16(a.face.data(), static_cast<qsizetype>(a.face.size()));
    return font;
}

void ObjectTable::store(std::uint32_t slot, GdiObject object) {
    // Slot 0 stays empty, so selecting index 0 changes nothing. A filled slot is simply
    // overwritten.
    if (slot == 0 || slot >= objects_.size()) return;
    objects_[slot] = std::move(object);
}

void ObjectTable::remove(std::uint32_t slot) {
    // The state holds copies, so an object selected earlier goes on being used after its slot is
    // emptied.
    if (slot != 0 && slot < objects_.size()) objects_[slot] = std::monostate{};
}

void ObjectTable::select(std::uint32_t index, DcState& s) const {
    // The flag is stripped first: 0x80000007 becomes stock number 7, the black pen.
    if (index & kStockFlag) return selectStock(index & ~kStockFlag, s);
    if (index >= objects_.size()) return;
    const GdiObject& object = objects_[index];
    if (const auto* pen = std::get_if<PenObject>(&object))
        s.pen = *pen;
    else if (const auto* brush = std::get_if<BrushObject>(&object))
        s.brush = *brush;
    else if (const auto* font = std::get_if<FontObject>(&object))
        s.font = *font;
}

std::optional<BrushObject> ObjectTable::brush(std::uint32_t index, DcState& s) const {
    if (index & kStockFlag) {
        // selectStock can only write into a state, so the current brush is set aside and put back
        // once the stock one is read.
        const BrushObject keep = s.brush;
        selectStock(index & ~kStockFlag, s);
        const BrushObject stock = s.brush;
        s.brush = keep;
        return stock;
    }
    if (index < objects_.size() && std::holds_alternative<BrushObject>(objects_[index]))
        return std::get<BrushObject>(objects_[index]);
    return std::nullopt;
}

// Numbers without a branch (9, 15 and those above 19) leave the state as it was.
void selectStock(std::uint32_t stock, DcState& s) {
    static constexpr std::uint32_t grays[] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
    if (stock <= kStockBlackBrush)
        s.brush = BrushObject{kBsSolid, grays[stock], 0, {}};
    else if (stock == kStockNullBrush)
        s.brush = BrushObject{kBsNull, 0, 0, {}};
    else if (stock == kStockWhitePen)
        s.pen = PenObject{kPsSolid, 0, 0xFFFFFF, {}};
    else if (stock == kStockBlackPen)
        s.pen = PenObject{kPsSolid, 0, 0, {}};
    else if (stock == kStockNullPen)
        s.pen = PenObject{kPsNull, 0, 0, {}};
    else if ((stock >= kStockOemFixedFont && stock <= kStockDeviceDefaultFont) || stock == kStockSystemFixedFont ||
             stock == kStockDefaultGuiFont)
        s.font = FontObject{};
    else if (stock == kStockDcBrush)
        s.brush = BrushObject{kBsSolid, 0xFFFFFF, 0, {}};
    else if (stock == kStockDcPen)
        s.pen = PenObject{kPsSolid, 0, 0, {}};
}

// Pens are cosmetic, their width already in target pixels; thin pens draw the fixed dash
// patterns, wide ones the same shortened to a third.
QPen qtPen(const PenObject& p, double scale) {
    const std::uint32_t style = p.style & kPsStyleMask;
    if (style == kPsNull) return Qt::NoPen;
    // Never thinner than one pixel: width 10 at scale 0.25 rounds to 3, width 1 at the same scale
    // is raised to 1.
    const double width = p.width <= 0 ? 1 : std::max(1.0, std::round(p.width * scale));
    QPen q(colorOf(p.color), width);
    q.setCosmetic(true);
    const std::uint32_t cap = p.style & kPsEndCapMask;
    const std::uint32_t join = p.style & kPsJoinMask;
    // Square and round caps lengthen every dash, which would close up the short gaps of a thin
    // pen.
    q.setCapStyle(width <= 1               ? Qt::FlatCap
                  : cap == kPsEndCapSquare ? Qt::SquareCap
                  : cap == kPsEndCapFlat   ? Qt::FlatCap
                                           : Qt::RoundCap);
    q.setJoinStyle(join == kPsJoinBevel ? Qt::BevelJoin : join == kPsJoinMiter ? Qt::MiterJoin : Qt::RoundJoin);
    QList<qreal> dashes;
    switch (style) {
    case kPsDash: dashes = {18, 6}; break;
    case kPsDot: dashes = {3, 3}; break;
    case kPsDashDot: dashes = {9, 6, 3, 6}; break;
    case kPsDashDotDot: dashes = {9, 3, 3, 3, 3, 3}; break;
    case kPsUserStyle:
        // Qt counts dashes in pen widths: a dash of 8 at scale 0.5 with a 2 pixel pen is 8 * 0.5 /
        // 2 = 2 widths, or 4 pixels. The floor keeps zero lengths out of the pattern.
        for (std::uint32_t d : p.userDashes) dashes.push_back(std::max(0.01, d * scale / width));
        // Qt wants pairs of dash and gap, so an odd list repeats its last length; an empty one is
        // even and leaves the line solid.
        if (dashes.size() % 2 != 0) dashes.push_back(dashes.back());
        break;
    default: break;
    }
    // {9, 6, 3, 6} becomes {3, 2, 1, 2}; user dashes are already relative to the width and are
    // left out.
    if (style >= kPsDash && style <= kPsDashDotDot && width > 1)
        for (qreal& d : dashes) d = std::max(1.0, d / 3);
    if (!dashes.isEmpty()) q.setDashPattern(dashes);
    return q;
}

QBrush qtBrush(const BrushObject& b, std::uint32_t textColor, std::uint32_t bkColor) {
    switch (b.style) {
    case kBsSolid: return QBrush(colorOf(b.color));
    case kBsHatched: {
        static constexpr Qt::BrushStyle hatches[] = {Qt::HorPattern,   Qt::VerPattern,   Qt::FDiagPattern,
                                                     Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
        // An unknown hatch number fills solid in the brush colour.
        return QBrush(colorOf(b.color), b.hatch < kHatchStyles ? hatches[b.hatch] : Qt::SolidPattern);
    }
    case kBsPattern:
    case kBsDibPattern:
    case kBsDibPatternPt:
        if (b.pattern && b.monochrome) {
            // The copy detaches when its colour table is set, so the shared pattern is unchanged
            // and can be painted later in other colours. Index 0 takes the text colour, index 1
            // the background colour.
            QImage pattern = *b.pattern;
            pattern.setColorTable({colorOf(textColor).rgb(), colorOf(bkColor).rgb()});
            return QBrush(pattern);
        }
        if (b.pattern) return QBrush(*b.pattern);
        return Qt::NoBrush;
    default: return Qt::NoBrush;
    }
}

}  // namespace formats::metafile
