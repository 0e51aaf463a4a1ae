// The player in a program that made no toolkit application (a library user, a tool
// without fonts): everything but text must play, and nothing may need a display.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "formats/metafile/metafile.h"
#include "tests/formats/metafile/metafile_builder.h"
#include "tests/support/test_support.h"

namespace {

using metafile_test::EmfBuilder;
using metafile_test::kStock;
using platform::Color;
using platform::rgb;

constexpr Color kSentinel = rgb(1, 2, 3);
constexpr Color kRed = rgb(255, 0, 0);
constexpr std::uint32_t kNullPen = kStock | 8;

TEST(MetafileWithoutApplication, ClipPathsPlayAsWithOne) {
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    EmfBuilder b;
    b.brush(1, 0x0000FF).select(1).select(kNullPen);
    // Clip to the triangle (40,40)-(60,40)-(60,60), then fill a rectangle over it.
    b.record(59, {}).moveTo(40, 40).lineTo(60, 40).lineTo(60, 60).record(61, {}).record(60, {}).record(67, {5});
    b.rectangle(35, 35, 64, 64);
    platform::Raster target = test_support::solidRaster(64, 64, kSentinel);
    formats::metafile::Metafile(b.bytes()).play(target, platform::Rect{0, 0, 64, 64});
    EXPECT_EQ(target.pixel(58, 45), kRed) << "inside the clip";
    EXPECT_EQ(target.pixel(42, 58), kSentinel) << "outside the clip";
    EXPECT_EQ(target.pixel(36, 36), kSentinel) << "outside the clip";
}

}  // namespace
