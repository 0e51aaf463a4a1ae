#include "mosaic/copy_graphic_to_bitmap.h"

#include <gtest/gtest.h>

#include <cerrno>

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
    mosaic::CopyGraphicToBitmap(work, nothing);
    EXPECT_EQ(work.width(), 0);
    EXPECT_EQ(work.height(), 0);
    EXPECT_EQ(work.pixelBytes(), 0u);
}

TEST(CopyGraphicToBitmap, SetsTheWidthBeforeTheHeight) {
    // The height is the side whose allocation fails, so the width has been set by then.
    Raster work;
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
        FAIL() << "no failure";
    } catch (const platform::Error& error) {
        EXPECT_EQ(error.message(), "JPEG error #42");
    }
    EXPECT_EQ(work.width(), 4);
    EXPECT_EQ(work.height(), 3);
    EXPECT_EQ(work.format(), platform::PixelFormat::Rgb24);
}

}  // namespace
