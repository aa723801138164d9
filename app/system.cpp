#include "app/system.h"

#include "frontend/game_screen.h"
#include "frontend/options.h"
#include "frontend/widgets.h"
#include "machine/joypad.h"
#include "machine/port.h"
#include "media/picture.h"
#include "platform/gfx_mem.h"
#include "platform/port.h"
#include "video/display.h"

namespace gb {

namespace {

// With a hook answering in place of the user, no one would close the box:
// the line on standard output, which the machine prints, says it all.
void show_battery_notice(const char* text, const char* detail) {
  // Requester is read when the notice comes, not at installation, so it does not matter that
  // FrontendHooks is assigned after GB->Port.
  if (FrontendHooks.Requester == nullptr) ErrorMessage(text, detail);
}

}  // namespace

void InstallPorts(const DriverSlots& driver) {
  // Only the machine GB points at during the call gets this port. The whole struct is replaced, so
  // a hook set on it earlier is lost and single hooks must be changed afterwards.
  GB->Port = MachinePort{
      .InitMachine = InitMachine,
      .RefreshLine = RefreshLine,
      .RefreshSprites = RefreshSprites,
      .RefreshScreen = RefreshScreen,
      .Sound = Sound,
      .SIOSend = SIOSend,
      .SIOReceive = SIOReceive,
      .Joystick = Joystick,
      .LineEnd = driver.LineEnd,
      .BatteryNotice = show_battery_notice,
      .PlayStart = PlayStart,
      .RunStart = driver.RunStart,
      .FrameEnd = driver.FrameEnd,
      .StalledFrame = driver.StalledFrame != nullptr ? driver.StalledFrame : IngameUpdate,
      .UnixSeconds = WallClockSeconds,
      .SaveSound = SaveSound,
      .RestoreSound = RestoreSound,
      .RequestOffered = driver.RequestOffered,
  };
  // With no driver clock, pacing reads GXTimer, so this slot is not null after installation.
  DisplayHooks = DisplayPort{
      .PacingClock = driver.PacingClock != nullptr ? driver.PacingClock : GXTimer,
      .FrameUpdate = IngameUpdate,
  };
  FrontendHooks = FrontendPort{.Present = driver.Present, .Requester = driver.Requester};
  PlatformHooks = PlatformPort{
      .Quit = driver.Quit,
      .SkipRetraceWait = driver.SkipRetraceWait,
      .LoadPointer = LoadPointerPicture,
  };
}

}  // namespace gb
