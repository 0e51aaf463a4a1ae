/*
 * Checks what a raster holds after CopyGraphicToBitmap puts a graphic into it: size, 24-bit
 * format, pixels, and whether storage is shared with the source. Tests start from an empty raster
 * or one with earlier content, because that content stays visible where the new graphic paints
 * nothing. A graphic that claims to paint every pixel may take a shorter route, so its results are
 * compared with the plain sequence of width, height, format and drawing. Failing sources show how
 * far the raster has changed when an error leaves the call.
 */
#include "mosaic/copy_graphic_to_bitmap.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/system_error.h"
#include "tests/mosaic/mosaic_test_support.h"

namespace {

using mosaic_test::rgbRaster;
using platform::Raster;
using platform::rgb;

TEST(CopyGraphicToBitmap, GivesTheRasterTheGraphicsSizeIn24BitsAndItsPixels) {
    Raster work;  // default settings: empty, 32 bits per pixel
    platform::RasterGraphic graphic(mosaic_test::noiseRaster(13, 7, 3));
    mosaic::CopyGraphicToBitmap(work, graphic);
    EXPECT_EQ(work.format(), platform::PixelFormat::Rgb24);
    // The bytes can be compared directly because noiseRaster builds its picture in 24 bits too, so
    // no conversion lies between the two.
    EXPECT_EQ(mosaic_test::bytesOf(work), mosaic_test::bytesOf(graphic.raster()));
}

TEST(CopyGraphicToBitmap, WhatTheGraphicDoesNotPaintShowsTheEarlierContentOrWhite) {
    Raster work;
    platform::RasterGraphic earlier(rgbRaster(6, 4, rgb(200, 10, 10)));
    mosaic::CopyGraphicToBitmap(work, earlier);

    // Wider and lower than the earlier picture, painting only its two left columns.
    mosaic_test::PartlyPaintingGraphic partial(rgbRaster(8, 3, rgb(1, 2, 3)), 2);
    mosaic::CopyGraphicToBitmap(work, partial);
    ASSERT_EQ(work.width(), 8);
    ASSERT_EQ(work.height(), 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 8; ++x) {
            // Columns 0 and 1 come from the new graphic, 2 to 5 from the earlier picture, which
            // was 6 wide, and 6 and 7 were added by the widening and read white.
            const platform::Color expected = x < 2 ? rgb(1, 2, 3) : x < 6 ? rgb(200, 10, 10) : platform::kWhite;
            EXPECT_EQ(work.pixel(x, y), expected) << x << "," << y;
        }

    // As the first picture of a run, the same parts read white.
    Raster fresh;
    mosaic::CopyGraphicToBitmap(fresh, partial);
    EXPECT_EQ(fresh.pixel(1, 1), rgb(1, 2, 3));
    EXPECT_EQ(fresh.pixel(2, 1), platform::kWhite);
    EXPECT_EQ(fresh.pixel(7, 2), platform::kWhite);
}

TEST(CopyGraphicToBitmap, AGraphicHoldingNothingLeavesAnEmptyRaster) {
    Raster work;
    platform::RasterGraphic earlier(rgbRaster(5, 5, rgb(9, 9, 9)));
    mosaic::CopyGraphicToBitmap(work, earlier);
    platform::RasterGraphic nothing;
    // Starting from 5 x 5 content shows that a zero size discards the old pixels, where an
    // unpainted graphic with a size would leave them visible.
    mosaic::CopyGraphicToBitmap(work, nothing);
    EXPECT_EQ(work.width(), 0);
    EXPECT_EQ(work.height(), 0);
    EXPECT_EQ(work.pixelBytes(), 0u);
}

TEST(CopyGraphicToBitmap, SetsTheWidthBeforeTheHeight) {
    // The height is the side whose allocation fails, so the width has been set by then.
    Raster work;
    // SizedGraphic only reports its size and allocates no pixels, so running out of memory can
    // only come from the raster: 10,000,000,000 pixels at 3 bytes each are about 30 GB.
    mosaic_test::SizedGraphic huge(100000, 100000);
    try {
        mosaic::CopyGraphicToBitmap(work, huge);
        FAIL() << "a 100000 x 100000 raster was granted";
    } catch (const platform::Error& error) {
        EXPECT_EQ(error.message(), platform::systemErrorText(ENOMEM));
    }
    EXPECT_EQ(work.width(), 100000);
    EXPECT_EQ(work.height(), 0);
}

TEST(CopyGraphicToBitmap, TheGraphicsDrawingFailurePropagatesAfterTheResize) {
    Raster work;
    mosaic_test::SizedGraphic broken(4, 3, "JPEG error #42");
    try {
        mosaic::CopyGraphicToBitmap(work, broken);
        // FAIL returns from the test, so the checks below the try block are reached only after the
        // expected error was caught.
        FAIL() << "no failure";
    } catch (const platform::Error& error) {
        EXPECT_EQ(error.message(), "JPEG error #42");
    }
    EXPECT_EQ(work.width(), 4);
    EXPECT_EQ(work.height(), 3);
    EXPECT_EQ(work.format(), platform::PixelFormat::Rgb24);
}

// The steps a graphic that paints every pixel may skip, written out: width, then
// height, by the resize rule, 24 bits, then the drawing.
Raster copiedByThePlainSteps(Raster raster, platform::Graphic& graphic) {
    // With no pixels to convert, the format is set before growing, so both resizes already work in
    // 24 bits. A raster with content is resized in its own layout and converted by the second call
    // below.
    if (raster.empty()) raster.setPixelFormat24();
    raster.setWidth(graphic.width());
    raster.setHeight(graphic.height());
    raster.setPixelFormat24();
    graphic.draw(raster, platform::Rect{0, 0, graphic.width(), graphic.height()});
    return raster;
}

// Rebuilds a picture pixel by pixel in another layout. Callers choosing a colour table pass only
// colours found in it, so nothing is lost there; 16 bits cannot hold every noise colour exactly.
Raster inLayout(const Raster& colours, platform::PixelLayout layout) {
    Raster raster(layout);
    // tryReset reports failure by its return value, so it is turned into an exception here before
    // any pixel is written.
    if (raster.tryReset(colours.width(), colours.height(), layout) != 0) throw std::runtime_error("allocation");
    for (int y = 0; y < colours.height(); ++y)
        for (int x = 0; x < colours.width(); ++x) raster.setPixel(x, y, colours.pixel(x, y));
    return raster;
}

// Each of the three pictures is copied over each of the six earlier rasters, which covers growing,
// shrinking, equal sizes and a change of layout.
TEST(CopyGraphicToBitmap, AGraphicPaintingEveryPixelEndsAsThePlainStepsEndWhateverTheRasterHeld) {
    const std::vector<platform::Color> palette{rgb(0, 0, 0), rgb(250, 0, 0), rgb(0, 250, 0), rgb(7, 8, 9)};
    struct Earlier {
        const char* what;
        Raster raster;
    };
    std::vector<Earlier> earlier;
    earlier.push_back({"nothing yet", Raster()});
    earlier.push_back({"smaller, 24 bits", mosaic_test::noiseRaster(4, 3, 1)});
    earlier.push_back({"larger, 32 bits", inLayout(mosaic_test::noiseRaster(30, 20, 2), platform::PixelLayout::masked32())});
    earlier.push_back({"same size, 24 bits", mosaic_test::noiseRaster(9, 6, 3)});
    earlier.push_back(
        {"same size, colour table", inLayout(rgbRaster(9, 6, rgb(250, 0, 0)), platform::PixelLayout::indexed(8, palette))});
    // 12 x 2 is wider than both picture widths (9 and 5) and lower than both heights (6 and 11),
    // so one side shrinks while the other grows.
    earlier.push_back(
        {"wider and lower, 16 bits", inLayout(mosaic_test::noiseRaster(12, 2, 4), platform::PixelLayout::masked16())});

    std::vector<platform::RasterGraphic> pictures;
    pictures.emplace_back(mosaic_test::noiseRaster(9, 6, 5));
    pictures.emplace_back(inLayout(rgbRaster(9, 6, rgb(7, 8, 9)), platform::PixelLayout::indexed(4, palette)));
    pictures.emplace_back(inLayout(mosaic_test::noiseRaster(5, 11, 6), platform::PixelLayout::masked32()));

    for (auto& picture : pictures) {
        // Without this claim the copy would have no steps to skip, and the comparison below would
        // prove nothing about the shorter route.
        ASSERT_TRUE(picture.paintsEveryPixel());
        for (const Earlier& before : earlier) {
            SCOPED_TRACE(std::string(before.what) + ", picture " + std::to_string(picture.width()) + "x" +
                         std::to_string(picture.height()) + " of " + std::to_string(picture.raster().bitsPerPixel()) + " bits");
            // Both routes work on their own copy of the earlier raster, so it is unchanged for the
            // next picture.
            Raster work = before.raster;
            mosaic::CopyGraphicToBitmap(work, picture);
            const Raster expected = copiedByThePlainSteps(before.raster, picture);
            EXPECT_EQ(work.format(), platform::PixelFormat::Rgb24);
            EXPECT_EQ(work.stride(), expected.stride());
            EXPECT_EQ(mosaic_test::bytesOf(work), mosaic_test::bytesOf(expected));
        }
    }
    platform::RasterGraphic nothing;
    EXPECT_FALSE(nothing.paintsEveryPixel());
}

TEST(CopyGraphicToBitmap, APictureOf24BitPixelsLendsThemAndWritesOnEitherSideStayThere) {
    // The same seed gives the same noise, so this is a separate snapshot of the picture's bytes
    // that no write through either raster can alter.
    const std::vector<std::uint8_t> original = mosaic_test::bytesOf(mosaic_test::noiseRaster(9, 6, 7));
    // The three starts are an empty raster, one of the same size with other pixels, and a smaller
    // one; lending must not depend on which it was.
    for (Raster work : {Raster(), mosaic_test::noiseRaster(9, 6, 8), mosaic_test::noiseRaster(3, 2, 9)}) {
        platform::RasterGraphic picture(mosaic_test::noiseRaster(9, 6, 7));
        mosaic::CopyGraphicToBitmap(work, picture);
        EXPECT_TRUE(work.sharesPixelsWith(picture.raster()));
        EXPECT_EQ(mosaic_test::bytesOf(work), original);

        // Writing to the borrower must give it pixels of its own and leave the picture as it was.
        work.setPixel(0, 0, rgb(1, 2, 3));
        EXPECT_EQ(mosaic_test::bytesOf(picture.raster()), original);
        mosaic::CopyGraphicToBitmap(work, picture);  // the same size: lent again
        EXPECT_EQ(mosaic_test::bytesOf(work), original);
        // The second copy restored the sharing that the write above had ended, so this tries the
        // other direction: the owner changes and the borrower must keep the old bytes.
        picture.raster().setPixel(1, 0, rgb(4, 5, 6));
        EXPECT_EQ(mosaic_test::bytesOf(work), original);
    }

    // Pixels of another layout are drawn, not lent.
    platform::RasterGraphic indexed(
        inLayout(rgbRaster(4, 4, rgb(250, 0, 0)), platform::PixelLayout::indexed(8, {rgb(0, 0, 0), rgb(250, 0, 0)})));
    Raster work;
    mosaic::CopyGraphicToBitmap(work, indexed);
    EXPECT_FALSE(work.sharesPixelsWith(indexed.raster()));
    EXPECT_EQ(work.pixel(3, 3), rgb(250, 0, 0));
}

// Claims to paint every pixel, and fails before painting any.
class FailingFullPainter : public mosaic_test::SizedGraphic {
public:
    using SizedGraphic::SizedGraphic;
    bool paintsEveryPixel() const override { return true; }
};

// The claim to paint everything lets the copy skip keeping old pixels, yet a failed drawing must
// still leave them as the plain resize would.
TEST(CopyGraphicToBitmap, AFullPaintersFailureLeavesWhatThePlainResizeLeaves) {
    Raster work;
    platform::RasterGraphic earlier(rgbRaster(6, 4, rgb(200, 10, 10)));
    mosaic::CopyGraphicToBitmap(work, earlier);
    FailingFullPainter broken(8, 3, "JPEG error #42");
    try {
        mosaic::CopyGraphicToBitmap(work, broken);
        FAIL() << "no failure";
    } catch (const platform::Error& error) {
        EXPECT_EQ(error.message(), "JPEG error #42");
    }
    ASSERT_EQ(work.width(), 8);
    ASSERT_EQ(work.height(), 3);
    EXPECT_EQ(work.format(), platform::PixelFormat::Rgb24);
    // The 6 x 4 picture loses its last row and gains two white columns, as nothing was drawn over
    // it.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(work.pixel(x, y), x < 6 ? rgb(200, 10, 10) : platform::kWhite) << x << "," << y;
}

}  // namespace
