#include "app/system.h"

#include "frontend/game_screen.h"
#include "machine/joypad.h"
#include "machine/port.h"
#include "media/picture.h"
#include "platform/mouse.h"
#include "video/display.h"

namespace gb {

void InstallPorts() {
  // The line end stays as it is: the gb program's real-time pacing puts its
  // own there before the driver starts.
  Port = MachinePort{InitMachine, RefreshLine, RefreshSprites, RefreshScreen, Sound,
                     SIOSend,     SIOReceive,  Joystick,       Port.LineEnd};
  FrameUpdate = IngameUpdate;
  LoadPointer = LoadPointerPicture;
}

}  // namespace gb
