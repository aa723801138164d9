/*
 * Turns an arrow typed as rows of letters into a three-colour picture, one letter to a pixel. The
 * shape is checked at compile time, so the drawing loop can index it without tests of its own.
 */
#include "tools/artwork/pointer_art.h"

#include <array>
#include <string_view>

#include "tools/artwork/canvas.h"

namespace gb::artwork {

namespace {

// 'B' black outline, 'W' white fill, '.' see-through.
constexpr std::array<std::string_view, PointerHeight> Arrow = {
    "B..........",  //
    "BB.........",  //
    "BWB........",  //
    "BWWB.......",  //
    "BWWWB......",  //
    "BWWWWB.....",  //
    "BWWWWWB....",  //
    "BWWWWWWB...",  //
    "BWWWWWWWB..",  //
    "BWWWWWWWWB.",  //
    "BWWWWWWWWWB",  //
    "BWWWBWWBBBB",  //
    "BWWB.BWWB..",  //
    "BWB..BWWB..",  //
    "BB....BWWB.",  //
    "......BBB..",  //
};

// A row left out of Arrow would be an empty view and fail the width test as well.
constexpr bool arrow_is_well_formed() {
  for (const std::string_view row : Arrow) {
    if (row.size() != PointerWidth) return false;
    for (const char c : row) {
      if (c != 'B' && c != 'W' && c != '.') return false;
    }
  }
  return true;
}
static_assert(arrow_is_well_formed(), "every row of the arrow is PointerWidth of B, W or .");

}  // namespace

Picture* MakePointer() {
  constexpr std::array<GXColor, 3> palette = {GXColor{0, 0, 255, 0}, GXColor{0, 0, 0, 0},
                                              GXColor{255, 255, 255, 0}};
  Picture* canvas = MakeCanvas(PointerWidth, PointerHeight, palette);
  for (int y = 0; y < PointerHeight; ++y) {
    for (int x = 0; x < PointerWidth; ++x) {
      const char c = Arrow[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
      // Each number is a position in the palette above, so the two must change together. The
      // caller owns the returned picture.
      Plot(canvas, x, y, c == 'B' ? 1 : (c == 'W' ? 2 : 0));
    }
  }
  return canvas;
}

}  // namespace gb::artwork
