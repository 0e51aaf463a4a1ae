// Real metafiles from other projects' test suites: every one opens and plays, and the
// two with Windows renderings look like them.

#include <gtest/gtest.h>

#include <QImage>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "platform/error.h"
#include "formats/metafile/metafile.h"
#include "tests/formats/metafile/gui_environment.h"
#include "tests/support/test_support.h"

namespace {

using formats::metafile::Metafile;

[[maybe_unused]] auto* const gui = ::testing::AddGlobalTestEnvironment(new metafile_test::GuiEnvironment);

constexpr platform::Color kSentinel = platform::rgb(1, 2, 3);

std::vector<std::filesystem::path> metafilesUnder(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        const std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && (ext == ".emf" || ext == ".wmf")) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

int paintedPixels(const platform::Raster& raster) {
    int painted = 0;
    for (int y = 0; y < raster.height(); ++y)
        for (int x = 0; x < raster.width(); ++x) painted += raster.pixel(x, y) != kSentinel;
    return painted;
}

QImage imageOf(const platform::Raster& raster) {
    QImage image(raster.width(), raster.height(), QImage::Format_RGB888);
    for (int y = 0; y < raster.height(); ++y) raster.readRowRgb(y, 0, raster.width(), image.scanLine(y));
    return image;
}

TEST(MetafileFiles, SharedFilesOpenAndPlay) {
    REQUIRE_TESTDATA();
    const auto files = metafilesUnder(test_support::testdataDir() / "emf");
    auto wmfFiles = metafilesUnder(test_support::testdataDir() / "wmf");
    std::vector<std::filesystem::path> all = files;
    all.insert(all.end(), wmfFiles.begin(), wmfFiles.end());
    ASSERT_GE(all.size(), 15u);
    for (const auto& path : all) {
        SCOPED_TRACE(path.string());
        Metafile metafile(test_support::readBytes(path));
        const int width = std::clamp(metafile.info().widthPixels, 1, 1200);
        const int height = std::clamp(metafile.info().heightPixels, 1, 1200);
        platform::Raster target = test_support::solidRaster(width, height, kSentinel);
        metafile.play(target, {0, 0, width, height});
        // Every file paints, the one whose drawing is all in EMF+ records included.
        EXPECT_GT(paintedPixels(target), width * height / 100) << "hardly anything drawn";
        if (const char* out = std::getenv("QUORVEX_METAFILE_RENDERS"))
            imageOf(target).save(
                QString::fromStdString((std::filesystem::path(out) / (path.filename().string() + ".png")).string()));
    }
}

// Fraction of pixels of ours that no reference pixel within two pixels matches: edges
// may fall a pixel or two apart between two scan converters, shapes and colours may not.
double unmatchedFraction(const platform::Raster& ours, const QImage& reference) {
    const QImage ref = reference.convertToFormat(QImage::Format_RGB888);
    constexpr int kRadius = 2;
    constexpr int kMargin = 48;
    int unmatched = 0;
    for (int y = 0; y < ref.height(); ++y) {
        for (int x = 0; x < ref.width(); ++x) {
            const platform::Color c = ours.pixel(x, y);
            bool matched = false;
            for (int dy = -kRadius; dy <= kRadius && !matched; ++dy) {
                for (int dx = -kRadius; dx <= kRadius && !matched; ++dx) {
                    const int rx = x + dx;
                    const int ry = y + dy;
                    if (rx < 0 || ry < 0 || rx >= ref.width() || ry >= ref.height()) continue;
                    const QRgb r = ref.pixel(rx, ry);
                    matched = std::abs(int(platform::redOf(c)) - qRed(r)) <= kMargin &&
                              std::abs(int(platform::greenOf(c)) - qGreen(r)) <= kMargin &&
                              std::abs(int(platform::blueOf(c)) - qBlue(r)) <= kMargin;
                }
            }
            unmatched += !matched;
        }
    }
    return static_cast<double>(unmatched) / (ref.width() * ref.height());
}

TEST(MetafileFiles, DrawingsLookLikeTheirWindowsRenderings) {
    REQUIRE_TESTDATA();
    // The enhanced reference images show the frame scaled onto the whole image. The
    // Windows metafile's were made with the picture frame set to what the records draw
    // (x and y 263 to 1587 of its units, the outline included), while its own window is
    // 0 to 1369 (so played as placed, the circle runs off its picture); the rectangle
    // that puts the drawn extent onto the reference image is used for the comparison.
    struct Case {
        const char* file;
        const char* reference;
        bool drawnExtent;
    };
    const Case cases[] = {
        {"emf/pillow/drawing.emf", "emf/pillow/drawing_emf_ref.png", false},
        {"emf/pillow/drawing.emf", "emf/pillow/drawing_emf_ref_72_144.png", false},
        {"wmf/pillow/drawing.wmf", "wmf/pillow/drawing_wmf_ref.png", true},
        {"wmf/pillow/drawing.wmf", "wmf/pillow/drawing_wmf_ref_144.png", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        const QImage reference(QString::fromStdString((test_support::testdataDir() / c.reference).string()));
        ASSERT_FALSE(reference.isNull());
        Metafile metafile(test_support::readBytes(test_support::testdataDir() / c.file));
        // The reference was drawn with the whole picture scaled onto the image, on white.
        platform::Raster target = test_support::solidRaster(reference.width(), reference.height(), platform::kWhite);
        platform::Rect dest{0, 0, reference.width(), reference.height()};
        if (c.drawnExtent) {
            const double scale = (reference.width() - 1) / (1587.0 - 263.0);
            dest.left = static_cast<int>(std::lround(-263 * scale));
            dest.top = dest.left;
            dest.right = dest.left + static_cast<int>(std::lround(1369 * scale)) + 1;
            dest.bottom = dest.right;
        }
        metafile.play(target, dest);
        EXPECT_LT(unmatchedFraction(target, reference), 0.002);
        if (const char* out = std::getenv("QUORVEX_METAFILE_RENDERS"))
            imageOf(target).save(QString::fromStdString(
                (std::filesystem::path(out) / ("ours_" + std::filesystem::path(c.reference).filename().string())).string()));
    }
}

TEST(MetafileFiles, EveryMappingModeDrawsTheSamePicture) {
    // libUEMF draws one picture in each of the eight mapping modes; played at one size,
    // they differ only where coarser units round an edge a pixel or two away.
    REQUIRE_TESTDATA();
    const char* modes[] = {"anisotropic", "hienglish", "himetric", "isotropic", "loenglish", "lometric", "twips"};
    auto render = [](const std::string& mode) {
        Metafile metafile(test_support::readBytes(test_support::testdataDir() / ("emf/libuemf/test_mm_" + mode + "_ref.emf")));
        platform::Raster target = test_support::solidRaster(600, 424, kSentinel);
        metafile.play(target, {0, 0, 600, 424});
        return target;
    };
    const platform::Raster text = render("text");
    EXPECT_GT(paintedPixels(text), 600 * 424 / 2);
    const QImage reference = imageOf(text);
    for (const char* mode : modes) EXPECT_LT(unmatchedFraction(render(mode), reference), 0.001) << mode;
}

}  // namespace
