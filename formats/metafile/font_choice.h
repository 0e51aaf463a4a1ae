#pragma once

#include <cstdint>
#include <string_view>

#include <QString>

namespace formats::metafile {

// The character tables of the symbol faces that metafiles use: their codes 0x20 to 0xFF
// (or the same codes in the private-use form 0xF020 to 0xF0FF) stand for pictures, not
// for the letters of those codes.
enum class SymbolTable { None, Symbol, Wingdings, Wingdings2, Wingdings3, Webdings };

struct FontChoice {
    QString family;  // an installed face with the requested face's metrics or pictures
    SymbolTable table = SymbolTable::None;
};

constexpr std::uint8_t kSymbolCharset = 2;

// The installed face that stands in for the face a metafile asks for: the metric-
// compatible faces for the common ones, the symbol face (with its table) for the symbol
// faces and for the symbol character set. Faces not known here are asked for as they are.
FontChoice chooseFont(const QString& face, std::uint8_t charset);

// What the glyph numbers of text given as glyph indices stand for in the chosen family:
// the family's own glyphs (the face is installed as it is named); the characters of the
// standard glyph order's first glyphs (space to tilde, numbers 3 to 97), which the classic
// faces and their stand-ins share; or nothing known (other stand-ins, symbol faces, faces
// not installed), when the text cannot be drawn. Needs a QGuiApplication.
enum class GlyphNumbers { Own, StandardOrder, Unknown };
GlyphNumbers glyphNumbersOf(const QString& face, const FontChoice& choice);

// A glyph number of the standard order's first glyphs as its character; 0 outside them.
char16_t standardOrderCharacter(std::uint16_t glyph);

// One code of a symbol face as the text that draws its picture in the chosen family
// (a surrogate pair above the first plane); empty for codes without a picture.
QString symbolCharacter(SymbolTable table, char16_t code);

// A whole run of codes, each as symbolCharacter gives it (codes without a picture are
// left out). With SymbolTable::None the text is returned as it is.
QString symbolText(SymbolTable table, std::u16string_view codes);

}  // namespace formats::metafile
