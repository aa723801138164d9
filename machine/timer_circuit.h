// The console's timer as its circuit, stepped once per machine cycle.
//
// One 16-bit counter counts the master clock; DIV is its upper byte. TIMA
// counts the falling edges of one of its bits (TAC 0: bit 9, 1: bit 3,
// 2: bit 5, 3: bit 7) ANDed with TAC's enable, so whatever makes that signal
// fall ticks TIMA: the count itself, a DIV write that clears the counter
// while the bit is 1, a TAC write that selects a bit at 0 or disables the
// timer while the bit is 1. An overflow leaves TIMA at 00 for one machine
// cycle; the next one loads TMA and requests the interrupt.
//
// The same counter clocks two other units, which the timer tells of rather
// than reaches: the sound unit's frame sequencer steps on each falling edge
// of bit 12 (512 Hz), the serial port's internal clock on each of bit 8
// (8,192 Hz). A DIV write moves both.
//
// A machine cycle is Tick() first, then the CPU's access of that cycle, if
// any: Read and Write see and change the state of the cycle Tick began.
#pragma once

#include <cstdint>
#include <span>

namespace gb {

// What a step of the timer hands on: the IF bits to raise and the edges of
// the counter's taps that other units follow.
struct TimerEvents {
  std::uint8_t Interrupts = 0;  // IntTimer in the cycle after an overflow
  bool SequencerStep = false;   // counter bit 12 fell: the frame sequencer steps
  bool SerialClock = false;     // counter bit 8 fell: the serial clock's edge

  bool operator==(const TimerEvents&) const = default;
};

constexpr int TimerCircuitBytes = 6;  // Save's layout, below

struct TimerCircuit {
  // Where an overflow stands. Overflowed is the cycle TIMA reads 00 (a TIMA
  // write then cancels the reload and the interrupt); Reloading the cycle
  // TMA is loaded (TIMA copies TMA the whole cycle: a TIMA write is lost, a
  // TMA write is what TIMA takes).
  enum class Reload : std::uint8_t { None = 0, Overflowed = 1, Reloading = 2 };

  std::uint16_t Counter = 0;  // master clocks, wrapping; DIV is bits 15-8
  std::uint8_t TIMA = 0;
  std::uint8_t TMA = 0;
  std::uint8_t TAC = 0;  // bits 2-0 as written: enable, clock select
  Reload Overflow = Reload::None;

  // The timer at power-on with the counter at `counter` (the boot program's
  // time leaves it at BootHandOff's value).
  void Reset(std::uint16_t counter = 0) { *this = TimerCircuit{.Counter = counter}; }

  // One machine cycle: four clocks.
  TimerEvents Tick();

  // `cycles` machine cycles with no access between them: what as many
  // Ticks give, worked out in closed form between the events (the cycles of
  // an overflow and a reload go one at a time). `serial_edges` counts the
  // falling edges of the serial clock's tap; `until_serial_edges`, when not
  // 0, stops the run at that many of them, and `cycles_run` says how many
  // cycles were run.
  TimerEvents Advance(std::uint32_t cycles, std::uint32_t until_serial_edges,
                      std::uint32_t* serial_edges, std::uint32_t* cycles_run);
  // Machine cycles from now until the Tick that requests the timer's
  // interrupt, or 0 when the timer is not counting toward one.
  std::uint32_t CyclesToInterrupt() const;
  // Machine cycles from now until the `n`th falling edge of the serial
  // clock's tap (n at least 1).
  std::uint32_t CyclesToSerialEdge(std::uint32_t n) const;

  // The registers as the console reads them (DIV, TIMA, TMA, TAC; 0xFF for
  // any other address).
  std::uint8_t Read(std::uint16_t address) const;
  // A write in the current cycle; a DIV or TAC write may tick TIMA and a DIV
  // write may give the other taps an edge. Other addresses change nothing.
  TimerEvents Write(std::uint16_t address, std::uint8_t value);

  // Little-endian and fixed: the counter (2 bytes), TIMA, TMA, TAC, the
  // overflow's stage. Load takes nothing from bytes no timer holds and says
  // false.
  void Save(std::span<std::uint8_t, TimerCircuitBytes> out) const;
  bool Load(std::span<const std::uint8_t, TimerCircuitBytes> in);

  bool operator==(const TimerCircuit&) const = default;
};

}  // namespace gb
