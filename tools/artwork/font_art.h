// The front end's bitmap font: glyphs drawn as text in the source, laid out
// on one strip and described by a PGFONT cut file.
//
// Every glyph is FontHeight rows tall and sits at the top of the picture
// (source y 0, offsets 0), because the file list copies each pixel row of a
// line straight from the same row of the font image. A glyph's rectangle
// includes the one blank column that separates it from the next character.
// Ink is white on black paper: the loader turns every non-black colour into
// the ink it is given, so the same picture serves the black, red and white
// fonts.
#pragma once

#include <string>

#include "media/picture.h"

namespace gb::artwork {

constexpr int FontHeight = 11;     // line height, rows
constexpr int FontBaseline = 8;    // row of the glyphs' feet
constexpr int FontSpaceWidth = 4;  // advance of a space and width of the text cursor
constexpr int FontFirstCode = 32;  // the strip covers every printable ASCII code...
constexpr int FontLastCode = 126;  // ...up to here

// The glyph strip, FontHeight rows high; colour 0 paper, colour 1 ink.
Picture* MakeFontPicture();
// The cut file for the strip, with one line per glyph in code order and a
// line for code 0, the hollow box that every unlisted code shows.
std::string MakeFontCutFile();

}  // namespace gb::artwork
