// Text and drawing as the system does them: opaque rectangles, colours that are not
// colours, symbol faces, glyph numbers, and files whose drawing is in EMF+ records. The
// default test metafile maps one logical unit onto one pixel of a 64 x 64 target.

#include <gtest/gtest.h>

#include <functional>

#include <QFont>
#include <QRawFont>

#include "formats/metafile/metafile.h"
#include "tests/formats/metafile/emf_plus_builder.h"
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
using metafile_test::offShare;
using metafile_test::PlusBuilder;
using metafile_test::TextBox;
using metafile_test::WmfBuilder;
using platform::Color;
using platform::Raster;
using platform::rgb;

[[maybe_unused]] auto* const gui = ::testing::AddGlobalTestEnvironment(new metafile_test::GuiEnvironment);

constexpr Color kSentinel = rgb(1, 2, 3);
constexpr Color kRed = rgb(255, 0, 0);
constexpr Color kBlack = rgb(0, 0, 0);
constexpr Color kWhite = rgb(255, 255, 255);
constexpr std::uint32_t kEtoOpaque = 2;
constexpr std::uint32_t kEtoGlyphIndex = 0x10;
constexpr std::uint32_t kTransparent = 1;

Raster played(const std::vector<std::uint8_t>& bytes) {
    Raster target = test_support::solidRaster(64, 64, kSentinel);
    Metafile(bytes).play(target, {0, 0, 64, 64});
    return target;
}

// ExtTextOut with the opaque option and no characters is a rectangle fill in the
// background colour, right and bottom edges left out, whatever the background mode.
TEST(MetafileText, OpaqueTextWithoutCharactersFillsItsRectangle) {
    for (std::uint32_t mode : {1u, 2u}) {
        EmfBuilder emf;
        emf.bkMode(mode).record(25, {0x0000FF});
        emfText(emf, 0, 0, kEtoOpaque, {10, 20, 30, 25}, u"");
        const Raster r = played(emf.bytes());
        EXPECT_EQ(countOf(r, kRed), 20 * 5) << "mode " << mode;
        EXPECT_EQ(countOf(r, kRed, 10, 20, 30, 25), 20 * 5) << "mode " << mode;
    }
    WmfBuilder wmf(0, 0, 64, 64, 96);
    metafile_test::wmfBkColor(wmf, 0x0000FF);
    metafile_test::wmfText(wmf, 0, 0, kEtoOpaque, {10, 20, 30, 25}, "");
    const Raster w = played(wmf.bytes());
    EXPECT_EQ(countOf(w, kRed, 10, 20, 30, 25), 20 * 5);
    EXPECT_EQ(countOf(w, kRed), 20 * 5);
}

// A colour reference whose top byte is none of the three kinds (0 for RGB, 1 for a palette
// index, 2 for palette RGB) is not a colour: the background colour stays as it was, so the
// opaque rectangle behind transparent text keeps the default white instead of turning black.
TEST(MetafileText, ABackgroundColourThatIsNotAColourIsIgnored) {
    auto draw = [](std::uint32_t colour) {
        EmfBuilder emf;
        emfFont(emf, 1, -12, u"Liberation Sans");
        emf.select(1).bkMode(kTransparent).record(25, {colour}).textColor(0x0000FF);
        emfText(emf, 10, 10, kEtoOpaque, {5, 5, 60, 30}, u"H");
        return played(emf.bytes());
    };
    const Raster notAColour = draw(0xFF000000u);
    EXPECT_EQ(countOf(notAColour, kBlack), 0);
    EXPECT_GT(countOf(notAColour, kWhite, 5, 5, 60, 30), 55 * 25 / 2);
    EXPECT_GT(countOf(notAColour, kRed), 5);  // the text itself is drawn
    const Raster black = draw(0x00000000u);
    EXPECT_GT(countOf(black, kBlack, 5, 5, 60, 30), 55 * 25 / 2);

    WmfBuilder wmf(0, 0, 64, 64, 96);
    metafile_test::wmfBkMode(wmf, kTransparent);
    metafile_test::wmfBkColor(wmf, 0xFF000000u);
    metafile_test::wmfText(wmf, 0, 0, kEtoOpaque, {5, 5, 60, 30}, "");
    const Raster w = played(wmf.bytes());
    EXPECT_EQ(countOf(w, kBlack), 0);
    EXPECT_EQ(countOf(w, kWhite, 6, 6, 58, 28), 52 * 22);  // the box, its units a little under a pixel
}

// Symbol faces and the symbol character set draw the pictures their codes stand for.
TEST(MetafileText, SymbolFacesDrawTheirPictures) {
    auto draw = [](const std::u16string& face, std::uint8_t charset, const std::u16string& text) {
        EmfBuilder emf;
        emfFont(emf, 1, -40, face, charset);
        emf.select(1).bkMode(kTransparent).textColor(0);
        emfText(emf, 8, 8, 0, {0, 0, 0, 0}, text);
        return played(emf.bytes());
    };
    const Raster smiley = draw(u"Symbola", 0, u"\u263A");
    ASSERT_GT(countOf(smiley, kBlack), 50);
    EXPECT_LT(offShare(draw(u"Wingdings", 2, u"J"), smiley), 0.001);
    EXPECT_LT(offShare(draw(u"Wingdings", 0, u"\uF04A"), smiley), 0.001);
    EXPECT_GT(offShare(draw(u"Wingdings", 2, u"J"), draw(u"Liberation Sans", 0, u"J")), 0.02);
    // Symbol's "a" is alpha.
    EXPECT_LT(offShare(draw(u"Symbol", 2, u"a"), draw(u"Symbola", 0, u"\u03B1")), 0.001);

    // The same in a Windows metafile's 8-bit text.
    auto drawWmf = [](const std::string& face, std::uint8_t charset, const std::string& text) {
        WmfBuilder wmf(0, 0, 64, 64, 96);
        metafile_test::wmfFont(wmf, -40, face, charset);
        wmf.select(0);
        metafile_test::wmfBkMode(wmf, kTransparent);
        metafile_test::wmfText(wmf, 8, 8, 0, {}, text);
        return played(wmf.bytes());
    };
    const Raster wmfSmiley = drawWmf("Wingdings", 2, "J");
    EXPECT_GT(countOf(wmfSmiley, kBlack), 50);
    EXPECT_GT(offShare(wmfSmiley, drawWmf("Liberation Sans", 0, "J")), 0.02);
}

// Glyph numbers draw through the chosen face where they can be read: an installed face's
// own numbers, the standard order's first glyphs for the classic faces; others draw nothing.
TEST(MetafileText, GlyphNumbersDrawWhereTheyCanBeRead) {
    auto draw = [](const std::u16string& face, std::uint32_t options, const std::u16string& text) {
        EmfBuilder emf;
        emfFont(emf, 1, -20, face);
        emf.select(1).bkMode(kTransparent).textColor(0);
        emfText(emf, 8, 8, options, {0, 0, 0, 0}, text, {16, 16});
        return played(emf.bytes());
    };
    const Raster characters = draw(u"Arial", 0, u"AB");
    ASSERT_GT(countOf(characters, kBlack), 30);
    EXPECT_EQ(offShare(draw(u"Arial", kEtoGlyphIndex, u"\x0024\x0025"), characters), 0);

    const QList<quint32> own =
        QRawFont::fromFont(QFont(QStringLiteral("DejaVu Sans"))).glyphIndexesForString(QStringLiteral("AB"));
    ASSERT_EQ(own.size(), 2);
    const Raster ownCharacters = draw(u"DejaVu Sans", 0, u"AB");
    const Raster ownNumbers =
        draw(u"DejaVu Sans", kEtoGlyphIndex, std::u16string{static_cast<char16_t>(own[0]), static_cast<char16_t>(own[1])});
    EXPECT_GT(countOf(ownNumbers, kBlack), 30);
    EXPECT_LT(offShare(ownNumbers, ownCharacters), 0.01);

    EXPECT_EQ(countOf(draw(u"Calibri", kEtoGlyphIndex, u"\x0024\x0025"), kSentinel), 64 * 64);
}

// The rightmost column that holds a pixel of the colour in rows top and below; -1 when none
// does.
int rightmostColumnOf(const Raster& r, Color color, int top = 0) {
    for (int x = r.width() - 1; x >= 0; --x)
        if (countOf(r, color, x, top, x + 1, r.height()) > 0) return x;
    return -1;
}

// Text without advances of its own is spaced as the settings say: the justification's
// extra spread over the breaks (the remainder on the first ones) and kept for the strings
// after it until set again, the character extra after every character. The last letter's
// ink moves right by what the characters before it gained.
TEST(MetafileText, JustificationAndCharacterExtraSpaceTextWithoutAdvances) {
    struct Case {
        const char* what;
        std::int32_t breakExtra, breakCount;  // a break count of 0: no justification record
        std::u16string text;
        int shift;
    };
    const Case cases[] = {
        {"one break", 20, 1, u"H H", 20},
        {"two breaks share the extra, one more unit on the first", 21, 2, u"H H H", 21},
        {"fewer breaks than counted: each takes its share", 20, 2, u"H H", 10},
        {"a count of 0 ends the justification", 20, 0, u"H H", 0},
    };
    auto draw = [](std::int32_t breakExtra, std::int32_t breakCount, const std::u16string& text, bool twice) {
        EmfBuilder emf;
        emfFont(emf, 1, -14, u"Liberation Sans");
        emf.select(1).bkMode(kTransparent).textColor(0);
        if (breakCount > 0) emf.record(120, {static_cast<std::uint32_t>(breakExtra), static_cast<std::uint32_t>(breakCount)});
        if (twice) emfText(emf, 2, 2, 0, {0, 0, 0, 0}, text);  // the setting stays for the next string
        emfText(emf, 2, 30, 0, {0, 0, 0, 0}, text);
        return played(emf.bytes());
    };
    for (const Case& c : cases) {
        const int plain = rightmostColumnOf(draw(0, 0, c.text, false), kBlack);
        ASSERT_GT(plain, 10) << c.what;
        EXPECT_EQ(rightmostColumnOf(draw(c.breakExtra, c.breakCount, c.text, false), kBlack) - plain, c.shift) << c.what;
        EXPECT_EQ(rightmostColumnOf(draw(c.breakExtra, c.breakCount, c.text, true), kBlack, 28) - plain, c.shift) << c.what;
    }
    // A string with advances of its own keeps them.
    EmfBuilder own;
    emfFont(own, 1, -14, u"Liberation Sans");
    own.select(1).bkMode(kTransparent).textColor(0).record(120, {30, 1});
    emfText(own, 2, 30, 0, {0, 0, 0, 0}, u"H H", {10, 10, 10});
    EmfBuilder ownPlain;
    emfFont(ownPlain, 1, -14, u"Liberation Sans");
    ownPlain.select(1).bkMode(kTransparent).textColor(0);
    emfText(ownPlain, 2, 30, 0, {0, 0, 0, 0}, u"H H", {10, 10, 10});
    EXPECT_EQ(offShare(played(own.bytes()), played(ownPlain.bytes())), 0);

    // The Windows form: its justification (stored as the count, then the extra) and its
    // character extra.
    auto drawWmf = [](std::int32_t charExtra, std::int32_t breakExtra, std::int32_t breakCount) {
        WmfBuilder wmf(0, 0, 63, 63, 96);  // one unit a pixel
        metafile_test::wmfFont(wmf, -14, "Liberation Sans");
        wmf.select(0);
        metafile_test::wmfBkMode(wmf, kTransparent);
        if (charExtra) wmf.record(0x0108, {charExtra});
        if (breakCount) wmf.record(0x020A, {breakCount, breakExtra});
        metafile_test::wmfText(wmf, 2, 30, 0, {}, "H HH");
        return rightmostColumnOf(played(wmf.bytes()), kBlack);
    };
    const int plain = drawWmf(0, 0, 0);
    ASSERT_GT(plain, 10);
    EXPECT_EQ(drawWmf(5, 0, 0) - plain, 15);  // three characters before the last
    EXPECT_EQ(drawWmf(0, 12, 1) - plain, 12);
    EXPECT_EQ(drawWmf(5, 12, 1) - plain, 27);
}

// A file whose drawing is all in EMF+ records is drawn from them; a file with both kinds
// of records from its GDI records, as the system does.
TEST(MetafileText, EmfPlusOnlyFilesAreDrawnFromTheirEmfPlusRecords) {
    EmfBuilder only;
    PlusBuilder(only).header().fillRects(0xFFFF0000u, true, {{10, 10, 20, 20}}).endOfFile();
    const Raster r = played(only.bytes());
    EXPECT_EQ(countOf(r, kRed), 400);
    EXPECT_EQ(countOf(r, kRed, 10, 10, 30, 30), 400);

    EmfBuilder dual;
    PlusBuilder(dual).header(true).fillRects(0xFFFF0000u, true, {{10, 10, 20, 20}});
    dual.brush(1, 0x000000).select(1).select(kStock | 8).rectangle(40, 40, 51, 51);
    const Raster d = played(dual.bytes());
    EXPECT_EQ(countOf(d, kRed), 0);
    EXPECT_EQ(countOf(d, kBlack, 40, 40, 50, 50), 100);
}

}  // namespace
