// The timer's circuit. Every change of the counter or of TAC goes through
// one edge detector, so the count, a DIV write and a TAC write tick TIMA by
// the same rule: the selected bit ANDed with the enable was 1 and is now 0.
#include "machine/timer_circuit.h"

#include <algorithm>
#include <array>

#include "cpu/hardware.h"
#include "cpu/read_masks.h"

namespace gb {

namespace {

constexpr std::uint16_t ClocksPerCycle = 4;
constexpr std::uint8_t TACClockSelect = 0x03;
constexpr std::uint8_t TACBits = TACStart | TACClockSelect;
constexpr std::uint16_t SequencerTap = 1 << 12;
constexpr std::uint16_t SerialTap = 1 << 8;
// The counter bit TIMA follows, by TAC's clock select: 4,096 Hz, 262,144 Hz,
// 65,536 Hz, 16,384 Hz.
constexpr std::array<std::uint16_t, 4> TIMATaps = {1 << 9, 1 << 3, 1 << 5, 1 << 7};

bool tima_signal(std::uint16_t counter, std::uint8_t tac) {
  return (tac & TACStart) != 0 && (counter & TIMATaps[tac & TACClockSelect]) != 0;
}

// TIMA counts one up, unless it is loading TMA this cycle: the load holds it
// for the whole cycle.
void count(TimerCircuit* t) {
  if (t->Overflow == TimerCircuit::Reload::Reloading) return;
  if (++t->TIMA == 0) t->Overflow = TimerCircuit::Reload::Overflowed;
}

// The counter takes `next`: the taps that fell say so, and TIMA counts when
// its signal fell.
void set_counter(TimerCircuit* t, std::uint16_t next, TimerEvents* events) {
  const std::uint16_t fell = t->Counter & ~next;
  const bool was = tima_signal(t->Counter, t->TAC);
  t->Counter = next;
  if ((fell & SequencerTap) != 0) events->SequencerStep = true;
  if ((fell & SerialTap) != 0) events->SerialClock = true;
  if (was && !tima_signal(next, t->TAC)) count(t);
}

}  // namespace

TimerEvents TimerCircuit::Tick() {
  TimerEvents events;
  if (Overflow == Reload::Overflowed) {
    TIMA = TMA;
    events.Interrupts = IntTimer;
    Overflow = Reload::Reloading;
  } else {
    Overflow = Reload::None;
  }
  set_counter(this, static_cast<std::uint16_t>(Counter + ClocksPerCycle), &events);
  return events;
}

namespace {

// Clocks from `counter` to its next multiple of `period` (a power of two),
// where the bit below it falls: from period - 4 up to period.
std::uint32_t clocks_to_edge(std::uint16_t counter, std::uint32_t period) {
  return period - (counter & (period - 1));
}

}  // namespace

std::uint32_t TimerCircuit::CyclesToInterrupt() const {
  if (Overflow == Reload::Overflowed) return 1;
  if ((TAC & TACStart) == 0) return 0;
  const std::uint32_t period = 2u * TIMATaps[TAC & TACClockSelect];
  // The edge that takes TIMA from FF to 00, then the Tick that reloads.
  const std::uint32_t edges = 0x100u - TIMA;
  const std::uint32_t clocks = clocks_to_edge(Counter, period) + (edges - 1) * period;
  return clocks / ClocksPerCycle + 1;
}

std::uint32_t TimerCircuit::CyclesToSerialEdge(std::uint32_t n) const {
  const std::uint32_t period = 2u * SerialTap;
  return (clocks_to_edge(Counter, period) + (n - 1) * period) / ClocksPerCycle;
}

TimerEvents TimerCircuit::Advance(std::uint32_t cycles, std::uint32_t until_serial_edges,
                                  std::uint32_t* serial_edges, std::uint32_t* cycles_run) {
  TimerEvents all;
  std::uint32_t edges = 0;
  std::uint32_t done = 0;
  const auto stop = [&] { return until_serial_edges != 0 && edges >= until_serial_edges; };
  while (done < cycles && !stop()) {
    std::uint32_t run = cycles - done;
    if (until_serial_edges != 0)
      run = std::min(run, CyclesToSerialEdge(until_serial_edges - edges));
    const bool counting = (TAC & TACStart) != 0;
    if (Overflow != Reload::None || run == 1) {
      const TimerEvents one = Tick();
      all.Interrupts |= one.Interrupts;
      all.SequencerStep = all.SequencerStep || one.SequencerStep;
      if (one.SerialClock) ++edges;
      ++done;
      continue;
    }
    const std::uint32_t period = 2u * TIMATaps[TAC & TACClockSelect];
    if (counting) {
      // Up to the edge that overflows TIMA at the latest: the cycles after
      // it go one at a time.
      const std::uint32_t clocks = clocks_to_edge(Counter, period) + (0xFFu - TIMA) * period;
      run = std::min(run, clocks / ClocksPerCycle);
    }
    const std::uint32_t from = Counter;
    const std::uint32_t to = from + run * ClocksPerCycle;
    if (counting) {
      const std::uint32_t counts = to / period - from / period;
      const std::uint32_t tima = TIMA + counts;
      TIMA = static_cast<std::uint8_t>(tima);
      if (tima > 0xFF) Overflow = Reload::Overflowed;
    }
    edges += to / (2u * SerialTap) - from / (2u * SerialTap);
    if (to / (2u * SequencerTap) != from / (2u * SequencerTap)) all.SequencerStep = true;
    Counter = static_cast<std::uint16_t>(to);
    done += run;
  }
  *serial_edges = edges;
  *cycles_run = done;
  return all;
}

std::uint8_t TimerCircuit::Read(std::uint16_t address) const {
  switch (address) {
    case RegDIV:
      return static_cast<std::uint8_t>(Counter >> 8);
    case RegTIMA:
      return TIMA;
    case RegTMA:
      return TMA;
    case RegTAC:
      return ReadThroughMask(RegTAC, TAC);
    default:
      return 0xFF;
  }
}

TimerEvents TimerCircuit::Write(std::uint16_t address, std::uint8_t value) {
  TimerEvents events;
  switch (address) {
    case RegDIV:
      set_counter(this, 0, &events);
      break;
    case RegTIMA:
      if (Overflow == Reload::Reloading) break;
      // Written in the cycle TIMA reads 00, the value stays and the overflow
      // never completes.
      TIMA = value;
      Overflow = Reload::None;
      break;
    case RegTMA:
      TMA = value;
      if (Overflow == Reload::Reloading) TIMA = value;
      break;
    case RegTAC: {
      const bool was = tima_signal(Counter, TAC);
      TAC = value & TACBits;
      if (was && !tima_signal(Counter, TAC)) count(this);
      break;
    }
    default:
      break;
  }
  return events;
}

void TimerCircuit::Save(std::span<std::uint8_t, TimerCircuitBytes> out) const {
  out[0] = static_cast<std::uint8_t>(Counter);
  out[1] = static_cast<std::uint8_t>(Counter >> 8);
  out[2] = TIMA;
  out[3] = TMA;
  out[4] = TAC;
  out[5] = static_cast<std::uint8_t>(Overflow);
}

bool TimerCircuit::Load(std::span<const std::uint8_t, TimerCircuitBytes> in) {
  if ((in[4] & ~TACBits) != 0 || in[5] > static_cast<std::uint8_t>(Reload::Reloading)) {
    return false;
  }
  // TIMA reads 00 in the cycle after an overflow; any write there ends it.
  if (in[5] == static_cast<std::uint8_t>(Reload::Overflowed) && in[2] != 0) return false;
  Counter = static_cast<std::uint16_t>(in[0] | in[1] << 8);
  TIMA = in[2];
  TMA = in[3];
  TAC = in[4];
  Overflow = static_cast<Reload>(in[5]);
  return true;
}

}  // namespace gb
