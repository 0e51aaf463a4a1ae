#pragma once

// A grayscale baseline JPEG put together by hand, with tiny Huffman tables, so a test can
// write exactly the codes it means:
//   DC: '0' = category 0, '10' = category 1 (then 1 extra bit)
//   AC: '00' = end of block, '01' = ZRL (16 zeros), '10' = run 0 size 1 (then 1 bit),
//       '110' = run 14 size 1 (then 1 bit); '111' is no code.

#include <cstdint>
#include <string>
#include <vector>

namespace handmade_jpeg {

// Bits written as text ("0110 10"; spaces ignored), packed with 0xFF 0x00 stuffing and padded
// with 1-bits, as an encoder does.
inline std::vector<std::uint8_t> entropyBytes(const std::string& bits) {
    std::vector<std::uint8_t> bytes;
    int value = 0;
    int count = 0;
    const auto put = [&](int bit) {
        value = value << 1 | bit;
        if (++count == 8) {
            bytes.push_back(static_cast<std::uint8_t>(value));
            if (value == 0xFF) bytes.push_back(0x00);
            value = 0;
            count = 0;
        }
    };
    for (char c : bits)
        if (c == '0' || c == '1') put(c - '0');
    while (count != 0) put(1);
    return bytes;
}

// The file of a width x height gray picture whose entropy-coded data is `data`, then EOI.
inline std::vector<std::uint8_t> grayFile(int width, int height, const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> file = {0xFF, 0xD8};
    // All quantizers 1.
    file.insert(file.end(), {0xFF, 0xDB, 0x00, 0x43, 0x00});
    file.insert(file.end(), 64, 0x01);
    file.insert(file.end(),
                {0xFF, 0xC0, 0x00, 0x0B, 0x08, static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height),
                 static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width), 0x01, 0x01, 0x11, 0x00});
    // DC table 0: one code of 1 bit (category 0), one of 2 bits (category 1).
    file.insert(file.end(), {0xFF, 0xC4, 0x00, 0x15, 0x00, 0x01, 0x01});
    file.insert(file.end(), 14, 0x00);
    file.insert(file.end(), {0x00, 0x01});
    // AC table 0: three codes of 2 bits, one of 3.
    file.insert(file.end(), {0xFF, 0xC4, 0x00, 0x17, 0x10, 0x00, 0x03, 0x01});
    file.insert(file.end(), 13, 0x00);
    file.insert(file.end(), {0x00, 0xF0, 0x01, 0xE1});
    file.insert(file.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00});
    file.insert(file.end(), data.begin(), data.end());
    file.insert(file.end(), {0xFF, 0xD9});
    return file;
}

}  // namespace handmade_jpeg
