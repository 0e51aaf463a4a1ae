// Playing metafiles into a raster, probed pixel by pixel. The default test metafile maps
// one logical unit onto one pixel of a 64 x 64 target: its frame is 63 reference-device
// pixels wide, which lands on pixels 0 to 63.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include <QRect>

#include "formats/metafile/metafile.h"
#include "formats/metafile/player.h"
#include "tests/formats/metafile/gui_environment.h"
#include "tests/formats/metafile/metafile_builder.h"
#include "tests/support/test_support.h"

namespace {

using formats::metafile::Metafile;
using metafile_test::dib24;
using metafile_test::dibIndexed;
using metafile_test::EmfBuilder;
using metafile_test::floatBits;
using metafile_test::kStock;
using metafile_test::WmfBuilder;
using platform::Color;
using platform::Raster;
using platform::rgb;

// GoogleTest takes ownership of the environment and runs its SetUp before the first test. The
// registration has to happen during static initialisation, before the tests start, which is why it
// hangs on a namespace-level variable that nothing reads.
[[maybe_unused]] auto* const gui = ::testing::AddGlobalTestEnvironment(new metafile_test::GuiEnvironment);

// The colour a target starts with. Its three channels differ, so a swapped channel or an inverted
// pixel cannot pass for an untouched one. No test may draw with it, or "untouched" and "painted"
// would look alike.
constexpr Color kSentinel = rgb(1, 2, 3);
// The tests hand these colours to the builders directly, and elsewhere write the same red as the
// colour reference 0x0000FF. Both spellings are expected to come out as kRed in the raster.
constexpr Color kRed = rgb(255, 0, 0);
constexpr Color kBlue = rgb(0, 0, 255);
constexpr Color kBlack = rgb(0, 0, 0);
// With no outline, a shape's pixels come from its brush alone, and the last column and row are
// left out as well. This is why most expected ranges below end at right - 2 and bottom - 2.
constexpr std::uint32_t kNullPen = kStock | 8;
constexpr std::uint32_t kBlackPen = kStock | 7;

// dest and the raster's size are separate, so a test can keep a margin around the destination and
// probe it for stray pixels. The rectangle's right and bottom are exclusive: {0, 0, 64, 64} covers
// pixels 0 to 63, onto which the default 63-unit frame maps one to one.
Raster played(const std::vector<std::uint8_t>& bytes, platform::Rect dest = {0, 0, 64, 64}, int width = 64, int height = 64) {
    Raster target = test_support::solidRaster(width, height, kSentinel);
    Metafile(bytes).play(target, dest);
    return target;
}

// Coordinates here are raster pixels, after all mapping, not the logical units a record was given.
struct Probe {
    int x;
    int y;
    Color expected;
};

// EXPECT rather than ASSERT, so one run reports each wrong pixel of a case. The case's name goes
// into the message because the loops below call this from a single place.
void expectProbes(const Raster& raster, std::initializer_list<Probe> probes, const std::string& what) {
    for (const Probe& p : probes) EXPECT_EQ(raster.pixel(p.x, p.y), p.expected) << what << " at (" << p.x << ", " << p.y << ")";
}

// A red brush and the given pen selected, ready for shapes.
EmfBuilder redShapes(std::uint32_t pen = kNullPen) {
    // Handle 1 belongs to the red brush. Tests that add objects on top of this builder use handle
    // 2 or later, unless replacing or misusing a handle is the point of the case.
    EmfBuilder b;
    b.brush(1, kRed).select(1).select(pen);
    return b;
}

// An exact comparison without tolerance. The sizes are compared first because the loops run over
// a's dimensions and would otherwise read b outside its own.
bool sameRaster(const Raster& a, const Raster& b) {
    if (a.width() != b.width() || a.height() != b.height()) return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) return false;
    return true;
}

// Each comparison adds 0 or 1. Probes look at chosen points only, while a count over the whole
// raster also notices pixels painted where nobody probed.
int countOf(const Raster& raster, Color color) {
    int count = 0;
    for (int y = 0; y < raster.height(); ++y)
        for (int x = 0; x < raster.width(); ++x) count += raster.pixel(x, y) == color;
    return count;
}

TEST(MetafilePlay, ShapesLeaveOutTheirRightAndBottomEdge) {
    // A null pen fills left .. right - 2; a one-pixel pen frames left and right - 1.
    const Raster filled = played(redShapes().rectangle(10, 10, 20, 20).bytes());
    expectProbes(filled, {{10, 10, kRed}, {18, 18, kRed}, {19, 19, kSentinel}, {9, 10, kSentinel}, {10, 9, kSentinel}},
                 "null pen");
    // 81 is 9 x 9: columns and rows 10 to 18 of a rectangle given as 10 to 20.
    EXPECT_EQ(countOf(filled, kRed), 81);
    // Together with the count of red this proves that no pixel has a third colour, such as a
    // blended edge.
    EXPECT_EQ(countOf(filled, kSentinel), 64 * 64 - 81);

    // With a pen the frame takes columns and rows 10 and 19 and the brush keeps 11 to 18, so the
    // shape reaches one pixel further than with the null pen. Pixel 20 stays out in both cases.
    const Raster framed = played(redShapes(kBlackPen).rectangle(10, 10, 20, 20).bytes());
    expectProbes(framed,
                 {{10, 10, kBlack},
                  {19, 19, kBlack},
                  {19, 10, kBlack},
                  {11, 11, kRed},
                  {18, 18, kRed},
                  {20, 20, kSentinel},
                  {20, 10, kSentinel}},
                 "black pen");

    // (10, 10) and (28, 28) are the corners of the filled box and lie off the curve. (29, 19) is
    // level with the centre, so it would be painted if the right edge were not left out.
    const Raster ellipse = played(redShapes().ellipse(10, 10, 30, 30).bytes());
    expectProbes(ellipse, {{19, 19, kRed}, {10, 10, kSentinel}, {28, 28, kSentinel}, {29, 19, kSentinel}}, "ellipse");
}

TEST(MetafilePlay, LinesLeaveOutTheirLastPixel) {
    // Each lineTo starts at the current position and moves it. The first line paints x = 10 to 19;
    // the corner (20, 10) is painted only because the second line begins there, and that line
    // stops at y = 19.
    const Raster line = played(EmfBuilder().select(kBlackPen).moveTo(10, 10).lineTo(20, 10).lineTo(20, 20).bytes());
    expectProbes(line,
                 {{10, 10, kBlack},
                  {19, 10, kBlack},
                  {20, 10, kBlack},
                  {20, 19, kBlack},
                  {20, 20, kSentinel},
                  {9, 10, kSentinel},
                  {10, 11, kSentinel}},
                 "line");
    // Ten pixels for each line. The corner counts once, as the first pixel of the second line.
    EXPECT_EQ(countOf(line, kBlack), 20);
}

TEST(MetafilePlay, MappingModes) {
    struct Case {
        const char* name;
        // Runs after the brush and pen are selected and before the rectangle is drawn, so it
        // affects only how the rectangle's coordinates are mapped.
        std::function<void(EmfBuilder&)> mapping;
        std::int32_t l, t, r, b;  // a rectangle in logical units
        // An initializer_list only refers to its array. That array lives as long as the
        // brace-initialised cases below; copying a Case into a container that outlives them would
        // leave the list dangling.
        std::initializer_list<Probe> probes;
    };
    // A coordinate maps as (value - window origin) * viewport extent / window extent + viewport
    // origin. With the origins case, 110 becomes (110 - 100) * 10 / 10 + 5 = 15. In the flipped
    // case, y = 10 and 20 become 53 and 43, so rows 43 to 51 are filled. Isotropic mode shrinks
    // the longer viewport side: 64 x 32 acts as 32 x 32, and 0 to 100 fills 0 to 30. An extent
    // record with one zero is dropped whole, its other number included.
    const Case cases[] = {
        {"anisotropic halves",
         [](EmfBuilder& b) { b.mapMode(8).windowExt(100, 100).viewportExt(50, 50); },
         20,
         20,
         60,
         60,
         {{10, 10, kRed}, {28, 28, kRed}, {29, 29, kSentinel}, {9, 9, kSentinel}}},
        {"anisotropic with origins",
         [](EmfBuilder& b) { b.mapMode(8).windowOrg(100, 100).windowExt(10, 10).viewportOrg(5, 5).viewportExt(10, 10); },
         110,
         110,
         120,
         120,
         {{15, 15, kRed}, {23, 23, kRed}, {24, 24, kSentinel}, {14, 14, kSentinel}}},
        {"negative y extent flips",
         [](EmfBuilder& b) { b.mapMode(8).windowExt(64, -64).viewportExt(64, 64).viewportOrg(0, 63); },
         10,
         10,
         20,
         20,
         {{10, 43, kRed}, {18, 51, kRed}, {10, 52, kSentinel}, {10, 42, kSentinel}, {10, 10, kSentinel}}},
        {"negative x extent mirrors",
         [](EmfBuilder& b) { b.mapMode(8).windowExt(-64, 64).viewportExt(64, 64).viewportOrg(63, 0); },
         10,
         10,
         20,
         20,
         {{43, 10, kRed}, {51, 18, kRed}, {52, 10, kSentinel}, {10, 10, kSentinel}}},
        {"isotropic keeps units square",
         [](EmfBuilder& b) { b.mapMode(7).windowExt(100, 100).viewportExt(64, 32); },
         0,
         0,
         100,
         100,
         {{0, 0, kRed}, {30, 30, kRed}, {31, 10, kSentinel}, {40, 10, kSentinel}, {10, 40, kSentinel}}},
        {"isotropic with a flipped viewport",
         [](EmfBuilder& b) { b.mapMode(7).windowExt(100, 100).viewportOrg(0, 63).viewportExt(32, -64); },
         0,
         0,
         100,
         100,
         {{0, 31, kRed}, {30, 61, kRed}, {0, 62, kSentinel}, {0, 30, kSentinel}, {40, 40, kSentinel}}},
        {"text ignores extents",
         [](EmfBuilder& b) { b.windowExt(100, 100).viewportExt(50, 50); },
         10,
         10,
         20,
         20,
         {{10, 10, kRed}, {18, 18, kRed}, {19, 19, kSentinel}}},
        {"zero extents are ignored",
         [](EmfBuilder& b) { b.mapMode(8).windowExt(2, 2).viewportExt(1, 1).windowExt(0, 5).viewportExt(7, 0); },
         20,
         20,
         40,
         40,
         {{10, 10, kRed}, {18, 18, kRed}, {19, 19, kSentinel}}},
        // 1 tenth of a millimetre is one reference pixel here; y runs up.
        {"low metric",
         [](EmfBuilder& b) { b.mapMode(2); },
         10,
         -10,
         20,
         -20,
         {{10, 10, kRed}, {18, 18, kRed}, {19, 19, kSentinel}, {9, 9, kSentinel}}},
        {"high metric",
         [](EmfBuilder& b) { b.mapMode(3); },
         100,
         -100,
         200,
         -200,
         {{10, 10, kRed}, {18, 18, kRed}, {19, 19, kSentinel}}},
        {"twips",
         [](EmfBuilder& b) { b.mapMode(6); },
         567,
         -567,
         1134,
         -1134,  // 1 cm = 567 twips = 100 pixels here
         {{10, 10, kSentinel}, {0, 0, kSentinel}}},
        {"anisotropic keeps the metric extents it starts from",
         [](EmfBuilder& b) { b.mapMode(2).mapMode(8); },
         10,
         -10,
         20,
         -20,
         {{10, 10, kRed}, {18, 18, kRed}, {19, 19, kSentinel}}},
        {"isotropic starts from low metric",
         [](EmfBuilder& b) { b.mapMode(7); },
         10,
         -10,
         20,
         -20,
         {{10, 10, kRed}, {18, 18, kRed}, {19, 19, kSentinel}}},
    };
    for (const Case& c : cases) {
        // A new builder for each case, since mapping records would otherwise pile up and a case
        // would start from the mode of the one before.
        EmfBuilder b = redShapes();
        c.mapping(b);
        b.rectangle(c.l, c.t, c.r, c.b);
        // The twips case expects only untouched pixels: its rectangle starts 100 pixels in, beyond
        // the 64-pixel target. Taking its units for pixels of another mode's size could bring it
        // into view.
        expectProbes(played(b.bytes()), c.probes, c.name);
    }
}

TEST(MetafilePlay, FrameIsScaledOntoTheRectangle) {
    // The same bytes are played into three destinations, so any difference comes from the
    // rectangle passed to play. A destination 127 wide ends at pixel 126, and 126 / 63 gives two
    // pixels a unit: 10 to 20 becomes 20 to 40, filled from 20 to 38.
    const std::vector<std::uint8_t> bytes = redShapes().rectangle(10, 10, 20, 20).bytes();
    // Twice the size: the 63-pixel frame lands on 0 .. 126.
    expectProbes(played(bytes, {0, 0, 127, 127}, 130, 130),
                 {{20, 20, kRed}, {38, 38, kRed}, {39, 39, kSentinel}, {19, 19, kSentinel}}, "twice");
    // Moved: the frame's corner lands on the rectangle's.
    expectProbes(played(bytes, {5, 7, 69, 71}, 80, 80),
                 {{15, 17, kRed}, {23, 25, kRed}, {24, 26, kSentinel}, {14, 16, kSentinel}}, "moved");
    // Stretched in one direction only.
    expectProbes(played(bytes, {0, 0, 127, 64}, 130, 64),
                 {{20, 10, kRed}, {38, 18, kRed}, {39, 10, kSentinel}, {20, 19, kSentinel}}, "stretched");
    // A frame that does not start at 0: its left top corner is what lands on (0, 0).
    EmfBuilder shifted = redShapes().rectangle(10, 10, 20, 20);
    // The frame is in hundredths of a millimetre, and ten of them make one pixel here. It starts
    // at 100, which is pixel 10, and is 630 wide, which is the usual 63 pixels. The rectangle's
    // corner at 10 therefore lands on 0 and its fill ends at 8.
    shifted.frame(100, 100, 730, 730);
    expectProbes(played(shifted.bytes()), {{0, 0, kRed}, {8, 8, kRed}, {9, 9, kSentinel}}, "shifted frame");
}

TEST(MetafilePlay, TargetOutsideTheRectangleIsClippedOnlyByTheRaster) {
    // Records may paint past the frame; what falls outside the raster is dropped safely.
    const Raster raster = played(redShapes().rectangle(-1000, -1000, 1000, 1000).bytes(), {0, 0, 64, 64}, 64, 64);
    // The edges the null pen leaves out lie far off the raster, so not even the last row or column
    // may be missing.
    EXPECT_EQ(countOf(raster, kRed), 64 * 64);
}

TEST(MetafilePlay, WorldTransforms) {
    struct Case {
        const char* name;
        // Runs before the rectangle record; a transform affects what is drawn after it.
        std::function<void(EmfBuilder&)> transform;
        std::initializer_list<Probe> probes;
    };
    // The rectangle is (5, 5) - (10, 10) in world units.
    const Case cases[] = {
        {"scale 2",
         [](EmfBuilder& b) { b.worldTransform(2, 0, 0, 2, 0, 0); },
         {{10, 10, kRed}, {18, 18, kRed}, {19, 19, kSentinel}}},
        {"translate",
         [](EmfBuilder& b) { b.worldTransform(1, 0, 0, 1, 20, 30); },
         {{25, 35, kRed}, {28, 38, kRed}, {29, 39, kSentinel}, {5, 5, kSentinel}}},
        {"modify: right multiply applies after",
         [](EmfBuilder& b) {
             // Record 36 takes the six matrix numbers and a mode. Mode 3 applies the new matrix
             // after the current one: x = 5 is doubled to 10, then moved by 20 to 30, and x = 10
             // ends at 40, so columns 30 to 38 are filled.
             b.worldTransform(2, 0, 0, 2, 0, 0).record(36, {floatBits(1), 0, 0, floatBits(1), floatBits(20), floatBits(0), 3});
         },
         {{30, 10, kRed}, {38, 18, kRed}, {10, 10, kSentinel}}},
        {"modify: left multiply applies first",
         [](EmfBuilder& b) {
             // Mode 2 applies the new matrix before the current one: x = 5 is moved to 25 and then
             // doubled to 50. The same two matrices in the other order gave 30, which is why 30
             // must stay empty here.
             b.worldTransform(2, 0, 0, 2, 0, 0).record(36, {floatBits(1), 0, 0, floatBits(1), floatBits(20), floatBits(0), 2});
         },
         {{50, 10, kRed}, {58, 18, kRed}, {30, 10, kSentinel}}},
        {"modify: identity",
         [](EmfBuilder& b) {
             // Mode 1 goes back to the identity and ignores the matrix that comes with it. The
             // zeros would make a singular matrix if they were used, so the scale of 2 has to be
             // gone and the fill must run from 5 to 8.
             b.worldTransform(2, 0, 0, 2, 0, 0).record(36, {0, 0, 0, 0, 0, 0, 1});
         },
         {{5, 5, kRed}, {8, 8, kRed}, {9, 9, kSentinel}}},
        {"non-finite transform ignored",
         [](EmfBuilder& b) { b.worldTransform(2, 0, 0, 2, 0, 0).worldTransform(std::nanf(""), 0, 0, 1, 0, 0); },
         {{10, 10, kRed}, {18, 18, kRed}}},
        {"singular transform ignored",
         [](EmfBuilder& b) { b.worldTransform(0, 0, 0, 0, 3, 3); },
         {{5, 5, kRed}, {8, 8, kRed}, {9, 9, kSentinel}}},
        // x' = 40 - y, y' = x: the rectangle turns into (30, 5) - (35, 10).
        {"rotation by 90 degrees",
         [](EmfBuilder& b) { b.worldTransform(0, 1, -1, 0, 40, 0); },
         {{31, 7, kRed}, {33, 8, kRed}, {28, 7, kSentinel}, {36, 7, kSentinel}, {5, 5, kSentinel}}},
        // 45 degrees about the origin then moved: a diamond, whose corners stay empty.
        {"rotation by 45 degrees",
         [](EmfBuilder& b) { b.worldTransform(0.7071f, 0.7071f, -0.7071f, 0.7071f, 30, 0); },
         {{30, 10, kRed}, {30, 13, kRed}, {27, 8, kSentinel}, {33, 8, kSentinel}}},
    };
    for (const Case& c : cases) {
        EmfBuilder b = redShapes();
        c.transform(b);
        // Under the 45 degree case the corners land near (30, 7), (33.5, 10.6), (30, 14.1) and
        // (26.5, 10.6). The probes at (27, 8) and (33, 8) are inside that diamond's bounding box
        // but outside the diamond.
        b.rectangle(5, 5, 10, 10);
        expectProbes(played(b.bytes()), c.probes, c.name);
    }
}

TEST(MetafilePlay, StockObjectsAndBadIndices) {
    struct Case {
        const char* name;
        std::function<void(EmfBuilder&)> objects;
        // The colour at (15, 15). Red means that the select had no effect, because the red brush
        // chosen by redShapes is still in use.
        Color inside;
    };
    // A selection that cannot be met keeps the previous object and does not fall back to a
    // default. Index 0 of an enhanced metafile's handle table is reserved for the metafile itself,
    // so a brush created there must not become selectable. Deleting an object that is in use does
    // not take it away from the device context.
    const Case cases[] = {
        {"black stock brush", [](EmfBuilder& b) { b.select(kStock | 4); }, kBlack},
        {"gray stock brush", [](EmfBuilder& b) { b.select(kStock | 2); }, rgb(128, 128, 128)},
        {"null stock brush", [](EmfBuilder& b) { b.select(kStock | 5); }, kSentinel},
        {"unknown stock object", [](EmfBuilder& b) { b.select(kStock | 77); }, kRed},
        {"index past the table", [](EmfBuilder& b) { b.brush(2, kBlue).select(99); }, kRed},
        {"created past the table", [](EmfBuilder& b) { b.brush(8, kBlue).select(8); }, kRed},
        {"created at index 0", [](EmfBuilder& b) { b.brush(0, kBlue).select(0); }, kRed},
        {"deleted before selection", [](EmfBuilder& b) { b.brush(2, kBlue).remove(2).select(2); }, kRed},
        {"deleted while selected stays selected", [](EmfBuilder& b) { b.brush(2, kBlue).select(2).remove(2); }, kBlue},
        {"slot reused", [](EmfBuilder& b) { b.brush(2, kBlue).remove(2).brush(2, rgb(0, 255, 0)).select(2); }, rgb(0, 255, 0)},
    };
    for (const Case& c : cases) {
        // The black pen proves that the rectangle was drawn even where the brush is null: the
        // frame at (10, 10) must be black in each case.
        EmfBuilder b = redShapes(kBlackPen);
        c.objects(b);
        b.rectangle(10, 10, 20, 20);
        expectProbes(played(b.bytes()), {{15, 15, c.inside}, {10, 10, kBlack}, {25, 25, kSentinel}}, c.name);
    }
}

TEST(MetafilePlay, ClippingWithSaveAndRestore) {
    EmfBuilder b = redShapes();
    // The clip's right edge is exclusive, so it ends at column 14 and cuts the rectangle's fill
    // from 10 to 18 down to 10 to 14.
    b.saveDc().intersectClip(0, 0, 15, 64).rectangle(10, 10, 20, 20);
    b.restoreDc(5);  // out of range: ignored, the clip stays
    // Drawn to show that the clip is still there after the failed restore: (14, 30) is painted,
    // (15, 30) is not.
    b.rectangle(10, 30, 20, 40);
    // A negative argument counts back from the current state, so -1 undoes the one save above and
    // with it the clip. The next rectangle lies wholly to the right of column 14 and would vanish
    // if the clip had stayed.
    b.restoreDc(-1).rectangle(30, 10, 40, 20);
    // The excluded square covers 32 to 35, as its right and bottom are exclusive too. Probes at 31
    // and 36 check both sides of the hole.
    b.saveDc().excludeClip(32, 32, 36, 36).rectangle(30, 30, 40, 40);
    // A positive argument names a saved level by its number. The earlier restore emptied the
    // stack, so the save just made is level 1 again.
    b.restoreDc(1).rectangle(50, 50, 60, 60);
    const Raster raster = played(b.bytes());
    expectProbes(raster,
                 {{10, 10, kRed},
                  {14, 18, kRed},
                  {15, 10, kSentinel},
                  {18, 18, kSentinel},
                  {14, 30, kRed},
                  {15, 30, kSentinel},
                  {30, 10, kRed},
                  {38, 18, kRed},
                  {31, 31, kRed},
                  {32, 32, kSentinel},
                  {35, 35, kSentinel},
                  {36, 36, kRed},
                  {50, 50, kRed},
                  {58, 58, kRed}},
                 "clip");
}

TEST(MetafilePlay, ClipRegionsInDeviceUnits) {
    // A region of device units: the mapping does not scale it.
    EmfBuilder b = redShapes();
    // This mapping halves coordinates. If it were applied to the region as well, the clip would
    // shrink to 10 x 10 pixels.
    b.mapMode(8).windowExt(2, 2).viewportExt(1, 1);
    // 48 is the size of the region data in bytes: a 32-byte header and one 16-byte rectangle. Mode
    // 5 replaces the current clip. The header carries the number of rectangles, their size in
    // bytes and the bounds, so all of these have to change together with the rectangle list.
    b.record(75, {48, 5, 32, 1, 1, 16, 0, 0, 20, 20, 0, 0, 20, 20});  // copy (0,0)-(20,20)
    // Halved, this reaches to about pixel 50, well past the region, so the clip alone decides
    // where the red ends.
    b.rectangle(0, 0, 100, 100);
    const Raster raster = played(b.bytes());
    expectProbes(raster, {{0, 0, kRed}, {19, 19, kRed}, {20, 20, kSentinel}, {40, 10, kSentinel}}, "region");
    // 400 is 20 x 20. The region's own edge sets the limit here, so the null pen's missing column
    // does not come into it.
    EXPECT_EQ(countOf(raster, kRed), 400);
    // Copying no region takes the clip away.
    EmfBuilder cleared = redShapes();
    // The second record 75 has a data size of 0 with mode 5. It must remove the clip set just
    // before it and not install an empty one, which would hide everything.
    cleared.record(75, {48, 5, 32, 1, 1, 16, 0, 0, 20, 20, 0, 0, 20, 20}).record(75, {0, 5}).rectangle(0, 0, 64, 64);
    // 63 x 63 and not 64 x 64, because the null pen leaves out the last column and row of a
    // rectangle ending at 64.
    EXPECT_EQ(countOf(played(cleared.bytes()), kRed), 63 * 63);
}

TEST(MetafilePlay, FillModes) {
    // Two squares wound the same way, one inside the other: alternate leaves a hole,
    // winding fills it.
    const std::vector<std::vector<std::pair<int, int>>> squares = {{{10, 10}, {50, 10}, {50, 50}, {10, 50}},
                                                                   {{20, 20}, {40, 20}, {40, 40}, {20, 40}}};
    // Both values of the builder's flag must give the same two pictures.
    for (bool small : {false, true}) {
        // From (30, 30) a ray to the right crosses the sides at x = 40 and x = 50. Two crossings
        // are even, so alternate mode counts the point as outside.
        const Raster alternate = played(redShapes().fillMode(1).polyPolygon(small, squares).bytes());
        // The same two sides run in the same direction, so they add up to a winding number of 2.
        // Winding mode fills wherever that number is not 0.
        const Raster winding = played(redShapes().fillMode(2).polyPolygon(small, squares).bytes());
        expectProbes(alternate, {{15, 15, kRed}, {30, 30, kSentinel}, {45, 45, kRed}, {55, 55, kSentinel}}, "alternate");
        expectProbes(winding, {{15, 15, kRed}, {30, 30, kRed}, {45, 45, kRed}, {55, 55, kSentinel}}, "winding");
    }
}

TEST(MetafilePlay, PiesFollowTheArcDirection) {
    // From 3 o'clock to 12 o'clock: counter-clockwise the top-right quarter, clockwise the
    // other three. The direction belongs to logical space, so a mapping that turns y up
    // turns it over on the target.
    struct Case {
        const char* name;
        std::function<void(EmfBuilder&)> setup;
        // The start point is (50, startY) and the end point (30, endY). They give only directions
        // from the centre of the box, which is y = 30, or y = 33 in the flipped case.
        std::int32_t startY, endY;
        bool topRight;
    };
    const Case cases[] = {
        {"counter-clockwise", [](EmfBuilder&) {}, 30, 10, true},
        {"clockwise", [](EmfBuilder& b) { b.record(57, {2}); }, 30, 10, false},
        {"y up", [](EmfBuilder& b) { b.mapMode(8).windowExt(64, -64).viewportExt(64, 64).viewportOrg(0, 63); }, 33, 53, false},
    };
    for (const Case& c : cases) {
        EmfBuilder b = redShapes();
        c.setup(b);
        const bool flipped = std::string(c.name) == "y up";
        // The flipped mapping is y' = 63 - y, so 53 and 13 land on rows 10 and 50. The pie
        // occupies the same box on the target in all three cases, and one set of probes serves
        // them all.
        const std::int32_t top = flipped ? 53 : 10;
        const std::int32_t bottom = flipped ? 13 : 50;
        // The words of the record are the box, the start point and the end point, in this order.
        // Swapping the two points would ask for the complementary part of the ellipse.
        b.record(47, {10, static_cast<std::uint32_t>(top), 50, static_cast<std::uint32_t>(bottom), 50,
                      static_cast<std::uint32_t>(c.startY), 30, static_cast<std::uint32_t>(c.endY)});
        const Raster raster = played(b.bytes());
        // (38, 22) and (22, 38) lie on opposite sides of the centre (30, 30), about 11 pixels out
        // and so well inside the radius of 20. Exactly one of them is painted, which tells one
        // quarter from the other three.
        EXPECT_EQ(raster.pixel(38, 22), c.topRight ? kRed : kSentinel) << c.name;
        EXPECT_EQ(raster.pixel(22, 38), c.topRight ? kSentinel : kRed) << c.name;
        EXPECT_EQ(raster.pixel(5, 5), kSentinel) << c.name;
    }
}

TEST(MetafilePlay, HatchedBrushBackground) {
    // Horizontal hatching: its lines in the brush colour, the rows between them in the
    // background colour when the background mode is opaque, untouched when transparent.
    for (std::uint32_t mode : {1u, 2u}) {
        EmfBuilder b;
        // Colour references keep red in the low byte, so the brush is red and the background set
        // by record 25 is green. Style 2 with hatch 0 is the horizontal hatch. The null pen keeps
        // an outline out of the counts.
        b.brush(1, 0x0000FF, 2, 0).select(1).select(kNullPen).record(25, {0x00FF00}).bkMode(mode).rectangle(0, 0, 64, 64);
        const Raster raster = played(b.bytes());
        int hatch = 0, background = 0, untouched = 0;
        // Sixteen rows are two whole periods of the 8-row hatch, so the counts do not depend on
        // the row at which the pattern starts. One column is enough because the lines are
        // horizontal.
        for (int y = 0; y < 16; ++y) {
            const Color c = raster.pixel(20, y);
            hatch += c == kRed;
            background += c == rgb(0, 255, 0);
            untouched += c == kSentinel;
        }
        EXPECT_EQ(hatch, 2) << "mode " << mode;  // one line every 8 rows
        // 14 is 16 rows less the 2 hatch lines. The same rows are counted as green in mode 2 and
        // as untouched in mode 1.
        EXPECT_EQ(mode == 2 ? background : untouched, 14) << "mode " << mode;
    }
}

// The body of a pattern brush record (CreateDIBPatternBrushPt or CreateMonoBrush) of a 1-bit 8 x 8
// bitmap whose left half is index 0 and right half index 1.
std::vector<std::uint8_t> patternBrushRecord(std::uint32_t index) {
    std::vector<int> indices(64);
    // Row by row, 8 pixels each: i % 8 is the column, so columns 0 to 3 get index 0 and columns 4
    // to 7 get index 1.
    for (int i = 0; i < 64; ++i) indices[static_cast<std::size_t>(i)] = i % 8 >= 4;
    const metafile_test::Dib dib = dibIndexed(1, 8, {0x00FFFF, 0xFF00FF}, indices);
    std::vector<std::uint8_t> body;
    // After the handle and a zero colour usage come two pairs of offset and size, for the bitmap's
    // header and for its bits. Offsets count from the start of the record: 8 bytes of type and
    // size plus these six words of 4 bytes make 32.
    for (std::uint32_t w : {index, 0u, 32u, static_cast<std::uint32_t>(dib.header.size()),
                            32u + static_cast<std::uint32_t>(dib.header.size()), static_cast<std::uint32_t>(dib.bits.size())})
        platform::appendLe32(body, w);
    // Header first, bits straight after it, without a gap: the second offset above, 32 plus the
    // header's size, depends on this order.
    body.insert(body.end(), dib.header.begin(), dib.header.end());
    body.insert(body.end(), dib.bits.begin(), dib.bits.end());
    return body;
}

TEST(MetafilePlay, PatternBrushes) {
    // The bitmap's own colours for a DIB pattern brush; the text and background colours for
    // a monochrome one. The pattern repeats every 8 pixels from the target's origin.
    const Raster dibPattern =
        played(EmfBuilder().rawRecord(94, patternBrushRecord(1)).select(1).select(kNullPen).rectangle(0, 0, 33, 33).bytes());
    // (9, 9) is column 1 of the second tile and has to match (1, 1). (13, 30) is column 5 of a
    // tile, in the right half.
    expectProbes(dibPattern,
                 {{1, 1, rgb(255, 255, 0)}, {5, 1, rgb(255, 0, 255)}, {9, 9, rgb(255, 255, 0)}, {13, 30, rgb(255, 0, 255)}},
                 "dib pattern");
    // Index 0 takes the text colour and index 1 the background colour, and the bitmap's yellow and
    // magenta must not appear. Both colours are set after the brush is selected, so they have to
    // be looked up when the shape is drawn and not when the brush is created.
    const Raster mono = played(EmfBuilder()
                                   .rawRecord(93, patternBrushRecord(1))
                                   .select(1)
                                   .select(kNullPen)
                                   .textColor(0x0000FF)
                                   .record(25, {0xFF0000})
                                   .rectangle(0, 0, 33, 33)
                                   .bytes());
    expectProbes(mono, {{1, 1, kRed}, {5, 1, kBlue}, {9, 9, kRed}, {13, 30, kBlue}}, "monochrome");
}

TEST(MetafilePlay, XorDrawnTwiceRestoresTheRaster) {
    Raster original = test_support::solidRaster(64, 64, kSentinel);
    // A picture that varies from pixel to pixel, so that writing a fixed colour or restoring a
    // pixel from its neighbour would show.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) original.setPixel(x, y, rgb(x * 4, y * 4, (x ^ y) & 0xFF));
    EmfBuilder b;
    // Mode 7 is exclusive or. It applies to the pen and the brush alike, so overlapping outlines
    // and fills each flip the bits again.
    b.brush(1, rgb(200, 100, 50)).select(1).pen(2, rgb(10, 220, 30), 3).select(2).rop2(7);
    b.rectangle(5, 5, 40, 40).ellipse(20, 20, 60, 50).moveTo(0, 63).lineTo(63, 0);
    // Taken before the shapes are added a second time. The builder goes on collecting, so
    // b.bytes() further down holds both passes.
    const std::vector<std::uint8_t> once = b.bytes();
    b.rectangle(5, 5, 40, 40).ellipse(20, 20, 60, 50).moveTo(0, 63).lineTo(63, 0);
    Raster twice = original;
    Metafile(b.bytes()).play(twice, {0, 0, 64, 64});
    // Exclusive or is its own inverse and does not depend on order. A pixel touched n times in one
    // pass is touched 2n times in two, which leaves it as it was, but only if both passes cover
    // exactly the same pixels.
    EXPECT_TRUE(sameRaster(twice, original));
    Raster single = original;
    Metafile(once).play(single, {0, 0, 64, 64});
    // Without this check, a player that draws nothing at all would satisfy the comparison above.
    EXPECT_FALSE(sameRaster(single, original));
    // Inside the rectangle alone (off the ellipse and the line), one pass flips the bits.
    EXPECT_EQ(single.pixel(10, 10), original.pixel(10, 10) ^ rgb(200, 100, 50));
}

TEST(MetafilePlay, XorWidePenOverAWhiteBackground) {
    // A white brush and a blue 4-pixel pen in XOR mode over white: the fill turns black,
    // the frame outside it turns yellow.
    Raster white = test_support::solidRaster(64, 64, rgb(255, 255, 255));
    EmfBuilder b;
    // 0xDC2800 is red 0, green 40, blue 220. Against white, exclusive or gives (255, 215, 35), the
    // yellow expected below. No brush is selected, so the device context's initial white one
    // fills, and white against white gives black.
    b.pen(2, 0xDC2800, 4).select(2).rop2(7).rectangle(10, 10, 40, 40);
    Metafile(b.bytes()).play(white, {0, 0, 64, 64});
    EXPECT_EQ(white.pixel(25, 25), kBlack);
    // A pen 4 pixels wide is centred on the edge at x = 10 and reaches out to column 8, beyond the
    // filled area.
    EXPECT_EQ(white.pixel(8, 25), rgb(255, 215, 35));
    EXPECT_EQ(white.pixel(50, 50), rgb(255, 255, 255));
}

TEST(MetafilePlay, Rop2Modes) {
    struct Case {
        std::uint32_t mode;
        Color expected;  // over a sentinel of (1, 2, 3) with a red brush
    };
    // The brush is (255, 0, 0) and the target (1, 2, 3). Mode 6 inverts the target to (254, 253,
    // 252), 9 is the bitwise and, giving (1, 0, 0), and 15 the or, giving (255, 2, 3). Modes 1 and
    // 16 give black and white whatever the two are, 11 leaves the target alone and 13 copies the
    // brush.
    const Case cases[] = {
        {1, kBlack}, {6, rgb(254, 253, 252)}, {9, rgb(1, 0, 0)},        {11, kSentinel},
        {13, kRed},  {15, rgb(255, 2, 3)},    {16, rgb(255, 255, 255)},
    };
    for (const Case& c : cases) {
        const Raster raster = played(redShapes().rop2(c.mode).rectangle(10, 10, 20, 20).bytes());
        EXPECT_EQ(raster.pixel(15, 15), c.expected) << "mode " << c.mode;
        // Modes 1, 6 and 16 do not use the brush's colour, but they too must stay inside the
        // shape.
        EXPECT_EQ(raster.pixel(25, 25), kSentinel) << "mode " << c.mode;
    }
}

TEST(MetafilePlay, BitmapsOfEveryDepth) {
    const std::vector<std::uint32_t> palette = {0x0000FF, 0x00FF00, 0xFF0000, 0x808080, 0xFFFFFF, 0x000000, 0x00FFFF, 0xFF00FF};
    const std::vector<int> indices = {0, 1, 2, 3, 4, 5, 6, 7};
    std::vector<std::uint32_t> colours;
    for (int i : indices) colours.push_back(palette[static_cast<std::size_t>(i)]);
    // Takes the colour reference apart from its low byte up: red, green, blue.
    auto asColor = [](std::uint32_t ref) { return rgb(ref & 0xFF, (ref >> 8) & 0xFF, (ref >> 16) & 0xFF); };
    struct Case {
        const char* name;
        metafile_test::Dib dib;
        // Listed from the top row down, left to right. The 1-bit case needs a list of its own
        // because two palette entries cannot give the eight colours of the others.
        std::vector<std::uint32_t> expected;
    };
    // These cases own their data through vectors, so they can be copied into the container.
    std::vector<Case> cases = {
        {"24-bit", dib24(4, colours), colours},
        {"8-bit", dibIndexed(8, 4, palette, indices), colours},
        {"4-bit", dibIndexed(4, 4, palette, indices), colours},
        {"1-bit",
         dibIndexed(1, 4, {0x000000, 0xFFFFFF}, {0, 1, 1, 0, 1, 0, 0, 1}),
         {0x000000, 0xFFFFFF, 0xFFFFFF, 0x000000, 0xFFFFFF, 0x000000, 0x000000, 0xFFFFFF}},
    };
    for (const Case& c : cases) {
        // One to one at (10, 20), and twice the size at (30, 40).
        const Raster raster =
            played(EmfBuilder().stretchDib(10, 20, 4, 2, c.dib, 4, 2).stretchDib(30, 40, 8, 4, c.dib, 4, 2).bytes());
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 4; ++x) {
                const Color want = asColor(c.expected[static_cast<std::size_t>(y * 4 + x)]);
                EXPECT_EQ(raster.pixel(10 + x, 20 + y), want) << c.name << " (" << x << ", " << y << ")";
                // At twice the size each source pixel becomes a 2 x 2 block, and the probe takes
                // its lower right pixel. Source pixel (1, 0) covers (32, 40) to (33, 41) and is
                // read at (33, 41).
                EXPECT_EQ(raster.pixel(30 + 2 * x + 1, 40 + 2 * y + 1), want) << c.name << " scaled (" << x << ", " << y << ")";
            }
        }
        EXPECT_EQ(raster.pixel(14, 20), kSentinel) << c.name;
        EXPECT_EQ(raster.pixel(10, 22), kSentinel) << c.name;
        // 8 pixels for the 4 x 2 copy and 32 for the 8 x 4 one. Everything else must still be the
        // sentinel.
        EXPECT_EQ(countOf(raster, kSentinel), 64 * 64 - 8 - 32) << c.name;
    }
}

TEST(MetafilePlay, RefusedBitmapsAreLeftOut) {
    struct Case {
        const char* defect;
        std::function<void(metafile_test::Dib&)> spoil;
    };
    // Offsets into the bitmap's header: 0 is its own size, 4 the width, 8 the height, 14 the bits
    // per pixel and 16 the compression, where 1 is the 8-bit run-length form. The two large cases
    // claim far more pixels than the record carries bytes for.
    const Case cases[] = {
        {"7 bits per pixel", [](metafile_test::Dib& d) { d.header[14] = 7; }},
        {"header of 20 bytes", [](metafile_test::Dib& d) { d.header[0] = 20; }},
        {"30000 x 30000 pixels from a few bytes",
         [](metafile_test::Dib& d) {
             platform::storeLe32(d.header.data() + 4, 30000);
             platform::storeLe32(d.header.data() + 8, 30000);
         }},
        {"a million rows of run-length data in 32 bytes",
         [](metafile_test::Dib& d) {
             platform::storeLe32(d.header.data() + 8, 1000000);
             d.header[14] = 8;
             d.header[16] = 1;
         }},
    };
    for (const Case& c : cases) {
        // Built anew for each case so that one defect does not stay behind for the next. Before
        // spoiling it is a valid 4 x 2 red bitmap, so the defect alone can be why it is left out.
        metafile_test::Dib dib = dib24(4, std::vector<std::uint32_t>(8, 0xFF));
        c.spoil(dib);
        const Raster raster =
            played(EmfBuilder().stretchDib(10, 20, 4, 2, dib, 4, 2).select(kBlackPen).rectangle(0, 0, 2, 2).bytes());
        // Left out means that the target is not touched at all, not that the area turns black.
        EXPECT_EQ(raster.pixel(10, 20), kSentinel) << c.defect;
        EXPECT_EQ(raster.pixel(0, 0), kBlack) << c.defect << ": the records behind it still play";
    }
}

TEST(MetafilePlay, ShortBitmapBitsReadAsFarAsTheyGo) {
    // The BMP reader's rule: missing bytes are 0, so the rows it has keep their colours.
    metafile_test::Dib dib = dib24(4, std::vector<std::uint32_t>(8, 0x0000FF));
    // Four pixels of 3 bytes make a 12-byte row, already a multiple of 4 and so without padding.
    // Rows are stored from the bottom up, which makes the first 12 bytes the bottom one.
    dib.bits.resize(12);  // the bottom row only
    const Raster raster = played(EmfBuilder().stretchDib(10, 20, 4, 2, dib, 4, 2).bytes());
    EXPECT_EQ(raster.pixel(10, 21), kRed);
    // The top row is missing from the data. Zero bytes are black, so the row is drawn black and
    // does not keep the sentinel.
    EXPECT_EQ(raster.pixel(10, 20), kBlack);
}

TEST(MetafilePlay, GradientRectanglesAndTriangles) {
    // Vertex: x, y, then 16-bit red, green, blue, alpha.
    auto vertex = [](std::vector<std::uint32_t>& w, int x, int y, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
        w.push_back(static_cast<std::uint32_t>(x));
        w.push_back(static_cast<std::uint32_t>(y));
        // Each channel is 16 bits with the 8-bit value in its upper half, and two channels share a
        // word: red in the low half, hence r << 8, and green in the high half, hence g << 24.
        w.push_back((r << 8) | (g << 24));
        w.push_back(b << 8);
    };
    std::vector<std::uint32_t> rect = {0, 0, 0, 0, 2, 1, 0};  // two vertices, one rectangle, horizontal
    vertex(rect, 0, 0, 255, 0, 0);
    vertex(rect, 64, 20, 0, 0, 255);
    // The two indices into the vertex list that name the rectangle's opposite corners. They have
    // to follow all the vertices.
    rect.push_back(0);
    rect.push_back(1);
    // Four words of bounds, then three vertices, one triangle and mode 2, the triangle fill.
    std::vector<std::uint32_t> triangle = {0, 0, 0, 0, 3, 1, 2};
    vertex(triangle, 0, 30, 0, 255, 0);
    vertex(triangle, 63, 30, 0, 255, 0);
    vertex(triangle, 0, 63, 0, 255, 0);
    triangle.insert(triangle.end(), {0, 1, 2});
    const Raster raster = played(EmfBuilder().record(118, rect).record(118, triangle).bytes());
    EXPECT_GT(platform::redOf(raster.pixel(0, 10)), 240u);
    EXPECT_GT(platform::blueOf(raster.pixel(63, 10)), 240u);
    const Color middle = raster.pixel(32, 10);
    // Column 32 is halfway across the 64 columns, so both channels are near 127. The tolerance
    // leaves room for how the colour steps are rounded.
    EXPECT_NEAR(platform::redOf(middle), 127, 8);
    EXPECT_NEAR(platform::blueOf(middle), 127, 8);
    // Row 25 lies between the rectangle, which ends at 20, and the triangle, which starts at 30.
    EXPECT_EQ(raster.pixel(10, 25), kSentinel);
    EXPECT_EQ(raster.pixel(5, 35), rgb(0, 255, 0));
    EXPECT_EQ(raster.pixel(60, 60), kSentinel);  // beyond the triangle's long side
}

TEST(MetafilePlay, TransparentBlitKeepsTheKeyColourOut) {
    const metafile_test::Dib dib = dib24(2, {0x0000FF, 0x00FF00, 0x00FF00, 0x0000FF});
    // TransparentBlt has StretchBlt's layout, with the transparent colour (green) in the
    // raster operation's place.
    const Raster raster = played(EmfBuilder().stretchBltLike(116, 10, 10, 4, 4, 0x00FF00, dib, 2, 2).bytes());
    expectProbes(raster, {{10, 10, kRed}, {13, 13, kRed}, {12, 10, kSentinel}, {10, 12, kSentinel}}, "transparent");
}

TEST(MetafilePlay, AlphaBlendWithPerPixelAlpha) {
    // A 2 x 1 bitmap of 32 bits: a transparent pixel, then red at half alpha (premultiplied).
    metafile_test::Dib dib;
    dib.header = metafile_test::infoHeader(2, 1, 32);
    // Four bytes a pixel in the order blue, green, red, alpha. The second pixel's red is 128 and
    // not 255 because it is already multiplied by its alpha of 128.
    dib.bits = {0, 0, 0, 0, 0, 0, 128, 128};
    // Uses a target of its own in a strong blue, since the amount of blue left over measures how
    // much of the target shows through.
    auto blend = [&](std::uint32_t function) {
        Raster target = test_support::solidRaster(64, 64, rgb(0, 0, 200));
        Metafile(EmfBuilder().stretchBltLike(114, 10, 10, 2, 1, function, dib, 2, 1).bytes()).play(target, {0, 0, 64, 64});
        return target;
    };
    // The third byte of the word is the constant alpha and the top byte switches on the bitmap's
    // own alpha. For the second pixel the blue left is 200 * (1 - 128 / 255), about 100, and its
    // red is added at its full 128.
    const Raster perPixel = blend(0x01FF0000);  // source alpha, constant alpha 255
    EXPECT_EQ(perPixel.pixel(10, 10), rgb(0, 0, 200));
    EXPECT_NEAR(platform::redOf(perPixel.pixel(11, 10)), 128, 2);
    EXPECT_NEAR(platform::blueOf(perPixel.pixel(11, 10)), 100, 2);
    // The bitmap's alpha is ignored now, so its first pixel counts as solid black. Half of it over
    // blue 200 leaves about 100, where the call above left 200.
    const Raster constant = blend(0x00800000);  // constant alpha 128 only
    EXPECT_NEAR(platform::blueOf(constant.pixel(10, 10)), 100, 2);
}

TEST(MetafilePlay, SixteenAndThirtyTwoBitRecordsDrawAlike) {
    const std::vector<std::pair<int, int>> zigzag = {{3, 60}, {15, 5}, {27, 58}, {40, 8}, {61, 50}};
    const std::vector<std::pair<int, int>> star = {{32, 2}, {50, 60}, {4, 22}, {60, 22}, {14, 60}};
    for (std::uint32_t fill : {1u, 2u}) {
        // Records 3 and 4 carry the polygon and the polyline with 32-bit points, 86 and 87 the
        // same shapes with 16-bit points. The two must agree pixel for pixel.
        const Raster wide = played(redShapes(kBlackPen).fillMode(fill).poly(3, star).poly(4, zigzag).bytes());
        const Raster small = played(redShapes(kBlackPen).fillMode(fill).poly(86, star).poly(87, zigzag).bytes());
        EXPECT_TRUE(sameRaster(wide, small)) << "fill mode " << fill;
        // Two blank rasters would be equal as well, so this makes sure that the star was filled.
        EXPECT_GT(countOf(wide, kRed), 300);
        EXPECT_EQ(wide.pixel(32, 40), fill == 1 ? kSentinel : kRed) << "the star's centre";
    }
}

TEST(MetafilePlay, EnhancedAndWindowsFormsDrawAlike) {
    // The Windows metafile's box of 63 units lands on pixels 0 .. 63, as the enhanced frame does.
    const std::vector<std::pair<int, int>> star = {{32, 2}, {50, 60}, {4, 22}, {60, 22}, {14, 60}};
    // Both builders describe the same drawing, but they number objects differently: here each
    // record names its handle, from 1 up.
    EmfBuilder emf;
    emf.brush(1, kRed)
        .select(1)
        .pen(2, kBlue, 1)
        .select(2)
        .rectangle(5, 5, 30, 25)
        .poly(86, star)
        .remove(1)
        .brush(1, rgb(0, 128, 0))
        .select(1)
        .rectangle(40, 40, 60, 50)
        .moveTo(2, 62)
        .lineTo(62, 30);
    WmfBuilder wmf(0, 0, 63, 63, 96);
    // Objects take the lowest free slot, from 0 up: the brush gets 0 and the pen 1. After
    // remove(0) the green brush gets slot 0 again, so select(0) picks it, matching handle 1 of the
    // enhanced form.
    wmf.brush(kRed)
        .select(0)
        .pen(kBlue, 1)
        .select(1)
        .rectangle(5, 5, 30, 25)
        .polygon(star)
        .remove(0)
        .brush(rgb(0, 128, 0))
        .select(0)
        .rectangle(40, 40, 60, 50)
        .moveTo(2, 62)
        .lineTo(62, 30);
    const Raster fromEmf = played(emf.bytes());
    const Raster fromWmf = played(wmf.bytes());
    EXPECT_TRUE(sameRaster(fromEmf, fromWmf));
    // This probe and the next rule out that the two rasters agree only because neither was drawn.
    // The green rectangle also proves that the reused slot holds the new brush.
    EXPECT_EQ(fromWmf.pixel(50, 45), rgb(0, 128, 0));
    EXPECT_EQ(fromWmf.pixel(10, 10), kRed);
}

TEST(MetafilePlay, WindowsMetafileBoxIsScaledOntoTheRectangle) {
    // A box of 0..1000 units drawn into 101 pixels: ten units a pixel.
    WmfBuilder wmf(0, 0, 1000, 1000, 1440);
    wmf.brush(kRed).select(0).record(0x012D, {0}).rectangle(100, 100, 200, 200);
    // A destination 101 wide ends at pixel 100, so 1000 units cover 100 pixels and the rectangle
    // from 100 to 200 goes from 10 to 20. No pen is selected, so the initial black one frames it
    // at 10 and 19.
    const Raster raster = played(wmf.bytes(), {0, 0, 101, 101}, 101, 101);
    expectProbes(raster, {{10, 10, kBlack}, {19, 19, kBlack}, {15, 15, kRed}, {20, 20, kSentinel}}, "box");
}

TEST(MetafilePlay, WindowsMetafileRegions) {
    // A region of one scan, rows 10 to 20, columns 10 to 20 and 30 to 40: filled with a
    // red brush, then selected as the clip for a blue rectangle over everything.
    const std::vector<std::int32_t> region = {0, 6, 0, 0, 0, 1, 4, 10, 10, 40, 20, 4, 10, 20, 10, 20, 30, 40, 4};
    WmfBuilder wmf(0, 0, 63, 63, 96);
    wmf.record(0x06FF, region).brush(kRed).brush(kBlue);  // slots 0, 1, 2
    wmf.record(0x0228, {0, 1});                           // fill region 0 with brush 1
    // Record 0x012C makes the region in slot 0 the clip. The blue rectangle covers nearly the
    // whole target, so where blue appears shows the clip's shape.
    wmf.record(0x012C, {0}).select(2).record(0x012D, {0}).rectangle(0, 0, 63, 63);
    const Raster raster = played(wmf.bytes());
    // Both columns of the scan must be blue, and the gap between them at x = 25 untouched. Taking
    // the region's bounding box for the clip would paint the gap.
    expectProbes(raster, {{12, 12, kBlue}, {35, 15, kBlue}, {25, 15, kSentinel}, {12, 25, kSentinel}, {5, 5, kSentinel}}, "clip");
    WmfBuilder fillOnly(0, 0, 63, 63, 96);
    // The region occupies slot 0, so the only brush here is in slot 1.
    fillOnly.record(0x06FF, region).brush(kRed).record(0x0228, {0, 1});
    // A filled region covers its scan up to the exclusive right edge: 19 is red and 20 is not.
    // Unlike a rectangle with the null pen, it loses no further column or row.
    expectProbes(played(fillOnly.bytes()),
                 {{10, 10, kRed}, {19, 19, kRed}, {20, 19, kSentinel}, {30, 15, kRed}, {25, 15, kSentinel}}, "fill");
}

TEST(MetafilePlay, WindowsMetafileObjectsTakeTheLowestFreeSlot) {
    WmfBuilder wmf(0, 0, 63, 63, 96);
    // Removing slot 0 leaves a gap below blue's slot 1. Green has to go into that gap and not into
    // a new slot 2, or the indices in the file would point at the wrong objects.
    wmf.brush(kRed).brush(kBlue).remove(0).brush(rgb(0, 255, 0));  // green fills slot 0 again
    // Slot 1 must still be blue: reusing slot 0 may not move the objects behind it.
    wmf.select(0).record(0x012D, {1});
    wmf.rectangle(10, 10, 20, 20);
    const Raster green = played(wmf.bytes());
    EXPECT_EQ(green.pixel(15, 15), kBlue);  // slot 1 (blue) selected last
    WmfBuilder first(0, 0, 63, 63, 96);
    first.brush(kRed).brush(kBlue).remove(0).brush(rgb(0, 255, 0)).select(0).rectangle(10, 10, 20, 20);
    EXPECT_EQ(played(first.bytes()).pixel(15, 15), rgb(0, 255, 0));
}

TEST(MetafilePlay, TextDrawsInsideItsBox) {
    EmfBuilder b;
    // A negative height gives the size of the characters and not of the whole cell. Background
    // mode 1 is transparent, so only the glyphs change pixels and the counts below measure them
    // alone.
    b.font(1, -20, u"Liberation Sans").select(1).textColor(0x0000FF).bkMode(1).text(10, 10, u"HH");
    const Raster raster = played(b.bytes());
    int inside = 0;
    int outside = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            // Any change from the sentinel counts, whatever its shade, so softened glyph edges are
            // included on both sides of the box.
            if (raster.pixel(x, y) == kSentinel) continue;
            (x >= 10 && x < 40 && y >= 10 && y < 32 ? inside : outside)++;
        }
    }
    // A loose lower bound, as the exact number of pixels depends on how the font is rasterised.
    EXPECT_GT(inside, 40);
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(raster.pixel(12, 20), kRed);  // the first H's left stem, in the text colour
}

TEST(MetafilePlay, TextAlignmentAndAdvances) {
    // Right aligned at x = 50 with the bottom at y = 40: everything left of 50, above 40.
    EmfBuilder b;
    // Alignment 2 | 8 is right and bottom. The two advances of 12 make the string 24 wide whatever
    // the font says, so it starts at 50 - 24 = 26.
    b.font(1, -16, u"Liberation Sans").select(1).textColor(0).bkMode(1).textAlign(2 | 8).text(50, 40, u"II", 0, {12, 12});
    const Raster raster = played(b.bytes());
    // The starting values lie outside the raster on the wrong side. If nothing is painted, maxX -
    // minX is -65 and the last check fails.
    int minX = 64, maxX = -1, maxY = -1;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            if (raster.pixel(x, y) != kSentinel) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                maxY = std::max(maxY, y);
            }
    EXPECT_LT(maxX, 50);
    EXPECT_GE(minX, 24);  // the two letters take the 24 pixels the advances give
    EXPECT_LT(maxY, 40);
    // The second letter starts 12 pixels after the first, and the width of its own stem takes the
    // span past 12. With the font's own narrow advances for "II" the span would be smaller.
    EXPECT_GT(maxX - minX, 12);
}

// The box of every pixel that is not the sentinel.
QRect paintedBox(const Raster& raster) {
    // A default QRect is null, and uniting it with a pixel gives that pixel's square. An unpainted
    // raster therefore returns an empty box. QRect's right() and bottom() are inclusive, so they
    // name the last painted column and row.
    QRect box;
    for (int y = 0; y < raster.height(); ++y)
        for (int x = 0; x < raster.width(); ++x)
            if (raster.pixel(x, y) != kSentinel) box |= QRect(x, y, 1, 1);
    return box;
}

TEST(MetafilePlay, EscapementTurnsText) {
    // 90 degrees: the line of text runs upwards from its reference point.
    EmfBuilder b;
    // The escapement is in tenths of a degree, so 900 is a quarter turn. Alignment 24 puts the
    // reference point on the baseline, which now runs up from (30, 60).
    b.font(1, -12, u"Liberation Sans", 900).select(1).textColor(0).bkMode(1).textAlign(24).text(30, 60, u"HHHHH");
    const QRect box = paintedBox(played(b.bytes()));
    EXPECT_GT(box.height(), 2 * box.width());
    EXPECT_LE(box.bottom(), 60);
    // The letters' upper side points left after the turn, so nothing may lie to the right of the
    // baseline's column.
    EXPECT_LE(box.right(), 30);
}

TEST(MetafilePlay, FlippedMappingKeepsTextUpright) {
    // With y running up, text stands upright, as the compatible graphics mode draws it:
    // an L's foot is at the bottom of its box.
    EmfBuilder b;
    // Mode 2 has y running up, so -10 is 10 pixels below the top of the target. One unit is one
    // pixel here, so the font is 20 pixels high.
    b.mapMode(2).font(1, -20, u"Liberation Sans").select(1).textColor(0).bkMode(1).text(10, -10, u"L");
    const Raster raster = played(b.bytes());
    const QRect box = paintedBox(raster);
    // ASSERT, because the comparisons below mean nothing for an empty box.
    ASSERT_FALSE(box.isEmpty());
    int bottomRow = 0;
    int topRow = 0;
    for (int x = box.left(); x <= box.right(); ++x) {
        bottomRow += raster.pixel(x, box.bottom()) != kSentinel;
        topRow += raster.pixel(x, box.top()) != kSentinel;
    }
    // The foot of an upright L is wider than its stem. In a glyph turned upside down the wide row
    // would be at the top.
    EXPECT_GT(bottomRow, topRow);
    EXPECT_GE(box.top(), 10);
}

TEST(MetafilePlay, TextIsLeftOutWithoutFonts) {
    // A program without a QGuiApplication has no fonts: its text records draw nothing,
    // and the other records still play.
    const Metafile metafile(
        EmfBuilder().font(1, -20, u"Liberation Sans").select(1).text(10, 10, u"HH").rectangle(40, 40, 50, 50).bytes());
    QImage image(64, 64, QImage::Format_RGB888);
    image.fill(QColor(1, 2, 3));
    // Calls the player directly and not through Metafile::play, because drawText can be switched
    // off only in the setup.
    formats::metafile::PlaySetup setup;
    // The handle count comes from the metafile's own header, so that the objects its records
    // create find their places.
    setup.handleCount = metafile.info().handleCount;
    setup.drawText = false;
    auto records = metafile.records();
    formats::metafile::playRecords(*records, image, setup);
    // The spot where the same text at the same place puts the first H's stem in
    // TextDrawsInsideItsBox.
    EXPECT_EQ(image.pixelColor(12, 20), QColor(1, 2, 3));
    // The rectangle after the text, filled with the initial white brush, shows that skipping text
    // does not end playing.
    EXPECT_EQ(image.pixelColor(45, 45), QColor(255, 255, 255));
}

TEST(MetafilePlay, PolyTextAndSmallText) {
    // PolyTextOutW with two items, "HH" at (5, 5) and at (5, 40); each string 4 bytes.
    std::vector<std::uint32_t> poly = {0, 0, 64, 64, 1, floatBits(1), floatBits(1), 2};
    // Each item is 10 words: position, character count, offset of its string, options, rectangle
    // and offset of its advances. The strings start at 120: 8 bytes of type and size, 32 for the
    // eight words above and 2 x 40 for the items. Each string takes 4 bytes, so the second is at
    // 124.
    for (std::uint32_t item = 0; item < 2; ++item)
        poly.insert(poly.end(), {5u, item == 0 ? 5u : 40u, 2u, 120u + 4 * item, 0u, 0u, 0u, 0u, 0u, 0u});
    // Two 16-bit characters in one little-endian word, the first in the low half. The strings must
    // follow the items in the order the offsets give.
    poly.push_back('H' | ('H' << 16));
    poly.push_back('H' | ('H' << 16));
    // SmallTextOut of 8-bit characters without a rectangle, "HH" at (40, 5).
    const std::vector<std::uint32_t> small = {40, 5, 2, 0x300, 1, floatBits(1), floatBits(1), 'H' | ('H' << 8)};
    EmfBuilder b;
    // The small record's options 0x300 combine "no rectangle" (0x100) with 8-bit characters
    // (0x200). This is why its string follows the fixed words directly and packs its letters 8
    // bits apart.
    b.font(1, -16, u"Liberation Sans").select(1).textColor(0).bkMode(1).record(97, poly).record(108, small);
    const Raster raster = played(b.bytes());
    auto paintedIn = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += raster.pixel(x, y) != kSentinel;
        return n;
    };
    EXPECT_GT(paintedIn(5, 5, 30, 25), 20);
    EXPECT_GT(paintedIn(5, 40, 30, 60), 20);
    EXPECT_GT(paintedIn(40, 5, 64, 25), 20);
    // None of the three strings reaches the lower right part, so a wrongly placed one would show
    // here.
    EXPECT_EQ(paintedIn(35, 35, 64, 64), 0);
}

TEST(MetafilePlay, OpaqueBackgroundFillsTheTextCell) {
    EmfBuilder b;
    // Two spaces have no ink, so green can only come from the background box that mode 2 fills.
    b.font(1, -16, u"Liberation Sans").select(1).record(25, {0x00FF00}).bkMode(2).text(10, 10, u"  ");
    const Raster raster = played(b.bytes());
    EXPECT_EQ(raster.pixel(12, 14), rgb(0, 255, 0));
    EXPECT_EQ(raster.pixel(12, 40), kSentinel);
}

// A source of records that never ends: the budget, not the file, stops the player.
class EndlessPolygons : public formats::metafile::RecordSource {
public:
    // Never reports an end, so whoever reads from this source must stop by itself.
    bool next(formats::metafile::Record& out) override {
        formats::metafile::PolyArgs polygon;
        // The points alternate between y = 0 and y = 1999 while x moves on by 37: (0, 0), (37,
        // 1999), (74, 0) and so on. Nearly each of the 2000 edges crosses the whole height, which
        // makes a single polygon expensive to fill.
        for (int i = 0; i < 2000; ++i) polygon.points.push_back({(i * 37) % 2000, i % 2 == 0 ? 0 : 1999});
        out = {formats::metafile::Op::Polygon, std::move(polygon)};
        ++served;
        return true;
    }
    // The number of records handed out, which tells how soon the player stopped asking.
    int served = 0;
};

TEST(MetafilePlay, BudgetCutsAHostileDrawingShort) {
    EndlessPolygons records;
    QImage image(200, 200, QImage::Format_RGB888);
    formats::metafile::PlaySetup setup;
    // The source never ends, so this call returns only because the player gives up. If the budget
    // stopped working, the test would hang here and not fail.
    const formats::metafile::PlayResult result = formats::metafile::playRecords(records, image, setup);
    EXPECT_TRUE(result.cutShort);
    // A loose bound: the exact number depends on how the player weighs a polygon, which may change
    // without breaking the rule tested.
    EXPECT_LT(records.served, 1000);
}

TEST(MetafilePlay, OrdinaryDrawingStaysWithinTheBudget) {
    const std::vector<std::uint8_t> bytes = redShapes(kBlackPen).rectangle(1, 1, 60, 60).ellipse(5, 5, 50, 50).bytes();
    const Metafile metafile(bytes);
    QImage image(64, 64, QImage::Format_RGB888);
    formats::metafile::PlaySetup setup;
    setup.handleCount = metafile.info().handleCount;
    auto records = metafile.records();
    // The counterpart of the test above: a budget tight enough to cut two plain shapes short would
    // damage ordinary files.
    EXPECT_FALSE(formats::metafile::playRecords(*records, image, setup).cutShort);
}

TEST(MetafilePlay, RecordsThatDoNotFitTheirSizeAreLeftOut) {
    // A polygon claiming a million points in a 28-byte record, then one that is fine.
    EmfBuilder b = redShapes();
    // The 28 bytes are 8 of type and size and these five words: four of bounds and the count. No
    // point follows, so the count must be checked against the record's size before anything is
    // read or allocated by it.
    b.record(3, {0, 0, 0, 0, 1000000});
    b.rectangle(10, 10, 20, 20);
    const Raster raster = played(b.bytes());
    EXPECT_EQ(raster.pixel(15, 15), kRed);
    // Exactly the 9 x 9 fill of the good rectangle: nothing of the broken polygon may appear, and
    // its bad count may not shift where the next record is read.
    EXPECT_EQ(countOf(raster, kRed), 81);
}

TEST(MetafilePlay, DeepSaveDcIsCapped) {
    EmfBuilder b = redShapes();
    // Far more saves than any drawing needs, and none is undone. The stack must stop growing
    // without ending the playback or losing the current brush.
    for (int i = 0; i < 5000; ++i) b.saveDc();
    b.restoreDc(-5000);  // beyond the capped depth: ignored
    b.rectangle(10, 10, 20, 20);
    EXPECT_EQ(played(b.bytes()).pixel(15, 15), kRed);
}

TEST(MetafilePlay, PathsFillStrokeAndClip) {
    EmfBuilder b = redShapes(kBlackPen);
    // Between records 59 and 60 the lines are collected and not drawn, although the black pen is
    // selected. Record 61 closes the figure, adding the left side that no lineTo gives.
    b.record(59, {}).moveTo(10, 10).lineTo(30, 10).lineTo(30, 30).lineTo(10, 30).record(61, {}).record(60, {});
    b.record(62, {0, 0, 0, 0});  // fill path: interior, no outline
    // A second bracket starts a new path: the triangle (40, 40), (60, 40), (60, 60). Record 67
    // with mode 5 makes it the clip in place of the current one.
    b.record(59, {}).moveTo(40, 40).lineTo(60, 40).lineTo(60, 60).record(61, {}).record(60, {}).record(67, {5});  // clip to it
    // Covers more than the triangle, so the clip decides what shows. (42, 58) is below the
    // slanting side and (36, 36) outside the corner, and both stay untouched. The rectangle's
    // black frame falls outside the clip as well.
    b.rectangle(35, 35, 64, 64);
    const Raster raster = played(b.bytes());
    expectProbes(raster,
                 {{10, 10, kRed}, {29, 29, kRed}, {30, 30, kSentinel}, {58, 45, kRed}, {42, 58, kSentinel}, {36, 36, kSentinel}},
                 "paths");
}

}  // namespace
