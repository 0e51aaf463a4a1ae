// What one drawing record leaves in the painter never reaches the next: each record draws
// from the device context alone. Text in the transparent mode leaves every pixel outside
// its glyphs as it was, whatever was filled before it in the opaque mode, and a setting one
// kind of record needs (a hatch's background, a blit's raster operation, an alpha blend's
// opacity, a clipped string's rectangle) does not change a later record of another kind.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "formats/metafile/metafile.h"
#include "tests/formats/metafile/gui_environment.h"
#include "tests/formats/metafile/metafile_builder.h"
#include "tests/formats/metafile/raster_counts.h"
#include "tests/formats/metafile/text_records.h"
#include "tests/support/test_support.h"

namespace {

using formats::metafile::Metafile;
using metafile_test::countOf;
using metafile_test::EmfBuilder;
using metafile_test::emfFont;
using metafile_test::emfText;
using metafile_test::kStock;
using metafile_test::WmfBuilder;
using platform::Color;
using platform::Raster;
using platform::rgb;

[[maybe_unused]] auto* const gui = ::testing::AddGlobalTestEnvironment(new metafile_test::GuiEnvironment);

constexpr Color kWhite = rgb(255, 255, 255);
constexpr Color kRed = rgb(255, 0, 0);
constexpr std::uint32_t kTransparent = 1;
constexpr std::uint32_t kOpaque = 2;
constexpr std::uint32_t kNullPen = kStock | 8;
constexpr std::uint32_t kEtoClipped = 4;
// Colour references (0x00BBGGRR).
constexpr std::uint32_t kGreenRef = 0x00C000;
constexpr std::uint32_t kBlueRef = 0xFF0000;
constexpr std::uint32_t kRedRef = 0x0000FF;
constexpr std::uint32_t kBlackRef = 0x000000;

Raster played(const std::vector<std::uint8_t>& bytes) {
    Raster target = test_support::solidRaster(64, 64, kWhite);
    Metafile(bytes).play(target, {0, 0, 64, 64});
    return target;
}

// The pixels that differ between two drawings, as "(x, y)" for the first few.
std::string differences(const Raster& a, const Raster& b, const std::function<bool(int, int)>& counted) {
    int count = 0;
    std::string first;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (counted(x, y) && a.pixel(x, y) != b.pixel(x, y)) {
                if (++count <= 5) first += " (" + std::to_string(x) + ", " + std::to_string(y) + ")";
            }
    return count == 0 ? std::string() : std::to_string(count) + " pixels differ, first at" + first;
}

// The records of a test file in one of the two forms: the shapes filled before the text,
// and the text with its font and mode.
struct TextCase {
    const char* what;
    const char* seed;  // the file's name among the fuzz seeds
    std::function<void(EmfBuilder&)> emfFill, emfText;
    std::function<void(WmfBuilder&)> wmfFill;
    std::function<void(WmfBuilder&, std::uint16_t fontSlot)> wmfText;
};

std::vector<std::uint8_t> fileOf(const TextCase& c, bool fill, bool text) {
    if (c.emfText) {
        EmfBuilder emf;
        if (fill) c.emfFill(emf);
        if (text) c.emfText(emf);
        return emf.bytes();
    }
    WmfBuilder wmf(0, 0, 63, 63, 96);  // one unit a pixel
    if (fill) c.wmfFill(wmf);
    if (text) c.wmfText(wmf, fill ? 3 : 0);  // the first free slot
    return wmf.bytes();
}

// Transparent text after shapes filled in the opaque mode: every pixel the glyphs do not
// cover (those the same string leaves white on white) is the colour the shapes gave it.
TEST(MetafilePainterState, TransparentTextAfterOpaqueFillsLeavesAllButItsGlyphs) {
    auto wmfPolygons = [](WmfBuilder& w) {
        w.brush(kGreenRef).select(0).pen(0, 0, 5).select(1);  // a green brush, a null pen
        metafile_test::wmfBkMode(w, kOpaque);
        w.polygon({{0, 0}, {63, 0}, {63, 63}, {0, 63}});
        w.brush(kBlueRef).select(2).polygon({{0, 30}, {63, 30}, {63, 63}, {0, 63}});
    };
    auto wmfString = [](WmfBuilder& w, std::uint16_t fontSlot) {
        metafile_test::wmfBkMode(w, kTransparent);
        metafile_test::wmfFont(w, -20, "Liberation Sans");
        w.select(fontSlot);
        metafile_test::wmfText(w, 2, 18, 0, {}, "Hello");
    };
    // A chart's legend: the background colour first black, then one that is not a
    // colour (ignored), the mode transparent, the text after it.
    auto emfShapes = [](EmfBuilder& e) {
        e.record(25, {kBlackRef}).bkMode(kOpaque).brush(1, kGreenRef).select(1).select(kNullPen);
        e.rectangle(0, 0, 65, 65).brush(2, kBlueRef).select(2).ellipse(0, 28, 65, 65);
    };
    auto emfLegend = [](const std::vector<std::int32_t>& dx) {
        return [dx](EmfBuilder& e) {
            e.record(25, {0xFF000000u}).bkMode(kTransparent).textColor(kBlackRef);
            emfFont(e, 3, -20, u"Liberation Sans");
            e.select(3);
            emfText(e, 2, 18, 0, {0, 0, 0, 0}, u"Legend", dx);
        };
    };
    const TextCase cases[] = {
        {"windows metafile: opaque polygons, then transparent text",
         "opaque_fills_then_text.wmf",
         {},
         {},
         wmfPolygons,
         wmfString},
        {"enhanced metafile: a legend after filled shapes", "legend_after_fills.emf", emfShapes, emfLegend({}), {}, {}},
        {"enhanced metafile: a legend with advances of its own", nullptr, emfShapes, emfLegend({11, 11, 11, 11, 11, 11}), {}, {}},
    };
    for (const TextCase& c : cases) {
        const Raster glyphs = played(fileOf(c, false, true));
        ASSERT_GT(64 * 64 - countOf(glyphs, kWhite), 40) << c.what;  // the text is drawn
        const Raster shapes = played(fileOf(c, true, false));
        const Raster both = played(fileOf(c, true, true));
        EXPECT_EQ(differences(both, shapes, [&](int x, int y) { return glyphs.pixel(x, y) == kWhite; }), "") << c.what;
        EXPECT_NE(differences(both, shapes, [](int, int) { return true; }), "") << c.what;  // the glyphs are there
        if (const char* out = std::getenv("QUORVEX_WRITE_FUZZ_SEEDS"); out && c.seed)
            test_support::writeBytes(std::filesystem::path(out) / c.seed, fileOf(c, true, true));
    }
}

// Opaque text fills its box in the background colour the device context holds, not in the
// one of the last shape filled.
TEST(MetafilePainterState, OpaqueTextBoxIsInTheCurrentBackgroundColour) {
    EmfBuilder emf;
    emf.bkMode(kOpaque).record(25, {0xFFFFFF}).brush(1, kGreenRef).select(1).select(kNullPen).rectangle(0, 0, 65, 65);
    emf.record(25, {kRedRef}).textColor(kBlackRef);
    emfFont(emf, 2, -20, u"Liberation Sans");
    emf.select(2);
    emfText(emf, 2, 18, 0, {0, 0, 0, 0}, u"Hello");
    emfText(emf, 2, 40, 0, {0, 0, 0, 0}, u"Hello", {11, 11, 11, 11, 11});
    const Raster r = played(emf.bytes());
    EXPECT_GT(countOf(r, kRed), 200);
    EXPECT_EQ(countOf(r, kWhite), 0);  // neither the shape's background nor the white below
}

// A dashed pen, an enhanced metafile's PS_DASH, one pixel wide.
EmfBuilder& dashedPen(EmfBuilder& e, std::uint32_t index) { return e.pen(index, kBlackRef, 0, 1).select(index); }

// The bitmapless BitBlt record (a pattern operation) over (x, y, w, h).
EmfBuilder& patternBlit(EmfBuilder& e, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::uint32_t rop) {
    std::vector<std::uint32_t> words = {0,
                                        0,
                                        0,
                                        0,
                                        EmfBuilder::u(x),
                                        EmfBuilder::u(y),
                                        EmfBuilder::u(w),
                                        EmfBuilder::u(h),
                                        rop,
                                        0,
                                        0,
                                        metafile_test::floatBits(1),
                                        0,
                                        0,
                                        metafile_test::floatBits(1),
                                        0,
                                        0};
    for (int i = 0; i < 6; ++i) words.push_back(0);  // background colour, usage, no bitmap
    return e.record(76, words);
}

// An AlphaBlend of a 2 x 2 bitmap at a constant opacity of a half.
EmfBuilder& halfBlend(EmfBuilder& e, std::int32_t x, std::int32_t y) {
    const metafile_test::Dib dib = metafile_test::dib24(2, {kBlueRef, kBlueRef, kBlueRef, kBlueRef});
    return e.stretchBltLike(114, x, y, 20, 20, 0x00800000u, dib, 2, 2);
}

// A record drawn after another of another kind draws as it does without the first one
// (in the area the first leaves alone): the settings between them stay in both files.
TEST(MetafilePainterState, OneKindOfRecordDoesNotChangeTheNext) {
    struct Case {
        const char* what;
        std::function<void(EmfBuilder&)> before;  // the settings the first record starts from
        std::function<void(EmfBuilder&)> first;   // drawn in the top rows
        std::function<void(EmfBuilder&)> between;
        std::function<void(EmfBuilder&)> second;  // drawn in the bottom rows
    };
    auto none = [](EmfBuilder&) {};
    auto dashedLines = [](EmfBuilder& e) {
        dashedPen(e, 5);
        for (int y = 40; y < 64; y += 4) e.moveTo(0, y).lineTo(64, y);
    };
    auto solidRectangle = [](EmfBuilder& e) { e.brush(6, kGreenRef).select(6).select(kNullPen).rectangle(0, 40, 65, 65); };
    const Case cases[] = {
        {"a hatch's opaque background, then dashed lines in the transparent mode",
         [](EmfBuilder& e) { e.bkMode(kOpaque).record(25, {kBlueRef}); },
         [](EmfBuilder& e) { e.brush(1, kRedRef, 2, 0).select(1).rectangle(0, 0, 65, 30); },
         [](EmfBuilder& e) { e.bkMode(kTransparent); }, dashedLines},
        {"a fill in one background colour, then dashed lines in the opaque mode and another",
         [](EmfBuilder& e) { e.bkMode(kOpaque).record(25, {kBlueRef}); },
         [](EmfBuilder& e) { e.brush(1, kRedRef).select(1).rectangle(0, 0, 65, 30); },
         [](EmfBuilder& e) { e.record(25, {kGreenRef}); }, dashedLines},
        {"a hatch's opaque background, then transparent text", [](EmfBuilder& e) { e.bkMode(kOpaque).record(25, {kBlueRef}); },
         [](EmfBuilder& e) { e.brush(1, kRedRef, 2, 0).select(1).rectangle(0, 0, 65, 30); },
         [](EmfBuilder& e) {
             e.bkMode(kTransparent);
             emfFont(e, 2, -18, u"Liberation Sans");
             e.select(2);
         },
         [](EmfBuilder& e) {
             emfText(e, 2, 44, 0, {0, 0, 0, 0}, u"Hello");
         }},
        {"a pattern blit's exclusive or, then a filled rectangle", none,
         [](EmfBuilder& e) { patternBlit(e.brush(1, kRedRef).select(1), 0, 0, 64, 30, 0x5A0049); }, none, solidRectangle},
        {"a destination inversion blit, then dashed lines", none, [](EmfBuilder& e) { patternBlit(e, 0, 0, 64, 30, 0x550009); },
         none, dashedLines},
        {"an alpha blend's opacity, then a filled rectangle", none, [](EmfBuilder& e) { halfBlend(e, 0, 0); }, none,
         solidRectangle},
        {"a clipped string's rectangle, then a filled rectangle", none,
         [](EmfBuilder& e) {
             emfFont(e, 2, -18, u"Liberation Sans");
             emfText(e.select(2), 2, 2, kEtoClipped, {0, 0, 30, 20}, u"Hello");
         },
         none, solidRectangle},
        {"an inverted region, then dashed lines", none,
         [](EmfBuilder& e) {
             e.record(73, {0, 0, 64, 30, 32 + 16, 32, 1, 1, 16, 0, 0, 64, 30, 0, 0, 64, 30});
         },
         none, dashedLines},
    };
    for (const Case& c : cases) {
        EmfBuilder with;
        EmfBuilder without;
        for (EmfBuilder* e : {&with, &without}) {
            c.before(*e);
            if (e == &with) c.first(*e);
            c.between(*e);
            c.second(*e);
        }
        const Raster a = played(with.bytes());
        const Raster b = played(without.bytes());
        EXPECT_NE(countOf(a, kWhite, 0, 0, 64, 30), 64 * 30) << c.what << ": the first record draws";
        EXPECT_NE(countOf(b, kWhite, 0, 36, 64, 64), 64 * 28) << c.what << ": the second record draws";
        EXPECT_EQ(differences(a, b, [](int, int y) { return y >= 36; }), "") << c.what;
    }
}

}  // namespace
