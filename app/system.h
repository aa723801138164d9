// The program's wiring: the outputs of the machine and the display's frame
// work are installed here, from the top, so that no module calls upwards.
#pragma once

#include <cstdint>

namespace gb {

// A program driver's own work in the machine's port; null for none. gb's is
// the real-time pacing, gbrun's its logs, its joypad script and its stop.
struct DriverSlots {
  void (*RunStart)(bool restored) = nullptr;  // the port's RunStart
  void (*LineEnd)(std::uint8_t ly) = nullptr;
  void (*FrameEnd)(bool drawn) = nullptr;
  // A frame that stalls (machine/port.h); null runs the front end's update,
  // which is what the driver's own must run when it goes on.
  void (*StalledFrame)() = nullptr;
  void (*RequestOffered)(std::uint16_t vector) = nullptr;
  // The link cable's connection to another program ended (why); null shows
  // the window's message.
  void (*LinkLost)(const char* why) = nullptr;
};

// Points the machine's port at the display-method dispatch, the joypad and
// the driver's slots, the display's FrameUpdate at the front end's
// IngameUpdate, and the mouse's LoadPointer at the picture reader.
void InstallPorts(const DriverSlots& driver);

}  // namespace gb
