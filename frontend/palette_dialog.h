// The palette dialog: the sixteen Game Boy colours (four shades of Back,
// Window, Sprite 0 and Sprite 1) edited with three colour sliders.
//
// The dialog edits a working copy of GameBoyPalette shown in the swatch
// colours 32 to 47. A knob drag also recolours, at once, every screen colour
// 16 to 31 whose source is the entry being edited, so the game picture beside
// the swatches (and the game itself) follows. "Okay" keeps the working copy
// and writes the preferences; "Cancel" puts screen colours 16 to 31 back.
#pragma once

#include <array>
#include <cstdint>

#include "platform/gfx_mem.h"

namespace gb {

constexpr int NumSliders = 3;   // red, green, blue
constexpr int SliderMax = 136;  // knob positions run 0 to SliderMax
constexpr int SliderPage =
    17;  // positions a click on the track moves the knob toward it (32 of 255)

extern std::array<int, NumSliders> slider;  // knob positions of red, green, blue, 0 to 136

// Runs the dialog until "Okay" or "Cancel"; the screen is as before afterwards.
void PalettePrefs();

// Queues swatch `index` (0 to 15): its frame (highlighted or not) and its fill.
void DrawPalette(int index, GXImage* image, int highlighted);
// Queues slider n's whole track, its label and its knob; stores the position
// (clamped to 0..136).
void DrawSlider(int n, int position, GXImage* image);
// Moves slider n's knob to the position (clamped to 0..136), restoring the
// track under the old one; does nothing when the knob is already there.
void MoveSlider(int n, int position, GXImage* image);

// The conversions between a colour component and a knob position, both
// truncating: 187 gives 99, and 99 gives 185.
int SliderPosition(std::uint8_t component);
std::uint8_t SliderComponent(int position);

}  // namespace gb
