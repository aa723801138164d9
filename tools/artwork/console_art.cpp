// A landscape handheld: a rounded teal shell, a dark bezel with a power
// light round the display, a cross pad in a dish on the left, two round
// buttons in a slanted well on the right, two small pill keys below them
// and a speaker grille. Everything is lit from the top-left like the
// dialogs. The shell is symmetric about the display's middle column.
#include "tools/artwork/console_art.h"

#include <array>
#include <cstdint>

#include "tools/artwork/canvas.h"

namespace gb::artwork {

namespace {

constexpr std::uint8_t Black = 0;
constexpr std::uint8_t ShellLighter = 1;
constexpr std::uint8_t ShellLight = 2;
constexpr std::uint8_t Shell = 3;
constexpr std::uint8_t ShellShade = 4;
constexpr std::uint8_t ShellDark = 5;
constexpr std::uint8_t BezelLight = 6;
constexpr std::uint8_t Bezel = 7;
constexpr std::uint8_t BezelDark = 8;
constexpr std::uint8_t BezelLip = 9;
constexpr std::uint8_t LampGlow = 10;
constexpr std::uint8_t Lamp = 11;
constexpr std::uint8_t PadLight = 12;
constexpr std::uint8_t Pad = 13;
constexpr std::uint8_t PadDark = 14;
constexpr std::uint8_t ButtonLight = 15;
constexpr std::uint8_t Button = 16;
constexpr std::uint8_t ButtonDark = 17;
constexpr std::uint8_t KeyLight = 18;
constexpr std::uint8_t Key = 19;
constexpr std::uint8_t KeyDark = 20;
constexpr std::uint8_t Screen = 21;
constexpr std::uint8_t LampDark = 22;

constexpr std::array<GXColor, 23> Palette = {{
    {0, 0, 0, 0},      {150, 204, 210, 0},  // shell
    {96, 164, 174, 0}, {58, 126, 138, 0},  {40, 98, 108, 0},   {22, 62, 70, 0},
    {78, 80, 94, 0},                                                                // bezel
    {48, 50, 60, 0},   {30, 31, 38, 0},    {18, 18, 24, 0},    {255, 150, 126, 0},  // power light
    {226, 40, 36, 0},  {92, 94, 104, 0},                                            // cross pad
    {46, 48, 56, 0},   {20, 20, 26, 0},    {250, 164, 120, 0},                      // round buttons
    {222, 96, 56, 0},  {140, 50, 26, 0},   {130, 138, 150, 0},                      // pill keys
    {80, 86, 98, 0},   {40, 44, 52, 0},    {14, 20, 18, 0},                         // the hole
    {110, 16, 16, 0},
}};

constexpr Shading RaisedShell{ShellDark, ShellLight, ShellShade, Shell};
// A hollow in the shell: its rim is shadowed at the top-left.
constexpr Shading ShellHollow{0, ShellDark, ShellLight, ShellShade};

void paint_shell(Picture* canvas) {
  const Mask shell = RoundRectMask(GXRect{0, 1, ConsoleWidth, ConsoleHeight - 2}, 22);
  ShadeMask(canvas, shell, RaisedShell);
  // A second, softer bevel inside the first gives the shell its thickness.
  ShadeMask(canvas, Erode(Erode(shell)), Shading{0, ShellLighter, ShellShade, 0});
  ShadeMask(canvas, Erode(Erode(Erode(shell))), Shading{0, ShellLight, 0, 0});
}

void paint_bezel(Picture* canvas) {
  const GXRect& hole = ConsoleHole;
  const Mask bezel =
      RoundRectMask(GXRect{hole.X - 16, hole.Y - 14, hole.Width + 32, hole.Height + 28}, 8);
  ShadeMask(canvas, bezel, Shading{ShellDark, BezelLight, BezelDark, Bezel});
  // The display sits a step down inside a dark lip.
  const GXRect lip{hole.X - 2, hole.Y - 2, hole.Width + 4, hole.Height + 4};
  FillRect(canvas, lip, BezelLip);
  Bevel(canvas, GXRect{lip.X - 1, lip.Y - 1, lip.Width + 2, lip.Height + 2}, BezelDark, BezelLight);
  FillRect(canvas, hole, Screen);

  // The power light, left of the display.
  const int lamp_x2 = 2 * (hole.X - 8);
  const int lamp_y2 = 2 * (hole.Y + 26);
  FillMask(canvas, DiscMask(lamp_x2, lamp_y2, 6), LampDark);
  FillMask(canvas, DiscMask(lamp_x2, lamp_y2, 5), Lamp);
  Plot(canvas, lamp_x2 / 2 - 1, lamp_y2 / 2 - 1, LampGlow);
}

// The cross pad in its round dish.
void paint_pad(Picture* canvas, int cx, int cy) {
  const Mask dish = DiscMask(2 * cx + 1, 2 * cy + 1, 31);
  ShadeMask(canvas, dish, ShellHollow);
  constexpr int arm = 4;     // half the arm's width, beside the middle column
  constexpr int reach = 12;  // from the middle to the arm's end
  const Mask cross =
      Union(RoundRectMask(GXRect{cx - arm, cy - reach, 2 * arm + 1, 2 * reach + 1}, 1),
            RoundRectMask(GXRect{cx - reach, cy - arm, 2 * reach + 1, 2 * arm + 1}, 1));
  // Its shadow on the dish, then the pad.
  const Mask shadow{GXRect{cross.Area.X + 1, cross.Area.Y + 1, cross.Area.Width, cross.Area.Height},
                    cross.Inside};
  FillMask(canvas, Subtract(shadow, cross), ShellDark);
  ShadeMask(canvas, cross, Shading{PadDark, PadLight, PadDark, Pad});
  // A small arrow cut into each arm's end, and a dimple in the middle.
  for (int step = 0; step < 3; ++step) {
    HLine(canvas, cx - step, cx + step, cy - reach + 3 + step, PadDark);
    HLine(canvas, cx - step, cx + step, cy + reach - 3 - step, PadDark);
    VLine(canvas, cx - reach + 3 + step, cy - step, cy + step, PadDark);
    VLine(canvas, cx + reach - 3 - step, cy - step, cy + step, PadDark);
  }
  FillMask(canvas, DiscMask(2 * cx + 1, 2 * cy + 1, 5), PadDark);
  Plot(canvas, cx + 1, cy + 1, PadLight);
}

void paint_round_button(Picture* canvas, int cx2, int cy2) {
  const Mask cap = DiscMask(cx2, cy2, 13);
  const Mask shadow{GXRect{cap.Area.X + 1, cap.Area.Y + 1, cap.Area.Width, cap.Area.Height},
                    cap.Inside};
  FillMask(canvas, Subtract(shadow, cap), ShellDark);
  ShadeMask(canvas, cap, Shading{ButtonDark, ButtonLight, ButtonDark, Button});
  // A gleam on the upper left of the cap.
  Plot(canvas, cx2 / 2 - 3, cy2 / 2 - 3, ButtonLight);
  Plot(canvas, cx2 / 2 - 2, cy2 / 2 - 3, ButtonLight);
  Plot(canvas, cx2 / 2 - 3, cy2 / 2 - 2, ButtonLight);
}

void paint_buttons(Picture* canvas) {
  // Centres in half pixels: the lower-left button first.
  constexpr int low_x2 = 2 * 242 + 1, low_y2 = 2 * 113 + 1;
  constexpr int high_x2 = 2 * 259 + 1, high_y2 = 2 * 99 + 1;
  ShadeMask(canvas, CapsuleMask(low_x2, low_y2, high_x2, high_y2, 21), ShellHollow);
  paint_round_button(canvas, low_x2, low_y2);
  paint_round_button(canvas, high_x2, high_y2);
}

void paint_key(Picture* canvas, int x, int y) {
  const Mask well = CapsuleMask(2 * x, 2 * y + 1, 2 * (x + 14), 2 * y + 1, 7);
  ShadeMask(canvas, well, ShellHollow);
  const Mask key = CapsuleMask(2 * x + 1, 2 * y + 1, 2 * (x + 14) - 1, 2 * y + 1, 4);
  ShadeMask(canvas, key, Shading{KeyDark, KeyLight, KeyDark, Key});
}

// Slanted slots, each a dark cut with a lit lower edge.
void paint_grille(Picture* canvas) {
  for (int slot = 0; slot < 4; ++slot) {
    const int x = 237 + 6 * slot;
    const Mask cut = CapsuleMask(2 * x + 1, 2 * 182 + 1, 2 * (x + 6) + 1, 2 * 166 + 1, 2);
    const Mask edge{GXRect{cut.Area.X + 1, cut.Area.Y + 1, cut.Area.Width, cut.Area.Height},
                    cut.Inside};
    FillMask(canvas, Subtract(edge, cut), ShellLight);
    FillMask(canvas, cut, ShellDark);
  }
}

}  // namespace

Picture* MakeConsole() {
  Picture* canvas = MakeCanvas(ConsoleWidth, ConsoleHeight, Palette);
  FillRect(canvas, GXRect{0, 0, ConsoleWidth, ConsoleHeight}, Black);
  paint_shell(canvas);
  paint_bezel(canvas);
  paint_pad(canvas, 20, 104);
  paint_buttons(canvas);
  paint_key(canvas, 11, 146);
  paint_key(canvas, 243, 146);
  paint_grille(canvas);
  return canvas;
}

}  // namespace gb::artwork
