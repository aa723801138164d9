// Drawing on a Picture in memory: the few primitives the artwork is made of.
//
// Every picture of the artwork starts as a canvas made here (pixels and
// palette from GXGetMem, so KillPicture releases it like a loaded one) and
// is painted with integer-only operations, so the files come out the same
// byte for byte on every build. Drawing outside the canvas is cut off.
//
// Shapes are given as masks: a mask says which pixels of a rectangle belong
// to a shape, and the shading helpers paint its outline and a bevel that
// follows the shape's own edge, lit from the top-left.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "media/picture.h"
#include "platform/gfx_mem.h"

namespace gb::artwork {

// A new zero-filled canvas with a copy of the palette (at most 256 colours).
Picture* MakeCanvas(int width, int height, std::span<const GXColor> palette);

void Plot(Picture* canvas, int x, int y, std::uint8_t colour);
// Colour 0 for pixels outside the canvas.
std::uint8_t PixelAt(const Picture* canvas, int x, int y);
void FillRect(Picture* canvas, const GXRect& rect, std::uint8_t colour);
void HLine(Picture* canvas, int x0, int x1, int y, std::uint8_t colour);
void VLine(Picture* canvas, int x, int y0, int y1, std::uint8_t colour);
// A one-pixel ring on the rectangle's edge: top row and left column `light`,
// bottom row and right column `dark` (the top-right and bottom-left corner
// pixels go to `light`).
void Bevel(Picture* canvas, const GXRect& rect, std::uint8_t light, std::uint8_t dark);
// Copies a rectangle of `source` to (x, y) of `canvas`; with `skip_zero`
// pixels 0 of the source leave the canvas as it was.
void CopyArea(Picture* canvas, int x, int y, const Picture* source, const GXRect& from,
              bool skip_zero);

// Which pixels of `Area` belong to a shape.
struct Mask {
  GXRect Area;
  std::vector<std::uint8_t> Inside;  // Area.Width x Area.Height, row after row

  bool Has(int x, int y) const;
  void Set(int x, int y, bool inside);
};

Mask EmptyMask(const GXRect& area);
// A rectangle with quarter-circle corners of `radius` pixels.
Mask RoundRectMask(const GXRect& rect, int radius);
// A disc around the centre (cx2 / 2, cy2 / 2), in half pixels so that a
// centre may lie on a pixel's middle or on its corner; `r2` is the radius in
// half pixels as well. A pixel belongs when its middle lies inside.
Mask DiscMask(int cx2, int cy2, int r2);
// The pixels of the mask whose four neighbours all belong to it.
Mask Erode(const Mask& mask);
// The pixels of `mask` that are not in `minus`.
Mask Subtract(const Mask& mask, const Mask& minus);
Mask Union(const Mask& a, const Mask& b);
// The pixels of the mask that lie inside the rectangle.
Mask Clip(const Mask& mask, const GXRect& rect);
// A stroke of round ends between two points, in half pixels like DiscMask:
// the pixels whose middles lie within r2 of the segment.
Mask CapsuleMask(int x0_2, int y0_2, int x1_2, int y1_2, int r2);

void FillMask(Picture* canvas, const Mask& mask, std::uint8_t colour);

// Colours for ShadeMask; a colour 0 is left unpainted, so a ring can be laid
// over artwork that is already there.
struct Shading {
  std::uint8_t Outline;  // the shape's outermost ring; 0: no outline, the bevel starts at the edge
  std::uint8_t Light;    // the ring inside it where the edge faces up or left
  std::uint8_t Dark;     // ... where it faces down or right
  std::uint8_t Face;     // everything else
};

// Paints a raised shape: outline, then a bevel ring that is light or dark
// by the direction its edge faces, then the face. Swapping Light and Dark
// gives a sunken shape.
void ShadeMask(Picture* canvas, const Mask& mask, const Shading& shading);

}  // namespace gb::artwork
