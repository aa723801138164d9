// The second console of a run with the link cable: a machine of its own,
// joined to the program's by the cable, which plays one line at each of the
// program's line events, so the two move in lockstep and the same run gives
// the same bytes every time.
//
// While the program's machine runs line n, the second has played up to the
// end of line n - 1; the second then plays its line n while the program's
// waits at its start of line n + 1. A bit of a transfer lands in the other
// machine at the master's time, so at most one line (114 machine cycles)
// from the other's own.
//
// Its picture is display method 1's, drawn into its own LCD buffer; its
// joypad is what `PadAt` says for each frame; its battery file is its
// cartridge's, as the program's is, read at its start and written at its
// end. Only one second console plays at a time (its machine's hooks find it).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/machine.h"

namespace gb {

struct SecondConsole {
  Machine M;
  // The buttons held in frame n (1 on), bits as PadRight ... PadStart; null
  // holds none.
  std::uint8_t (*PadAt)(std::uint32_t frame) = nullptr;
  std::uint32_t FramesEnded = 0;
  bool Playing = false;  // between its start and its end, its game still running
  std::array<char, NameBytes> BatteryName{};
};

// Starts the cartridge at `path` on second.M under first's settings, plays
// it to its first line event and joins the two by the cable. False, with
// the reason in `error`, when the cartridge does not start.
bool StartSecondConsole(SecondConsole& second, Machine& first, const char* path,
                        std::string* error);

// The second console's next line, with GB pointing at it meanwhile (and
// back at the program's machine after, however the line ends).
void PlaySecondLine(SecondConsole& second);

// Its game ended: its battery file written, its blocks released, the cable
// taken out of both.
void EndSecondConsole(SecondConsole& second, Machine& first);

// The second console's Game Boy picture as 160 x 144 RGB, or empty when it
// has none.
std::vector<std::uint8_t> SecondConsoleRgb(const SecondConsole& second);

}  // namespace gb
