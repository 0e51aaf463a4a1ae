// Files drawn from the EMF+ records: each drawing compared by pixels with the
// same drawing made of the GDI records, which the player is held to elsewhere.
// The default test metafile maps one device pixel onto one target pixel; the header's
// resolution and the pixel page unit make a world unit one device pixel.

#include <gtest/gtest.h>

#include <QImage>
#include <QRawFont>
#include <functional>

#include "formats/metafile/emf_plus_player.h"
#include "formats/metafile/emf_plus_records.h"
#include "formats/metafile/metafile.h"
#include "tests/formats/metafile/emf_plus_builder.h"
#include "tests/formats/metafile/gui_environment.h"
#include "tests/formats/metafile/metafile_builder.h"
#include "tests/formats/metafile/raster_counts.h"
#include "tests/formats/metafile/text_records.h"
#include "tests/support/test_support.h"

namespace {

using formats::metafile::drawsFromPlusRecords;
using formats::metafile::Metafile;
using formats::metafile::PlayBudget;
using formats::metafile::playPlusRecords;
using formats::metafile::PlayResult;
using formats::metafile::PlaySetup;
using formats::metafile::PlusOp;
using formats::metafile::PlusRecord;
using formats::metafile::PlusRecordReader;
using metafile_test::countNot;
using metafile_test::countOf;
using metafile_test::EmfBuilder;
using metafile_test::kStock;
using metafile_test::offShare;
using metafile_test::PlusBuilder;
using metafile_test::PlusRect;
using platform::Color;
using platform::Raster;
using platform::rgb;

// The variable exists for its initializer, which registers the environment before main() runs the
// tests. GoogleTest takes ownership of the object and deletes it, so nothing here may.
[[maybe_unused]] auto* const gui = ::testing::AddGlobalTestEnvironment(new metafile_test::GuiEnvironment);

// Fills the target before play. No test draws in this colour, so a pixel that differs from it
// counts as painted.
constexpr Color kSentinel = rgb(1, 2, 3);
constexpr Color kRed = rgb(255, 0, 0);
constexpr Color kBlue = rgb(0, 0, 255);
constexpr std::uint32_t kRedArgb = 0xFFFF0000u;
constexpr std::uint32_t kBlueArgb = 0xFF0000FFu;
constexpr std::uint32_t kBlackArgb = 0xFF000000u;
// GDI colours have red in the low byte, EMF+ colours have it in the third with alpha above. The
// same red is 0x0000FF here and 0xFFFF0000 there, so a constant used on the wrong side would swap
// red and blue.
constexpr std::uint32_t kGdiRed = 0x0000FF;
constexpr std::uint32_t kGdiBlue = 0xFF0000;
// Stock objects need no creation record: the mark joined with the GDI stock index is itself the
// handle. Most fills select the null pen, as the default black one would outline them.
constexpr std::uint32_t kNullPen = kStock | 8;
constexpr std::uint32_t kNullBrush = kStock | 5;
constexpr std::uint32_t kBlackPen = kStock | 7;

// The EMF+ records of a file made with the default device, onto 64 x 64.
Raster playedPlus(const std::vector<std::uint8_t>& bytes, PlayResult* result = nullptr, PlayBudget budget = {}) {
    // Plays the EMF+ records directly, without the choice between the two kinds of record that
    // played() leaves to the metafile. Tests that mix GDI records in, or that look at the result
    // and the budget, need this way.
    Raster target = test_support::solidRaster(64, 64, kSentinel);
    // The image wraps the raster's own memory, so what the player paints lands in target. The
    // stride is passed because Qt would otherwise assume rows padded to 4 bytes.
    QImage image(target.bits(), target.width(), target.height(), static_cast<qsizetype>(target.stride()), QImage::Format_RGB888);
    // 3780 dots per metre is about 96 an inch.
    image.setDotsPerMeterX(3780);
    image.setDotsPerMeterY(3780);
    PlaySetup setup;
    // 1000 pixels over 100 millimetres are 10 a millimetre or 254 an inch, the same resolution
    // that header() writes. Were the two to differ, a world unit would no longer be one pixel in
    // these tests.
    setup.referencePixels = {1000, 1000};
    setup.referenceMillimetres = {100, 100};
    // Room for the GDI handles that the records create; the tests here use 1 and 2.
    setup.handleCount = 8;
    PlusRecordReader records(bytes);
    const PlayResult r = playPlusRecords(records, image, setup, budget);
    if (result) *result = r;
    return target;
}

// A file through the metafile's own play, which picks the records that draw it.
Raster played(const std::vector<std::uint8_t>& bytes) {
    // A file made by plusFile() and one of GDI records both go through this call, so a comparison
    // also covers the metafile's choice of what to draw.
    Raster target = test_support::solidRaster(64, 64, kSentinel);
    Metafile(bytes).play(target, {0, 0, 64, 64});
    return target;
}

// Puts the header before the given records and the end record after them. The PlusBuilder refers
// to the local metafile builder, so the callback must not keep it beyond the call. The page is in
// pixels when the callback starts, but it may set another unit, as the millimetre case does.
EmfBuilder plusFile(const std::function<void(PlusBuilder&)>& records) {
    EmfBuilder emf;
    PlusBuilder plus(emf);
    plus.header();
    records(plus);
    plus.endOfFile();
    return emf;
}

// Black text in Arial of 14 pixels to the em, on its baseline at (x, y).
void gdiText(EmfBuilder& e, std::int32_t x, std::int32_t y, const std::u16string& text, const std::vector<std::int32_t>& dx) {
    // The negative height asks for 14 pixels to the em, as the EMF+ font does; a positive one
    // would measure the whole character cell. Alignment 24 puts the reference point on the
    // baseline, where driver strings have theirs, and background mode 1 leaves the ground
    // unpainted.
    metafile_test::emfFont(e, 1, -14, u"Arial");
    e.select(1).bkMode(1).textAlign(24).textColor(0);
    metafile_test::emfText(e, x, y, 0, {0, 0, 0, 0}, text, dx);
}

// The two callbacks draw one shape in the two record sets. With the null pen a GDI rectangle loses
// one more pixel at the right and bottom: rectangle(10, 10, 41, 31) fills 30 by 20 pixels, just
// like the EMF+ rectangle {10, 10, 30, 20}. That is why the GDI corners below are one larger than
// x + width.
struct SameDrawing {
    const char* what;
    std::function<void(PlusBuilder&)> plus;
    std::function<void(EmfBuilder&)> gdi;
    double tolerance;  // the share of pixels that may differ, along the shapes' edges
};

// Each drawing record against the GDI record for the same shape. GDI leaves out a shape's
// right and bottom edge, EMF+ draws the pixels whose centres lie inside: edges may differ
// by a pixel.
TEST(PlusPlay, EachDrawingMatchesTheSameGdiDrawing) {
    // One case a pair of lines: the EMF+ drawing, then the GDI one.
    // clang-format off
    const SameDrawing cases[] = {
        {"fill rects", [](PlusBuilder& p) { p.fillRects(kRedArgb, true, {{10, 10, 30, 20}, {45, 40, 10, 10}}); },
         [](EmfBuilder& e) { e.brush(1, kGdiRed).select(1).select(kNullPen).rectangle(10, 10, 41, 31).rectangle(45, 40, 56, 51); }, 0.0},
        {"brush object", [](PlusBuilder& p) { p.solidBrush(3, kBlueArgb).fillRects(3, false, {{5, 5, 50, 50}}); },
         [](EmfBuilder& e) { e.brush(1, kGdiBlue).select(1).select(kNullPen).rectangle(5, 5, 56, 56); }, 0.0},
        {"ellipse", [](PlusBuilder& p) { p.fillEllipse(kRedArgb, {8, 12, 40, 30}); },
         [](EmfBuilder& e) { e.brush(1, kGdiRed).select(1).select(kNullPen).ellipse(8, 12, 49, 43); }, 0.03},
        {"polygon", [](PlusBuilder& p) { p.fillPolygon(kRedArgb, {{5, 5}, {60, 20}, {20, 58}}); },
         [](EmfBuilder& e) { e.brush(1, kGdiRed).select(1).select(kNullPen).poly(3, {{5, 5}, {60, 20}, {20, 58}}); }, 0.03},
        {"polygon, 16-bit points", [](PlusBuilder& p) { p.fillPolygon(kRedArgb, {{5, 5}, {60, 20}, {20, 58}}, PlusBuilder::Points::Compressed); },
         [](EmfBuilder& e) { e.brush(1, kGdiRed).select(1).select(kNullPen).poly(3, {{5, 5}, {60, 20}, {20, 58}}); }, 0.03},
        {"polygon, relative points", [](PlusBuilder& p) { p.fillPolygon(kRedArgb, {{5, 5}, {60, 20}, {20, 58}}, PlusBuilder::Points::Relative); },
         [](EmfBuilder& e) { e.brush(1, kGdiRed).select(1).select(kNullPen).poly(3, {{5, 5}, {60, 20}, {20, 58}}); }, 0.03},
        {"closed curve of no tension", [](PlusBuilder& p) { p.fillClosedCurve(kRedArgb, 0, {{5, 5}, {60, 20}, {20, 58}}); },
         [](EmfBuilder& e) { e.brush(1, kGdiRed).select(1).select(kNullPen).poly(3, {{5, 5}, {60, 20}, {20, 58}}); }, 0.03},
        {"lines", [](PlusBuilder& p) { p.pen(2, 0, kBlackArgb).drawLines(2, {{4, 4}, {60, 4}, {30, 50}}); },
         [](EmfBuilder& e) { e.select(kBlackPen).poly(4, {{4, 4}, {60, 4}, {30, 50}}); }, 0.01},
        {"curve of no tension", [](PlusBuilder& p) { p.pen(2, 0, kBlackArgb).drawCurve(2, 0, {{4, 4}, {60, 4}, {30, 50}}); },
         [](EmfBuilder& e) { e.select(kBlackPen).poly(4, {{4, 4}, {60, 4}, {30, 50}}); }, 0.01},
        {"rectangle outlines", [](PlusBuilder& p) { p.pen(2, 0, kBlackArgb).drawRects(2, {{10, 10, 40, 30}}); },
         [](EmfBuilder& e) { e.select(kNullBrush).select(kBlackPen).rectangle(10, 10, 51, 41); }, 0.02},
        {"path", [](PlusBuilder& p) { p.path(5, {{5, 5}, {60, 5}, {60, 60}, {5, 60}}, {0, 1, 1, 0x81}).fillPath(5, kBlueArgb); },
         [](EmfBuilder& e) { e.brush(1, kGdiBlue).select(1).select(kNullPen).rectangle(5, 5, 61, 61); }, 0.0},
        {"region", [](PlusBuilder& p) { p.rectRegion(6, {12, 8, 20, 40}).fillRegion(6, kBlueArgb); },
         [](EmfBuilder& e) { e.brush(1, kGdiBlue).select(1).select(kNullPen).rectangle(12, 8, 33, 49); }, 0.0},
        {"pie", [](PlusBuilder& p) { p.fillPie(kRedArgb, 0, 90, {4, 4, 56, 56}); },
         [](EmfBuilder& e) { e.brush(1, kGdiRed).select(1).select(kNullPen).record(47, {4, 4, 61, 61, 32, 60, 60, 32}); }, 0.03},
        {"translated", [](PlusBuilder& p) { p.translate(20, 10).fillRects(kRedArgb, true, {{0, 0, 20, 20}}); },
         [](EmfBuilder& e) { e.worldTransform(1, 0, 0, 1, 20, 10).brush(1, kGdiRed).select(1).select(kNullPen).rectangle(0, 0, 21, 21); }, 0.0},
        {"scaled", [](PlusBuilder& p) { p.scale(2, 3).fillRects(kRedArgb, true, {{5, 5, 10, 10}}); },
         [](EmfBuilder& e) { e.brush(1, kGdiRed).select(1).select(kNullPen).rectangle(10, 15, 31, 46); }, 0.0},
        {"page in millimetres", [](PlusBuilder& p) { p.pageUnit(6).fillRects(kRedArgb, true, {{1, 2, 3, 2}}); },
         [](EmfBuilder& e) { e.brush(1, kGdiRed).select(1).select(kNullPen).rectangle(10, 20, 41, 41); }, 0.0},
        {"clip rectangle", [](PlusBuilder& p) { p.clipRect({10, 10, 20, 20}, 1).fillRects(kRedArgb, true, {{0, 0, 64, 64}}); },
         [](EmfBuilder& e) { e.intersectClip(10, 10, 30, 30).brush(1, kGdiRed).select(1).select(kNullPen).rectangle(0, 0, 65, 65); }, 0.0},
        {"clip excluded", [](PlusBuilder& p) { p.clipRect({10, 10, 20, 20}, 4).fillRects(kRedArgb, true, {{0, 0, 64, 64}}); },
         [](EmfBuilder& e) { e.excludeClip(10, 10, 30, 30).brush(1, kGdiRed).select(1).select(kNullPen).rectangle(0, 0, 65, 65); }, 0.0},
        {"ellipse outline", [](PlusBuilder& p) { p.pen(2, 0, kBlackArgb).drawEllipse(2, {8, 12, 40, 30}); },
         [](EmfBuilder& e) { e.select(kNullBrush).select(kBlackPen).ellipse(8, 12, 49, 43); }, 0.03},
        {"arc", [](PlusBuilder& p) { p.pen(2, 0, kBlackArgb).drawArc(2, 0, 90, {4, 4, 56, 56}); },
         [](EmfBuilder& e) { e.select(kBlackPen).record(45, {4, 4, 61, 61, 32, 60, 60, 32}); }, 0.02},
        {"pie outline", [](PlusBuilder& p) { p.pen(2, 0, kBlackArgb).drawPie(2, 0, 90, {4, 4, 56, 56}); },
         [](EmfBuilder& e) { e.select(kNullBrush).select(kBlackPen).record(47, {4, 4, 61, 61, 32, 60, 60, 32}); }, 0.03},
        {"Béziers", [](PlusBuilder& p) { p.pen(2, 0, kBlackArgb).drawBeziers(2, {{4, 4}, {20, 60}, {44, 60}, {60, 4}}); },
         [](EmfBuilder& e) { e.select(kBlackPen).poly(2, {{4, 4}, {20, 60}, {44, 60}, {60, 4}}); }, 0.02},
        {"path outline", [](PlusBuilder& p) { p.pen(2, 0, kBlackArgb).path(5, {{5, 5}, {60, 5}, {60, 60}, {5, 60}}, {0, 1, 1, 0x81}).drawPath(5, 2); },
         [](EmfBuilder& e) { e.select(kNullBrush).select(kBlackPen).rectangle(5, 5, 61, 61); }, 0.02},
        {"closed curve outline of no tension", [](PlusBuilder& p) { p.pen(2, 0, kBlackArgb).drawClosedCurve(2, 0, {{5, 5}, {60, 20}, {20, 58}}); },
         [](EmfBuilder& e) { e.select(kNullBrush).select(kBlackPen).poly(3, {{5, 5}, {60, 20}, {20, 58}}); }, 0.02},
        {"world transform set", [](PlusBuilder& p) { p.worldTransform(0, 1, -1, 0, 50, 5).fillRects(kRedArgb, true, {{5, 5, 20, 30}}); },
         [](EmfBuilder& e) { e.worldTransform(0, 1, -1, 0, 50, 5).brush(1, kGdiRed).select(1).select(kNullPen).rectangle(5, 5, 26, 36); }, 0.03},
        {"rotated", [](PlusBuilder& p) { p.translate(50, 5).rotate(90).fillRects(kRedArgb, true, {{5, 5, 20, 30}}); },
         [](EmfBuilder& e) { e.worldTransform(0, 1, -1, 0, 50, 5).brush(1, kGdiRed).select(1).select(kNullPen).rectangle(5, 5, 26, 36); }, 0.03},
        {"clip region", [](PlusBuilder& p) { p.rectRegion(6, {10, 10, 20, 20}).clipRegion(6, 1).fillRects(kRedArgb, true, {{0, 0, 64, 64}}); },
         [](EmfBuilder& e) { e.intersectClip(10, 10, 30, 30).brush(1, kGdiRed).select(1).select(kNullPen).rectangle(0, 0, 65, 65); }, 0.0},
        {"image", [](PlusBuilder& p) { p.image(9, 2, {kRedArgb, kBlueArgb, kBlueArgb, kRedArgb}).drawImage(9, {0, 0, 2, 2}, {10, 10, 40, 40}); },
         [](EmfBuilder& e) { e.stretchDib(10, 10, 40, 40, metafile_test::dib24(2, {kGdiRed, kGdiBlue, kGdiBlue, kGdiRed}), 2, 2); }, 0.0},
        {"driver string", [](PlusBuilder& p) { p.font(1, 14, u"Arial").drawDriverString(1, kBlackArgb, 1, u"AB", {{10, 40}, {40, 40}}); },
         [](EmfBuilder& e) { gdiText(e, 10, 40, u"AB", {30, 30}); }, 0.015},  // the same glyphs, edge shades apart
        {"saved and restored", [](PlusBuilder& p) { p.save(7).translate(30, 30).restore(7).fillRects(kRedArgb, true, {{0, 0, 20, 20}}); },
         [](EmfBuilder& e) { e.brush(1, kGdiRed).select(1).select(kNullPen).rectangle(0, 0, 21, 21); }, 0.0},
    };
    // clang-format on
    for (const SameDrawing& c : cases) {
        // This file holds no GDI drawing records, so the metafile's play takes the EMF+ ones.
        const Raster plus = played(plusFile(c.plus).bytes());
        EmfBuilder gdi;
        c.gdi(gdi);
        const Raster expected = played(gdi.bytes());
        // Two blank rasters would agree perfectly, so the reference has to show some ink first.
        EXPECT_GT(countNot(expected, kSentinel), 20) << c.what;
        const double off = offShare(plus, expected);
        // Of the 4096 pixels a tolerance of 0.03 lets 122 differ, 0.01 lets 40, and 0.0 demands
        // the same picture. A failure does not stop the loop, so the remaining cases still report.
        EXPECT_LE(off, c.tolerance) << c.what;
        // The measures, for --gtest_output=json.
        RecordProperty(c.what, std::to_string(off));
    }
}

// Each source pixel becomes a block of 20 by 20, with the borders between blocks at 30. The
// samples at 15 and 45 lie well inside the blocks, away from any blending along a border.
TEST(PlusPlay, ImagesAreScaledOntoTheirDestination) {
    // A 2 x 2 image of red, blue over blue, red, doubled onto (10, 10).
    const Raster r =
        playedPlus(plusFile([](PlusBuilder& p) {
                       p.image(9, 2, {kRedArgb, kBlueArgb, kBlueArgb, kRedArgb}).drawImage(9, {0, 0, 2, 2}, {10, 10, 40, 40});
                   }).bytes());
    EXPECT_EQ(r.pixel(15, 15), kRed);
    EXPECT_EQ(r.pixel(45, 15), kBlue);
    EXPECT_EQ(r.pixel(15, 45), kBlue);
    EXPECT_EQ(r.pixel(45, 45), kRed);
    // The destination covers 10 to 49 in both directions, so these two points lie just outside it,
    // before and behind.
    EXPECT_EQ(r.pixel(5, 5), kSentinel);
    EXPECT_EQ(r.pixel(52, 52), kSentinel);
}

// Text in the face chosen for the one named, inside its layout rectangle; a driver string
// of characters at its positions; glyph numbers (a font that is not here) draw nothing.
TEST(PlusPlay, StringsAreDrawnInTheirLayoutAndDriverStringsAtTheirPositions) {
    // String format 2 has zero flags and zero for both alignments, so the text starts at the upper
    // left of its layout.
    const Raster text =
        playedPlus(plusFile([](PlusBuilder& p) {
                       p.font(1, 14, u"Arial").stringFormat(2, 0, 0, 0).drawString(1, kBlackArgb, 2, u"Hello", {8, 20, 50, 20});
                   }).bytes());
    // Each painted pixel counts as ink, pale edge shades included, so even a faint overhang fails
    // the test.
    int inside = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const bool ink = text.pixel(x, y) != kSentinel;
            // The layout {8, 20, 50, 20} spans x 8 to 57 and y 20 to 39.
            if (ink && (x < 8 || x >= 58 || y < 20 || y >= 40)) ADD_FAILURE() << "ink outside the layout at " << x << ", " << y;
            inside += ink;
        }
    // Without this a player that drew no text would pass, having no ink outside the layout either.
    EXPECT_GT(inside, 40);

    // Option 1 makes the values characters, and each has a position of its own on the baseline at
    // y 40. This picture is also the reference for the glyph numbers further down.
    const Raster driver = playedPlus(plusFile([](PlusBuilder& p) {
                                         p.font(1, 14, u"Arial").drawDriverString(1, kBlackArgb, 1, u"AB", {{10, 40}, {40, 40}});
                                     }).bytes());
    // The letters start at x 10 and 40, so at 14 pixels to the em a split at 32 falls between
    // them. Ink on both sides shows that the second position was used and not the first letter's
    // advance.
    int left = 0;
    int right = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            if (driver.pixel(x, y) != kSentinel) {
                // Row 41 is allowed for the shaded edge under the baseline; A and B have no
                // descenders.
                EXPECT_LE(y, 41) << "a glyph stands on its baseline";
                (x < 32 ? left : right) += 1;
            }
    EXPECT_GT(left, 10);
    EXPECT_GT(right, 10);

    // Glyph numbers of the standard order (36 and 37: A and B) draw as the characters do;
    // numbers of a face whose order is not known draw nothing.
    const Raster numbers =
        playedPlus(plusFile([](PlusBuilder& p) {
                       // The same font and positions as before, but option 0 makes the two values
                       // glyph numbers: 0x24 is 36 and 0x25 is 37.
                       p.font(1, 14, u"Arial").drawDriverString(1, kBlackArgb, 0, u"\x0024\x0025", {{10, 40}, {40, 40}});
                   }).bytes());
    // The result must equal the character version exactly, as the numbers should lead to the same
    // glyphs.
    EXPECT_EQ(offShare(numbers, driver), 0);
    const Raster unknown =
        playedPlus(plusFile([](PlusBuilder& p) {
                       p.font(1, 14, u"Calibri").drawDriverString(1, kBlackArgb, 0, u"\x0024\x0025", {{10, 40}, {40, 40}});
                   }).bytes());
    // A blank target is the wanted result here: a glyph number read in the wrong order would draw
    // wrong letters, which is worse than none.
    EXPECT_EQ(countNot(unknown, kSentinel), 0);

    // An installed face's own glyph numbers draw its glyphs.
    const QList<quint32> own =
        QRawFont::fromFont(QFont(QStringLiteral("DejaVu Sans"))).glyphIndexesForString(QStringLiteral("AB"));
    // Fatal, because the next line reads both elements.
    ASSERT_EQ(own.size(), 2);
    // Qt gives 32-bit glyph numbers, while the record holds 16 bits for each, so they are narrowed
    // here.
    const std::u16string ownGlyphs{static_cast<char16_t>(own[0]), static_cast<char16_t>(own[1])};
    const Raster ownDrawn =
        playedPlus(plusFile([&](PlusBuilder& p) {
                       p.font(1, 14, u"DejaVu Sans").drawDriverString(1, kBlackArgb, 0, ownGlyphs, {{10, 40}, {40, 40}});
                   }).bytes());
    const Raster ownAsCharacters =
        playedPlus(plusFile([](PlusBuilder& p) {
                       p.font(1, 14, u"DejaVu Sans").drawDriverString(1, kBlackArgb, 1, u"AB", {{10, 40}, {40, 40}});
                   }).bytes());
    // The comparison that follows would also hold for two blank pictures, so ink is required
    // first.
    EXPECT_GT(countNot(ownDrawn, kSentinel), 20);
    // Less than 0.002 of 4096 pixels lets at most 8 differ.
    EXPECT_LT(offShare(ownDrawn, ownAsCharacters), 0.002);
}

// A symbol face's codes draw its pictures, not the Latin letters of the codes.
TEST(PlusPlay, SymbolFacesDrawTheirPictures) {
    // No string format 99 is stored in the file, so the text is drawn without one. The layout has
    // only a corner and no size, and the ink count below shows that such a layout must not clip
    // the text away.
    auto draw = [](const std::u16string& family, const std::u16string& text) {
        return playedPlus(plusFile([&](PlusBuilder& p) {
                              p.font(1, 40, family).drawString(1, kBlackArgb, 99, text, {4, 4, 0, 0});
                          }).bytes());
    };
    // The code of J stands for a smiling face in Wingdings. The other two pictures are what it
    // should look like, U+263A from a Unicode face, and what it should not, the letter itself.
    const Raster wingdings = draw(u"Wingdings", u"J");
    const Raster letter = draw(u"Arial", u"J");
    const Raster smiley = draw(u"Symbola", u"\u263A");
    EXPECT_GT(countNot(wingdings, kSentinel), 50);
    // At most 4 pixels may differ from the smiley, while the next check wants at least 82
    // different from the letter. Together they tell a right picture from a Latin fallback.
    EXPECT_LT(offShare(wingdings, smiley), 0.001);
    EXPECT_GT(offShare(wingdings, letter), 0.02);
}

// Hatch brushes show both colours; the state stack and the transforms stay bounded.
TEST(PlusPlay, HatchBrushesPaintForegroundOverBackground) {
    // With isColor false the first argument is the brush number 1, not a colour.
    const Raster r = playedPlus(plusFile([](PlusBuilder& p) {
                                    p.hatchBrush(1, 4, kRedArgb, kBlueArgb).fillRects(1, false, {{0, 0, 64, 64}});
                                }).bytes());
    EXPECT_GT(countOf(r, kRed), 100);
    EXPECT_GT(countOf(r, kBlue), 1000);
    // The two colours have to add up to all 4096 pixels, so the hatch neither blends them into
    // other shades nor leaves gaps in the ground.
    EXPECT_EQ(countOf(r, kRed) + countOf(r, kBlue), 64 * 64);
}

// Objects larger than one record arrive in parts: the first parts carry the whole size,
// the last part does not carry the continuation flag.
TEST(PlusPlay, ObjectsInPartsAreJoined) {
    // The brush is 12 bytes long and is cut after its version word, 4 bytes in the first part and
    // 8 in the second. Both are multiples of 4, so record() adds no padding, which would end up
    // inside the joined object.
    const std::vector<std::uint8_t> brush = PlusBuilder::solidBrushObject(kRedArgb);
    const std::vector<std::uint8_t> first(brush.begin(), brush.begin() + 4);
    const std::vector<std::uint8_t> rest(brush.begin() + 4, brush.end());
    const Raster r = playedPlus(plusFile([&](PlusBuilder& p) {
                                    // A continued part begins with the size of the whole object,
                                    // here 12, ahead of its own bytes.
                                    std::vector<std::uint8_t> part =
                                        PlusBuilder::words({static_cast<std::uint32_t>(brush.size())});
                                    part.insert(part.end(), first.begin(), first.end());
                                    // The flags 0x8104 mean continued, type 1 (brush), number 4.
                                    p.record(0x4008, 0x8000 | 0x0100 | 4, part);
                                    // The last part keeps type and number, 0x0104, and has no size
                                    // word: its data goes on where the first part stopped.
                                    p.record(0x4008, 0x0100 | 4, rest);
                                    p.fillRects(4, false, {{0, 0, 64, 64}});
                                }).bytes());
    // A red target proves the join, because brush 4 exists only as the two parts put together.
    EXPECT_EQ(countOf(r, kRed), 64 * 64);
}

// Records whose counts and sizes do not fit are left out, and the rest still play.
TEST(PlusPlay, RecordsThatDoNotFitAreLeftOut) {
    const Raster r =
        playedPlus(plusFile([](PlusBuilder& p) {
                       // The count is chosen to overflow: 0x40000000 rectangles of 16 bytes are 2
                       // to the power 34, which is 0 in 32 bits. A size check done in 32 bits
                       // would let it through.
                       p.record(0x400A, 0x8000, PlusBuilder::words({kBlueArgb, 0x40000000u, 0, 0, 0, 0}));  // too many rects
                       // The largest possible count, with no point data behind it at all.
                       p.record(0x400C, 0x8000, PlusBuilder::words({kBlueArgb, 0xFFFFFFFFu}));              // too many points
                       p.record(0x4008, 0x0300 | 1, PlusBuilder::words({0xDBC01002u, 0x10000000u, 0}));     // a path too long
                       // Uses the path just refused. Blue belongs to the faulty records alone, so
                       // a single blue pixel would show that one of them was drawn.
                       p.fillPath(1, kBlueArgb);
                       // The region announces 3 child nodes and opens combining nodes, but the
                       // data ends before any shape. A reader that follows the nodes has to stop
                       // at the end of the data.
                       p.record(0x4008, 0x0400 | 2, PlusBuilder::words({0xDBC01002u, 3, 1, 1, 1}));  // a region cut short
                       p.fillRegion(2, kBlueArgb);
                       // The object claims nearly 4 GB and brings 8 bytes, and its last part never
                       // comes. The claimed size must not be reserved in advance, and the
                       // unfinished object must not hold up the next record.
                       p.record(0x4008, 0x8000 | 0x0100 | 3, PlusBuilder::words({0xFFFFFFF0u, 0, 0}));  // a huge object in parts
                       // A sound record at the end, whose 10 by 10 red pixels show that play went
                       // on past all the others.
                       p.fillRects(kRedArgb, true, {{0, 0, 10, 10}});
                   }).bytes());
    EXPECT_EQ(countOf(r, kRed), 100);
    EXPECT_EQ(countOf(r, kBlue), 0);
}

// Behind a GetDc record the GDI records draw, in their place among the others,
// until the next EMF+ record; elsewhere they are left out.
TEST(PlusPlay, GdiRecordsDrawOnlyBehindGetDc) {
    // Both builders write to one metafile, so the order of the calls below is the order of the
    // records. It is played with playedPlus(), since a file whose GDI records draw would otherwise
    // be drawn from those.
    EmfBuilder emf;
    PlusBuilder plus(emf);
    plus.header().fillRects(kRedArgb, true, {{0, 0, 64, 64}});
    emf.brush(1, kGdiBlue).select(1).select(kNullPen).rectangle(0, 0, 11, 11);  // not asked for: left out
    // Type 0x4004 is GetDC, which hands the drawing over to the GDI records that follow.
    plus.record(0x4004, 0, {});
    emf.brush(2, kGdiBlue).select(2).select(kNullPen).rectangle(20, 20, 31, 31);
    // Besides painting over the square, this record ends the stretch in which GDI records draw.
    plus.fillRects(kRedArgb, true, {{25, 25, 10, 10}});  // drawn over the GDI square
    emf.rectangle(40, 40, 51, 51);                       // after an EMF+ record: left out
    plus.endOfFile();
    const Raster r = playedPlus(emf.bytes());
    EXPECT_EQ(r.pixel(5, 5), kRed);
    EXPECT_EQ(r.pixel(22, 22), kBlue);
    EXPECT_EQ(r.pixel(27, 27), kRed);
    EXPECT_EQ(r.pixel(45, 45), kRed);
    // The GDI square covers 20 to 29 each way, 100 pixels. The red one starts at 25 and hides its
    // lower right 5 by 5. The exact count also rules out blue from the two rectangles that must be
    // left out.
    EXPECT_EQ(countOf(r, kBlue), 100 - 25);
}

// Which records draw a file: the EMF+ ones only where the GDI ones draw nothing.
TEST(PlusPlay, OnlyFilesWhoseGdiRecordsDrawNothingAreDrawnFromEmfPlus) {
    // The PlusBuilder is a temporary that ends with its statement; its records remain in the
    // EmfBuilder.
    EmfBuilder only;
    PlusBuilder(only).header(false).fillRects(kRedArgb, true, {{0, 0, 10, 10}});
    EXPECT_TRUE(drawsFromPlusRecords(only.bytes()));

    // The header calls the file dual, but no GDI record draws. The choice has to rest on the
    // records found, or this file would come out blank.
    EmfBuilder claimsDualDrawsNothing;
    PlusBuilder(claimsDualDrawsNothing).header(true).fillRects(kRedArgb, true, {{0, 0, 10, 10}});
    EXPECT_TRUE(drawsFromPlusRecords(claimsDualDrawsNothing.bytes()));

    EmfBuilder dual;
    PlusBuilder(dual).header(true).fillRects(kRedArgb, true, {{0, 0, 10, 10}});
    // Now a GDI rectangle follows, so the dual file has a complete GDI drawing and that one is
    // preferred.
    dual.brush(1, kGdiRed).select(1).rectangle(0, 0, 11, 11);
    EXPECT_FALSE(drawsFromPlusRecords(dual.bytes()));

    // No EMF+ records at all, the ordinary case, must stay with the GDI ones.
    EmfBuilder plain;
    plain.brush(1, kGdiRed).select(1).rectangle(0, 0, 11, 11);
    EXPECT_FALSE(drawsFromPlusRecords(plain.bytes()));
}

// A drawing of many large fills is cut short by the budget.
TEST(PlusPlay, TheBudgetCutsLongDrawingsShort) {
    EmfBuilder emf;
    PlusBuilder plus(emf);
    plus.header();
    // The rectangles reach far past the 64 by 64 target on all sides, so each one fills the whole
    // of it.
    for (int i = 0; i < 2000; ++i) plus.fillRects(kRedArgb, true, {{-100000, -100000, 200000, 200000}});
    PlayResult result;
    PlayBudget budget;
    budget.work = 100'000;
    playedPlus(emf.bytes(), &result, budget);
    EXPECT_TRUE(result.cutShort);
    // Stopping has to happen between records, before the 2000 fills are through, and not merely be
    // reported at the end.
    EXPECT_LT(result.recordsPlayed, 2000);

    // The same file under the default budget plays to its end, so the cut above came from the
    // small budget and not from the records.
    playedPlus(emf.bytes(), &result);
    EXPECT_FALSE(result.cutShort);
}

// The fuzzer's seed files: every kind of record the player knows, each file drawing.
// QUORVEX_WRITE_FUZZ_SEEDS=folder writes them (fuzz/seeds/emf_plus holds them).
TEST(PlusPlay, TheFuzzSeedsDraw) {
    // A name and its records; plusFile() adds the header and the end record to each, so a seed
    // starts out as a complete file.
    const std::pair<const char*, std::function<void(PlusBuilder&)>> seeds[] = {
        {"plus_shapes.emf",
         [](PlusBuilder& p) {
             p.pen(1, 2, kBlackArgb).fillRects(kRedArgb, true, {{2, 2, 10, 10}}).drawRects(1, {{14, 2, 10, 10}});
             p.fillEllipse(kBlueArgb, {26, 2, 10, 8}).drawEllipse(1, {38, 2, 10, 8}).fillPie(kRedArgb, 10, 200, {50, 2, 12, 12});
             p.drawArc(1, 45, 270, {2, 20, 12, 12})
                 .fillPolygon(kBlueArgb, {{16, 20}, {28, 24}, {18, 32}}, PlusBuilder::Points::Compressed);
             // The step from x 40 to 200 is 160, too large for one byte, so this seed holds
             // relative steps of both lengths.
             p.fillPolygon(kRedArgb, {{30, 20}, {40, 24}, {200, 32}}, PlusBuilder::Points::Relative)
                 .drawLines(1, {{2, 40}, {20, 44}, {8, 50}}, true);
             p.drawBeziers(1, {{22, 40}, {30, 60}, {40, 30}, {50, 50}})
                 .fillClosedCurve(kBlueArgb, 0.5f, {{2, 52}, {12, 62}, {20, 54}});
             p.drawCurve(1, 0.5f, {{40, 52}, {50, 62}, {60, 52}});
         }},
        {"plus_objects.emf",
         [](PlusBuilder& p) {
             p.hatchBrush(2, 5, kRedArgb, kBlueArgb).fillRects(2, false, {{0, 0, 30, 30}});
             // After the start and two lines, the three points of type 3 form one Bézier curve;
             // 0x83 is its end point with the closing bit. The six type bytes also need padding to
             // eight.
             p.path(3, {{32, 2}, {60, 2}, {60, 20}, {40, 30}, {50, 40}, {32, 30}}, {0, 1, 1, 3, 3, 0x83})
                 .fillPath(3, kRedArgb)
                 .drawPath(3, 4);
             // Mode 0 makes the region the whole clip, so the fill that follows, though as large
             // as the target, paints only the region's 20 by 20 pixels.
             p.pen(4, 1, kBlackArgb).drawPath(3, 4).rectRegion(5, {2, 34, 20, 20}).fillRegion(5, kBlueArgb).clipRegion(5, 0);
             p.fillRects(kRedArgb, true, {{0, 0, 64, 64}});
         }},
        {"plus_text.emf",
         [](PlusBuilder& p) {
             // Style 3 is bold and italic together, and the string format centres the text both
             // ways without wrapping.
             p.font(1, 12, u"Times New Roman", 2, 3)
                 .stringFormat(2, 0x1000, 1, 1)
                 .drawString(1, kBlackArgb, 2, u"Quorvex", {2, 2, 60, 20});
             // Three glyphs take 6 bytes, so the positions behind them start off a 4-byte
             // boundary, which a reader has to cope with.
             p.font(3, 16, u"Wingdings").drawDriverString(3, kRedArgb, 1, u"JKL", {{4, 50}, {20, 50}, {36, 50}});
         }},
        {"plus_state.emf",
         [](PlusBuilder& p) {
             // The translation is appended and so acts after the rotation, while the scale is put
             // in front and acts before it.
             p.image(1, 2, {kRedArgb, kBlueArgb, kBlueArgb, kRedArgb}).save(1).rotate(10).translate(4, 4, true).scale(1.5f, 1.5f);
             // The restore drops all three transforms at once. The matrix that replaces them
             // slants the picture: x grows by 0.2 for each unit of y.
             p.drawImage(1, {0, 0, 2, 2}, {0, 0, 20, 20}).restore(1).worldTransform(1, 0, 0.2f, 1, 0, 0);
             // The clip is intersected first and then has a piece cut out. It is reset at the end
             // because the last ellipse reaches past its right edge.
             p.clipRect({0, 0, 40, 64}, 1).clipRect({20, 0, 10, 10}, 4).fillRects(kRedArgb, true, {{0, 30, 64, 20}}).resetClip();
             p.resetTransform().fillEllipse(kBlueArgb, {40, 40, 20, 20});
         }},
    };
    for (const auto& [name, records] : seeds) {
        const std::vector<std::uint8_t> bytes = plusFile(records).bytes();
        // The text seeds too must leave over 200 painted pixels; a seed that drew little would
        // give the fuzzer little to start from.
        EXPECT_GT(countNot(playedPlus(bytes), kSentinel), 200) << name;
        // Each seed is written after its check, and the check does not stop the loop, so all the
        // files come out even when one fails it.
        if (const char* out = std::getenv("QUORVEX_WRITE_FUZZ_SEEDS"))
            test_support::writeBytes(std::filesystem::path(out) / name, bytes);
    }
}

TEST(PlusPlay, TheSharedEmfPlusOnlyFileIsDrawn) {
    REQUIRE_TESTDATA();
    const std::vector<std::uint8_t> bytes =
        test_support::readBytes(test_support::testdataDir() / "emf/libuemf/test_libuemf_p_ref.emf");
    // Fatal, because the metafile's own play below would otherwise show the GDI records and prove
    // nothing about EMF+.
    ASSERT_TRUE(drawsFromPlusRecords(bytes));
    PlusRecordReader reader(bytes);
    // One record is reused: each call of next() fills it again, and the loop ends when next()
    // returns false.
    PlusRecord r;
    int records = 0;
    int objects = 0;
    while (reader.next(r)) {
        ++records;
        objects += r.op == PlusOp::Object;
    }
    // The dump beside the file lists 2,033 comments holding 2,320 records, 1,043 of them objects.
    EXPECT_GT(records, 2000);
    // The limits sit a little under the listed numbers; a reader that lost its way early in the
    // file would fall far short of them.
    EXPECT_GT(objects, 1000);

    // Drawn at a tenth of its size, on white, through the metafile's own play.
    const Metafile metafile(bytes);
    // Integer division drops the remainder, so the target is at most a pixel short of a tenth each
    // way.
    const int width = metafile.info().widthPixels / 10;
    const int height = metafile.info().heightPixels / 10;
    Raster target = test_support::solidRaster(width, height, platform::kWhite);
    metafile.play(target, {0, 0, width, height});
    // Over a quarter of the pixels must have changed from white. This only tells a drawing from a
    // nearly empty page; the picture itself is left to the eye.
    EXPECT_GT(countNot(target, platform::kWhite), width * height / 4);
    // Wraps the target's memory without a copy, and target outlives it. It is written to disk only
    // when the environment variable names a folder.
    QImage image(target.bits(), width, height, static_cast<qsizetype>(target.stride()), QImage::Format_RGB888);
    if (const char* out = std::getenv("QUORVEX_METAFILE_RENDERS"))
        image.save(QString::fromUtf8(out) + "/plus_test_libuemf_p_ref.png");
}

}  // namespace
