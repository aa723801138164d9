#include "app/system.h"

#include "frontend/game_screen.h"
#include "frontend/options.h"
#include "frontend/widgets.h"
#include "machine/joypad.h"
#include "machine/port.h"
#include "media/picture.h"
#include "platform/mouse.h"
#include "video/display.h"

namespace gb {

namespace {

// With a hook answering in place of the user, no one would close the box:
// the line on standard output, which the machine prints, says it all.
void show_battery_notice(const char* text, const char* detail) {
  if (RequesterHook == nullptr) ErrorMessage(text, detail);
}

}  // namespace

void InstallPorts() {
  // The line end stays as it is: the gb program's real-time pacing puts its
  // own there before the driver starts.
  Port = MachinePort{InitMachine, RefreshLine, RefreshSprites, RefreshScreen, Sound,
                     SIOSend,     SIOReceive,  Joystick,       Port.LineEnd,  show_battery_notice};
  FrameUpdate = IngameUpdate;
  LoadPointer = LoadPointerPicture;
}

}  // namespace gb
