#include "formats/table/format_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "formats/bmp/bmp_reader.h"
#include "formats/entry/motion.h"
#include "platform/byte_order.h"
#include "tests/support/test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes fixture(const std::string& path) { return test_support::readBytes(test_support::sourceDir() / path); }

const formats::FormatEntry* named(std::string_view name) {
    for (const formats::FormatEntry* entry : formats::formatTable())
        if (entry->name == name) return entry;
    return nullptr;
}

// One file of each format the table reads: its first bytes find its entry (and no entry
// before it in the table claims them), and its extension finds the same one.
TEST(FormatTable, EachFormatsFileIsToldByItsFirstBytesAndItsExtension) {
    const struct {
        const char* file;
        const char* extension;
        const char* format;
    } cases[] = {
        {"tests/data/png/rgb8.bmp", "bmp", "BMP"},
        {"tests/data/ico/16-bits-a-pixel.ico", "ico", "Icon"},
        {"fuzz/seeds/metafile/shapes.emf", "emf", "Metafile"},
        {"fuzz/seeds/metafile/shapes.wmf", "wmf", "Metafile"},
        {"tests/data/jpeg/testorig.jpg", "jpg", "JPEG"},
        {"tests/data/png/rgb8.png", "png", "PNG"},
        {"tests/data/webp/lossless.webp", "webp", "WebP"},
        {"tests/data/tiff/rgb8.tif", "tif", "TIFF"},
        {"tests/data/gif/plain.gif", "gif", "GIF"},
        {"tests/data/heif/heic_q90.heic", "heic", "HEIF"},
        {"tests/data/heif/avif_q60.avif", "avif", "HEIF"},
        {"tests/data/netpbm/rgb_raw.ppm", "ppm", "Netpbm"},
        {"tests/data/netpbm/grey_plain.pgm", "pgm", "Netpbm"},
        {"tests/data/netpbm/bits_raw.pbm", "pbm", "Netpbm"},
        {"tests/data/netpbm/rgb_alpha.pam", "pam", "Netpbm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const formats::FormatEntry* byBytes = formats::readerForBytes(fixture(c.file));
        ASSERT_NE(byBytes, nullptr);
        EXPECT_EQ(byBytes->name, c.format);
        EXPECT_EQ(formats::findReader(c.extension), byBytes);
    }
    EXPECT_EQ(formats::readerForBytes(Bytes{'P', '9', '\n'}), nullptr);
    EXPECT_EQ(formats::readerForBytes(Bytes{}), nullptr);
}

// What a new entry must keep: no extension read by two formats, no name written by two,
// every reader able to tell and size its files, and a decoder exactly where the pixels
// are decoded when opened.
TEST(FormatTable, EntriesHoldTogether) {
    std::set<std::string_view> read;
    std::set<std::string_view> written;
    for (const formats::FormatEntry* entry : formats::formatTable()) {
        SCOPED_TRACE(std::string(entry->name));
        EXPECT_TRUE(entry->reader != nullptr || entry->writer != nullptr || entry->motionReader != nullptr ||
                    entry->motionWriter != nullptr);
        // A format that only moves is not offered by the window, whose kinds are stills.
        if (entry->reader == nullptr) {
            EXPECT_FALSE(entry->window);
        }
        if (entry->reader != nullptr) {
            EXPECT_FALSE(entry->extensions.empty());
            for (const formats::Extension& extension : entry->extensions) {
                EXPECT_TRUE(read.insert(extension.name).second) << extension.name;
                EXPECT_EQ(extension.description.empty(), !entry->window) << extension.name;
            }
            EXPECT_NE(entry->reader->looksLike, nullptr);
            EXPECT_NE(entry->reader->declaredSize, nullptr);
            EXPECT_EQ(entry->reader->decode != nullptr, entry->reader->kind == formats::PictureKind::Raster);
        }
        if (entry->writer != nullptr) {
            EXPECT_FALSE(entry->writer->extensions.empty());
            for (const std::string_view name : entry->writer->extensions) EXPECT_TRUE(written.insert(name).second) << name;
        }
    }
}

// Moving pictures are told by their first bytes and their extension; stills are not
// claimed, so they stay stills (a PNG of one frame, a HEIF still in the same boxes as MP4).
TEST(FormatTable, MovingPicturesAreToldApartFromStills) {
    const struct {
        const char* file;
        const char* extension;
        const char* format;  // nullptr: a still
    } cases[] = {
        {"tests/data/video/h264_aac.mp4", "mp4", "MP4"},
        {"tests/data/video/vfr.mov", "mov", "MP4"},  // the same boxes: the first of the two entries tells both
        {"tests/data/video/ffv1_rgb.mkv", "mkv", "Matroska"},
        {"tests/data/video/vp9_opus.webm", "webm", "Matroska"},
        {"tests/data/video/mpeg4.avi", "avi", "AVI"},
        {"tests/data/video/animated.png", "apng", "APNG"},
        {"tests/data/video/mpeg2.ts", "ts", "Video"},
        {"tests/data/video/still.png", nullptr, nullptr},
        {"tests/data/png/rgb8.png", nullptr, nullptr},
        {"tests/data/jpeg/testorig.jpg", nullptr, nullptr},
        {"tests/data/heif/heic_q90.heic", nullptr, nullptr},
        {"tests/data/heif/avif_q60.avif", nullptr, nullptr},
        {"tests/data/tiff/rgb8.tif", nullptr, nullptr},
        {"tests/data/png/rgb8.bmp", nullptr, nullptr},
        {"tests/data/netpbm/rgb_raw.ppm", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Bytes bytes = fixture(c.file);
        if (bytes.size() > formats::kMotionSignatureBytes) bytes.resize(formats::kMotionSignatureBytes);
        const formats::FormatEntry* entry = formats::motionReaderForBytes(bytes);
        if (c.format == nullptr) {
            EXPECT_EQ(entry, nullptr) << entry->name;
            continue;
        }
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->name, c.format);
        ASSERT_NE(formats::findMotionReader(c.extension), nullptr);
        EXPECT_EQ(formats::findMotionReader(c.extension)->motionReader->looksLike, entry->motionReader->looksLike);
    }
    EXPECT_EQ(formats::motionReaderForBytes(Bytes{}), nullptr);
    // An animation control chunk of one frame is a still.
    Bytes oneFrame = fixture("tests/data/video/animated.png");
    const auto acTL = std::search(oneFrame.begin(), oneFrame.end(), std::begin("acTL"), std::end("acTL") - 1);
    ASSERT_NE(acTL, oneFrame.end());
    acTL[7] = 1;  // num_frames, big-endian, after the type
    EXPECT_EQ(formats::motionReaderForBytes(oneFrame), nullptr);
}

// Whether this process has mapped a shared library of that name (a module, or what it loads).
bool mapped(const char* library) {
    const std::vector<std::uint8_t> maps = test_support::readBytes("/proc/self/maps");
    return std::string(maps.begin(), maps.end()).find(library) != std::string::npos;
}

bool videoModuleLoaded() { return mapped("quorvex-video.so"); }

// Telling a still from a moving picture never loads the video libraries: the generic probe
// that needs them is asked only for bytes no still reader knows.
TEST(FormatTable, TellingAStillLoadsNoVideoLibrary) {
    for (const char* file : {"tests/data/jpeg/testorig.jpg", "tests/data/png/rgb8.png", "tests/data/png/rgb8.bmp",
                             "tests/data/tiff/rgb8.tif", "tests/data/netpbm/rgb_raw.ppm", "tests/data/video/still.png"}) {
        SCOPED_TRACE(file);
        Bytes bytes = fixture(file);
        if (bytes.size() > formats::kMotionSignatureBytes) bytes.resize(formats::kMotionSignatureBytes);
        EXPECT_EQ(formats::motionReaderForBytes(bytes), nullptr);
        EXPECT_FALSE(videoModuleLoaded());
    }
    // Bytes nothing else knows reach the probe, and so the module where it is built.
    Bytes ts = fixture("tests/data/video/mpeg2.ts");
    ts.resize(std::min(ts.size(), formats::kMotionSignatureBytes));
    const formats::FormatEntry* entry = formats::motionReaderForBytes(ts);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->name, std::string("Video"));
    EXPECT_TRUE(videoModuleLoaded());
}

// Reading a still of another format never loads the HEIF module (libheif and its codecs'
// libraries); a HEIF file is told by its first bytes alone, and its size read loads it.
TEST(FormatTable, ReadingAStillOtherThanHeifLoadsNoHeifLibrary) {
    for (const char* file :
         {"tests/data/jpeg/testorig.jpg", "tests/data/png/rgb8.png", "tests/data/png/rgb8.bmp", "tests/data/tiff/rgb8.tif",
          "tests/data/netpbm/rgb_raw.ppm", "tests/data/webp/lossless.webp", "tests/data/gif/plain.gif"}) {
        SCOPED_TRACE(file);
        const Bytes bytes = fixture(file);
        const formats::FormatEntry* entry = formats::readerForBytes(bytes);
        ASSERT_NE(entry, nullptr);
        ASSERT_TRUE(entry->reader->declaredSize(bytes).has_value());
        if (entry->reader->decode != nullptr) {
            EXPECT_GT(entry->reader->decode(bytes).width(), 0);
        }
        EXPECT_FALSE(mapped("quorvex-heif.so"));
        EXPECT_FALSE(mapped("libheif.so"));
    }
    const Bytes heic = fixture("tests/data/heif/heic_q90.heic");
    const formats::FormatEntry* entry = formats::readerForBytes(heic);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->name, std::string("HEIF"));
    EXPECT_FALSE(mapped("quorvex-heif.so"));
    ASSERT_TRUE(entry->reader->declaredSize(heic).has_value());
    EXPECT_TRUE(mapped("quorvex-heif.so"));
    EXPECT_TRUE(mapped("libheif.so"));
}

TEST(FormatTable, MovingPicturesAreWrittenByName) {
    for (const auto& [name, format] : {std::pair{"mp4", "MP4"}, {"mov", "QuickTime"}, {"mkv", "Matroska"}, {"webm", "WebM"}}) {
        const formats::FormatEntry* entry = formats::findMotionWriter(name);
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_EQ(entry->name, format);
    }
    EXPECT_EQ(formats::findMotionWriter("avi"), nullptr);
    EXPECT_EQ(formats::findMotionWriter("png"), nullptr);
    // The still lookups do not see the video entries.
    EXPECT_EQ(formats::findReader("mp4"), nullptr);
    EXPECT_EQ(formats::findWriter("mkv"), nullptr);
}

// The declared size of the formats decoded whole is the size their decoder gives.
TEST(FormatTable, DeclaredSizesAreTheDecodedSizes) {
    for (const char* file :
         {"tests/data/png/rgb8.bmp", "tests/data/png/rgba8_interlaced.png", "tests/data/webp/lossy_alpha.webp",
          "tests/data/tiff/orient_bottom_left.tif", "tests/data/gif/offset.gif", "tests/data/heif/exif_orientation_6.heic"}) {
        SCOPED_TRACE(file);
        const Bytes bytes = fixture(file);
        const formats::FormatEntry* entry = formats::readerForBytes(bytes);
        ASSERT_NE(entry, nullptr);
        const auto size = entry->reader->declaredSize(bytes);
        ASSERT_TRUE(size.has_value());
        const platform::Raster raster = entry->reader->decode(bytes);
        EXPECT_EQ(size->width, static_cast<std::uint64_t>(raster.width()));
        EXPECT_EQ(size->height, static_cast<std::uint64_t>(raster.height()));
    }
}

// A BMP's size from its header alone: 16-bit sides in the OS/2 core header, 32-bit ones in
// the others, a negative height (top-down rows) counted by its length.
TEST(FormatTable, BitmapSizeFromTheHeaderAlone) {
    const auto header = [](std::uint32_t headerSize, std::uint32_t width, std::uint32_t height, std::size_t length) {
        Bytes bytes(54, 0);
        bytes[0] = 'B';
        bytes[1] = 'M';
        platform::storeLe32(bytes.data() + 14, headerSize);
        if (headerSize == 12) {
            platform::storeLe16(bytes.data() + 18, width);
            platform::storeLe16(bytes.data() + 20, height);
        } else {
            platform::storeLe32(bytes.data() + 18, width);
            platform::storeLe32(bytes.data() + 22, height);
        }
        bytes.resize(length);  // a file cut inside its header
        return bytes;
    };
    const formats::Reader& bmp = *named("BMP")->reader;
    const struct {
        Bytes bytes;
        std::optional<std::pair<std::uint64_t, std::uint64_t>> size;
    } cases[] = {
        {header(12, 0xFFFF, 0x1234, 26), std::pair<std::uint64_t, std::uint64_t>{0xFFFF, 0x1234}},
        {header(40, 70000, 3, 54), std::pair<std::uint64_t, std::uint64_t>{70000, 3}},
        {header(124, 5, static_cast<std::uint32_t>(-9), 54), std::pair<std::uint64_t, std::uint64_t>{5, 9}},
        {header(40, 5, 0x80000000u, 54), std::pair<std::uint64_t, std::uint64_t>{5, 0x80000000u}},
        {header(40, 5, 9, 25), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.size());
        const auto size = bmp.declaredSize(c.bytes);
        ASSERT_EQ(size.has_value(), c.size.has_value());
        if (!size) continue;
        EXPECT_EQ(size->width, c.size->first);
        EXPECT_EQ(size->height, c.size->second);
    }
}

// Each writer's file is read back by the format of the same name as the picture written.
TEST(FormatTable, WrittenFilesReadBack) {
    platform::Raster picture = test_support::solidRaster(5, 3, platform::rgb(10, 200, 30));
    for (const char* name : {"bmp", "png", "jpg"}) {
        SCOPED_TRACE(name);
        const formats::FormatEntry* writer = formats::findWriter(name);
        ASSERT_NE(writer, nullptr);
        Bytes file;
        writer->writer->encode(picture, 100,
                               [&](std::span<const std::uint8_t> piece) { file.insert(file.end(), piece.begin(), piece.end()); });
        EXPECT_EQ(formats::readerForBytes(file), writer);
        const auto size = writer->reader->declaredSize(file);
        ASSERT_TRUE(size.has_value());
        EXPECT_EQ(size->width, 5u);
        EXPECT_EQ(size->height, 3u);
    }
    Bytes ppm;
    formats::findWriter("ppm")->writer->encode(
        picture, 80, [&](std::span<const std::uint8_t> piece) { ppm.insert(ppm.end(), piece.begin(), piece.end()); });
    const std::string header = "P6\n5 3\n255\n";
    ASSERT_EQ(ppm.size(), header.size() + 5 * 3 * 3);
    EXPECT_EQ(std::string(ppm.begin(), ppm.begin() + static_cast<std::ptrdiff_t>(header.size())), header);
    EXPECT_EQ(ppm[header.size()], 10);
    EXPECT_EQ(ppm[header.size() + 1], 200);
    EXPECT_EQ(formats::findWriter("jpeg"), formats::findWriter("jpg"));
    EXPECT_EQ(formats::findWriter("gif"), nullptr);
    EXPECT_EQ(formats::findWriter("JPG"), nullptr);  // callers lower-case first
}

}  // namespace
