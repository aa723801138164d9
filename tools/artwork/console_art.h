// The game screen's backdrop: a handheld console drawn around the hole in
// which the emulated display appears.
#pragma once

#include "media/picture.h"
#include "platform/gfx_mem.h"

namespace gb::artwork {

// The picture rests at (40, 0) on the screen; the display's hole lies at
// (56, 33) inside it, which is (96, 33) on the screen.
constexpr int ConsoleWidth = 272;
constexpr int ConsoleHeight = 200;
constexpr int BackdropX = 40;
constexpr int BackdropY = 0;
constexpr GXRect ConsoleHole{56, 33, 160, 144};
constexpr GXRect GameBoyDisplay{96, 33, 160, 144};  // on the screen

Picture* MakeConsole();

}  // namespace gb::artwork
