// The second console's machine and its hooks.
#include "app/second_console.h"

#include <span>

#include "app/main.h"
#include "cpu/z80.h"
#include "machine/gb.h"
#include "machine/link_cable.h"
#include "machine/port.h"
#include "platform/gfx_mem.h"
#include "video/pc1.h"

namespace gb {

namespace {

SecondConsole* in_play = nullptr;

// GB points at `machine` until the scope ends, a quit request's unwinding
// included.
class PlayingOn {
 public:
  explicit PlayingOn(Machine& machine) : before_(GB) { GB = &machine; }
  ~PlayingOn() { GB = before_; }
  PlayingOn(const PlayingOn&) = delete;
  PlayingOn& operator=(const PlayingOn&) = delete;

 private:
  Machine* before_;
};

// Each line event ends the second console's turn.
void end_turn(std::uint16_t /*vector*/) {
  GB->CPU.Yield = 1;
}

void frame_end(bool /*drawn*/) {
  ++in_play->FramesEnded;
}

// Read in the line event that ends frame n, after its FrameEnd: n's buttons,
// as the program's own joypad script gives them.
std::uint8_t pad() {
  const std::uint32_t frame = in_play->FramesEnded;
  return static_cast<std::uint8_t>(~(in_play->PadAt != nullptr ? in_play->PadAt(frame) : 0));
}

}  // namespace

bool StartSecondConsole(SecondConsole& second, Machine& first, const char* path,
                        std::string* error) {
  second.M.Config = first.Config;
  second.M.Config.Verbose = 0;  // the load report is the program's machine's alone
  second.M.Port = NullPort;
  second.M.Port.InitMachine = InitMachine1;
  second.M.Port.RefreshLine = RefreshLine1;
  second.M.Port.RefreshSprites = RefreshSprites1;
  second.M.Port.Joystick = pad;
  second.M.Port.FrameEnd = frame_end;
  second.M.Port.RequestOffered = end_turn;
  second.FramesEnded = 0;
  second.M.Game.SaveName = MakeSaveName(path, std::span<char, NameBytes>(second.BatteryName))
                               ? second.BatteryName.data()
                               : nullptr;
  in_play = &second;
  JoinLinkPorts(first, second.M);
  const PlayingOn playing(second.M);
  if (StartGB(path) == 0) {
    *error = GB->Game.CartridgeProblem.data();
    if (error->empty()) *error = "it does not load";
    TrashMachine1();
    ParkLinkPorts(first, second.M);
    in_play = nullptr;
    return false;
  }
  second.Playing = GB->CPU.CPURunning != 0;
  return true;
}

void PlaySecondLine(SecondConsole& second) {
  if (!second.Playing) return;
  const PlayingOn playing(second.M);
  Z80Resume(second.M.CPU);
  // A turn that did not yield is a game that stopped.
  if (second.M.CPU.CPURunning == 0) second.Playing = false;
}

void EndSecondConsole(SecondConsole& second, Machine& first) {
  if (in_play != &second) return;
  ParkLinkPorts(first, second.M);
  {
    const PlayingOn playing(second.M);
    GB->CPU.CPURunning = 0;
    TrashGB();
    TrashMachine1();
  }
  second.Playing = false;
  in_play = nullptr;
}

std::vector<std::uint8_t> SecondConsoleRgb(const SecondConsole& second) {
  if (second.M.XBuf == nullptr) return {};
  std::vector<std::uint8_t> rgb;
  rgb.reserve(static_cast<std::size_t>(LcdWidth) * LcdHeight * 3);
  for (int y = 0; y < LcdHeight; ++y) {
    const std::uint8_t* row = second.M.XBuf + y * XBufRowBytes + XBufVisibleX;
    for (int x = 0; x < LcdWidth; ++x) {
      const GXColor& colour = MasterPalette[row[x]];
      rgb.push_back(colour.Red);
      rgb.push_back(colour.Green);
      rgb.push_back(colour.Blue);
    }
  }
  return rgb;
}

}  // namespace gb
