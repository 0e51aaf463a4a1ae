// The HEIF entry reaches libheif only through the loaded module (quorvex-heif.so): what it
// sizes and decodes is what the code linked here directly does, the module's refusals arrive
// as platform::Error with the reader's words, and without the module the entry says so when
// a HEIF file is sized or decoded, while its files are still told by their first bytes.

#include "formats/heif/heif_module.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/heif/heif_entry.h"
#include "formats/heif/libheif/heif_reader.h"
#include "platform/error.h"
#include "platform/pixel_buffer.h"
#include "tests/formats/rgba/reader_fixtures.h"
#include "tests/support/moved_program.h"

namespace {

namespace fs = std::filesystem;
using reader_test::Bytes;

Bytes fixture(const std::string& name) { return test_support::readBytes(reader_test::fixture("heif", name)); }

const formats::Reader& entry() { return *formats::heif::kHeifEntry.reader; }

TEST(HeifModule, TheEntryReadsWhatTheLibraryDoes) {
    for (const char* name : {"heic_q50.heic", "heic_alpha.heic", "avif_alpha.avif", "heic_crop_turn_mirror.heic"}) {
        SCOPED_TRACE(name);
        const Bytes bytes = fixture(name);
        const auto size = entry().declaredSize(bytes);
        const auto direct = formats::heif::readHeifSize(bytes);
        ASSERT_TRUE(size.has_value());
        EXPECT_EQ(size->width, direct.width);
        EXPECT_EQ(size->height, direct.height);
        reader_test::expectSamePixels(entry().decode(bytes), formats::heif::decodeHeif(bytes), name);
    }
}

TEST(HeifModule, TheModulesRefusalsArePlatformErrors) {
    const Bytes heic = fixture("heic_q90.heic");
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"boxes cut short", reader_test::cut(heic, 200)},
        {"a grid larger than its picture", fixture("fuzz-grid-canvas.heic")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string expected = test_support::failureOf([&] { formats::heif::decodeHeif(c.bytes); });
        ASSERT_EQ(expected.rfind("HEIF image is not valid (", 0), 0u) << expected;
        EXPECT_EQ(test_support::failureOf([&] { entry().decode(c.bytes); }), expected);
    }
    EXPECT_EQ(test_support::failureOf([&] { entry().declaredSize(reader_test::cut(heic, 200)); }),
              test_support::failureOf([&] { formats::heif::readHeifSize(reader_test::cut(heic, 200)); }));
}

// The module's own copy of the pixel buffers' code counts into the program's count: a decoded
// picture is held to the machine's memory together with everything else the program holds.
TEST(HeifModule, ItsPicturesAreCountedWithTheProgramsBuffers) {
    const std::size_t before = platform::pixelBufferBytes().load();
    {
        const platform::Raster picture = entry().decode(fixture("heic_1001x700.heic"));
        ASSERT_EQ(picture.width(), 1001);
        EXPECT_GE(platform::pixelBufferBytes().load(), before + std::size_t{1001} * 700 * 3);
    }
    EXPECT_EQ(platform::pixelBufferBytes().load(), before);
}

// Run by the next test in a copy of this program placed elsewhere: the module is looked for
// beside that copy only, and what is there (nothing, a wrong file, the module) decides.
constexpr const char* kChildExpects = "HEIF_MODULE_TEST_EXPECTS";

TEST(HeifModule, ChildFindsTheModuleBesideItsOwnFile) {
    const char* expects = std::getenv(kChildExpects);
    if (expects == nullptr) GTEST_SKIP() << "run by HeifModule.OnlyTheFolderBesideTheProgramIsLooked";
    const fs::path program = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(fs::path(formats::heif::heifModulePath()).lexically_relative(program.parent_path()).begin()->string(), "..");
    const Bytes bytes = fixture("heic_q50.heic");
    // Telling the format needs no module.
    EXPECT_TRUE(entry().looksLike(bytes));
    const std::string sized = test_support::failureOf([&] { entry().declaredSize(bytes); });
    const std::string decoded = test_support::failureOf([&] {
        if (entry().decode(bytes).width() != 64) throw platform::Error("another picture");
    });
    if (std::string(expects) == "works") {
        EXPECT_EQ(sized, "(no failure)");
        EXPECT_EQ(decoded, "(no failure)");
        return;
    }
    for (const std::string& message : {sized, decoded}) {
        EXPECT_EQ(message.rfind("HEIF support is not installed (" + formats::heif::heifModulePath() + ": ", 0), 0u) << message;
        EXPECT_NE(message.find(expects), std::string::npos) << message;
    }
}

TEST(HeifModule, OnlyTheFolderBesideTheProgramIsLooked) {
    if (std::getenv(kChildExpects) != nullptr) GTEST_SKIP() << "in the child";
    const fs::path program = fs::read_symlink("/proc/self/exe");
    const fs::path builtModule = formats::heif::heifModulePath();
    ASSERT_TRUE(fs::exists(builtModule)) << builtModule;
    const fs::path moduleFromProgram = builtModule.lexically_relative(program.parent_path());
    const struct {
        const char* what;
        fs::path placed;  // copied to the module's place; empty: nothing there
        const char* expects;
    } cases[] = {
        {"no module", {}, "No such file"},
        {"not a library", reader_test::fixture("heif", "heic_q50.bmp"), "invalid ELF header"},
        // The other module is a sound library of the project, but not this one.
        {"the video module in its place", builtModule.parent_path() / "quorvex-video.so", "no quorvex_heif_module_table"},
        {"the module, its tree moved", builtModule, "works"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.placed.empty() && !fs::exists(c.placed)) {
            ADD_FAILURE() << "missing " << c.placed;
            continue;
        }
        // Neither the working directory nor the build tree's module is looked at.
        const test_support::ChildRun child =
            test_support::runTestInMovedCopy("HeifModule.ChildFindsTheModuleBesideItsOwnFile", moduleFromProgram, c.placed,
                                             kChildExpects, c.expects, builtModule.parent_path());
        EXPECT_EQ(child.status, 0) << child.output;
        EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
    }
}

}  // namespace
