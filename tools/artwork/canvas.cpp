/*
 * Palette-index drawing in two layers. The drawing functions reach the pixel buffer through Plot,
 * which drops points off the canvas, so callers may pass shapes that hang over an edge. The mask
 * builders evaluate a yes/no test at each pixel of an area and return a new Mask, leaving their
 * inputs untouched, so shapes can be combined freely before FillMask or ShadeMask puts them on a
 * canvas. No state is kept between calls; later drawing simply overwrites earlier drawing.
 */
#include "tools/artwork/canvas.h"

#include <algorithm>
#include <cstddef>

namespace gb::artwork {

namespace {

bool on_canvas(const Picture* canvas, int x, int y) {
  return x >= 0 && y >= 0 && x < canvas->Width && y < canvas->Height;
}

// The caller must have checked that (x, y) lies in Area: a negative difference would wrap to a
// huge index. With Area {10, 20, 5, 3}, the point (12, 21) gives 1 * 5 + 2 = 7.
std::size_t mask_index(const Mask& mask, int x, int y) {
  return static_cast<std::size_t>(y - mask.Area.Y) * static_cast<std::size_t>(mask.Area.Width) +
         static_cast<std::size_t>(x - mask.Area.X);
}

GXRect bounding(const GXRect& a, const GXRect& b) {
  const int left = std::min(a.X, b.X);
  const int top = std::min(a.Y, b.Y);
  const int right = std::max(a.X + a.Width, b.X + b.Width);
  const int bottom = std::max(a.Y + a.Height, b.Y + b.Height);
  return GXRect{left, top, right - left, bottom - top};
}

template <typename Inside>
Mask mask_of(const GXRect& area, Inside inside) {
  Mask mask = EmptyMask(area);
  for (int y = area.Y; y < area.Y + area.Height; ++y) {
    for (int x = area.X; x < area.X + area.Width; ++x) mask.Set(x, y, inside(x, y));
  }
  return mask;
}

}  // namespace

Picture* MakeCanvas(int width, int height, std::span<const GXColor> palette) {
  auto* canvas = static_cast<Picture*>(GXGetMem(sizeof(Picture), MemClear | MemFatal));
  canvas->Width = width;
  canvas->Height = height;
  canvas->BytesPerRow = width;
  // Rows are packed without padding, which is why BytesPerRow equals width and width * height
  // bytes are enough.
  canvas->Pixels = static_cast<std::uint8_t*>(GXGetMem(width * height, MemClear | MemFatal));
  const int colours = static_cast<int>(std::min<std::size_t>(palette.size(), 256));
  canvas->NumColors = colours;
  // At least one entry is requested, so an empty palette never asks for a block of zero bytes.
  canvas->Palette = static_cast<GXColor*>(
      GXGetMem(static_cast<int>(sizeof(GXColor)) * std::max(colours, 1), MemClear | MemFatal));
  std::copy_n(palette.begin(), colours, canvas->Palette);
  return canvas;
}

void Plot(Picture* canvas, int x, int y, std::uint8_t colour) {
  if (on_canvas(canvas, x, y)) canvas->Pixels[y * canvas->BytesPerRow + x] = colour;
}

std::uint8_t PixelAt(const Picture* canvas, int x, int y) {
  return on_canvas(canvas, x, y) ? canvas->Pixels[y * canvas->BytesPerRow + x] : 0;
}

void FillRect(Picture* canvas, const GXRect& rect, std::uint8_t colour) {
  for (int y = rect.Y; y < rect.Y + rect.Height; ++y) {
    for (int x = rect.X; x < rect.X + rect.Width; ++x) Plot(canvas, x, y, colour);
  }
}

// Both ends are painted and may come in either order, unlike FillRect, whose right and bottom
// edges are exclusive.
void HLine(Picture* canvas, int x0, int x1, int y, std::uint8_t colour) {
  for (int x = std::min(x0, x1); x <= std::max(x0, x1); ++x) Plot(canvas, x, y, colour);
}

void VLine(Picture* canvas, int x, int y0, int y1, std::uint8_t colour) {
  for (int y = std::min(y0, y1); y <= std::max(y0, y1); ++y) Plot(canvas, x, y, colour);
}

void Bevel(Picture* canvas, const GXRect& rect, std::uint8_t light, std::uint8_t dark) {
  const int right = rect.X + rect.Width - 1;
  const int bottom = rect.Y + rect.Height - 1;
  // The dark sides go first because the light lines then run over the two corners they share.
  HLine(canvas, rect.X + 1, right, bottom, dark);
  VLine(canvas, right, rect.Y + 1, bottom, dark);
  HLine(canvas, rect.X, right, rect.Y, light);
  VLine(canvas, rect.X, rect.Y, bottom, light);
}

void CopyArea(Picture* canvas, int x, int y, const Picture* source, const GXRect& from,
              bool skip_zero) {
  for (int row = 0; row < from.Height; ++row) {
    for (int column = 0; column < from.Width; ++column) {
      // Parts of `from` outside the source read as 0, so without skip_zero they are written to the
      // canvas as colour 0.
      const std::uint8_t colour = PixelAt(source, from.X + column, from.Y + row);
      if (colour != 0 || !skip_zero) Plot(canvas, x + column, y + row, colour);
    }
  }
}

// Answering false outside Area lets Erode and ShadeMask probe neighbours past the border without
// checks of their own.
bool Mask::Has(int x, int y) const {
  if (x < Area.X || y < Area.Y || x >= Area.X + Area.Width || y >= Area.Y + Area.Height) {
    return false;
  }
  return Inside[mask_index(*this, x, y)] != 0;
}

void Mask::Set(int x, int y, bool inside) {
  if (x < Area.X || y < Area.Y || x >= Area.X + Area.Width || y >= Area.Y + Area.Height) return;
  Inside[mask_index(*this, x, y)] = inside ? 1 : 0;
}

Mask EmptyMask(const GXRect& area) {
  // Negative sizes become 0 before the cast to size_t, which would otherwise turn them into an
  // enormous allocation.
  const GXRect cut{area.X, area.Y, std::max(area.Width, 0), std::max(area.Height, 0)};
  return Mask{cut, std::vector<std::uint8_t>(static_cast<std::size_t>(cut.Width) *
                                             static_cast<std::size_t>(cut.Height))};
}

Mask RoundRectMask(const GXRect& rect, int radius) {
  // Corner circles are centred on the middle of the pixel `radius` in from
  // each edge, so a radius of 0 gives the plain rectangle.
  const int left = rect.X + radius;
  const int right = rect.X + rect.Width - 1 - radius;
  const int top = rect.Y + radius;
  const int bottom = rect.Y + rect.Height - 1 - radius;
  return mask_of(rect, [&](int x, int y) {
    // dx and dy measure how far the pixel lies beyond the corner centres, and are 0 between them.
    // With radius 1 a corner pixel has dx = dy = 1, and 8 exceeds the limit of 7, so it is
    // dropped; its neighbours along the edge give 4 and stay.
    const int dx = x < left ? left - x : (x > right ? x - right : 0);
    const int dy = y < top ? top - y : (y > bottom ? y - bottom : 0);
    // Doubled so that the rim passes half a pixel outside the centre ring.
    return 4 * (dx * dx + dy * dy) <= (2 * radius + 1) * (2 * radius + 1) - 2;
  });
}

Mask DiscMask(int cx2, int cy2, int r2) {
  // The two spare pixels cover what the integer halving of centre and radius cuts off.
  const int extent = r2 / 2 + 2;
  const GXRect area{cx2 / 2 - extent, cy2 / 2 - extent, 2 * extent + 1, 2 * extent + 1};
  return mask_of(area, [&](int x, int y) {
    // The middle of pixel x is 2 * x + 1 in half pixels, so an odd cx2 centres the disc on a pixel
    // and an even one on the border between two.
    const int dx = 2 * x + 1 - cx2;
    const int dy = 2 * y + 1 - cy2;
    return dx * dx + dy * dy <= r2 * r2;
  });
}

// Pixels on the border of Area always go, since their outer neighbour counts as missing. Area
// itself keeps its size.
Mask Erode(const Mask& mask) {
  return mask_of(mask.Area, [&](int x, int y) {
    return mask.Has(x, y) && mask.Has(x - 1, y) && mask.Has(x + 1, y) && mask.Has(x, y - 1) &&
           mask.Has(x, y + 1);
  });
}

Mask Subtract(const Mask& mask, const Mask& minus) {
  return mask_of(mask.Area, [&](int x, int y) { return mask.Has(x, y) && !minus.Has(x, y); });
}

Mask Union(const Mask& a, const Mask& b) {
  return mask_of(bounding(a.Area, b.Area),
                 [&](int x, int y) { return a.Has(x, y) || b.Has(x, y); });
}

Mask Clip(const Mask& mask, const GXRect& rect) {
  return mask_of(mask.Area, [&](int x, int y) {
    return mask.Has(x, y) && x >= rect.X && y >= rect.Y && x < rect.X + rect.Width &&
           y < rect.Y + rect.Height;
  });
}

Mask CapsuleMask(int x0_2, int y0_2, int x1_2, int y1_2, int r2) {
  const int left = std::min(x0_2, x1_2) / 2 - r2 / 2 - 2;
  const int top = std::min(y0_2, y1_2) / 2 - r2 / 2 - 2;
  const int right = std::max(x0_2, x1_2) / 2 + r2 / 2 + 2;
  const int bottom = std::max(y0_2, y1_2) / 2 + r2 / 2 + 2;
  // 64 bits are needed because the last test multiplies two squared lengths: 300 half pixels each
  // way already gives 8,100,000,000.
  const long long ax = x1_2 - x0_2;
  const long long ay = y1_2 - y0_2;
  const long long length2 = ax * ax + ay * ay;
  const long long reach2 = static_cast<long long>(r2) * r2;
  return mask_of(GXRect{left, top, right - left + 1, bottom - top + 1}, [&](int x, int y) {
    const long long px = 2 * x + 1 - x0_2;
    const long long py = 2 * y + 1 - y0_2;
    // The projection of p on the segment, scaled by its length. For a segment from (0, 0) to (10,
    // 0) with r2 = 4, p = (5, 3) gives along = 50, between 0 and length2 = 100, and the last test
    // compares 34 * 100 - 2500 = 900 with 1600: inside.
    const long long along = px * ax + py * ay;
    // Before the start, only the distance to the start point counts. Coinciding points give along
    // = 0 and end here too, so the capsule becomes a disc.
    if (along <= 0 || length2 == 0) return px * px + py * py <= reach2;
    if (along >= length2) {
      const long long qx = px - ax;
      const long long qy = py - ay;
      return qx * qx + qy * qy <= reach2;
    }
    // Distance to the line, kept exact: |p|^2 - along^2 / length^2 <= r^2.
    return (px * px + py * py) * length2 - along * along <= reach2 * length2;
  });
}

// Colour 0 is painted like any other here; skipping it is up to the caller, as ShadeMask does.
void FillMask(Picture* canvas, const Mask& mask, std::uint8_t colour) {
  for (int y = mask.Area.Y; y < mask.Area.Y + mask.Area.Height; ++y) {
    for (int x = mask.Area.X; x < mask.Area.X + mask.Area.Width; ++x) {
      if (mask.Has(x, y)) Plot(canvas, x, y, colour);
    }
  }
}

void ShadeMask(Picture* canvas, const Mask& mask, const Shading& shading) {
  Mask inner = mask;
  if (shading.Outline != 0) {
    inner = Erode(mask);
    FillMask(canvas, Subtract(mask, inner), shading.Outline);
  }
  // The bevel ring is what this second erosion removes, so it is one pixel wide. A pixel missing
  // only a diagonal neighbour stays in the face.
  const Mask face = Erode(inner);
  if (shading.Face != 0) FillMask(canvas, face, shading.Face);
  // A rim pixel faces where its missing neighbours lie: the sum of the
  // offsets to them points outward, and its sign along the light's diagonal
  // picks the shade. Pixels that face along the diagonal keep the face.
  for (int y = inner.Area.Y; y < inner.Area.Y + inner.Area.Height; ++y) {
    for (int x = inner.Area.X; x < inner.Area.X + inner.Area.Width; ++x) {
      if (!inner.Has(x, y) || face.Has(x, y)) continue;
      // On a straight top edge the three missing neighbours add -2, -1 and 0, giving -3 and Light.
      // At a square top-right corner the five missing ones add up to 0, giving Face.
      int outward = 0;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          if (!inner.Has(x + dx, y + dy)) outward += dx + dy;
        }
      }
      const std::uint8_t colour =
          outward < 0 ? shading.Light : (outward > 0 ? shading.Dark : shading.Face);
      if (colour != 0) Plot(canvas, x, y, colour);
    }
  }
}

}  // namespace gb::artwork
