// The look: light grey panels lit from the top-left, a one-pixel dark
// outline round everything that can be pressed, a steel-blue title bar, and
// a quiet mottled background that black, red and white text all read well
// on. The background tile is made on a torus (every sum wraps at the tile's
// edge), so copies of it meet without a seam.
#include "tools/artwork/gadget_art.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "tools/artwork/canvas.h"

namespace gb::artwork {

namespace {

// Colour numbers of the picture.
constexpr std::uint8_t SeeThrough = 0;
constexpr std::uint8_t Black = 1;
constexpr std::uint8_t White = 2;
constexpr std::uint8_t Highlight = 3;
constexpr std::uint8_t Face = 4;
constexpr std::uint8_t Shadow = 5;
constexpr std::uint8_t DeepShadow = 6;
constexpr std::uint8_t Outline = 7;
constexpr std::uint8_t TileDark = 8;  // the background's three shades
constexpr std::uint8_t TileMiddle = 9;
constexpr std::uint8_t TileLight = 10;
constexpr std::uint8_t TitleFace = 11;
constexpr std::uint8_t TitleLight = 12;
constexpr std::uint8_t TitleDark = 13;
constexpr std::uint8_t TitleField = 14;
constexpr std::uint8_t Select = 15;
constexpr std::uint8_t SelectLight = 16;
constexpr std::uint8_t SelectDark = 17;
constexpr std::uint8_t CornerSoft = 18;  // between black and the background
constexpr std::uint8_t Groove = 19;

constexpr std::array<GXColor, 20> Palette = {{
    {0, 0, 0, 0},                                                // see-through
    {0, 0, 0, 0},                                                // black
    {255, 255, 255, 0},                                          // white
    {240, 240, 244, 0},                                          // highlight
    {214, 214, 220, 0},                                          // face
    {150, 150, 160, 0},                                          // shadow
    {104, 104, 114, 0},                                          // deep shadow
    {44, 44, 52, 0},                                             // outline
    {199, 200, 207, 0},                                          // background
    {203, 204, 211, 0}, {207, 208, 215, 0}, {156, 172, 204, 0},  // title bar
    {204, 216, 236, 0}, {92, 108, 144, 0},  {230, 236, 246, 0},
    {208, 32, 24, 0},                                            // selected swatch
    {255, 132, 108, 0}, {120, 12, 8, 0},    {100, 100, 106, 0},  // corner softening
    {128, 128, 138, 0},                                          // groove
}};

constexpr int TileSize = 31;
using TileArray = std::array<std::array<std::uint8_t, TileSize>, TileSize>;

int wrap(int value) {
  return (value % TileSize + TileSize) % TileSize;
}

// Box blur of the given radius, wrapping at the tile's edges.
std::array<std::array<int, TileSize>, TileSize> blur(
    const std::array<std::array<int, TileSize>, TileSize>& in, int radius) {
  std::array<std::array<int, TileSize>, TileSize> out{};
  for (int y = 0; y < TileSize; ++y) {
    for (int x = 0; x < TileSize; ++x) {
      int sum = 0;
      for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) sum += in[wrap(y + dy)][wrap(x + dx)];
      }
      out[y][x] = sum;
    }
  }
  return out;
}

// Soft clouds: random values smoothed twice, the middle two thirds of them
// in one shade and the lowest and highest sixth a step darker and lighter.
TileArray make_tile() {
  std::array<std::array<int, TileSize>, TileSize> noise{};
  std::uint32_t state = 0x2F6B1D3u;
  for (auto& row : noise) {
    for (int& value : row) {
      state = state * 1103515245u + 12345u;
      value = static_cast<int>((state >> 16) & 0xFF);
    }
  }
  const auto smooth = blur(blur(noise, 3), 2);
  std::array<int, TileSize * TileSize> sorted{};
  for (int i = 0; i < TileSize * TileSize; ++i) sorted[i] = smooth[i / TileSize][i % TileSize];
  std::sort(sorted.begin(), sorted.end());
  TileArray tile{};
  for (int y = 0; y < TileSize; ++y) {
    for (int x = 0; x < TileSize; ++x) {
      constexpr int pixels = TileSize * TileSize;
      std::uint8_t shade = TileMiddle;
      if (smooth[y][x] <= sorted[pixels / 6]) shade = TileDark;
      if (smooth[y][x] > sorted[pixels - pixels / 6]) shade = TileLight;
      tile[y][x] = shade;
    }
  }
  // Smooth the edges between shades: a pixel takes the shade that holds the
  // majority of its 3 x 3 neighbourhood, which clears lone dots and one-pixel
  // spurs alike.
  for (int pass = 0; pass < 3; ++pass) {
    TileArray next = tile;
    for (int y = 0; y < TileSize; ++y) {
      for (int x = 0; x < TileSize; ++x) {
        std::array<int, 3> count{};
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) ++count[tile[wrap(y + dy)][wrap(x + dx)] - TileDark];
        }
        for (int shade = 0; shade < 3; ++shade) {
          if (count[shade] >= 5) next[y][x] = static_cast<std::uint8_t>(TileDark + shade);
        }
      }
    }
    tile = next;
  }
  return tile;
}

// The background as the dialogs lay it: tiles from the picture's top-left.
void paint_background(Picture* canvas, const TileArray& tile, const GXRect& area) {
  for (int y = area.Y; y < area.Y + area.Height; ++y) {
    for (int x = area.X; x < area.X + area.Width; ++x) {
      Plot(canvas, x, y, tile[wrap(y)][wrap(x)]);
    }
  }
}

// A rounded corner of the screen, drawn for the top-left and mirrored for
// the others: opaque black outside the curve, a softer step on its rim,
// and see-through inside, where the background shows.
void paint_corner(Picture* canvas, const GXRect& at, bool mirror_x, bool mirror_y) {
  const int size = at.Width;
  const Mask round = RoundRectMask(GXRect{0, 0, 2 * size, 2 * size}, size - 1);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      std::uint8_t colour = SeeThrough;
      if (!round.Has(x, y)) {
        const bool rim = round.Has(x + 1, y) || round.Has(x, y + 1);
        colour = rim ? CornerSoft : Black;
      }
      Plot(canvas, at.X + (mirror_x ? size - 1 - x : x), at.Y + (mirror_y ? size - 1 - y : y),
           colour);
    }
  }
}

// Outside the rounded outline of a full-screen piece: see-through where the
// corner pieces are black, the same softer step on the rim.
void round_off(Picture* canvas, const GXRect& area, int corner) {
  const Mask round = RoundRectMask(area, corner - 1);
  for (int y = area.Y; y < area.Y + area.Height; ++y) {
    for (int x = area.X; x < area.X + area.Width; ++x) {
      if (round.Has(x, y)) continue;
      const bool rim =
          round.Has(x + 1, y) || round.Has(x - 1, y) || round.Has(x, y + 1) || round.Has(x, y - 1);
      Plot(canvas, x, y, rim ? CornerSoft : SeeThrough);
    }
  }
}

GXRect grow(const GXRect& rect, int by) {
  return GXRect{rect.X - by, rect.Y - by, rect.Width + 2 * by, rect.Height + 2 * by};
}

// A one-pixel sunken ring just outside the rectangle.
void sunken_frame(Picture* canvas, const GXRect& inside, std::uint8_t dark, std::uint8_t light) {
  Bevel(canvas, grow(inside, 1), dark, light);
}

// An etched line round a group: dark, with light one pixel down and right.
void etched_frame(Picture* canvas, const GXRect& rect) {
  const GXRect light{rect.X + 1, rect.Y + 1, rect.Width, rect.Height};
  Bevel(canvas, light, Highlight, Highlight);
  Bevel(canvas, rect, Shadow, Shadow);
  Plot(canvas, rect.X + rect.Width - 1, rect.Y + 1, Highlight);
  Plot(canvas, rect.X + 1, rect.Y + rect.Height - 1, Highlight);
}

constexpr Shading RaisedButton{Outline, White, Shadow, Face};

void paint_button(Picture* canvas) {
  ShadeMask(canvas, RoundRectMask(ButtonUp, 2), RaisedButton);
}

// The arrow buttons of the list's slider: a small raised button with a
// solid triangle pointing up or down.
void paint_arrow(Picture* canvas, const GXRect& at, bool up) {
  ShadeMask(canvas, RoundRectMask(at, 1), RaisedButton);
  const int middle = at.X + at.Width / 2;  // the right one of the two middle columns
  for (int step = 0; step < 3; ++step) {
    const int y = up ? at.Y + 4 + step : at.Y + 6 - step;
    HLine(canvas, middle - 1 - step, middle + step, y, Outline);
  }
}

// The knob has no see-through pixel: the list's slider moves it by
// refilling only the rows it leaves, so it must cover all of its own area.
void paint_knob(Picture* canvas) {
  const GXRect& k = DownKnob;
  FillRect(canvas, k, Face);
  Bevel(canvas, GXRect{k.X + 1, k.Y + 1, k.Width - 2, k.Height - 2}, White, Shadow);
  Bevel(canvas, k, Outline, Outline);
  for (const int row : {4, 7}) {
    HLine(canvas, k.X + 2, k.X + k.Width - 3, k.Y + row, Shadow);
    HLine(canvas, k.X + 2, k.X + k.Width - 3, k.Y + row + 1, White);
  }
}

// A swatch frame: three rings round the 9 x 9 colour in the middle.
void paint_swatch_frame(Picture* canvas, const GXRect& at, bool highlighted) {
  const GXRect ring1 = grow(at, -1);
  const GXRect ring2 = grow(at, -2);
  FillRect(canvas, grow(at, -3), Shadow);  // covered by the colour
  if (highlighted) {
    Bevel(canvas, at, SelectDark, SelectDark);
    Bevel(canvas, ring1, SelectLight, Select);
    Bevel(canvas, ring2, White, White);
  } else {
    Bevel(canvas, at, Shadow, Highlight);
    Bevel(canvas, ring1, Outline, Outline);
    Bevel(canvas, ring2, Face, Face);
  }
}

// A raised strip whose top and bottom rows are the outline, so strips laid
// one row over the next share a single line.
void paint_strip(Picture* canvas, const GXRect& at) {
  FillRect(canvas, at, Face);
  Bevel(canvas, grow(at, -1), Highlight, Shadow);
  Bevel(canvas, at, DeepShadow, DeepShadow);
}

void paint_palette_line(Picture* canvas) {
  const GXRect& at = PaletteLine;
  paint_strip(canvas, at);
  // Between the group's name and its four swatches.
  const int divider = at.X + 70;
  VLine(canvas, divider, at.Y + 2, at.Y + at.Height - 3, Shadow);
  VLine(canvas, divider + 1, at.Y + 2, at.Y + at.Height - 3, Highlight);
}

// The colour slider: its name on top, and below it the groove the knob
// runs in, with a tick at every eighth of the way.
void paint_palette_slider(Picture* canvas) {
  const GXRect& at = PaletteSlider;
  paint_strip(canvas, at);
  constexpr int knob_width = DownKnob.Width;
  const int groove_left = at.X + knob_width / 2 - 1;
  const int groove_right = at.X + SliderTravel + knob_width / 2;
  const int groove_y = at.Y + SliderKnobRow + DownKnob.Height / 2 - 1;
  HLine(canvas, groove_left, groove_right, groove_y, Groove);
  HLine(canvas, groove_left, groove_right, groove_y + 1, Outline);
  HLine(canvas, groove_left, groove_right, groove_y + 2, Highlight);
  VLine(canvas, groove_left, groove_y, groove_y + 1, Groove);
  VLine(canvas, groove_right, groove_y + 1, groove_y + 2, Highlight);
  constexpr int ticks = 8;
  for (int tick = 0; tick <= ticks; ++tick) {
    const int x = at.X + tick * SliderTravel / ticks + knob_width / 2 - 1;
    VLine(canvas, x, groove_y + 4, groove_y + 5, Shadow);
    VLine(canvas, x + 1, groove_y + 4, groove_y + 5, Shadow);
  }
}

// The file requester, with the top rows doubling as every dialog's title
// bar: a raised blue bar holding a light field for the title, then the
// list, the slider's track, the name field and the button group on the
// mottled background.
void paint_file_selector(Picture* canvas, const TileArray& tile) {
  const GXRect& all = FileSelector;
  constexpr int corner = CornerTL.Width;
  const Mask outline = RoundRectMask(all, corner - 1);
  const GXRect bar = TitleBox;
  const GXRect body{all.X, bar.Y + bar.Height, all.Width, all.Height - bar.Height};

  paint_background(canvas, tile, body);
  ShadeMask(canvas, Clip(outline, bar), Shading{0, TitleLight, TitleDark, TitleFace});
  ShadeMask(canvas, Clip(outline, body), Shading{0, Highlight, Shadow, 0});
  FillRect(canvas, FileTitle, TitleField);
  sunken_frame(canvas, FileTitle, TitleDark, TitleLight);

  FillRect(canvas, List, White);
  sunken_frame(canvas, List, DeepShadow, Highlight);
  FillRect(canvas, StringGadget, White);
  sunken_frame(canvas, StringGadget, DeepShadow, Highlight);

  // The slider's column: the arrows above and below, the white track
  // between them in a dark frame that ties the three together.
  FillRect(canvas, grow(SlideSide, -1), White);
  Bevel(canvas, SlideSide, Outline, Outline);
  VLine(canvas, SlideSide.X - 1, SlideSide.Y, SlideSide.Y + SlideSide.Height - 1, DeepShadow);
  VLine(canvas, SlideSide.X + SlideSide.Width, SlideSide.Y, SlideSide.Y + SlideSide.Height - 1,
        Highlight);
  CopyArea(canvas, RequesterArrowX, RequesterUpArrowY, canvas, SliderUp, true);
  CopyArea(canvas, RequesterArrowX, RequesterDownArrowY, canvas, SliderDown, true);

  // The button group: four buttons 23 rows apart, framed with a margin.
  constexpr int margin = 7;
  const GXRect buttons{RequesterButtonX - margin, RequesterButtonTop - margin,
                       ButtonUp.Width + 2 * margin,
                       3 * RequesterButtonStep + ButtonUp.Height + 2 * margin};
  etched_frame(canvas, buttons);

  round_off(canvas, all, corner);
}

}  // namespace

Picture* MakeGadgets() {
  Picture* canvas = MakeCanvas(GadgetsWidth, GadgetsHeight, Palette);
  const TileArray tile = make_tile();

  // The small pieces first: the file requester shows copies of the arrows.
  paint_button(canvas);
  paint_arrow(canvas, SliderDown, false);
  paint_arrow(canvas, SliderUp, true);
  paint_knob(canvas);
  paint_swatch_frame(canvas, PaletteNormal, false);
  paint_swatch_frame(canvas, PaletteHighlight, true);
  for (int y = 0; y < TileSize; ++y) {
    for (int x = 0; x < TileSize; ++x) Plot(canvas, BackTile.X + x, BackTile.Y + y, tile[y][x]);
  }
  paint_corner(canvas, CornerTL, false, false);
  paint_corner(canvas, CornerTR, true, false);
  paint_corner(canvas, CornerBR, true, true);
  paint_corner(canvas, CornerBL, false, true);
  paint_palette_slider(canvas);
  paint_palette_line(canvas);

  paint_file_selector(canvas, tile);
  return canvas;
}

}  // namespace gb::artwork
