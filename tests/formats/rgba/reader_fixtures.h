#pragma once

// For the tests of the batch tool's readers: a fixture file read by the reader must give
// the pixels of the 24-bit BMP beside it (tests/data/<format>/NAME.<ext> and NAME.bmp).

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "formats/bmp/bmp_reader.h"
#include "platform/raster.h"
#include "tests/support/test_support.h"

namespace reader_test {

using Bytes = std::vector<std::uint8_t>;
using Decode = std::function<platform::Raster(const Bytes&)>;

inline std::filesystem::path fixture(const std::string& folder, const std::string& name) {
    return test_support::sourceDir() / "tests/data" / folder / name;
}

inline void expectSamePixels(const platform::Raster& actual, const platform::Raster& expected, const std::string& name) {
    ASSERT_EQ(actual.width(), expected.width()) << name;
    ASSERT_EQ(actual.height(), expected.height()) << name;
    ASSERT_EQ(actual.format(), platform::PixelFormat::Rgb24) << name;
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x)
            ASSERT_EQ(actual.pixel(x, y), expected.pixel(x, y)) << name << " at " << x << "," << y;
}

// Each NAME.<extension> of the folder reads as NAME.bmp.
inline void expectFixturesReadAsTheirBmp(const Decode& decode, const std::string& folder, const std::string& extension,
                                         const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        const platform::Raster read = decode(test_support::readBytes(fixture(folder, name + "." + extension)));
        expectSamePixels(read, formats::bmp::readBmpFile(fixture(folder, name + ".bmp").string()), name);
    }
}

// The file cut after `keep` bytes.
inline Bytes cut(const Bytes& file, std::size_t keep) { return Bytes(file.begin(), file.begin() + static_cast<long>(keep)); }

}  // namespace reader_test
