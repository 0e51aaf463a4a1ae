/*
 * Writes picture files into a temporary directory, opens them by name and checks the result: the
 * kind of graphic, its size, the pixels it draws, or the message of the failure. Small builders
 * make the JPEG and BMP bytes, and openFailure turns a thrown platform::Error into text to
 * compare. The extension picks the reader and the content is then held to it, an empty JPEG fails
 * only when drawn, and a failed open leaves the picture as it was.
 */
#include "picture_io/open_picture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "picture_io/t_bitmap.h"
#include "picture_io/t_jpeg_image.h"
#include "formats/bmp/bmp_writer.h"
#include "platform/byte_order.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "tests/support/test_support.h"

namespace {

using picture_io::TPicture;

std::vector<std::uint8_t> jpegFile() {
    return test_support::readBytes(test_support::sourceDir() / "tests/data/jpeg/testorig.jpg");
}

// One pixel differs, at the right end of the bottom row, so a picture read upside down or mirrored
// would show it at (4, 0) or (0, 2) instead.
std::vector<std::uint8_t> bmpFile() {
    platform::Raster raster = test_support::solidRaster(5, 3, platform::rgb(10, 20, 30));
    raster.setPixel(4, 2, platform::rgb(200, 100, 50));
    return formats::bmp::encodeBmp24(raster);
}

using platform::appendLe16;
using platform::appendLe32;

// A 3 x 2 BMP file of 8-bit colour-table indices: top row 0 1 2, bottom row 2 2 1.
std::vector<std::uint8_t> palettedBmpFile() {
    const std::uint32_t table[] = {0x102030, 0xFF8000, 0x00C0FF};  // as 0xRRGGBB
    // File header, info header and three 4-byte table entries put the pixels at byte 66; two rows
    // of 4 bytes make the file 74 bytes long.
    const std::uint32_t offset = 14 + 40 + 3 * 4;
    std::vector<std::uint8_t> bytes = {'B', 'M'};
    appendLe32(bytes, offset + 2 * 4);
    appendLe32(bytes, 0);
    appendLe32(bytes, offset);
    for (const std::uint32_t field : {40u, 3u, 2u}) appendLe32(bytes, field);
    appendLe16(bytes, 1);  // planes
    appendLe16(bytes, 8);  // bits per pixel
    // Compression 0 means plain indices, for which the image size may stay 0. The 3 counts the
    // table entries; a 0 there would mean all 256 and contradict the offset.
    for (const std::uint32_t field : {0u, 0u, 2835u, 2835u, 3u, 0u}) appendLe32(bytes, field);
    for (const std::uint32_t colour : table) appendLe32(bytes, colour);                // blue, green, red, 0
    for (const std::uint8_t index : {2, 2, 1, 0, 0, 1, 2, 0}) bytes.push_back(index);  // bottom row first, padded
    return bytes;
}

// The failure of an open, or "" when it succeeded.
std::string openFailure(TPicture& picture, const std::string& name) {
    // Only platform::Error becomes text; any other exception leaves the function and fails the
    // test.
    try {
        picture_io::openPicture(picture, name);
    } catch (const platform::Error& error) {
        return error.message();
    }
    return "";
}

class OpenPictureTest : public testing::Test {
protected:
    std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const std::filesystem::path path = dir_ / name;
        // A name may hold a folder, as "folder.jpg/nofullstop" does, so the parent is made first.
        std::filesystem::create_directories(path.parent_path());
        test_support::writeBytes(path, bytes);
        return path.string();
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    test_support::TempDir dir_;
    TPicture picture_;
};

TEST_F(OpenPictureTest, NamesAndTheirOutcomes) {
    const auto jpeg = jpegFile();
    struct Case {
        std::string name;  // written with JPEG bytes, unless missing
        bool missing;
        std::string failure;  // "" for a JPEG picture opened
    };
    // The written files all hold JPEG bytes, so a failure among them comes from the name alone. A
    // full stop in a folder's name gives no extension, and of several in a file's name only the
    // last counts.
    const std::vector<Case> cases = {
        {"upper.JPG", false, ""},
        {"mixed.Jpeg", false, ""},
        {"lower.png", false, "Unknown picture file extension (.png)"},
        {"upper.PNG", false, "Unknown picture file extension (.PNG)"},
        {"nofullstop", false, "Unknown picture file extension (.)"},
        {"folder.jpg/nofullstop", false, "Unknown picture file extension (.)"},
        {"several.bmp.old.jpg", false, ""},
        {"several.jpg.old", false, "Unknown picture file extension (.old)"},
        {"missing.jpg", true, "Cannot open file \"" + path("missing.jpg") + "\". No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.missing ? path(c.name) : write(c.name, jpeg);
        // A new picture for each case: a graphic left by an earlier success would make hasGraphic
        // true after a failed open.
        TPicture picture;
        EXPECT_EQ(openFailure(picture, name), c.failure);
        if (c.failure.empty()) {
            auto* opened = dynamic_cast<picture_io::TJPEGImage*>(picture.graphic());
            ASSERT_NE(opened, nullptr);
            EXPECT_EQ(opened->width(), 227);
            EXPECT_EQ(opened->fileBytes(), jpeg);
        } else {
            EXPECT_FALSE(picture.hasGraphic());
        }
    }
}

TEST_F(OpenPictureTest, MissingFileRelativeToTheWorkingDirectoryIsNamedByItsFullPath) {
    const test_support::ScopedWorkingDirectory inside(dir_.path());
    EXPECT_EQ(openFailure(picture_, "gone.bmp"),
              "Cannot open file \"" + platform::fullPath("gone.bmp") + "\". No such file or directory");
    // Checks fullPath on its own, since the expected message above is built with it and would
    // repeat its mistakes.
    EXPECT_EQ(platform::fullPath("gone.bmp"), (std::filesystem::current_path() / "gone.bmp").string());
}

TEST_F(OpenPictureTest, ContentOfTheWrongKindFailsWithThatKindsMessage) {
    EXPECT_EQ(openFailure(picture_, write("bitmap.jpg", bmpFile())), "JPEG error #53");
    EXPECT_EQ(openFailure(picture_, write("photo.bmp", jpegFile())), "Bitmap image is not valid");
    EXPECT_FALSE(picture_.hasGraphic());
}

TEST_F(OpenPictureTest, BitmapDrawsItsPixelsOneToOne) {
    ASSERT_EQ(openFailure(picture_, write("small.BMP", bmpFile())), "");
    auto* bitmap = dynamic_cast<picture_io::TBitmap*>(picture_.graphic());
    ASSERT_NE(bitmap, nullptr);
    ASSERT_EQ(bitmap->width(), 5);
    ASSERT_EQ(bitmap->height(), 3);
    // White occurs nowhere in the file, so a pixel that draw leaves untouched shows up as a
    // mismatch.
    platform::Raster target = test_support::solidRaster(5, 3, platform::kWhite);
    bitmap->draw(target, platform::Rect{0, 0, 5, 3});
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(target.pixel(x, y), x == 4 && y == 2 ? platform::rgb(200, 100, 50) : platform::rgb(10, 20, 30));
}

TEST_F(OpenPictureTest, BitmapColourTableEntriesBecomeTheirColours) {
    ASSERT_EQ(openFailure(picture_, write("paletted.bmp", palettedBmpFile())), "");
    platform::Graphic* bitmap = picture_.graphic();
    ASSERT_EQ(bitmap->width(), 3);
    ASSERT_EQ(bitmap->height(), 2);
    platform::Raster target = test_support::solidRaster(3, 2, platform::kWhite);
    bitmap->draw(target, platform::Rect{0, 0, 3, 2});
    const platform::Color a = platform::rgb(0x10, 0x20, 0x30), b = platform::rgb(0xFF, 0x80, 0x00),
                          c = platform::rgb(0x00, 0xC0, 0xFF);
    // Top row first, unlike the file: its first stored row, 2 2 1, must come out at the bottom as
    // c c b.
    const platform::Color expected[2][3] = {{a, b, c}, {c, c, b}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(target.pixel(x, y), expected[y][x]) << x << "," << y;
}

TEST_F(OpenPictureTest, EmptyJpegFileOpensAs0x0AndFailsWith42WhenDrawn) {
    ASSERT_EQ(openFailure(picture_, write("empty.jpg", {})), "");
    platform::Graphic* graphic = picture_.graphic();
    ASSERT_NE(graphic, nullptr);
    EXPECT_EQ(graphic->width(), 0);
    EXPECT_EQ(graphic->height(), 0);
    platform::Raster target = test_support::solidRaster(2, 2, platform::kWhite);
    try {
        graphic->draw(target, platform::Rect{0, 0, 2, 2});
        ADD_FAILURE() << "drawing an empty JPEG file succeeded";
    } catch (const platform::Error& error) {
        EXPECT_EQ(error.message(), "JPEG error #42");
    }
}

TEST_F(OpenPictureTest, FailedOpenLeavesTheOldPictureInPlace) {
    int changes = 0;
    // The count rises only when an open succeeds: 1 after the first, still 1 after four failures,
    // 2 at the end.
    picture_.setOnChange([&changes] { ++changes; });
    ASSERT_EQ(openFailure(picture_, write("first.jpg", jpegFile())), "");
    platform::Graphic* first = picture_.graphic();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(changes, 1);

    // Four different failures: BMP bytes under .jpg, JPEG bytes under .bmp, no file at all, and an
    // extension that is not listed.
    for (const std::string& name :
         {write("bad.jpg", bmpFile()), write("bad.bmp", jpegFile()), path("missing.ico"), write("unknown.gif", jpegFile())}) {
        SCOPED_TRACE(name);
        EXPECT_NE(openFailure(picture_, name), "");
        // Compares addresses: the old graphic itself must remain, not an equal one made again.
        EXPECT_EQ(picture_.graphic(), first);
        EXPECT_EQ(changes, 1);
    }

    ASSERT_EQ(openFailure(picture_, write("second.bmp", bmpFile())), "");
    EXPECT_NE(dynamic_cast<picture_io::TBitmap*>(picture_.graphic()), nullptr);
    EXPECT_EQ(changes, 2);
}

}  // namespace
