// Emulated time: 4,194,304 clocks a second, 456 a line event, whatever the
// instruction budget per line is. Inside a line the clock moves on by the
// share of the line's budget that the CPU has used, so a register write lands
// where it happened in the line.
#include <algorithm>
#include <cstdint>

#include "cpu/z80.h"
#include "machine/gb.h"
#include "machine/port.h"

namespace gb {

std::uint64_t EmulatedClock() {
  std::uint64_t clock = (GB->Line.LineEvents - GB->Line.PlayStartLineEvents) * ClocksPerLine;
  // A line runs IPeriod + 1 instructions; ICount counts down from IPeriod.
  const std::int64_t budget = static_cast<std::int64_t>(GB->CPU.IPeriod) + 1;
  if (budget > 1) {
    const std::int64_t used = std::clamp<std::int64_t>(
        GB->CPU.IPeriod - static_cast<std::int64_t>(GB->CPU.ICount), 0, budget - 1);
    clock += static_cast<std::uint64_t>(used) * ClocksPerLine / static_cast<std::uint64_t>(budget);
  }
  return clock;
}

void StartPlay(bool restored) {
  GB->Line.PlayStartLineEvents = GB->Line.LineEvents;
  // The CPU starts with a whole line's budget (Z80 sets the same), so the
  // clock starts at 0 and not inside the line a previous game left.
  GB->CPU.ICount = GB->CPU.IPeriod;
  if (GB->Port.PlayStart != nullptr) GB->Port.PlayStart(restored);
  if (GB->Port.RunStart != nullptr) GB->Port.RunStart(restored);
}

}  // namespace gb
