// Bitmap fonts: a glyph picture and its PGFONT cut file.
//
// TXLoadFont reduces a copy of the picture to paper and one ink colour, turns
// it into a transparent GXImage and reads the cut file, which gives for each
// character code the glyph's rectangle in that image and its placement.
// Every glyph rectangle is cut to the image when the font is loaded, so no
// cut file can make a blit read outside it. Text is measured in pixels and
// printed as one queued copy blit per visible character.
//
// The cut file: "PGFONT" at its first byte; the header keys HEIGHT=, ITALIC=,
// PROPORTIONAL=, BOLD=, UNDERLINED=, WIDTH=, BASELINE= anywhere (first
// occurrence, unsigned decimal); a line starting "CHARACTERDATA"; then lines
// of eight integers (code, source x, source y, width, height, x offset,
// y offset, spare), each single non-digit a separator and a "-" within a
// number making it negative; a line starting "ENDCHARACTERDATA" ends them.
#pragma once

#include <array>
#include <cstdint>

#include "media/picture.h"
#include "platform/gfx_mem.h"

namespace gb {

constexpr int TXNumChars = 256;
constexpr int TXSpaceCode = 32;

struct TXChar {
  std::int32_t SourceX;  // glyph rectangle in the font image
  std::int32_t SourceY;
  std::int32_t Width;
  std::int32_t Height;
  std::int32_t XOffset;  // added to the pen; the pen then moves by XOffset + Width
  std::int32_t YOffset;  // added to the line's top
  std::int32_t Spare;    // kept, not used
  std::int32_t Blank;    // non-zero: draws nothing, advances by the font's Width (space only)
};

struct TXFont {
  std::int32_t Width;   // advance of a blank character, pixels
  std::int32_t Height;  // line height, pixels
  std::int32_t Italic;
  std::int32_t Proportional;
  std::int32_t Bold;
  std::int32_t Underlined;
  std::int32_t Baseline;
  GXImage* Image;         // transparent: paper is 0, ink the screen colour nearest the ink
  std::int32_t NumChars;  // TXNumChars
  TXChar* Chars;          // TXNumChars entries, by byte value
};

// A new font from `picture` (copied, not changed) and the cut file at
// `cut_path`, with ink `colour`; null on any failure.
TXFont* TXLoadFont(const Picture* picture, const char* cut_path, const GXColor* colour);
// Releases a font and its image; null is allowed. The program keeps its fonts
// for the whole run, so only tests and tools need this.
void TXKillFont(TXFont* font);
int TXFONTHeight(const TXFont* font);
int TXStringWidth(const char* text, const TXFont* font);
// Queues the blits that draw `text` with the pen at column x and the line's
// top at row y of `image`; it reaches the image at the next GXDoBlit.
void TXPrintString(const char* text, int x, int y, GXImage* image, const TXFont* font);

// The cut file's parsing rules, for the loader and its tests.
// Stores the unsigned decimal value right behind the first occurrence of
// `key` (0 without digits) and returns 1; 0 when the key does not occur.
int ReadLongValue(const char* text, const char* key, std::int32_t* value);
// Reads up to `count` numbers; 1 when `count` numbers were read before a line
// feed or the end of the text ended the list, else 0.
int ReadNumberList(const char* text, std::int32_t* numbers, int count);

}  // namespace gb
