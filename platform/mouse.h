// Mouse pointer and joystick.
//
// The host is polled once per presentation (UpdateMouse, from GXSystemUpdate);
// between presentations every GXReadMouse returns the same state. The pointer
// is drawn by the system itself, in screen colours 254 (black) and 255 (white).
#pragma once

#include <cstdint>

#include "platform/gfx_mem.h"
#include "platform/host.h"

namespace gb {

struct GXMouse {
  std::int32_t X;      // 0 to 319
  std::int32_t Y;      // 0 to 199
  std::int32_t Left;   // 1 while held
  std::int32_t Spare;  // always 0
  std::int32_t Right;  // 2 while held
};

constexpr const char* MousePointerPath = "gfx/pointer.pic";
constexpr std::uint8_t PointerClear = 0;    // MouseData: leaves the screen pixel
constexpr std::uint8_t PointerBlack = 254;  // screen colour, reserved
constexpr std::uint8_t PointerWhite = 255;  // screen colour, reserved
constexpr std::int32_t MouseStartX = 176;
constexpr std::int32_t MouseStartY = 105;
constexpr std::int32_t MouseLeftButton = 1;  // the driver's button bits
constexpr std::int32_t MouseRightButton = 2;

extern GXMouse MouseInfo;  // the state of the last presentation
extern std::uint8_t*
    MouseData;              // MouseWidth x MouseHeight bytes: 0, 254 or 255; null without a pointer
extern int MouseWidth;      // pixels, 0 without a pointer
extern int MouseHeight;     // rows, 0 without a pointer
extern GXImage* SaveImage;  // the screen under the pointer, its size; null without a pointer
extern int MouseInstalled;  // 1 between SetupMouse and KillMouse
extern int MouseWheel;      // wheel notches turned before the last presentation, positive up
extern int PointerHidden;   // 1: presentations draw no pointer (the window shows the game alone)

// The pointer's picture in plain bytes: Width x Height colour numbers,
// BytesPerRow apart, with NumColours palette entries.
struct PointerShape {
  int Width;
  int Height;
  int BytesPerRow;
  const std::uint8_t* Pixels;
  const GXColor* Palette;
  int NumColours;
};

// The pointer comes from the platform port's LoadPointer (platform/port.h);
// without one, or when it has no picture, the mouse works undrawn.
int SetupMouse();
void KillMouse();
// The mouse back to its start state: the pointer released and the state
// cleared.
void ResetMouse();
void UpdateMouse();
void DrawMouse();
void GXReadMouse(GXMouse* mouse);
int GXReadJoystick(int port);

// The rule UpdateMouse applies to a host poll: position cut to the screen,
// button fields 1 and 2; Spare is left as it is.
void CopyHostMouse(const HostMouseState& state, GXMouse* mouse);

}  // namespace gb
