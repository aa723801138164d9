// The preferences file "prefs": settings, key bindings, colours and texts.
// (Declarations shared with the rest of the system; the owner of this module
// extends this header, keeping these names and types.)
#pragma once

#include <array>

#include "platform/gfx_mem.h"

namespace gb {

// The Game Boy's 16 display colours: four shades each of Back, Window,
// Sprite 0 and Sprite 1, shown as screen colours 16 to 31.
extern std::array<GXColor, 16> GameBoyPalette;

int LoadPrefs();
int SavePrefs();

}  // namespace gb
