// The program's wiring: the ports of the machine, the display, the front end
// and the platform are installed here, from the top, all at once, so that no
// module calls upwards and nothing depends on the order of installation.
#pragma once

#include <cstdint>

namespace gb {

// A program driver's own work in the ports; null for none. gb's is the
// real-time pacing, gbrun's its logs, its joypad script, its stop, its
// snapshot, its outputs and its answers in place of a user.
struct DriverSlots {
  void (*RunStart)(bool restored) = nullptr;  // the port's RunStart
  void (*LineEnd)(std::uint8_t ly) = nullptr;
  void (*FrameEnd)(bool drawn) = nullptr;
  // A frame that stalls (machine/port.h); null runs the front end's update,
  // which is what the driver's own must run when it goes on.
  void (*StalledFrame)() = nullptr;
  void (*RequestOffered)(std::uint16_t vector) = nullptr;
  bool (*SkipRetraceWait)() = nullptr;  // the platform port's (platform/port.h)
  // The platform port's Quit. GBMain puts its own quit work there, which
  // ends with this one (app/main.cpp says in which order).
  void (*Quit)() = nullptr;
  int (*PacingClock)() = nullptr;  // the display port's; null is GXTimer
  void (*Present)() = nullptr;     // the front end port's (frontend/options.h)
  int (*Requester)(char* buffer, const char* title) = nullptr;  // the front end port's
  // The link cable's connection to another program ended (why); null shows
  // the window's message.
  void (*LinkLost)(const char* why) = nullptr;
};

// Puts every port in place at once: the machine's at the display-method
// dispatch, the joypad and the driver's slots; the display's FrameUpdate at
// the front end's IngameUpdate; the front end's at the driver's; the
// platform's LoadPointer at the picture reader and its other slots at the
// driver's.
void InstallPorts(const DriverSlots& driver);

}  // namespace gb
