// The faces chosen for the fonts metafiles name, and the pictures of the symbol faces.

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QRawFont>

#include "formats/metafile/font_choice.h"
#include "tests/formats/metafile/gui_environment.h"

namespace {

using formats::metafile::chooseFont;
using formats::metafile::kSymbolCharset;
using formats::metafile::symbolCharacter;
using formats::metafile::SymbolTable;
using formats::metafile::symbolText;

[[maybe_unused]] auto* const gui = ::testing::AddGlobalTestEnvironment(new metafile_test::GuiEnvironment);

struct FaceCase {
    const char* face;
    std::uint8_t charset;
    const char* family;
    SymbolTable table;
};

constexpr FaceCase kFaceCases[] = {
    {"Arial", 0, "Liberation Sans", SymbolTable::None},
    {"  HELVETICA ", 0, "Liberation Sans", SymbolTable::None},
    {"Times New Roman", 0, "Liberation Serif", SymbolTable::None},
    {"Courier New", 0, "Liberation Mono", SymbolTable::None},
    {"Calibri", 0, "Carlito", SymbolTable::None},
    {"Cambria", 0, "Caladea", SymbolTable::None},
    {"", 0, "Liberation Sans", SymbolTable::None},
    {"DejaVu Sans", 0, "DejaVu Sans", SymbolTable::None},
    // The face decides before the character set, as a face that exists does.
    {"Wingdings", 0, "Symbola", SymbolTable::Wingdings},
    {"wingdings 2", kSymbolCharset, "Symbola", SymbolTable::Wingdings2},
    {"Wingdings 3", 0, "Symbola", SymbolTable::Wingdings3},
    {"Symbol", kSymbolCharset, "Symbola", SymbolTable::Symbol},
    {"Webdings", kSymbolCharset, "Webdings", SymbolTable::Webdings},
    {"Some Symbol Face", kSymbolCharset, "Symbola", SymbolTable::Symbol},
    {"Arial", kSymbolCharset, "Symbola", SymbolTable::Symbol},
};

TEST(FontChoice, FacesMapToTheirStandInsAndSymbolFacesToTheirTables) {
    for (const FaceCase& c : kFaceCases) {
        const auto choice = chooseFont(QString::fromUtf8(c.face), c.charset);
        EXPECT_EQ(choice.family.toStdString(), c.family) << c.face;
        EXPECT_EQ(choice.table, c.table) << c.face;
    }
}

// Every stand-in is installed, so that text is drawn with the metrics it was laid out in
// rather than with whatever face the font matcher falls back to.
TEST(FontChoice, EveryStandInIsInstalled) {
    const QStringList families = QFontDatabase::families();
    for (const FaceCase& c : kFaceCases) {
        if (c.table == SymbolTable::Webdings || std::string(c.face) == "DejaVu Sans") continue;
        EXPECT_TRUE(families.contains(QString::fromUtf8(c.family))) << c.family << " for " << c.face;
    }
}

struct PictureCase {
    SymbolTable table;
    char16_t code;
    char32_t picture;
};

constexpr PictureCase kPictureCases[] = {
    {SymbolTable::Symbol, u'a', U'\u03B1'},       // alpha
    {SymbolTable::Symbol, u'"', U'\u2200'},       // for all
    {SymbolTable::Symbol, 0xF057, U'\u03A9'},     // Omega, in the private-use form
    {SymbolTable::Symbol, 0xA0, U'\u20AC'},       // the euro
    {SymbolTable::Wingdings, u'J', U'\u263A'},    // smiling face
    {SymbolTable::Wingdings, 0xF0FC, U'\u2714'},  // check mark
    {SymbolTable::Wingdings, u'!', U'\U0001F589'}, {SymbolTable::Wingdings2, u'P', U'\u2713'},
    {SymbolTable::Wingdings3, u'!', U'\u2B60'},
};

TEST(FontChoice, SymbolCodesBecomeThePicturesTheyStandFor) {
    for (const PictureCase& c : kPictureCases) {
        const QString text = symbolCharacter(c.table, c.code);
        const QList<uint> ucs4 = text.toUcs4();
        ASSERT_EQ(ucs4.size(), 1) << int(c.code);
        EXPECT_EQ(ucs4[0], static_cast<uint>(c.picture)) << std::hex << int(c.code);
    }
    // Codes outside the tables draw nothing; text of other faces stays as it is.
    EXPECT_TRUE(symbolCharacter(SymbolTable::Wingdings, 0x1F).isEmpty());
    EXPECT_TRUE(symbolCharacter(SymbolTable::Symbol, 0x41F).isEmpty());
    EXPECT_TRUE(symbolCharacter(SymbolTable::Symbol, 0x80).isEmpty());
    EXPECT_EQ(symbolText(SymbolTable::None, u"Ab"), QStringLiteral("Ab"));
    EXPECT_EQ(symbolText(SymbolTable::Webdings, u"Ab"), QStringLiteral("Ab"));
    EXPECT_EQ(symbolText(SymbolTable::Symbol, u"ab"), QString::fromUtf8("\u03B1\u03B2"));
}

// The picture face holds a glyph for nearly every code of the four tables.
TEST(FontChoice, ThePictureFaceHoldsTheTablesPictures) {
    const QRawFont font = QRawFont::fromFont(QFont(QStringLiteral("Symbola")));
    ASSERT_TRUE(font.isValid());
    ASSERT_EQ(font.familyName(), QStringLiteral("Symbola"));
    for (SymbolTable table : {SymbolTable::Symbol, SymbolTable::Wingdings, SymbolTable::Wingdings2, SymbolTable::Wingdings3}) {
        int pictures = 0;
        int missing = 0;
        for (char16_t code = 0x21; code <= 0xFF; ++code) {
            const QString text = symbolCharacter(table, code);
            if (text.isEmpty()) continue;
            ++pictures;
            missing += !font.supportsCharacter(text.toUcs4().front());
        }
        EXPECT_GT(pictures, 180) << static_cast<int>(table);
        EXPECT_LE(missing, 5) << static_cast<int>(table);
    }
}

// Glyph numbers are drawn through the face's own glyphs when it is installed as named,
// through the standard order's characters for the classic faces' stand-ins, else not.
TEST(FontChoice, GlyphNumbersAreKnownForInstalledFacesAndTheClassicStandIns) {
    using formats::metafile::GlyphNumbers;
    using formats::metafile::glyphNumbersOf;
    auto numbers = [](const char* face) {
        return glyphNumbersOf(QString::fromUtf8(face), chooseFont(QString::fromUtf8(face), 0));
    };
    EXPECT_EQ(numbers("DejaVu Sans"), GlyphNumbers::Own);
    EXPECT_EQ(numbers("Liberation Serif"), GlyphNumbers::Own);
    EXPECT_EQ(numbers("Arial"), GlyphNumbers::StandardOrder);
    EXPECT_EQ(numbers("Times New Roman"), GlyphNumbers::StandardOrder);
    EXPECT_EQ(numbers("Courier New"), GlyphNumbers::StandardOrder);
    EXPECT_EQ(numbers("Calibri"), GlyphNumbers::Unknown);
    EXPECT_EQ(numbers("Wingdings"), GlyphNumbers::Unknown);
    EXPECT_EQ(numbers("No Such Face Here"), GlyphNumbers::Unknown);

    EXPECT_EQ(formats::metafile::standardOrderCharacter(3), u' ');
    EXPECT_EQ(formats::metafile::standardOrderCharacter(36), u'A');
    EXPECT_EQ(formats::metafile::standardOrderCharacter(97), u'~');
    EXPECT_EQ(formats::metafile::standardOrderCharacter(2), 0);
    EXPECT_EQ(formats::metafile::standardOrderCharacter(98), 0);
}

// The stand-ins for the classic faces hold the standard order's first glyphs where the
// order puts them, so glyph numbers 3 to 97 draw the same glyphs as their characters.
TEST(FontChoice, TheClassicStandInsKeepTheStandardOrder) {
    for (const char* family : {"Liberation Sans", "Liberation Serif", "Liberation Mono"}) {
        const QRawFont font = QRawFont::fromFont(QFont(QString::fromUtf8(family)));
        ASSERT_TRUE(font.isValid()) << family;
        for (std::uint16_t glyph = 3; glyph <= 97; ++glyph) {
            const QChar c(formats::metafile::standardOrderCharacter(glyph));
            const QList<quint32> indices = font.glyphIndexesForString(QString(c));
            ASSERT_EQ(indices.size(), 1);
            EXPECT_EQ(indices[0], glyph) << family << " " << c.toLatin1();
        }
    }
}

}  // namespace
