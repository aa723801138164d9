// The processor: register file, reset and the fetch-and-execute loop.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>

#include "cpu/bus.h"

namespace gb {

// Flag bits of F, in the Z80's positions (this core's own rule: game code that
// inspects a pushed F sees this layout).
constexpr std::uint8_t FlagS = 0x80;
constexpr std::uint8_t FlagZ = 0x40;
constexpr std::uint8_t FlagH = 0x10;
constexpr std::uint8_t FlagPV = 0x04;
constexpr std::uint8_t FlagN = 0x02;
constexpr std::uint8_t FlagC = 0x01;

// One register pair: a 16-bit value whose high byte is its first-named
// register. The host keeps values low byte first (a little-endian host, checked when the program is
// built).
union RegPair {
  std::uint16_t W;
  struct {
    std::uint8_t L, H;
  } B;
};

// The register file: 14 bytes, F A C B E D L H PC SP IFF I, exactly the
// byte order a snapshot stores.
struct CPURegs {
  RegPair AF, BC, DE, HL;
  std::uint16_t PC, SP;
  std::uint8_t IFF;  // bit 0 interrupts enabled, bit 7 halted
  std::uint8_t I;
};
static_assert(sizeof(CPURegs) == 14, "snapshots store the register file as 14 raw bytes");

// Bits of IFF.
constexpr std::uint8_t IFFEnabled = 0x01;  // interrupts enabled
constexpr std::uint8_t IFFHalted = 0x80;   // HALT or STOP waits for a request
constexpr std::uint8_t IFFLocked = 0x40;   // console rules: a missing opcode stopped the CPU

// The rule set the CPU runs by, chosen once per game (StartGB, a snapshot):
// RulesOwn, this core's own (Z80 flag layout, one unit per instruction, the
// ED page); RulesConsole, the console's (its flag layout and flags, machine
// cycles, no ED page, EI's delay, the halt bug). Tests set it directly.
constexpr std::uint8_t RulesOwn = 0;
constexpr std::uint8_t RulesConsole = 1;

// Flag bits of F in the console's layout, the one R holds under RulesConsole
// (bits 3-0 always 0).
constexpr std::uint8_t ConsoleFlagZ = 0x80;
constexpr std::uint8_t ConsoleFlagN = 0x40;
constexpr std::uint8_t ConsoleFlagH = 0x20;
constexpr std::uint8_t ConsoleFlagC = 0x10;

// Under RulesConsole a line is 114 machine cycles (456 clocks of 4,194,304 Hz),
// so ICount counts machine cycles and is reloaded with 113 plus whatever the
// last instruction of the line ran past its end (a negative excess).
constexpr std::int32_t ConsoleLineCycles = 114;
constexpr std::int32_t ConsoleIPeriod = ConsoleLineCycles - 1;
constexpr std::int32_t ConsoleDispatchCycles = 5;  // serving an interrupt

constexpr std::int32_t NoDeviceEvent = INT32_MIN;  // Processor::DeviceEventCount: none due

// The processor: its registers, its budget and rule set, and its view of
// the address space. The machine holds one and fills the view (the
// cartridge, its banks, the I/O page); the processor reaches nothing else.
struct Processor {
  CPURegs R{};                       // the live register file while Z80 runs
  std::int32_t ICount = 0;           // instructions left before the next event step
  std::int32_t IPeriod = 10000;      // ICount reload value: VPeriod / 154
  std::uint8_t CPURunning = 0;       // 1 while Z80 runs; cleared to end the play
  std::uint8_t CPURules = RulesOwn;  // RulesOwn or RulesConsole
  // Non-zero: the first lock in a game is said on standard output (the
  // machine sets it from VERBOSE when a game starts).
  std::uint8_t ReportLock = 0;
  std::uint8_t TrapBadOps = 0;       // non-zero: undefined opcodes print a message
  std::uint8_t IntSync = 1;          // stored in snapshots only
  std::uint8_t IFlag = 0;            // stored in snapshots only
  EventStep EventHandler = nullptr;  // the event step of the run in progress: Z80's argument
  // Instruction trace for the headless runner: when non-null, one line per
  // executed instruction is written here (after the STAT update, before the
  // fetch). Null costs nothing in the run loop.
  std::FILE* TraceFile = nullptr;
  // Set during an event step (by what the machine's line event calls): Z80
  // returns once that step is done, with R and ICount where the run goes
  // on, and Z80Resume goes on from there as if it had never stopped. Two
  // machines take turns this way, a frame at a time.
  std::uint8_t Yield = 0;

  // The address space as the processor sees it (cpu/bus.h).
  std::uint8_t* RAM = nullptr;                    // 64 KB image, indexed by Game Boy address
  std::array<std::uint8_t*, 8> Page{};            // 8 KB read windows: Page[a >> 13][a & 0x1FFF]
  std::array<WriteMemFn, 256> WriteMemFnTable{};  // write handlers by the address's high byte
  WriteMemFn IOPageWrite = nullptr;  // the I/O page's handler as the machine installs it
  // The joypad as P1 shows it, active low: bits 0-3 Right Left Up Down, 4-7
  // A B Select Start. The machine keeps it.
  std::uint8_t JoyState = 0xFF;
  std::uint8_t IMask = 0;  // IF bit of the request last offered

  // Under the console's rules, the machine's devices between line events.
  // A handler or a read of the I/O page finds ICount at the live count of
  // its own machine cycle. IOPageRead (null: reads come from the image)
  // answers the registers' reads; DeviceEventCount is the live count at
  // which a device next needs its step (INT32_MIN: none this line), and
  // DeviceStep runs the devices up to the cycle of ICount, which the run
  // loop sets to that count, and says where the next one falls.
  ReadMemFn IOPageRead = nullptr;
  std::int32_t DeviceEventCount = NoDeviceEvent;
  void (*DeviceStep)(Processor& cpu) = nullptr;
  // Set by a handler whose write restarts the line (the LCD switched on):
  // the run loop moves the live count by this much after the write, so the
  // line ends that much later.
  std::int32_t LineShift = 0;
  // A 16-bit increment or decrement of a register in FE00-FEFF, at the cycle
  // of ICount; `with_access`: in the same cycle as a read or write of
  // memory (null: the machine has no OAM bug to work out).
  void (*OAMBug)(Processor& cpu, bool with_access) = nullptr;

  // The processor back to its start state: R cleared, the budget and period
  // at their defaults, no trace, no event step. The view of the address
  // space stays as the machine built it.
  void Reset();
};

// Fills a record with the start state of `rules`: under RulesConsole the
// registers the console's boot program leaves.
void ResetZ80(CPURegs* regs, std::uint8_t rules);
// Runs `cpu` from `regs` until CPURunning is cleared, with `step` as the
// event step; returns the PC it stopped at.
std::uint16_t Z80(Processor& cpu, CPURegs regs, EventStep step);
// Goes on with a run that yielded (Processor::Yield), with its event step;
// returns the PC it stopped at, as Z80.
std::uint16_t Z80Resume(Processor& cpu);
void CodesCB(Processor& cpu);
void CodesED(Processor& cpu);

// A write always goes through the write handler of its page (a read goes
// straight through the read windows, and no handler runs).
void WriteMem(Processor& cpu, std::uint16_t address, std::uint8_t value);

// Runs one instruction on R exactly as the run loop does (STAT mode bits,
// fetch, execute, one unit off ICount), without ever taking an event step.
// For tests and tools; Z80 does not use it.
void Z80Step(Processor& cpu);

}  // namespace gb
