// Metafiles opened through "Open": the content, not the extension, decides the form; the
// graphic reports its size in pixels and draws into a raster without a background.

#include <gtest/gtest.h>

#include "picture_io/open_picture.h"
#include "picture_io/t_metafile.h"
#include "platform/error.h"
#include "tests/formats/metafile/metafile_builder.h"
#include "tests/support/test_support.h"

namespace {

using metafile_test::EmfBuilder;
using metafile_test::WmfBuilder;
using picture_io::TMetafile;

// A color the drawings below do not contain, so a pixel that still holds it after a draw was left
// untouched.
constexpr platform::Color kSentinel = platform::rgb(1, 2, 3);

// Turns the outcome of an open into text that a case can compare. Only platform::Error is caught;
// another exception escapes and fails the test by itself.
std::string openError(const std::string& path, picture_io::TPicture& picture) {
    try {
        picture_io::openPicture(picture, path);
    } catch (const platform::Error& error) {
        return error.message();
    }
    return "(opened)";
}

TEST(TMetafile, EitherFormUnderEitherExtension) {
    test_support::TempDir dir;
    const std::vector<std::uint8_t> emf = EmfBuilder(1000, 500).brush(1, 0xFF).select(1).rectangle(0, 0, 50, 50).bytes();
    const std::vector<std::uint8_t> wmf = WmfBuilder(0, 0, 96, 48, 96).brush(0xFF).select(0).rectangle(0, 0, 48, 24).bytes();
    struct Case {
        const char* name;
        const std::vector<std::uint8_t>* bytes;
        int width, height;
    };
    // Each content appears once under its own extension and once under the other, so a choice made
    // by name would fail two of the four cases. The capitals in b.WMF cover the case of the
    // extension.
    const Case cases[] = {{"a.emf", &emf, 100, 50}, {"a.wmf", &emf, 100, 50}, {"b.WMF", &wmf, 96, 48}, {"b.emf", &wmf, 96, 48}};
    for (const Case& c : cases) {
        test_support::writeBytes(dir / c.name, *c.bytes);
        picture_io::TPicture picture;
        ASSERT_EQ(openError((dir / c.name).string(), picture), "(opened)") << c.name;
        // The cast gives null for a graphic of another class, so the assertion has to come before
        // the first use of the pointer.
        auto* metafile = dynamic_cast<TMetafile*>(picture.graphic());
        ASSERT_NE(metafile, nullptr) << c.name;
        EXPECT_EQ(metafile->width(), c.width) << c.name;
        EXPECT_EQ(metafile->height(), c.height) << c.name;

        // The raster is as large as the picture, which keeps the drawing unscaled. Pixel (2, 2)
        // lies inside the red rectangle; the far one, (98, 48) for the EMF and (94, 46) for the
        // WMF, lies outside it and must keep the sentinel.
        platform::Raster target = test_support::solidRaster(c.width, c.height, kSentinel);
        metafile->draw(target, {0, 0, c.width, c.height});
        EXPECT_EQ(target.pixel(2, 2), platform::rgb(255, 0, 0)) << c.name;
        EXPECT_EQ(target.pixel(c.width - 2, c.height - 2), kSentinel) << c.name;
    }
}

TEST(TMetafile, RefusalsKeepThePicture) {
    test_support::TempDir dir;
    std::vector<std::uint8_t> shortEmf = EmfBuilder().bytes();
    // Only the end is cut, so the start still marks the data as an EMF and the failure is a read
    // error, not an invalid metafile.
    shortEmf.resize(shortEmf.size() - 8);
    std::vector<std::uint8_t> bare = WmfBuilder(0, 0, 10, 10, 96).bytes();
    bare.erase(bare.begin(), bare.begin() + 22);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* message;
    };
    const Case cases[] = {
        {"short.emf", shortEmf, "Stream read error"}, {"bare.wmf", bare, "Metafile is not valid"},
        {"bare.emf", bare, "Metafile is not valid"},  {"zero.wmf", WmfBuilder(0, 0, 10, 10, 0).bytes(), "Metafile is not valid"},
        {"empty.wmf", {}, "Metafile is not valid"},
    };
    picture_io::TPicture picture;
    test_support::writeBytes(dir / "good.emf", EmfBuilder().bytes());
    picture_io::openPicture(picture, (dir / "good.emf").string());
    // One picture serves all the cases, so harm done by an earlier refusal would also show in the
    // later ones.
    platform::Graphic* before = picture.graphic();
    for (const Case& c : cases) {
        test_support::writeBytes(dir / c.name, c.bytes);
        EXPECT_EQ(openError((dir / c.name).string(), picture), c.message) << c.name;
        EXPECT_EQ(picture.graphic(), before) << c.name;
    }
}

TEST(TMetafile, SharedDrawingHasItsNominalSize) {
    REQUIRE_TESTDATA();
    // drawing.emf: a frame of 2899 x 2899 hundredths of a millimetre on a reference
    // device of 10205 pixels over 216 mm; drawing.wmf: a box of 1369 units at 1200 an inch.
    const TMetafile emf(test_support::readBytes(test_support::testdataDir() / "emf/pillow/drawing.emf"));
    // The size is rounded, not cut off: truncation would give 1369.
    EXPECT_EQ(emf.width(), 1370);   // 2899 * 10205 / 21600 = 1369.6
    EXPECT_EQ(emf.height(), 1370);  // 2899 * 13181 / 27900 = 1369.6
    const TMetafile wmf(test_support::readBytes(test_support::testdataDir() / "wmf/pillow/drawing.wmf"));
    EXPECT_EQ(wmf.info().nominalWidth, 2898);  // 1369 * 2540 / 1200 = 2897.6
    EXPECT_EQ(wmf.width(), 110);               // 2898 * 96 / 2540 = 109.5
}

}  // namespace
