// Draws the program's four glyph sheets and its icons.
//
//   make_glyph_sheets [output folder]      (default: the current folder)
//   make_glyph_sheets --icons FOLDER
//
// The first writes quorvex.bmp, quorvex2.bmp, quorvex3.bmp, quorvex4.bmp (the sheets of
// tile sets 0 to 3), quorvex.ico (32 x 32, 16 colours) and quorvex.png (the same
// picture). The second writes the icon for desktops at 16, 32, 48, 64, 128 and 256
// pixels, as FOLDER/NxN/apps/quorvex.png (the layout of an icon theme's folder).
//
// The sheets are 16 x 16 pixels at 24 bits per pixel: white glyphs on black. The tint
// turns the white pixels of the top-left 17 x 17 square into the green of each
// brightness level, and 24 bits keep all 256 greens apart. A cell of the mosaic is 4,
// 8 or 16 pixels wide, and nearest-neighbour scaling of 16 pixels onto those sizes
// takes every 4th, every 2nd or every pixel, so the glyphs are drawn on that grid:
// 3-pixel strokes centred on columns and rows 4, 8 and 12, which are the pixels that a
// 4-pixel cell shows; an 8-pixel cell shows the even ones, where each stroke is one
// pixel wide. The glyphs keep to columns and rows 3 to 13, and column and row 0, which
// every cell size shows, stay dark, so neighbouring glyphs stay apart. At 4 pixels the four glyphs are still told apart as 3 x 3
// patterns:
//
//   ring  ###    cross .#.    saltire #.#    ladder #.#
//         #.#          ###            .#.           ###
//         ###          .#.            #.#           #.#

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/bmp/bmp_writer.h"
#include "platform/byte_order.h"
#include "platform/error.h"
#include "platform/file_replace.h"
#include "platform/raster.h"

namespace {

constexpr int kSide = 16;
using Glyph = std::array<const char*, kSide>;

constexpr Glyph kRing{
    "................", "................", "................", ".....#######....", "....#########...", "...###########..",
    "...###.....###..", "...###.....###..", "...###.....###..", "...###.....###..", "...###.....###..", "...###########..",
    "....#########...", ".....#######....", "................", "................",
};

constexpr Glyph kCross{
    "................", "................", "................", ".......###......", ".......###......", ".......###......",
    ".......###......", "...###########..", "...###########..", "...###########..", ".......###......", ".......###......",
    ".......###......", ".......###......", "................", "................",
};

constexpr Glyph kSaltire{
    "................", "................", "................", "...##.......##..", "...###.....###..", "....###...###...",
    ".....###.###....", "......#####.....", ".......###......", "......#####.....", ".....###.###....", "....###...###...",
    "...###.....###..", "...##.......##..", "................", "................",
};

constexpr Glyph kLadder{
    "................", "................", "................", "...###.....###..", "...###.....###..", "...###.....###..",
    "...###.....###..", "...###########..", "...###########..", "...###########..", "...###.....###..", "...###.....###..",
    "...###.....###..", "...###.....###..", "................", "................",
};

struct Sheet {
    const char* fileName;
    const Glyph* glyph;
};

constexpr std::array<Sheet, 4> kSheets{{
    {"quorvex.bmp", &kRing},
    {"quorvex2.bmp", &kCross},
    {"quorvex3.bmp", &kSaltire},
    {"quorvex4.bmp", &kLadder},
}};

constexpr platform::Color kGlyphColor = platform::rgb(255, 255, 255);
constexpr platform::Color kGround = platform::rgb(0, 0, 0);

bool inked(const Glyph& glyph, int x, int y) { return glyph[static_cast<std::size_t>(y)][x] == '#'; }

platform::Raster drawSheet(const Glyph& glyph) {
    platform::Raster sheet(platform::PixelLayout::rgb24());
    const int error = sheet.tryReset(kSide, kSide, platform::PixelLayout::rgb24());
    if (error != 0) platform::throwRasterAllocationFailure(error);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) sheet.setPixel(x, y, inked(glyph, x, y) ? kGlyphColor : kGround);
    return sheet;
}

// The icon: the four glyphs side by side in four greens, as a mosaic of them looks.
constexpr int kIconSide = 32;
constexpr int kIconColors = 16;

// Palette entry k is green 17 x k, so entry 0 is black and entry 15 full green.
platform::Color iconPalette(int entry) { return platform::rgb(0, static_cast<std::uint32_t>(17 * entry), 0); }

std::vector<std::uint8_t> iconIndices() {
    struct Quadrant {
        const Glyph* glyph;
        std::uint8_t entry;
    };
    const std::array<Quadrant, 4> quadrants{{{&kRing, 15}, {&kCross, 10}, {&kSaltire, 12}, {&kLadder, 7}}};
    std::vector<std::uint8_t> indices(kIconSide * kIconSide, 0);
    for (int y = 0; y < kIconSide; ++y) {
        for (int x = 0; x < kIconSide; ++x) {
            const Quadrant& q = quadrants[static_cast<std::size_t>((y / kSide) * 2 + x / kSide)];
            if (inked(*q.glyph, x % kSide, y % kSide)) indices[static_cast<std::size_t>(y * kIconSide + x)] = q.entry;
        }
    }
    return indices;
}

void put8(std::vector<std::uint8_t>& out, std::uint32_t v) { out.push_back(static_cast<std::uint8_t>(v)); }
using platform::appendLe16;
using platform::appendLe32;
void put32BigEndian(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) put8(out, v >> shift);
}

// An icon file with one 4-bit image: directory, entry, then a DIB whose height counts
// the colour rows and the AND-mask rows together; both run bottom-up, and an all-zero
// mask keeps every pixel opaque.
std::vector<std::uint8_t> encodeIcon(const std::vector<std::uint8_t>& indices) {
    constexpr std::uint32_t kColorRowBytes = kIconSide / 2;
    constexpr std::uint32_t kMaskRowBytes = kIconSide / 8;
    constexpr std::uint32_t kImageBytes = 40 + kIconColors * 4 + (kColorRowBytes + kMaskRowBytes) * kIconSide;
    std::vector<std::uint8_t> out;
    appendLe16(out, 0);
    appendLe16(out, 1);
    appendLe16(out, 1);
    put8(out, kIconSide);
    put8(out, kIconSide);
    put8(out, kIconColors);
    put8(out, 0);
    appendLe16(out, 1);
    appendLe16(out, 4);
    appendLe32(out, kImageBytes);
    appendLe32(out, 6 + 16);
    appendLe32(out, 40);
    appendLe32(out, kIconSide);
    appendLe32(out, kIconSide * 2);
    appendLe16(out, 1);
    appendLe16(out, 4);
    appendLe32(out, 0);
    appendLe32(out, (kColorRowBytes + kMaskRowBytes) * kIconSide);
    appendLe32(out, 0);
    appendLe32(out, 0);
    appendLe32(out, kIconColors);
    appendLe32(out, 0);
    for (int entry = 0; entry < kIconColors; ++entry) {
        const platform::Color c = iconPalette(entry);
        put8(out, platform::blueOf(c));
        put8(out, platform::greenOf(c));
        put8(out, platform::redOf(c));
        put8(out, 0);
    }
    for (int y = kIconSide - 1; y >= 0; --y) {
        for (int x = 0; x < kIconSide; x += 2) {
            const std::size_t i = static_cast<std::size_t>(y * kIconSide + x);
            put8(out, static_cast<std::uint32_t>(indices[i] << 4 | indices[i + 1]));
        }
    }
    for (std::uint32_t i = 0; i < kMaskRowBytes * kIconSide; ++i) put8(out, 0);
    return out;
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::uint32_t adler32(const std::vector<std::uint8_t>& data) {
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (std::uint8_t byte : data) {
        a = (a + byte) % 65521u;
        b = (b + a) % 65521u;
    }
    return b << 16 | a;
}

void putChunk(std::vector<std::uint8_t>& out, const char (&type)[5], const std::vector<std::uint8_t>& data) {
    put32BigEndian(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32BigEndian(out, crc32(out.data() + start, out.size() - start));
}

// A PNG of 8-bit RGB (3 channels) or RGBA (4) pixels, rows top to bottom. The pixels
// go into stored (uncompressed) deflate blocks, so no compressor is needed.
std::vector<std::uint8_t> encodePng(int width, int height, int channels, const std::vector<std::uint8_t>& pixels) {
    const std::size_t rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
    std::vector<std::uint8_t> rows;
    for (int y = 0; y < height; ++y) {
        rows.push_back(0);  // filter: none
        const auto row = pixels.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y) * rowBytes);
        rows.insert(rows.end(), row, row + static_cast<std::ptrdiff_t>(rowBytes));
    }
    constexpr std::size_t kStoredBlock = 65535;
    std::vector<std::uint8_t> zlib{0x78, 0x01};
    for (std::size_t at = 0; at < rows.size(); at += kStoredBlock) {
        const std::size_t length = std::min(kStoredBlock, rows.size() - at);
        put8(zlib, at + length == rows.size() ? 1 : 0);  // the last block says so
        appendLe16(zlib, static_cast<std::uint32_t>(length));
        appendLe16(zlib, static_cast<std::uint32_t>(~length & 0xFFFFu));
        zlib.insert(zlib.end(), rows.begin() + static_cast<std::ptrdiff_t>(at),
                    rows.begin() + static_cast<std::ptrdiff_t>(at + length));
    }
    put32BigEndian(zlib, adler32(rows));

    std::vector<std::uint8_t> header;
    put32BigEndian(header, static_cast<std::uint32_t>(width));
    put32BigEndian(header, static_cast<std::uint32_t>(height));
    const std::uint8_t colorType = channels == 4 ? 6 : 2;
    for (std::uint8_t byte : {std::uint8_t{8}, colorType, std::uint8_t{0}, std::uint8_t{0}, std::uint8_t{0}})
        put8(header, byte);  // depth, RGB(A), deflate, filters, no interlace

    std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    putChunk(out, "IHDR", header);
    putChunk(out, "IDAT", zlib);
    putChunk(out, "IEND", {});
    return out;
}

// The 16-colour icon as a PNG.
std::vector<std::uint8_t> encodeIconPng(const std::vector<std::uint8_t>& indices) {
    std::vector<std::uint8_t> pixels;
    for (std::uint8_t index : indices) {
        const platform::Color c = iconPalette(index);
        put8(pixels, platform::redOf(c));
        put8(pixels, platform::greenOf(c));
        put8(pixels, platform::blueOf(c));
    }
    return encodePng(kIconSide, kIconSide, 3, pixels);
}

// The desktop icon at any size: the same four glyphs in the same greens on a dark
// rounded square, drawn from their shapes (not scaled from 16 pixels) with smooth edges.
// Glyph shapes are in the 16 x 16 units of a sheet, as the sheets draw them.
bool inGlyphShape(int glyph, double x, double y) {
    const auto within = [](double v, double low, double high) { return v >= low && v < high; };
    const bool box = within(x, 3, 14) && within(y, 3, 14);
    switch (glyph) {
    case 0: {  // ring
        const double r = std::hypot(x - 8.5, y - 8.5);
        return r < 5.5 && r >= 2.5;
    }
    case 1:  // cross
        return box && (within(x, 7, 10) || within(y, 7, 10));
    case 2:  // saltire
        return box && (std::abs((x - 3) - (y - 3)) < 2.1 || std::abs((x - 3) + (y - 3) - 11) < 2.1);
    default:  // ladder
        return box && (within(x, 3, 6) || within(x, 11, 14) || within(y, 7, 10));
    }
}

std::vector<std::uint8_t> drawDesktopIcon(int side) {
    constexpr int kSamples = 4;                                // per pixel and direction
    constexpr std::array<int, 4> kGreens{255, 170, 204, 119};  // ring, cross, saltire, ladder
    const double corner = side / 8.0;
    std::vector<std::uint8_t> pixels;
    pixels.reserve(static_cast<std::size_t>(side) * static_cast<std::size_t>(side) * 4);
    for (int py = 0; py < side; ++py) {
        for (int px = 0; px < side; ++px) {
            double green = 0;
            int inside = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    const double x = px + (sx + 0.5) / kSamples;
                    const double y = py + (sy + 0.5) / kSamples;
                    // The rounded square: outside it the icon is transparent.
                    const double dx = std::max({corner - x, x - (side - corner), 0.0});
                    const double dy = std::max({corner - y, y - (side - corner), 0.0});
                    if (dx * dx + dy * dy > corner * corner) continue;
                    ++inside;
                    // Quadrant and place in it, in glyph units (a quadrant is 16 of them).
                    const int quadrant = (y * 2 >= side ? 2 : 0) + (x * 2 >= side ? 1 : 0);
                    const double unit = side / 32.0;
                    const double gx = std::fmod(x, side / 2.0) / unit;
                    const double gy = std::fmod(y, side / 2.0) / unit;
                    if (inGlyphShape(quadrant, gx, gy)) green += kGreens[static_cast<std::size_t>(quadrant)];
                }
            }
            const int samples = kSamples * kSamples;
            put8(pixels, 0);
            put8(pixels, inside ? static_cast<std::uint32_t>(std::lround(green / inside)) : 0);
            put8(pixels, 0);
            put8(pixels, static_cast<std::uint32_t>(std::lround(255.0 * inside / samples)));
        }
    }
    return pixels;
}

constexpr std::array<int, 6> kDesktopIconSides{16, 32, 48, 64, 128, 256};

std::string inFolder(const std::string& folder, const char* name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

int writeDesktopIcons(const std::string& folder) {
    try {
        for (int side : kDesktopIconSides) {
            const std::string size = std::to_string(side) + "x" + std::to_string(side);
            const std::filesystem::path apps = std::filesystem::path(folder) / size / "apps";
            std::filesystem::create_directories(apps);
            platform::writeFile((apps / "quorvex.png").string(), encodePng(side, side, 4, drawDesktopIcon(side)));
        }
    } catch (const platform::Error& error) {
        std::fprintf(stderr, "%s\n", error.message().c_str());
        return 1;
    } catch (const std::filesystem::filesystem_error& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--icons") return writeDesktopIcons(argv[2]);
    if (argc > 2 || (argc == 2 && std::string(argv[1]).rfind("--", 0) == 0)) {
        std::fprintf(stderr, "usage: %s [output folder]\n       %s --icons FOLDER\n", argv[0], argv[0]);
        return 2;
    }
    const std::string folder = argc == 2 ? argv[1] : "";
    try {
        for (const Sheet& sheet : kSheets) {
            platform::writeFile(inFolder(folder, sheet.fileName), formats::bmp::encodeBmp24(drawSheet(*sheet.glyph)));
        }
        const std::vector<std::uint8_t> indices = iconIndices();
        platform::writeFile(inFolder(folder, "quorvex.ico"), encodeIcon(indices));
        platform::writeFile(inFolder(folder, "quorvex.png"), encodeIconPng(indices));
    } catch (const platform::Error& error) {
        std::fprintf(stderr, "%s\n", error.message().c_str());
        return 1;
    }
    return 0;
}
