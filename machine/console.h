// The console's devices under its own rules (CPU=1), by the machine cycle.
//
// The timer's circuit, the serial port and the sound unit run between the
// line events, up to the cycle of each access the game makes to them: a
// read or a write of the I/O page finds ICount at the live count of its own
// machine cycle (the run loop sets it), and the machine runs its devices up
// to that cycle first. A device that requests an interrupt between accesses
// (the timer's reload, the serial port's last bit) has the run loop stop at
// that cycle for a device step (Processor::DeviceEventCount), so the
// request is raised at its cycle and served at the next instruction's
// start.
#pragma once

#include <array>
#include <cstdint>

#include "cpu/z80.h"
#include "machine/serial_port.h"
#include "machine/timer_circuit.h"

namespace gb {

// The machine cycle of the game in play at the live count `count`: the
// lines played so far and the cycles of the current one.
std::uint64_t ConsoleCycle(std::int32_t count);

// The master clock (4 a machine cycle) at the live count: the sound unit's
// time under the console's rules.
std::uint64_t ConsoleClock();

// Machine cycles per TIMA count by TAC's clock select.
constexpr std::uint32_t ConsoleTimerPeriod(std::uint8_t tac) {
  constexpr std::array<std::uint32_t, 4> Periods = {256, 4, 16, 64};
  return Periods[tac & 3];
}

// Runs the devices up to `cycle`, each interrupt raised in IF at its cycle.
void ConsoleRunTo(std::uint64_t cycle);

// Works out where the next device step falls in the current line.
void ScheduleDeviceStep();

// The devices at a game's start: the timer's counter as the boot program
// leaves it, the serial port idle, the sound unit under the console's rules,
// and the handlers the run loop calls.
void StartConsoleDevices(std::uint16_t counter);
// The same for a restored snapshot: its timer and serial port, the STAT
// interrupt's line, whether the line's mode 0 was seen, an OAM DMA's cycles
// left.
void RestoreConsoleDevices(const TimerCircuit& timer, const SerialPort& serial, bool stat_line,
                           bool hblank_done, unsigned dma_left);

constexpr unsigned ConsoleDMACycles = 160;  // an OAM DMA's length, after a cycle of set-up

// A game under this core's own rules: no device handlers, the sound unit
// heard (the display method feeds it).
void StopConsoleDevices();

// A write of the I/O page under the console's rules: true when a device
// took it (the timer, the serial port, the sound unit), false when WriteIO's
// own handling applies. The devices run up to its cycle either way.
bool ConsoleWriteIO(std::uint16_t address, std::uint8_t value);

// What a read of the I/O page gives under the console's rules.
std::uint8_t ConsoleReadIO(Processor& cpu, std::uint16_t address);

// The line event's part: the devices up to the line's start, their
// registers mirrored into the image (the event log and snapshots read it),
// and the next step scheduled.
void ConsoleLineEvent();

// The line event's part once LY has moved on: the STAT interrupt line at the
// new line's start.
void ConsoleLineStart();

}  // namespace gb
