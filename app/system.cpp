#include "app/system.h"

#include "frontend/game_screen.h"
#include "machine/joypad.h"
#include "machine/port.h"
#include "media/picture.h"
#include "platform/mouse.h"
#include "video/display.h"

namespace gb {

void InstallPorts() {
  Port = MachinePort{InitMachine, RefreshLine, RefreshSprites, RefreshScreen, Sound,
                     SIOSend,     SIOReceive,  Joystick,       nullptr};
  FrameUpdate = IngameUpdate;
  LoadPointer = LoadPointerPicture;
}

}  // namespace gb
