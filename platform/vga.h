// The display: the five operations that reach the screen, written on the
// host seam (platform/host.h). Everything else of the graphics layer is plain
// memory work on off-screen images (platform/gfx_mem.h).
#pragma once

#include <cstdint>

namespace gb {

struct GXColor;  // platform/gfx_mem.h

extern int ScreenOpen;  // 1 while the frame is open, 0 before OpenScreen and after CloseScreen

// Opens the 320 x 200 frame of 256 colours; a second call while open does
// nothing. Returns 1, or 0 when the host has no display (it has said why).
int OpenScreen();
// Closes the frame if it is open; otherwise does nothing.
void CloseScreen();
// Loads `count` colours (components 0 to 255) into the display's palette
// from colour number `first` on, each component shifted right by two as the
// display takes 6-bit values. Entries outside 0 to 255 are skipped. Pixels
// are not touched and MasterPalette is not changed.
void SetPalette(int first, int count, const GXColor* colours);
// Shows exactly these 64000 bytes (320 x 200); a null pointer shows nothing.
void CopyBitmap(const std::uint8_t* pixels);
// Returns at the start of the next display period, or at once when the
// platform port's SkipRetraceWait (platform/port.h) says so.
void WaitBlanking();

}  // namespace gb
