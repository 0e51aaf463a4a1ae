/*
 * Saves small and large rasters as JPEG in a temporary folder and checks the file's bytes, the
 * folder's contents and the error text. Expected bytes come from the project's own encoder for
 * small pictures and from a separate reference encoder for a large noisy one, which also covers
 * the joining of stripes. Several failing cases follow one pattern: an old file is put in place,
 * failureOf runs a save that must fail, and then the old bytes must remain and entriesOf must show
 * no leftover. The last two stop the write partway, one by a size limit on this process, the other
 * by a small file system in a child process.
 */
#include "picture_io/save_picture.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "formats/jpeg/jpeg_encoder.h"
#include "platform/error.h"
#include "platform/raster.h"
#include "platform/system_error.h"
#include "tests/formats/jpeg/jpeg_encode_reference.h"
#include "tests/support/test_support.h"

namespace {

using test_support::outputOfChild;

namespace fs = std::filesystem;

// Turns the outcome of a save into text that can be compared. A save that wrongly succeeds gives
// "no failure", which shows up as a mismatch; an exception of another type is not caught and fails
// the test itself.
std::string failureOf(const platform::Raster* picture, const fs::path& path, int quality) {
    try {
        picture_io::savePicture(picture, path.string(), quality);
    } catch (const platform::Error& error) {
        return error.message();
    }
    return "no failure";
}

// Lists bare names of the folder's direct entries. Comparing the whole set finds a temporary file
// left behind under whatever name it was given.
std::set<std::string> entriesOf(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// Left half red, right half blue.
platform::Raster redBlueRaster(int width, int height) {
    platform::Raster raster = test_support::solidRaster(width, height, platform::rgb(255, 0, 0));
    // The blue half starts at width / 2: for a width of 80 that is column 40, so columns 0 to 39
    // stay red.
    for (int y = 0; y < height; ++y)
        for (int x = width / 2; x < width; ++x) raster.setPixel(x, y, platform::rgb(0, 0, 255));
    return raster;
}

TEST(SavePicture, WritesTheEncodedPictureUnderTheNameAsGiven) {
    test_support::TempDir dir;
    const platform::Raster picture = redBlueRaster(64, 32);
    // The first name has no extension; it must stay that way, which the set of names after the
    // loop confirms.
    for (const char* name : {"mosaic", "mosaic.jpg", "mosaic.jpeg"}) {
        SCOPED_TRACE(name);
        picture_io::savePicture(&picture, (dir / name).string(), 80);
        EXPECT_EQ(test_support::readBytes(dir / name), formats::jpeg::encodeJpeg(picture, 80));
    }
    EXPECT_EQ(entriesOf(dir.path()), (std::set<std::string>{"mosaic", "mosaic.jpg", "mosaic.jpeg"}));
}

TEST(SavePicture, WrittenFileDecodesToThePicturesSizeAndColours) {
    test_support::TempDir dir;
    const platform::Raster picture = redBlueRaster(80, 48);
    picture_io::savePicture(&picture, (dir / "mosaic.jpg").string(), 80);
    const jpeg_reference::Decoded decoded = jpeg_reference::decode(test_support::readBytes(dir / "mosaic.jpg"));
    ASSERT_EQ(decoded.width, 80);
    ASSERT_EQ(decoded.height, 48);
    for (int y = 0; y < 48; ++y) {
        // Columns 20 and 60 are the middles of the two halves, 20 pixels from the colour edge at
        // 40, where lossy coding could blend red and blue. The limits of 25 and 230 leave room for
        // rounding in the colour conversion.
        const std::uint8_t* red = decoded.at(20, y);
        const std::uint8_t* blue = decoded.at(60, y);
        EXPECT_GT(red[0], 230);
        EXPECT_LT(red[1], 25);
        EXPECT_LT(red[2], 25);
        EXPECT_LT(blue[0], 25);
        EXPECT_LT(blue[1], 25);
        EXPECT_GT(blue[2], 230);
    }
}

TEST(SavePicture, ReplacesAnExistingFileAtTheGivenQuality) {
    test_support::TempDir dir;
    const fs::path path = dir / "mosaic.jpg";
    // Far longer than a 40 x 40 JPEG, so a save that overwrote the bytes without shortening the
    // file would leave a tail of 0x55 and fail the comparison.
    test_support::writeBytes(path, std::vector<std::uint8_t>(50000, 0x55));
    const platform::Raster picture = redBlueRaster(40, 40);
    for (int quality : {100, 1, 80}) {
        SCOPED_TRACE("quality " + std::to_string(quality));
        picture_io::savePicture(&picture, path.string(), quality);
        EXPECT_EQ(test_support::readBytes(path), formats::jpeg::encodeJpeg(picture, quality));
    }
    // Both sides of the comparison in the loop use the same encoder, so they would also agree if
    // quality had no effect there. This line rules that out.
    EXPECT_NE(formats::jpeg::encodeJpeg(picture, 100), formats::jpeg::encodeJpeg(picture, 1));
    EXPECT_EQ(entriesOf(dir.path()), (std::set<std::string>{"mosaic.jpg"}));
}

TEST(SavePicture, NothingIsWrittenBeforeTheFirstConversion) {
    test_support::TempDir dir;
    test_support::writeBytes(dir / "existing.jpg", {1, 2, 3});
    const platform::Raster empty(platform::PixelLayout::rgb24());
    // The cast gives both list elements one type; a bare nullptr beside a pointer would not let
    // the list's type be deduced. A null picture and one without pixels must be refused with the
    // same message.
    for (const platform::Raster* picture : {static_cast<const platform::Raster*>(nullptr), &empty}) {
        EXPECT_EQ(failureOf(picture, dir / "new.jpg", 80), picture_io::kNothingToSaveMessage);
        EXPECT_EQ(failureOf(picture, dir / "existing.jpg", 80), picture_io::kNothingToSaveMessage);
    }
    EXPECT_EQ(entriesOf(dir.path()), (std::set<std::string>{"existing.jpg"}));
    EXPECT_EQ(test_support::readBytes(dir / "existing.jpg"), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(SavePicture, EncodingFailureLeavesTheFileAlone) {
    // Wider than libjpeg allows (a 16400-pixel source at final scale 4).
    test_support::TempDir dir;
    // libjpeg's limit is 65500 pixels a side, and 65600 is just past it. A height of 1 keeps the
    // raster at 65600 * 3 = 196800 bytes.
    platform::Raster tooWide(platform::PixelLayout::rgb24());
    ASSERT_EQ(tooWide.tryReset(65600, 1, platform::PixelLayout::rgb24()), 0);
    test_support::writeBytes(dir / "existing.jpg", {9, 8, 7});
    // Kept because equal bytes alone would not reveal a file that was rewritten with its own
    // contents.
    const auto modified = fs::last_write_time(dir / "existing.jpg");

    EXPECT_EQ(failureOf(&tooWide, dir / "new.jpg", 80), "JPEG error #41");
    EXPECT_EQ(failureOf(&tooWide, dir / "existing.jpg", 80), "JPEG error #41");
    // libjpeg refuses the picture before the file is made, so its error comes first.
    EXPECT_EQ(failureOf(&tooWide, dir / "missing" / "new.jpg", 80), "JPEG error #41");
    EXPECT_EQ(entriesOf(dir.path()), (std::set<std::string>{"existing.jpg"}));
    EXPECT_EQ(test_support::readBytes(dir / "existing.jpg"), (std::vector<std::uint8_t>{9, 8, 7}));
    EXPECT_EQ(fs::last_write_time(dir / "existing.jpg"), modified);
}

TEST(SavePicture, WritingFailureNamesTheFile) {
    test_support::TempDir dir;
    const platform::Raster picture = redBlueRaster(8, 8);
    const fs::path path = dir / "missing" / "mosaic.jpg";
    // The parent folder does not exist, hence ENOENT. The message must carry the path the caller
    // gave, not the name of some intermediate file.
    EXPECT_EQ(failureOf(&picture, path, 80),
              "Cannot create file \"" + path.string() + "\". " + platform::systemErrorText(ENOENT));
    // The save must not create the missing folder either.
    EXPECT_TRUE(entriesOf(dir.path()).empty());
}

// A picture large enough to be encoded in stripes on several cores, in noise, so that
// its file comes in several pieces.
platform::Raster noisyRaster(int width, int height) {
    platform::Raster raster = test_support::solidRaster(width, height, platform::kBlack);
    // A linear congruential generator with a fixed start gives the same noise on each run. The top
    // byte is taken because the low bits of such a generator repeat after short periods. The first
    // step gives 99 * 1664525 + 1013904223 = 1178692198, whose top byte is 70.
    std::uint32_t state = 99;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = raster.scanLine(y);
        for (int x = 0; x < 3 * width; ++x) {
            state = state * 1664525u + 1013904223u;
            row[x] = static_cast<std::uint8_t>(state >> 24);
        }
    }
    return raster;
}

TEST(SavePicture, LargePictureIsWrittenAsOneLibjpegPassWouldMakeIt) {
    test_support::TempDir dir;
    const platform::Raster picture = noisyRaster(1400, 1100);
    picture_io::savePicture(&picture, (dir / "mosaic.jpg").string(), 90);
    // Byte equality is stricter than equal pixels: stripes encoded apart must join into the very
    // stream a single pass produces.
    EXPECT_EQ(test_support::readBytes(dir / "mosaic.jpg"), jpeg_reference::encode(picture, 90));
    EXPECT_EQ(entriesOf(dir.path()), (std::set<std::string>{"mosaic.jpg"}));
}

// A file size limit for this process for the life of the object: a write that crosses
// it is done in part and the rest refused (EFBIG), as on a disk that fills up.
class FileSizeLimit {
public:
    // SIGXFSZ is ignored before the limit drops, since its default action would end the process at
    // the first write past the limit. Once ignored, such a write fails with EFBIG instead.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previousSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        // Just the soft limit is lowered. A process without privileges cannot raise its hard limit
        // again, so the destructor could not undo a change there.
        const rlimit limit{bytes, saved_.rlim_max};
        active_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    // Undoes the constructor in reverse: the old limit comes back first, so no write can meet the
    // low limit with the signal's old action in force.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousSignal_);
    }
    // A copy would put the saved limit and signal action back a second time, at the end of its own
    // life.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool active() const { return active_; }

private:
    rlimit saved_{};
    void (*previousSignal_)(int) = SIG_DFL;
    bool active_ = false;
};

TEST(SavePicture, WriteThatFailsHalfwayKeepsTheOldFileWhole) {
    test_support::TempDir dir;
    const fs::path path = dir / "mosaic.jpg";
    const std::vector<std::uint8_t> old(5000, 0x42);
    test_support::writeBytes(path, old);
    const platform::Raster picture = noisyRaster(1400, 1100);
    const std::size_t fileSize = jpeg_reference::encode(picture, 100).size();
    // 2u << 20 is 2097152 bytes, so half the file size, used as the limit below, is over 1 MiB and
    // far above the 5000 bytes of the old file.
    ASSERT_GT(fileSize, 2u << 20) << "the file comes in several pieces";

    std::string failure;
    {
        // The block ends the limit before the checks below, so that later writes of this process
        // are not cut short.
        const FileSizeLimit limit(fileSize / 2);
        ASSERT_TRUE(limit.active());
        failure = failureOf(&picture, path, 100);
    }
    EXPECT_EQ(failure, "Cannot create file \"" + path.string() + "\". " + platform::systemErrorText(EFBIG));
    EXPECT_EQ(test_support::readBytes(path), old);
    EXPECT_EQ(entriesOf(dir.path()), (std::set<std::string>{"mosaic.jpg"}));
}

TEST(SavePicture, FullDiskHalfwayKeepsTheOldFileWhole) {
    // A 1 MiB file system, mounted in a mount namespace of a child process alone; the
    // file, more than twice that, fills it after several of the encoder's pieces. Needs
    // the right to mount (root in most containers).
    test_support::TempDir dir;
    const fs::path disk = dir / "disk";
    fs::create_directory(disk);
    const fs::path path = disk / "mosaic.jpg";
    const platform::Raster picture = noisyRaster(1400, 1100);
    ASSERT_GT(jpeg_reference::encode(picture, 100).size(), 2u << 20);
    // The child returns its findings as one string and the parent does the asserting. A report
    // starting with "skip: " means the environment could not be set up.
    const std::string report = outputOfChild([&]() -> std::string {
        if (::unshare(CLONE_NEWNS) != 0) return "skip: no mount namespace: " + platform::systemErrorText(errno);
        // The mounts are made private first: where they are shared, the new tmpfs would also
        // appear outside this namespace. The || stops at the first failure, so errno belongs to
        // the call that failed.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m") != 0)
            return "skip: cannot mount a small file system: " + platform::systemErrorText(errno);
        // Takes 300000 of the 1048576 bytes, leaving under 750000 for a new file of more than 2
        // MiB while the old one still exists.
        const std::vector<std::uint8_t> old(300000, 0x42);
        test_support::writeBytes(path, old);
        const std::string failure = failureOf(&picture, path, 100);
        // Read back inside the child, because the mount, and so the file, is not visible to the
        // parent.
        const bool intact = test_support::readBytes(path) == old;
        const bool alone = entriesOf(disk) == std::set<std::string>{"mosaic.jpg"};
        return failure + (intact ? "|old file whole" : "|old file damaged") + (alone ? "|no stray file" : "|stray file");
    });
    // rfind with position 0 tests for a prefix, and substr(6) drops the six characters of "skip:
    // ".
    if (report.rfind("skip: ", 0) == 0) GTEST_SKIP() << report.substr(6);
    EXPECT_EQ(report, "Cannot create file \"" + path.string() + "\". " + platform::systemErrorText(ENOSPC) +
                          "|old file whole|no stray file");
}

}  // namespace
