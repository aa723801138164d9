// Emulated instructions per second of the run loop on a CPU-bound program:
// loads, ALU work, a CB rotate, conditional jumps, calls and returns, pushes
// and pops, and a store to work RAM on every pass, the kind of inner loop a
// game spends its time in. The event step is a stand-in that only counts, so
// the figure is the CPU's own.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "cpu/z80.h"
#include "machine/gb.h"

namespace gb {
namespace {

constexpr std::uint16_t ProgramStart = 0x0150;
constexpr int EventsPerRun = 1540;  // ten emulated frames

// Hand-assembled; the comments give the addresses.
const std::vector<std::uint8_t> Program = {
    0x31, 0xFF, 0xDF,  // 0150 LD SP,DFFF
    0x21, 0x00, 0xC0,  // 0153 LD HL,C000
    0x06, 0x40,        // 0156 outer: LD B,40
    0x7E,              // 0158 inner: LD A,(HL)
    0x80,              // 0159 ADD A,B
    0xEE, 0x5A,        // 015A XOR 5A
    0x22,              // 015C LD (HL+),A
    0xC5,              // 015D PUSH BC
    0xCD, 0x70, 0x01,  // 015E CALL 0170
    0xC1,              // 0161 POP BC
    0x05,              // 0162 DEC B
    0x20, 0xF3,        // 0163 JR NZ,0158
    0x7C,              // 0165 LD A,H
    0xFE, 0xD0,        // 0166 CP D0
    0x38, 0xEC,        // 0168 JR C,0156
    0x21, 0x00, 0xC0,  // 016A LD HL,C000
    0xC3, 0x56, 0x01,  // 016D JP 0156
    0x4F,              // 0170 sub: LD C,A
    0xE6, 0x0F,        // 0171 AND 0F
    0xB1,              // 0173 OR C
    0x07,              // 0174 RLCA
    0x5F,              // 0175 LD E,A
    0x16, 0x00,        // 0176 LD D,00
    0x13,              // 0178 INC DE
    0xCB, 0x3F,        // 0179 SRL A
    0xC9,              // 017B RET
};

std::array<std::uint8_t, 0x10000> Memory;
int EventCalls = 0;

std::uint16_t count_events() {
  if (++EventCalls == EventsPerRun) GB->CPU.CPURunning = 0;
  return 0xFFFF;
}

void load_program() {
  Memory.fill(0);
  for (std::size_t i = 0; i < Program.size(); ++i) Memory[ProgramStart + i] = Program[i];
}

// The program in a machine of RAM alone, with count_events as its event
// step, while the object lives; the machine's own state comes back after.
class ProgramMachine {
 public:
  ProgramMachine() {
    load_program();
    GB->CPU.RAM = Memory.data();
    for (std::size_t i = 0; i < GB->CPU.Page.size(); ++i)
      GB->CPU.Page[i] = GB->CPU.RAM + i * 0x2000;
    // Every page is RAM, written by the machine's own RAM writer, which the
    // run loop takes inline as it does in a game.
    GB->CPU.WriteMemFnTable.fill(&WriteRAM);
  }
  ~ProgramMachine() {
    GB->CPU.RAM = saved_ram_;
    GB->CPU.Page = saved_page_;
    GB->CPU.WriteMemFnTable = saved_writers_;
    GB->CPU.IPeriod = saved_period_;
    GB->CPU.CPURules = saved_rules_;
  }
  ProgramMachine(const ProgramMachine&) = delete;
  ProgramMachine& operator=(const ProgramMachine&) = delete;

 private:
  std::uint8_t* saved_ram_ = GB->CPU.RAM;
  decltype(GB->CPU.Page) saved_page_ = GB->CPU.Page;
  decltype(GB->CPU.WriteMemFnTable) saved_writers_ = GB->CPU.WriteMemFnTable;
  std::int32_t saved_period_ = GB->CPU.IPeriod;
  std::uint8_t saved_rules_ = GB->CPU.CPURules;
};

// One run of the program from its start, EventsPerRun event steps long.
std::uint16_t run_program() {
  EventCalls = 0;
  CPURegs regs;
  ResetZ80(&regs, GB->CPU.CPURules);
  regs.PC = ProgramStart;
  return Z80(GB->CPU, regs, &count_events);
}

void BM_RunLoop(benchmark::State& state) {
  const ProgramMachine machine;
  GB->CPU.IPeriod = 64;
  for (auto _ : state) benchmark::DoNotOptimize(run_program());
  // Z80 returns IPeriod + 1 instructions after the last event step.
  state.SetItemsProcessed(state.iterations() * (EventsPerRun + 1) * (GB->CPU.IPeriod + 1));
}
BENCHMARK(BM_RunLoop);

// The same program under the console's rules, where a line is 114 machine
// cycles rather than 65 instructions: with GB_BENCH_COUNT set, the
// instructions of one run are counted once from a trace, and the counter
// "instructions" gives them.
void BM_RunLoopConsole(benchmark::State& state) {
  const ProgramMachine machine;
  GB->CPU.CPURules = RulesConsole;

  // Counted only when asked (GB_BENCH_COUNT set), so that a profile of the
  // benchmark holds timed runs alone.
  std::int64_t instructions = 0;
  if (std::getenv("GB_BENCH_COUNT") != nullptr) GB->CPU.TraceFile = std::tmpfile();
  if (GB->CPU.TraceFile != nullptr) {
    run_program();
    std::rewind(GB->CPU.TraceFile);
    for (int c = std::fgetc(GB->CPU.TraceFile); c != EOF; c = std::fgetc(GB->CPU.TraceFile))
      instructions += c == '\n';
    std::fclose(GB->CPU.TraceFile);
    GB->CPU.TraceFile = nullptr;
  }
  load_program();

  for (auto _ : state) benchmark::DoNotOptimize(run_program());
  state.SetItemsProcessed(state.iterations() * instructions);
  state.counters["instructions"] = static_cast<double>(instructions);
}
BENCHMARK(BM_RunLoopConsole);

}  // namespace
}  // namespace gb
