// The bounded run shared by the cartridge and snapshot harnesses: whatever
// loaded plays for a fixed number of frames on the headless host with the
// screen display method, every frame drawn, every trace switched on.
#pragma once

#include <cstdint>

#include "app/system.h"
#include "cpu/z80.h"
#include "machine/gb.h"
#include "machine/joypad.h"
#include "machine/port.h"
#include "platform/gfx_mem.h"
#include "video/display.h"

namespace gb::fuzz {

constexpr int FramesPerRun = 30;
// A game that keeps writing LY never reaches the end of a frame, so the run
// is bounded by line events as well: twice the lines of the frames above.
constexpr int LineEventsPerRun = 2 * 154 * FramesPerRun;
// A snapshot may set a line period of up to 10,000 instructions, 150 times
// the usual 65, so the run is bounded by instructions too: twice those of the
// frames above at the usual period.
constexpr std::int64_t InstructionsPerRun = 2 * std::int64_t{10010} * FramesPerRun;

inline int frames_left = 0;
inline int line_events_left = 0;
inline std::int64_t instructions_left = 0;

inline void count_frame(bool /*drawn*/) {
  if (--frames_left <= 0) GB->CPU.CPURunning = 0;
}

inline void count_line_event(std::uint16_t /*result*/) {
  instructions_left -= GB->CPU.IPeriod + 1;
  if (--line_events_left <= 0 || instructions_left <= 0) GB->CPU.CPURunning = 0;
}

// Once per process: the devices and the display method, as the program has
// them when a game starts.
inline void StartMachineHost() {
  InstallPorts({});
  GXInitiateHardware();
  SetMethod(1);
  InitMachine();
}

// Before every run: the settings a user could have, with every report and
// trace on so that those paths see hostile data too.
inline void ResetMachineSettings() {
  GB->Config.LineDelay = 1;
  GB->Config.CheckCRC = 0;
  GB->Config.VPeriod = 10000;
  GB->Config.UPeriod = 0;
  GB->Config.Verbose = 1 | VerboseROMWrites | VerboseBanks;
  GB->CPU.TrapBadOps = 1;
  frames_left = FramesPerRun;
  line_events_left = LineEventsPerRun;
  instructions_left = InstructionsPerRun;
  GB->Port.FrameEnd = count_frame;
  GB->Port.RequestOffered = count_line_event;
}

}  // namespace gb::fuzz
