#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace formats::ico {

// The system's standard icon size on a usual display, in both directions.
constexpr int kStandardIconSize = 32;

// One directory entry as the image choice sees it.
struct IconEntry {
    int width = 0;       // 1 to 256 (a stored 0 means 256)
    int height = 0;      // 1 to 256 (a stored 0 means 256)
    int colorCount = 0;  // the byte as stored: 0 stands for 256 colours and more
    std::uint32_t imageBytes = 0;
    std::uint32_t imageOffset = 0;
};

// Reads the directory header and its entries; the images are not looked at. Fails with
// "Stream read error" when the file ends inside the header or the entries, and with
// "Icon image is not valid" for a type above 1 or a directory without images.
std::vector<IconEntry> readIconDirectory(std::span<const std::uint8_t> file);

// The image an icon shows for a target size: starting with the first, each later entry
// replaces the current choice when its colour count is at least the current one's (0
// counting as more than any other value) and its width and height are each no worse
// (not farther from the target, and when larger than the target, not larger than the
// current choice). Entries must not be empty.
std::size_t chooseIconImage(std::span<const IconEntry> entries, int targetWidth, int targetHeight);

// One image made ready for drawing, rows top to bottom.
struct IconImage {
    // AndXor: target = (target AND mask) XOR color, per channel, with mask 0xFF where the
    // AND mask bit is set and 0 where it is clear. Alpha: color drawn over the target with
    // mask as its opacity (0 transparent, 255 opaque).
    enum class Blend : std::uint8_t { AndXor, Alpha };

    int width = 0;
    int height = 0;
    Blend blend = Blend::AndXor;
    std::vector<std::uint8_t> color;  // red, green, blue; width * 3 bytes a row
    std::vector<std::uint8_t> mask;   // one byte a pixel; width bytes a row
};

// Checks and decodes the image of one entry of the file (a DIB with its AND mask, or a
// PNG stream). Fails with "Icon image is not valid" when anything the entry or the image
// declares does not fit the file, or the image is of a form the reader does not know.
IconImage decodeIconImage(std::span<const std::uint8_t> file, const IconEntry& entry);

}  // namespace formats::ico
