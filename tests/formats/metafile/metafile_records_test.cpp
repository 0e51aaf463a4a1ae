// The typed records both forms are read into: each field lands in its named place, the
// Windows form's last-first parameters and object slots included.

#include <gtest/gtest.h>

#include <array>
#include <variant>
#include <vector>

#include "formats/metafile/gdi.h"
#include "formats/metafile/metafile.h"
#include "formats/metafile/player.h"
#include "tests/formats/metafile/metafile_builder.h"

namespace {

using formats::metafile::Metafile;
using formats::metafile::Op;
using formats::metafile::Record;
using metafile_test::EmfBuilder;
using metafile_test::WmfBuilder;
namespace mf = formats::metafile;

std::vector<Record> recordsOf(const std::vector<std::uint8_t>& bytes) {
    const Metafile metafile(bytes);
    std::vector<Record> out;
    auto source = metafile.records();
    for (Record r; source->next(r);) out.push_back(r);
    return out;
}

// The records a Windows metafile's own records become, behind the three mapping records
// the converter puts first.
std::vector<Record> convertedOf(const WmfBuilder& wmf) {
    std::vector<Record> all = recordsOf(wmf.bytes());
    EXPECT_GE(all.size(), 3u);
    EXPECT_EQ(all[0].op, Op::SetMapMode);
    return {all.begin() + 3, all.end()};
}

// A blit's destination and source: x, y, width, height of each.
std::array<std::int32_t, 8> placeOf(const mf::BlitArgs& b) {
    return {b.x, b.y, b.width, b.height, b.sourceX, b.sourceY, b.sourceWidth, b.sourceHeight};
}

template <class Args>
const Args& argsOf(const Record& r) {
    const Args* args = std::get_if<Args>(&r.args);
    EXPECT_NE(args, nullptr) << "op " << static_cast<int>(r.op);
    static const Args none{};
    return args ? *args : none;
}

TEST(MetafileRecords, EnhancedBitmapRecordsNameTheirPlaces) {
    const metafile_test::Dib dib = metafile_test::dib24(2, {0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF});
    EmfBuilder b;
    b.stretchDib(10, 20, 30, 40, dib, 2, 2);
    // SetDIBitsToDevice: destination 5, 6; source 1, 0, 1 x 2; the bitmap; usage 0.
    std::vector<std::uint8_t> body;
    for (std::uint32_t w :
         {0u, 0u, 0u, 0u, 5u, 6u, 1u, 0u, 1u, 2u, 76u, static_cast<std::uint32_t>(dib.header.size()),
          76u + static_cast<std::uint32_t>(dib.header.size()), static_cast<std::uint32_t>(dib.bits.size()), 0u, 0u, 2u})
        platform::appendLe32(body, w);
    body.insert(body.end(), dib.header.begin(), dib.header.end());
    body.insert(body.end(), dib.bits.begin(), dib.bits.end());
    b.rawRecord(80, body);
    const std::vector<Record> records = recordsOf(b.bytes());
    ASSERT_EQ(records.size(), 3u);  // and EOF

    EXPECT_EQ(records[0].op, Op::StretchDiBits);
    const auto& stretch = argsOf<mf::BlitArgs>(records[0]);
    EXPECT_EQ(placeOf(stretch), (std::array<std::int32_t, 8>{10, 20, 30, 40, 0, 0, 2, 2}));
    EXPECT_EQ(stretch.rop, mf::kSrcCopy);
    EXPECT_TRUE(stretch.bottomUp);
    ASSERT_NE(stretch.bitmap, nullptr);
    EXPECT_EQ(stretch.bitmap->width(), 2);

    EXPECT_EQ(records[1].op, Op::SetDiBitsToDevice);
    const auto& copy = argsOf<mf::BlitArgs>(records[1]);
    EXPECT_EQ(placeOf(copy), (std::array<std::int32_t, 8>{5, 6, 1, 2, 1, 0, 1, 2}));  // drawn at the source's size
    EXPECT_EQ(copy.rop, mf::kSrcCopy);
    EXPECT_NE(copy.bitmap, nullptr);
    EXPECT_EQ(records[2].op, Op::Eof);
}

TEST(MetafileRecords, EnhancedPensTextAndFonts) {
    EmfBuilder b;
    // ExtCreatePen: index 3, no pattern bitmap, geometric dashed style, width 4, hatched
    // brush style, colour, hatch 5, two dash lengths.
    b.record(95, {3, 0, 0, 0, 0, 0x00010001u, 4, 2, 0x00332211u, 5, 2, 7, 9});
    // SmallTextOut of 8-bit characters without a rectangle: the two layout flags are not
    // options of the drawing.
    b.record(108, {40, 5, 2, mf::kEtoNoRect | mf::kEtoSmallChars | mf::kEtoOpaque, 1, 0, 0, 'H' | ('i' << 8)});
    b.font(2, -20, u"Liberation Sans", 450);
    const std::vector<Record> records = recordsOf(b.bytes());
    ASSERT_EQ(records.size(), 4u);

    EXPECT_EQ(records[0].op, Op::ExtCreatePen);
    const auto& pen = argsOf<mf::PenArgs>(records[0]);
    EXPECT_EQ(pen.index, 3u);
    EXPECT_EQ(pen.style, 0x00010001u);
    EXPECT_EQ(pen.width, 4);
    EXPECT_EQ(pen.brushStyle, mf::kBsHatched);
    EXPECT_EQ(pen.color, 0x00332211u);
    EXPECT_EQ(pen.hatch, 5u);
    EXPECT_EQ(pen.dashes, (std::vector<std::uint32_t>{7, 9}));

    EXPECT_EQ(records[1].op, Op::ExtTextOut);
    const auto& text = argsOf<mf::TextArgs>(records[1]);
    EXPECT_EQ(text.reference.x, 40);
    EXPECT_EQ(text.reference.y, 5);
    EXPECT_EQ(text.options, mf::kEtoOpaque);
    EXPECT_EQ(text.graphicsMode, mf::kGmCompatible);
    EXPECT_EQ(text.text, u"Hi");
    EXPECT_EQ(text.box.right, 0);

    EXPECT_EQ(records[2].op, Op::CreateFont);
    const auto& font = argsOf<mf::FontArgs>(records[2]);
    EXPECT_EQ(font.index, 2u);
    EXPECT_EQ(font.height, -20);
    EXPECT_EQ(font.escapement, 450);
    EXPECT_EQ(font.weight, 400);
    EXPECT_EQ(font.face, u"Liberation Sans");
}

TEST(MetafileRecords, PolyTextOutBecomesOneTextRecordAnItem) {
    std::vector<std::uint32_t> poly = {0, 0, 64, 64, 1, 0, 0, 2};
    for (std::uint32_t item = 0; item < 2; ++item)
        poly.insert(poly.end(), {5u + item, 9u, 1u, 120u + 4 * item, 0u, 0u, 0u, 0u, 0u, 0u});
    poly.push_back('A');
    poly.push_back('B');
    const std::vector<Record> records = recordsOf(EmfBuilder().record(97, poly).bytes());
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(argsOf<mf::TextArgs>(records[0]).text, u"A");
    EXPECT_EQ(argsOf<mf::TextArgs>(records[1]).text, u"B");
    EXPECT_EQ(argsOf<mf::TextArgs>(records[1]).reference.x, 6);
}

TEST(MetafileRecords, WindowsParametersLastFirst) {
    WmfBuilder wmf(0, 0, 100, 100, 96);
    wmf.record(0x0521, {3, 'a' | ('b' << 8), 'c', 30, 20});                // TextOut: count, "abc" padded, y, x
    wmf.record(0x0A32, {50, 40, 1, mf::kEtoClipped, 1, 2, 3, 4, 'z', 6});  // ExtTextOut with its rectangle, one advance
    wmf.record(0x0817, {8, 7, 6, 5, 4, 3, 2, 1});                          // Arc: end y, x, start y, x, bottom, right, top, left
    wmf.record(0x041F, {0x00FF, 0x0011, 12, 11});                          // SetPixel: colour, y, x
    const std::vector<Record> records = convertedOf(wmf);
    ASSERT_EQ(records.size(), 5u);  // and EOF

    const auto& text = argsOf<mf::TextArgs>(records[0]);
    EXPECT_EQ(text.reference.x, 20);
    EXPECT_EQ(text.reference.y, 30);
    EXPECT_EQ(text.text, u"abc");

    const auto& ext = argsOf<mf::TextArgs>(records[1]);
    EXPECT_EQ(ext.reference.x, 40);
    EXPECT_EQ(ext.reference.y, 50);
    EXPECT_EQ(ext.options, mf::kEtoClipped);
    EXPECT_EQ(ext.box.left, 1);
    EXPECT_EQ(ext.box.bottom, 4);
    EXPECT_EQ(ext.text, u"z");
    EXPECT_EQ(ext.dx, (std::vector<std::int32_t>{6}));

    EXPECT_EQ(records[2].op, Op::Arc);
    const auto& arc = argsOf<mf::ArcArgs>(records[2]);
    EXPECT_EQ(arc.box.left, 1);
    EXPECT_EQ(arc.box.top, 2);
    EXPECT_EQ(arc.box.right, 3);
    EXPECT_EQ(arc.box.bottom, 4);
    EXPECT_EQ(arc.start.x, 5);
    EXPECT_EQ(arc.start.y, 6);
    EXPECT_EQ(arc.end.x, 7);
    EXPECT_EQ(arc.end.y, 8);

    const auto& pixel = argsOf<mf::PixelArgs>(records[3]);
    EXPECT_EQ(pixel.point.x, 11);
    EXPECT_EQ(pixel.point.y, 12);
    EXPECT_EQ(pixel.color, 0x001100FFu);
}

TEST(MetafileRecords, WindowsObjectsFillTheLowestFreeSlotAndStopWhenTheTableIsFull) {
    WmfBuilder wmf(0, 0, 100, 100, 96);
    wmf.objects(2).brush(0x0000FF).pen(0x00FF00).brush(0xFF0000).remove(0).brush(0x123456);
    const std::vector<Record> records = convertedOf(wmf);
    // The third object finds the table full and is left out; the one after the deletion
    // takes slot 0 again (index 1, the player's slot 0 being the empty one).
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(argsOf<mf::BrushArgs>(records[0]).index, 1u);
    EXPECT_EQ(argsOf<mf::PenArgs>(records[1]).index, 2u);
    EXPECT_EQ(records[2].op, Op::DeleteObject);
    EXPECT_EQ(argsOf<mf::ObjectArgs>(records[2]).index, 1u);
    EXPECT_EQ(argsOf<mf::BrushArgs>(records[3]).index, 1u);
    EXPECT_EQ(argsOf<mf::BrushArgs>(records[3]).color, 0x123456u);
}

// A source of hand-made records, for what no file reader makes.
class GivenRecords : public mf::RecordSource {
public:
    explicit GivenRecords(std::vector<Record> records) : records_(std::move(records)) {}
    bool next(Record& out) override {
        if (at_ == records_.size()) return false;
        out = records_[at_++];
        return true;
    }

private:
    std::vector<Record> records_;
    std::size_t at_ = 0;
};

TEST(MetafileRecords, AnOperationWithArgumentsOfAnotherKindDrawsNothing) {
    QImage image(32, 32, QImage::Format_RGB888);
    image.fill(QColor(1, 2, 3));
    mf::PlaySetup setup;
    setup.handleCount = 4;
    GivenRecords records({{Op::CreateBrush, mf::BrushArgs{1, mf::kBsSolid, 0x0000FF, 0}},
                          {Op::SelectObject, mf::ObjectArgs{1}},
                          {Op::Rectangle, mf::PointArgs{{20, 20}}},        // the wrong kind
                          {Op::Polygon, mf::BoxArgs{{0, 0, 30, 30}}},      // the wrong kind
                          {Op::Rectangle, mf::BoxArgs{{0, 0, 10, 10}}}});  // the right one
    const mf::PlayResult result = mf::playRecords(records, image, setup);
    EXPECT_EQ(result.recordsPlayed, 5);
    EXPECT_EQ(image.pixelColor(5, 5), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(20, 20), QColor(1, 2, 3));
}

}  // namespace
