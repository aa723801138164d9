// The processor: register file, reset and the fetch-and-execute loop.
#pragma once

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

extern CPURegs R;                // the live register file while Z80 runs
extern std::int32_t ICount;      // instructions left before the next event step
extern std::int32_t IPeriod;     // ICount reload value: VPeriod / 154
extern std::uint8_t CPURunning;  // 1 while Z80 runs; cleared to end the play
extern std::uint8_t TrapBadOps;  // non-zero: undefined opcodes print a message
extern std::uint8_t IntSync;     // stored in snapshots only
extern std::uint8_t IFlag;       // stored in snapshots only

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
extern std::uint8_t CPURules;  // RulesOwn or RulesConsole
// Non-zero: the first lock in a game is said on standard output (the
// machine sets it from VERBOSE when a game starts).
extern std::uint8_t ReportLock;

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

// Fills a record with the start state of the rule set in force: under
// RulesConsole the registers the console's boot program leaves.
void ResetZ80(CPURegs* regs);
// Every global of the processor back to its start state: R cleared, the
// budget and period at their defaults, no trace, no event step.
void ResetCPU();
// Runs from `regs` until CPURunning is cleared, with `step` as the event
// step; returns the PC it stopped at.
std::uint16_t Z80(CPURegs regs, EventStep step);
void CodesCB();
void CodesED();

// A write always goes through the write handler of its page (a read goes
// straight through the read windows, and no handler runs).
void WriteMem(std::uint16_t address, std::uint8_t value);

// Runs one instruction on R exactly as the run loop does (STAT mode bits,
// fetch, execute, one unit off ICount), without ever taking an event step.
// For tests and tools; Z80 does not use it.
void Z80Step();

// The event step of the run in progress: Z80's argument.
extern EventStep EventHandler;

// Instruction trace for the headless runner: when non-null, one line per
// executed instruction is written here (after the STAT update, before the
// fetch). Null costs nothing in the run loop.
extern std::FILE* TraceFile;

}  // namespace gb
