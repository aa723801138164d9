// The processor: register file, reset, the run loop and the three opcode pages.
//
// Data flow. Z80() copies the caller's register record into R and runs
// instructions until the front end clears CPURunning. Each instruction is
// fetched from the read window that holds PC, dispatched through one 256-way
// switch (the base page; the CB and ED pages have switches of their own), and
// writes memory only through WriteMemFnTable. Every instruction costs one unit
// of ICount; when the counter runs out the loop makes an event step: it calls
// the event step the machine handed Z80 (the line event), and enters the routine whose
// address comes back if the CPU is halted or interrupts are enabled.
//
// The working copy. While the loop runs, the registers, the budget and the
// fetch pointer live in a record of the loop's own, `Core`, whose address
// never leaves the loop, so the compiler keeps them in host registers and no
// store into the address space can disturb them. R and ICount are brought up
// to date before everything that may look at them or change them (the event
// step with Interrupt, the menu, and snapshots; the trace; the
// return from Z80) and the working copy is taken again from R afterwards.
// Z80Step, CodesCB and CodesED run the same instruction code on a copy taken
// from R and write it back.
//
// The code window. Opcodes and operands are fetched through `origin`, the host
// address that Game Boy address 0 would have if the window holding PC covered
// the whole space, so a fetch is one load. A jump re-derives it only when the
// target lies outside the window. Stores into the window land in the memory
// the pointer reads, so code that changes itself is seen at once; a write
// handler other than WriteRAM and WriteIO (a bank controller) may move the
// window, so the pointer is taken again after it. Every byte an instruction
// fetches must lie in the window: an instruction is at most 4 bytes and a
// slice (below) at most 16 instructions, so the fast loop runs a slice only
// where PC lies at least 64 bytes before the end of its window. Nearer the end
// (the top of a bank, or a routine in high RAM) the careful loop runs the
// slice, fetching an instruction that may straddle the end a byte at a time
// through the read windows into a buffer of its own. The traced loop is the careful loop with a
// trace line before every instruction.
//
// The budget. Before every instruction the loop shows bits 4-5 of ICount as
// the STAT mode bits. Those bits change only every 16 instructions, and
// nothing but this loop and the event step writes them (WriteIO keeps them on
// a STAT write), so the loop stamps STAT only at the start of a slice: the run
// of instructions until either the mode bits change or the event step is due.
// `base` + `left` is the live value of ICount, and `left` counts down to the
// end of the slice, so the hot path costs one decrement and one sign test per
// instruction. Ending a slice early (LDIR, LDDR, a jump near the end of a
// window) only stamps STAT once more with the bits it already holds.
//
// HALT. A halted CPU executes its HALT (or STOP) opcode again and again, one
// unit each, changing nothing but the budget and the STAT mode bits, until an
// event step takes a request. The fast loop runs those repeats in one step:
// it leaves the mode bits that the last of them would have stamped and goes
// straight to the event step. The traced loop and Z80Step run every repeat.
#include "cpu/z80.h"

#include <array>
#include <cstdint>

#include "cpu/bus.h"
#include "cpu/hardware.h"
#include "cpu/z80_loop.h"

namespace gb {

void WriteMem(Processor& cpu, std::uint16_t address, std::uint8_t value) {
  cpu.WriteMemFnTable[address >> 8](cpu, address, value);
}

void CodesCB(Processor& cpu) {
  if (cpu.CPURules == RulesConsole) return CodesCBConsoleRules(cpu);
  codes_cb<false>(cpu);
}

void CodesED(Processor& cpu) {
  Core c = core_for_step(cpu);
  std::array<std::uint8_t, MaxInstructionBytes> bytes;
  point_at_instruction(c, bytes);
  c = ed_page(c);
  c.pc &= 0xFFFF;
  publish(c);
  cpu.ICount = live_icount(c);
}

void ResetZ80(CPURegs* regs, std::uint8_t rules) {
  *regs = CPURegs{};
  if (rules == RulesConsole) {
    // What the console's boot program leaves.
    regs->AF.W = 0x01B0;
    regs->BC.W = 0x0013;
    regs->DE.W = 0x00D8;
    regs->HL.W = 0x014D;
    regs->PC = 0x0100;
    regs->SP = 0xFFFE;
    return;
  }
  regs->PC = 0x0100;
  regs->SP = 0xF000;
}

std::uint16_t Z80(Processor& cpu, CPURegs regs, EventStep step) {
  cpu.R = regs;
  cpu.EventHandler = step;
  cpu.CPURunning = 1;
  if (cpu.CPURules == RulesConsole) return RunConsoleRules(cpu, false);
  cpu.ICount = cpu.IPeriod;
  Core c = core_from_r(cpu);
  point_at_window(c);
  start_slice(c, cpu.ICount);
  return cpu.TraceFile ? run_traced<false>(c, false) : run_fast<false>(c, false);
}

std::uint16_t Z80Resume(Processor& cpu) {
  cpu.CPURunning = 1;
  if (cpu.CPURules == RulesConsole) return RunConsoleRules(cpu, true);
  const Core c = core_for_resume<false>(cpu);
  return cpu.TraceFile ? run_traced<false>(c, true) : run_fast<false>(c, true);
}

void Z80Step(Processor& cpu) {
  if (cpu.CPURules == RulesConsole) return StepConsoleRules(cpu);
  z80_step<false>(cpu);
}

void Processor::Reset() {
  const Processor start;
  R = start.R;
  ICount = start.ICount;
  IPeriod = start.IPeriod;
  CPURunning = start.CPURunning;
  CPURules = start.CPURules;
  ReportLock = start.ReportLock;
  TrapBadOps = start.TrapBadOps;
  IntSync = start.IntSync;
  IFlag = start.IFlag;
  TraceFile = start.TraceFile;
  EventHandler = start.EventHandler;
  Yield = start.Yield;
}

}  // namespace gb
