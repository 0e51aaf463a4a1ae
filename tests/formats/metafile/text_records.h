#pragma once

// Text records with every field the tests need: fonts with a character set, ExtTextOut
// with its own rectangle and options, in both metafile forms.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/formats/metafile/metafile_builder.h"

namespace metafile_test {

struct TextBox {
    std::int32_t left, top, right, bottom;
};

// EMR_EXTCREATEFONTINDIRECTW: a font of the given height, character set and face.
inline void emfFont(EmfBuilder& b, std::uint32_t index, std::int32_t height, const std::u16string& face,
                    std::uint8_t charset = 0) {
    std::vector<std::uint32_t> words = {index, EmfBuilder::u(height), 0, 0, 0, 400, static_cast<std::uint32_t>(charset) << 24, 0};
    for (std::size_t i = 0; i < 32; i += 2) {
        const std::uint32_t lo = i < face.size() ? face[i] : 0;
        const std::uint32_t hi = i + 1 < face.size() ? face[i + 1] : 0;
        words.push_back(lo | (hi << 16));
    }
    b.record(82, words);
}

// EMR_EXTTEXTOUTW at (x, y) with the options, rectangle, characters (or glyph numbers) and
// advances given.
inline void emfText(EmfBuilder& b, std::int32_t x, std::int32_t y, std::uint32_t options, TextBox box, const std::u16string& text,
                    const std::vector<std::int32_t>& dx = {}) {
    const std::uint32_t stringAt = 76;
    const std::uint32_t stringWords = static_cast<std::uint32_t>((text.size() + 1) / 2);
    const std::uint32_t dxAt = dx.empty() ? 0 : stringAt + 4 * stringWords;
    std::vector<std::uint32_t> words = {0,
                                        0,
                                        64,
                                        64,
                                        1,
                                        floatBits(1),
                                        floatBits(1),
                                        EmfBuilder::u(x),
                                        EmfBuilder::u(y),
                                        static_cast<std::uint32_t>(text.size()),
                                        text.empty() ? 0 : stringAt,
                                        options,
                                        EmfBuilder::u(box.left),
                                        EmfBuilder::u(box.top),
                                        EmfBuilder::u(box.right),
                                        EmfBuilder::u(box.bottom),
                                        dxAt};
    for (std::size_t i = 0; i < text.size(); i += 2)
        words.push_back(text[i] | (i + 1 < text.size() ? static_cast<std::uint32_t>(text[i + 1]) << 16 : 0));
    for (std::int32_t d : dx) words.push_back(EmfBuilder::u(d));
    b.record(84, words);
}

// META_CREATEFONTINDIRECT of the given height, character set and face (8-bit characters).
inline void wmfFont(WmfBuilder& b, std::int16_t height, const std::string& face, std::uint8_t charset = 0) {
    std::vector<std::int32_t> words = {height, 0, 0, 0, 400, 0, charset << 8, 0, 0};
    std::string name = face;
    name.resize(32, '\0');
    for (std::size_t i = 0; i < name.size(); i += 2)
        words.push_back(static_cast<std::uint8_t>(name[i]) | (static_cast<std::uint8_t>(name[i + 1]) << 8));
    b.record(0x02FB, words);
}

// META_EXTTEXTOUT at (x, y) with the options, a rectangle when they ask for one, and
// 8-bit characters.
inline void wmfText(WmfBuilder& b, std::int16_t x, std::int16_t y, std::uint16_t options, TextBox box, const std::string& text) {
    std::vector<std::int32_t> words = {y, x, static_cast<std::int32_t>(text.size()), options};
    if (options & 6) {
        for (std::int32_t v : {box.left, box.top, box.right, box.bottom}) words.push_back(v);
    }
    std::string chars = text;
    if (chars.size() % 2) chars.push_back('\0');
    for (std::size_t i = 0; i < chars.size(); i += 2)
        words.push_back(static_cast<std::uint8_t>(chars[i]) | (static_cast<std::uint8_t>(chars[i + 1]) << 8));
    b.record(0x0A32, words);
}

inline void wmfBkColor(WmfBuilder& b, std::uint32_t color) {
    b.record(0x0201, {static_cast<std::int32_t>(color & 0xFFFF), static_cast<std::int32_t>(color >> 16)});
}
inline void wmfBkMode(WmfBuilder& b, std::uint16_t mode) { b.record(0x0102, {mode}); }
inline void wmfTextColor(WmfBuilder& b, std::uint32_t color) {
    b.record(0x0209, {static_cast<std::int32_t>(color & 0xFFFF), static_cast<std::int32_t>(color >> 16)});
}

}  // namespace metafile_test
