#include "app/system.h"

#include "frontend/game_screen.h"
#include "machine/joypad.h"
#include "machine/port.h"
#include "video/display.h"

namespace gb {

void InstallPorts() {
  Port = MachinePort{InitMachine, RefreshLine, RefreshSprites, RefreshScreen, Sound,
                     SIOSend,     SIOReceive,  Joystick,       nullptr};
  FrameUpdate = IngameUpdate;
}

}  // namespace gb
