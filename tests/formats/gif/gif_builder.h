#pragma once

// GIF files built in memory, frame by frame, for cases no tool writes: frames reaching past
// the canvas, a canvas of no size, indices past the colour table, damaged data.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gif_test {

using Bytes = std::vector<std::uint8_t>;

// Indices into the global table: K black, R red, G green, B blue.
enum Index : std::uint8_t { K = 0, R = 1, G = 2, B = 3 };

struct Frame {
    int left = 0, top = 0, width = 1, height = 1;
    std::vector<std::uint8_t> indices;  // width x height, row by row
    int disposal = 0;
    int delay = 0;
    int transparent = -1;
    bool controlled = true;   // with a graphic control block
    bool localTable = false;  // a table of 256 of its own, its first four the global ones
};

inline void put16(Bytes& out, int value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// LZW with a code size of 2 that never grows its codes past 3 bits: a clear code before
// every two pixels, so no code of more than one pixel is ever used.
inline Bytes lzw(const std::vector<std::uint8_t>& indices) {
    std::vector<int> codes;
    for (std::size_t i = 0; i < indices.size(); ++i) {
        if (i % 2 == 0) codes.push_back(4);
        codes.push_back(indices[i]);
    }
    codes.push_back(5);
    Bytes packed;
    std::uint32_t bits = 0;
    int count = 0;
    for (const int code : codes) {
        bits |= static_cast<std::uint32_t>(code) << count;
        count += 3;
        while (count >= 8) {
            packed.push_back(static_cast<std::uint8_t>(bits));
            bits >>= 8;
            count -= 8;
        }
    }
    if (count > 0) packed.push_back(static_cast<std::uint8_t>(bits));
    Bytes data = {2};
    for (std::size_t at = 0; at < packed.size(); at += 255) {
        const std::size_t size = std::min<std::size_t>(255, packed.size() - at);
        data.push_back(static_cast<std::uint8_t>(size));
        data.insert(data.end(), packed.begin() + static_cast<long>(at), packed.begin() + static_cast<long>(at + size));
    }
    data.push_back(0);
    return data;
}

inline Bytes gifOf(int width, int height, const std::vector<Frame>& frames, std::optional<int> repetitions = std::nullopt,
                   bool globalTable = true) {
    Bytes file = {'G', 'I', 'F', '8', '9', 'a'};
    put16(file, width);
    put16(file, height);
    if (globalTable)
        file.insert(file.end(),
                    {0x81, 0, 0, /* black */ 0, 0, 0, /* red */ 0xFF, 0, 0, /* green */ 0, 0xFF, 0, /* blue */ 0, 0, 0xFF});
    else
        file.insert(file.end(), {0x00, 0, 0});
    if (repetitions) {
        file.insert(file.end(), {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1});
        put16(file, *repetitions);
        file.push_back(0);
    }
    for (const Frame& frame : frames) {
        if (frame.controlled) {
            file.insert(file.end(),
                        {0x21, 0xF9, 4, static_cast<std::uint8_t>(frame.disposal << 2 | (frame.transparent >= 0 ? 1 : 0))});
            put16(file, frame.delay);
            file.push_back(static_cast<std::uint8_t>(frame.transparent >= 0 ? frame.transparent : 0));
            file.push_back(0);
        }
        file.push_back(0x2C);
        put16(file, frame.left);
        put16(file, frame.top);
        put16(file, frame.width);
        put16(file, frame.height);
        file.push_back(frame.localTable ? 0x87 : 0);
        if (frame.localTable) {
            const Bytes table = {0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF};
            file.insert(file.end(), table.begin(), table.end());
            file.insert(file.end(), 3 * 256 - table.size(), 0);
        }
        const Bytes data = lzw(frame.indices);
        file.insert(file.end(), data.begin(), data.end());
    }
    file.push_back(0x3B);
    return file;
}

}  // namespace gif_test
