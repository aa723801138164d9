// Mouse pointer and joystick.
// (Declarations shared with the rest of the system; the owner of this module
// extends this header, keeping these names and types.)
#pragma once

#include <cstdint>

#include "platform/gfx_mem.h"

namespace gb {

struct GXMouse {
  std::int32_t X;      // 0 to 319
  std::int32_t Y;      // 0 to 199
  std::int32_t Left;   // 1 while held
  std::int32_t Spare;  // always 0
  std::int32_t Right;  // 2 while held
};

extern GXMouse MouseInfo;
extern std::uint8_t* MouseData;  // MouseWidth x MouseHeight bytes: 0, 254 or 255
extern int MouseWidth;
extern int MouseHeight;
extern GXImage* SaveImage;       // the screen under the pointer
extern int MouseInstalled;

int SetupMouse();
void KillMouse();
void UpdateMouse();
void DrawMouse();
void GXReadMouse(GXMouse* mouse);
int GXReadJoystick(int port);

}  // namespace gb
