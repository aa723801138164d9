// The console's CPU rules (CPURules = RulesConsole): the flags where they
// differ from this core's own, decimal adjust, POP AF, machine-cycle costs,
// the line of 114 cycles, EI's delay, RETI, requests served between
// instructions, the halt bug and the opcodes the console lacks. Each test
// builds its own 64 KB address space whose every write goes through a
// recording handler, as the processor tests do.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "cpu/z80.h"
#include "machine/gb.h"

namespace gb {
namespace {

constexpr std::uint16_t CodeStart = 0x0100;
constexpr std::uint8_t Z = ConsoleFlagZ, N = ConsoleFlagN, H = ConsoleFlagH, C = ConsoleFlagC;

std::array<std::uint8_t, 0x10000> Memory;

void plain_write(Processor& /*cpu*/, std::uint16_t address, std::uint8_t value) {
  Memory[address] = value;
}

// The line events the tests see: PC at each call; a request raised on a
// chosen call; the run stopped after a chosen call.
struct Lines {
  std::vector<std::uint16_t> pc_seen;
  int request_on = -1;  // call (from 1) that sets IF bit 0
  int stop_after = 1;   // call that clears CPURunning
};
Lines Events;

std::uint16_t line_event() {
  Events.pc_seen.push_back(GB->CPU.R.PC);
  const int call = static_cast<int>(Events.pc_seen.size());
  if (call == Events.request_on) GB->CPU.RAM[RegIF] |= IntVBlank;
  if (call == Events.stop_after) GB->CPU.CPURunning = 0;
  return 0xFFFF;
}

class ConsoleCpuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ram_ = GB->CPU.RAM;
    saved_page_ = GB->CPU.Page;
    saved_writers_ = GB->CPU.WriteMemFnTable;
    saved_period_ = GB->CPU.IPeriod;
    Memory.fill(0);
    Events = Lines{};
    GB->CPU.RAM = Memory.data();
    for (std::size_t i = 0; i < GB->CPU.Page.size(); ++i)
      GB->CPU.Page[i] = GB->CPU.RAM + i * 0x2000;
    GB->CPU.WriteMemFnTable.fill(&plain_write);
    GB->CPU.TraceFile = nullptr;
    GB->CPU.CPURules = RulesConsole;
    GB->CPU.IPeriod = ConsoleIPeriod;
    GB->CPU.ICount = 1000;
    GB->CPU.R = CPURegs{};
    GB->CPU.R.PC = CodeStart;
    GB->CPU.R.SP = 0xD000;
  }

  void TearDown() override {
    GB->CPU.RAM = saved_ram_;
    GB->CPU.Page = saved_page_;
    GB->CPU.WriteMemFnTable = saved_writers_;
    GB->CPU.IPeriod = saved_period_;
    GB->CPU.CPURules = RulesOwn;
    GB->CPU.CPURunning = 0;
    GB->CPU.ReportLock = 0;
  }

  static void load(std::uint16_t address, const std::vector<std::uint8_t>& bytes) {
    for (std::uint8_t b : bytes) Memory[address++] = b;
  }

  // Runs one instruction at CodeStart; returns its cost in machine cycles.
  static int step(const std::vector<std::uint8_t>& code) {
    load(CodeStart, code);
    GB->CPU.R.PC = CodeStart;
    GB->CPU.ICount = 1000;
    Z80Step(GB->CPU);
    return 1000 - GB->CPU.ICount;
  }

  // Runs the loop from CodeStart until the line event that stops it.
  static void run() { Z80(GB->CPU, GB->CPU.R, &line_event); }

  std::uint8_t* saved_ram_ = nullptr;
  std::array<std::uint8_t*, 8> saved_page_{};
  std::array<WriteMemFn, 256> saved_writers_{};
  std::int32_t saved_period_ = 0;
};

struct FlagCase {
  const char* what;
  std::vector<std::uint8_t> code;
  std::uint16_t af_in;
  std::uint16_t af_out;  // F in the console's layout
  std::uint16_t hl_in = 0;
  std::uint16_t hl_out = 0;
  std::uint16_t sp_in = 0xD000;
};

// Every group of instructions whose flags differ from this core's own rules,
// and the common ALU groups in the console's layout.
TEST_F(ConsoleCpuTest, FlagsOfEachGroupInTheConsolesLayout) {
  const std::vector<FlagCase> cases = {
      {"ADD A,B half carry and carry", {0x80}, 0xFF00, 0x0700 | H | C},
      {"ADD A,n no carry", {0xC6, 0x01}, 0x0E00, 0x0F00},
      {"ADC A,n takes C", {0xCE, 0x00}, 0x0F00 | C, 0x1000 | H},
      {"SUB n borrow", {0xD6, 0x01}, 0x0000, 0xFF00 | N | H | C},
      {"SBC A,n takes C", {0xDE, 0x00}, 0x1000 | C, 0x0F00 | N | H},
      {"CP n equal", {0xFE, 0x42}, 0x4200, 0x4200 | Z | N},
      {"AND n sets H", {0xE6, 0x0F}, 0xF000 | C, 0x0000 | Z | H},
      {"OR n", {0xF6, 0x00}, 0x0000 | N | H | C, 0x0000 | Z},
      {"XOR A", {0xAF}, 0x5500 | C, 0x0000 | Z},
      {"INC A keeps C", {0x3C}, 0x0F00 | C, 0x1000 | H | C},
      {"INC A to zero", {0x3C}, 0xFF00, 0x0000 | Z | H},
      {"DEC A borrow from bit 4", {0x3D}, 0x1000, 0x0F00 | N | H},
      {"DEC A to zero keeps C", {0x3D}, 0x0100 | C, 0x0000 | Z | N | C},
      {"RLCA clears Z", {0x07}, 0x8000 | Z, 0x0100 | C},
      {"RRCA of zero clears Z", {0x0F}, 0x0000 | Z, 0x0000},
      {"RLA", {0x17}, 0x8000 | Z | N | H, 0x0000 | C},
      {"RRA takes C", {0x1F}, 0x0000 | C, 0x8000},
      {"CPL sets N and H", {0x2F}, 0x0F00 | Z | C, 0xF000 | Z | N | H | C},
      {"SCF clears N and H", {0x37}, 0x0000 | Z | N | H, 0x0000 | Z | C},
      {"CCF clears N and H", {0x3F}, 0x0000 | N | H | C, 0x0000},
      {"CCF sets C", {0x3F}, 0x0000 | Z, 0x0000 | Z | C},
      {"ADD HL,BC carry out of bit 11 and 15",
       {0x09},
       0x0000 | Z | N,
       0x0000 | Z | H | C,
       0xF800,
       0x0000},
      {"ADD HL,HL no carry", {0x29}, 0x0000 | N | H | C, 0x0000, 0x0400, 0x0800},
      {"INC HL touches no flag",
       {0x23},
       0x0000 | Z | N | H | C,
       0x0000 | Z | N | H | C,
       0xFFFF,
       0x0000},
      {"DEC HL touches no flag", {0x2B}, 0x0000, 0x0000, 0x0000, 0xFFFF},
      {"LD HL,SP+e carries from the low byte",
       {0xF8, 0x01},
       0x0000 | Z | N,
       0x0000 | H | C,
       0x0000,
       0xD100,
       0xD0FF},
      {"LD HL,SP-1 carries", {0xF8, 0xFF}, 0x0000, 0x0000 | H | C, 0x0000, 0xD000, 0xD001},
      {"LD HL,SP-1 from 0 does not", {0xF8, 0xFF}, 0x0000 | Z, 0x0000, 0x0000, 0xFFFF, 0x0000},
      {"CB RLC A zero", {0xCB, 0x07}, 0x0000 | N | H | C, 0x0000 | Z},
      {"CB SRL A to zero", {0xCB, 0x3F}, 0x0100, 0x0000 | Z | C},
      {"CB SWAP A to zero sets Z", {0xCB, 0x37}, 0x0000 | N | H | C, 0x0000 | Z},
      {"CB SWAP A", {0xCB, 0x37}, 0x1200 | Z | C, 0x2100},
      {"CB BIT 7,A clear", {0xCB, 0x7F}, 0x0000 | N | C, 0x0000 | Z | H | C},
      {"CB BIT 0,A set", {0xCB, 0x47}, 0x0100 | Z, 0x0100 | H},
      {"CB SET 0,A no flags", {0xCB, 0xC7}, 0x0000 | Z | N, 0x0100 | Z | N},
  };
  for (const FlagCase& c : cases) {
    SCOPED_TRACE(c.what);
    Memory.fill(0);
    GB->CPU.R = CPURegs{};
    GB->CPU.R.AF.W = c.af_in;
    GB->CPU.R.HL.W = c.hl_in;
    GB->CPU.R.BC.W = 0x0800;
    GB->CPU.R.SP = c.sp_in;
    step(c.code);
    EXPECT_EQ(GB->CPU.R.AF.W, c.af_out) << std::hex << GB->CPU.R.AF.W;
    if (c.hl_in != 0 || c.hl_out != 0) {
      EXPECT_EQ(GB->CPU.R.HL.W, c.hl_out) << std::hex << GB->CPU.R.HL.W;
    }
  }
}

TEST_F(ConsoleCpuTest, AddSPSetsHalfCarryAndCarryFromTheLowByte) {
  GB->CPU.R.SP = 0x00F8;
  GB->CPU.R.AF.W = 0x0000 | Z | N;
  step({0xE8, 0x08});
  EXPECT_EQ(GB->CPU.R.SP, 0x0100);
  EXPECT_EQ(GB->CPU.R.AF.W, 0x0000 | H | C);
}

// POP AF drops bits 3-0; PUSH AF stores the console's layout.
TEST_F(ConsoleCpuTest, PopAFMasksTheLowNibbleAndPushAFStoresTheLayout) {
  Memory[0xD000] = 0xFF;
  Memory[0xD001] = 0x12;
  GB->CPU.R.SP = 0xD000;
  step({0xF1});
  EXPECT_EQ(GB->CPU.R.AF.W, 0x12F0);
  Memory[0x0101] = 0xF5;
  GB->CPU.R.PC = 0x0101;
  GB->CPU.ICount = 1000;
  Z80Step(GB->CPU);
  EXPECT_EQ(Memory[0xD000], 0xF0);
  EXPECT_EQ(Memory[0xD001], 0x12);
}

// The decimal adjust, derived as a correction: after an addition 0x06 for a
// half carry or a low digit above 9 and 0x60 (with carry) for a carry or a
// value above 0x99; after a subtraction 0x06 for H and 0x60 for C, taken off.
TEST_F(ConsoleCpuTest, DecimalAdjustOverEveryInput) {
  for (unsigned a = 0; a < 256; ++a) {
    for (unsigned flags = 0; flags < 8; ++flags) {
      const bool n = flags & 4, h = flags & 2, c = flags & 1;
      unsigned correction = 0;
      bool carry = c;
      if (n) {
        correction = (h ? 0x06 : 0) | (c ? 0x60 : 0);
      } else {
        if (h || (a & 0x0F) > 9) correction |= 0x06;
        if (c || a > 0x99) {
          correction |= 0x60;
          carry = true;
        }
      }
      const auto result = static_cast<std::uint8_t>(n ? a - correction : a + correction);
      const std::uint8_t f_in = (n ? N : 0) | (h ? H : 0) | (c ? C : 0);
      const std::uint8_t f_out = (result == 0 ? Z : 0) | (n ? N : 0) | (carry ? C : 0);
      GB->CPU.R.AF.W = static_cast<std::uint16_t>(a << 8 | f_in);
      step({0x27});
      ASSERT_EQ(GB->CPU.R.AF.W, result << 8 | f_out) << "A " << a << " flags " << flags;
    }
  }
}

// ADD or SUB of two decimal numbers and DAA give their decimal sum or
// difference, with C as the decimal carry or borrow.
TEST_F(ConsoleCpuTest, DecimalAdjustGivesDecimalArithmetic) {
  auto bcd = [](unsigned v) { return static_cast<std::uint8_t>((v / 10) << 4 | (v % 10)); };
  for (unsigned x = 0; x < 100; ++x) {
    for (unsigned y = 0; y < 100; ++y) {
      GB->CPU.R.AF.W = static_cast<std::uint16_t>(bcd(x) << 8);
      GB->CPU.R.BC.W = static_cast<std::uint16_t>(bcd(y) << 8);
      step({0x80, 0x27});  // ADD A,B; DAA
      GB->CPU.ICount = 1000;
      Z80Step(GB->CPU);
      ASSERT_EQ(GB->CPU.R.AF.B.H, bcd((x + y) % 100)) << x << " + " << y;
      ASSERT_EQ((GB->CPU.R.AF.B.L & C) != 0, x + y >= 100) << x << " + " << y;
      GB->CPU.R.AF.W = static_cast<std::uint16_t>(bcd(x) << 8);
      step({0x90, 0x27});  // SUB B; DAA
      GB->CPU.ICount = 1000;
      Z80Step(GB->CPU);
      ASSERT_EQ(GB->CPU.R.AF.B.H, bcd((x + 100 - y) % 100)) << x << " - " << y;
      ASSERT_EQ((GB->CPU.R.AF.B.L & C) != 0, x < y) << x << " - " << y;
    }
  }
}

// The documented costs, grouped by cost; every opcode not named costs 1.
// Conditional branches here are not taken (no flags set, so NZ and NC are
// taken: their codes are listed with the taken cost).
std::array<int, 256> expected_costs() {
  std::array<int, 256> cost{};
  cost.fill(1);
  const std::vector<std::pair<int, std::vector<int>>> groups = {
      {2, {0x02, 0x03, 0x06, 0x09, 0x0A, 0x0B, 0x0E, 0x12, 0x13, 0x16, 0x19, 0x1A, 0x1B, 0x1E,
           0x22, 0x23, 0x26, 0x28, 0x29, 0x2A, 0x2B, 0x2E, 0x32, 0x33, 0x38, 0x39, 0x3A, 0x3B,
           0x3E, 0xC6, 0xC8, 0xCE, 0xD6, 0xD8, 0xDE, 0xE2, 0xE6, 0xEE, 0xF2, 0xF6, 0xF9, 0xFE}},
      {3, {0x01, 0x11, 0x18, 0x20, 0x21, 0x30, 0x31, 0x34, 0x35, 0x36, 0xC1,
           0xCA, 0xCC, 0xD1, 0xDA, 0xDC, 0xE0, 0xE1, 0xF0, 0xF1, 0xF8}},
      {4, {0xC2, 0xC3, 0xC5, 0xC7, 0xC9, 0xCF, 0xD2, 0xD5, 0xD7, 0xD9,
           0xDF, 0xE5, 0xE7, 0xE8, 0xEA, 0xEF, 0xF5, 0xF7, 0xFA, 0xFF}},
      {5, {0x08, 0xC0, 0xD0}},
      {6, {0xC4, 0xCD, 0xD4}},
  };
  for (const auto& [cycles, codes] : groups)
    for (int code : codes) cost[code] = cycles;
  for (int op = 0x40; op < 0xC0; ++op) {
    if (op != 0x76 && ((op & 7) == 6 || (op >= 0x70 && op < 0x78))) cost[op] = 2;
  }
  cost[0xCB] = 2;
  return cost;
}

TEST_F(ConsoleCpuTest, EveryOpcodeCostsItsMachineCycles) {
  const std::array<int, 256> expected = expected_costs();
  for (int op = 0; op < 256; ++op) {
    Memory.fill(0);
    GB->CPU.R = CPURegs{};
    GB->CPU.R.SP = 0xD000;
    GB->CPU.R.HL.W = 0xC000;
    EXPECT_EQ(step({static_cast<std::uint8_t>(op), 0x00, 0xC0}), expected[op])
        << "opcode " << std::hex << op;
  }
}

TEST_F(ConsoleCpuTest, BranchesCostMoreTaken) {
  struct Branch {
    std::uint8_t op;
    int taken, untaken;
  };
  // The condition in bits 4-3: NZ, Z, NC, C.
  const std::vector<Branch> branches = {
      {0x20, 3, 2}, {0x28, 3, 2}, {0x30, 3, 2}, {0x38, 3, 2},  // JR cc
      {0xC2, 4, 3}, {0xCA, 4, 3}, {0xD2, 4, 3}, {0xDA, 4, 3},  // JP cc
      {0xC4, 6, 3}, {0xCC, 6, 3}, {0xD4, 6, 3}, {0xDC, 6, 3},  // CALL cc
      {0xC0, 5, 2}, {0xC8, 5, 2}, {0xD0, 5, 2}, {0xD8, 5, 2},  // RET cc
  };
  for (const Branch& b : branches) {
    const bool on_set = (b.op & 0x08) != 0;
    const std::uint8_t flag = (b.op & 0x10) ? C : Z;
    for (bool taken : {true, false}) {
      Memory.fill(0);
      GB->CPU.R = CPURegs{};
      GB->CPU.R.SP = 0xD000;
      GB->CPU.R.AF.B.L = (taken == on_set) ? flag : 0;
      EXPECT_EQ(step({b.op, 0x10, 0x20}), taken ? b.taken : b.untaken)
          << "opcode " << std::hex << int{b.op} << (taken ? " taken" : " not taken");
      EXPECT_EQ(GB->CPU.R.PC != CodeStart + 1 && GB->CPU.R.PC != CodeStart + 2 &&
                    GB->CPU.R.PC != CodeStart + 3,
                taken);
    }
  }
}

TEST_F(ConsoleCpuTest, CBCodesCostTwoOnARegisterAndFourOnMemory) {
  for (int op = 0; op < 256; ++op) {
    Memory.fill(0);
    GB->CPU.R = CPURegs{};
    GB->CPU.R.HL.W = 0xC000;
    const bool memory = (op & 7) == 6;
    const bool bit = (op >> 6) == 1;
    EXPECT_EQ(step({0xCB, static_cast<std::uint8_t>(op)}), memory ? (bit ? 3 : 4) : 2)
        << "CB " << std::hex << op;
  }
}

// The STAT mode bits before each instruction follow the line's cycles.
TEST_F(ConsoleCpuTest, ModeBitsFollowTheLinesCycles) {
  struct ModeCase {
    std::int32_t left;
    std::uint8_t ly;
    std::uint8_t mode;
  };
  const std::vector<ModeCase> cases = {
      {113, 0, 2}, {94, 0, 2},    {93, 0, 3},   {51, 10, 3}, {50, 10, 0},
      {0, 143, 0}, {113, 144, 1}, {50, 153, 1}, {-3, 20, 0},
  };
  for (const ModeCase& c : cases) {
    Memory[RegLY] = c.ly;
    Memory[CodeStart] = 0x00;
    GB->CPU.R.PC = CodeStart;
    GB->CPU.ICount = c.left;
    Z80Step(GB->CPU);
    EXPECT_EQ(Memory[RegSTAT] & 3, c.mode) << "cycles left " << c.left << " LY " << int{c.ly};
  }
}

// A line is 114 cycles, and an instruction that runs past its end takes the
// excess from the next line: JP to the next JP costs 4, so the first line
// ends after 29 of them (116 cycles) and the second after 28 more.
TEST_F(ConsoleCpuTest, ALineIs114CyclesWithTheExcessCarried) {
  for (int a = CodeStart; a < CodeStart + 3 * 80; a += 3)
    load(static_cast<std::uint16_t>(a), {0xC3, static_cast<std::uint8_t>((a + 3) & 0xFF),
                                         static_cast<std::uint8_t>((a + 3) >> 8)});
  GB->CPU.IPeriod = 64;  // ignored: the line is the console's
  Events.stop_after = 2;
  run();
  ASSERT_EQ(Events.pc_seen.size(), 2u);
  EXPECT_EQ(Events.pc_seen[0], CodeStart + 29 * 3);
  EXPECT_EQ(Events.pc_seen[1], CodeStart + 57 * 3);
}

// Serving takes 5 cycles, pushes the address of the next instruction and
// clears IME and the request; V-blank comes before the timer.
TEST_F(ConsoleCpuTest, ARequestIsServedAtTheLineEventInFiveCycles) {
  Memory[RegIE] = IntVBlank;
  GB->CPU.R.IFF = IFFEnabled;
  Events.request_on = 1;
  Events.stop_after = 2;
  run();  // NOPs everywhere
  ASSERT_EQ(Events.pc_seen.size(), 2u);
  EXPECT_EQ(Events.pc_seen[0], CodeStart + 114);
  EXPECT_EQ(Events.pc_seen[1], 0x40 + 109);
  EXPECT_EQ(GB->CPU.R.SP, 0xD000 - 2);
  EXPECT_EQ(Memory[0xCFFE] | Memory[0xCFFF] << 8, CodeStart + 114);
  EXPECT_EQ(GB->CPU.R.IFF & IFFEnabled, 0);
  EXPECT_EQ(Memory[RegIF] & IntVBlank, 0);
}

TEST_F(ConsoleCpuTest, VBlankIsServedBeforeTheTimer) {
  Memory[RegIE] = IntVBlank | IntTimer;
  Memory[RegIF] = IntVBlank | IntTimer;
  load(CodeStart, {0xFB, 0x00, 0x00});  // EI
  load(0x40, {0x18, 0xFE});
  load(0x50, {0x18, 0xFE});
  run();
  EXPECT_EQ(Events.pc_seen[0], 0x40);
  EXPECT_EQ(Memory[RegIF], IntTimer);
}

struct DelayCase {
  const char* what;
  std::vector<std::uint8_t> code;  // at CodeStart, with V-blank pending and enabled
  std::uint8_t iff;
  std::uint16_t return_address;  // 0: not served
  std::uint8_t a;                // A when served (or at the end)
};

// EI's delay, RETI at once, a write to IF or IE served after the instruction
// that made it, DI right after EI.
TEST_F(ConsoleCpuTest, RequestsAreServedBetweenInstructions) {
  const std::vector<DelayCase> cases = {
      {"EI lets one instruction run first", {0xFB, 0x3C, 0x3C, 0x3C, 0x18, 0xFE}, 0, 0x0102, 1},
      {"EI then DI serves nothing", {0xFB, 0xF3, 0x3C, 0x18, 0xFE}, 0, 0, 1},
      {"RETI serves at once", {0xD9}, 0, 0x0200, 0},
      {"a write to IE is served after it",
       {0x3E, 0x01, 0xE0, 0xFF, 0x3C, 0x18, 0xFE},
       IFFEnabled,
       0x0104,
       1},
  };
  for (const DelayCase& c : cases) {
    SCOPED_TRACE(c.what);
    Memory.fill(0);
    Events = Lines{};
    load(CodeStart, c.code);
    load(0x40, {0x18, 0xFE});  // the routine: wait here
    Memory[0xD000] = 0x00;     // RETI's return address
    Memory[0xD001] = 0x02;
    load(0x0200, {0x18, 0xFE});
    const bool writes_ie = c.code[0] == 0x3E;
    Memory[RegIE] = writes_ie ? 0 : IntVBlank;
    Memory[RegIF] = IntVBlank;
    GB->CPU.R = CPURegs{};
    GB->CPU.R.PC = CodeStart;
    GB->CPU.R.SP = 0xD000;
    GB->CPU.R.IFF = c.iff;
    run();
    if (c.return_address != 0) {
      EXPECT_EQ(Events.pc_seen[0], 0x40);
      const std::uint16_t top = static_cast<std::uint16_t>(GB->CPU.R.SP);
      EXPECT_EQ(Memory[top] | Memory[top + 1] << 8, c.return_address);
      EXPECT_EQ(GB->CPU.R.AF.B.H, writes_ie ? 1 : c.a);
    } else {
      EXPECT_NE(Events.pc_seen[0], 0x40);
      EXPECT_EQ(GB->CPU.R.AF.B.H, c.a);
    }
  }
}

// HALT with interrupts disabled and a request pending does not halt, and the
// byte after it runs twice; with none pending it waits, and the request that
// ends the wait is not served.
TEST_F(ConsoleCpuTest, HaltBugAndHaltWithInterruptsDisabled) {
  load(CodeStart, {0x76, 0x3C, 0x18, 0xFE});  // HALT; INC A; wait
  Memory[RegIE] = IntVBlank;
  Memory[RegIF] = IntVBlank;
  run();
  EXPECT_EQ(GB->CPU.R.AF.B.H, 2) << "INC A read twice";

  Memory.fill(0);
  Events = Lines{};
  load(CodeStart, {0x76, 0x3E, 0x05, 0x18, 0xFE});  // HALT; LD A,5
  Memory[RegIE] = IntVBlank;
  Memory[RegIF] = IntVBlank;
  GB->CPU.R = CPURegs{};
  GB->CPU.R.PC = CodeStart;
  GB->CPU.R.SP = 0xD000;
  run();
  EXPECT_EQ(GB->CPU.R.AF.B.H, 0x3E) << "LD A,n takes its own opcode as the operand";
  EXPECT_EQ(GB->CPU.R.BC.B.H, 0xFF) << "then 05 runs as DEC B";
  EXPECT_EQ(GB->CPU.R.PC, CodeStart + 3);

  Memory.fill(0);
  Events = Lines{};
  Events.request_on = 1;
  Events.stop_after = 2;
  load(CodeStart, {0x76, 0x3C, 0x18, 0xFE});
  Memory[RegIE] = IntVBlank;
  GB->CPU.R = CPURegs{};
  GB->CPU.R.PC = CodeStart;
  GB->CPU.R.SP = 0xD000;
  run();
  EXPECT_EQ(Events.pc_seen[0], CodeStart) << "halted on the HALT";
  EXPECT_EQ(GB->CPU.R.AF.B.H, 1) << "woken, goes on once";
  EXPECT_EQ(GB->CPU.R.SP, 0xD000) << "nothing served";
  EXPECT_EQ(Memory[RegIF] & IntVBlank, IntVBlank);
}

// The holes of the base page, the ED prefix among them, lock the CPU: it
// stays on the opcode, serves nothing, and says so once.
TEST_F(ConsoleCpuTest, MissingOpcodesLockTheCPU) {
  for (std::uint8_t op : {0xD3, 0xDB, 0xDD, 0xE3, 0xE4, 0xEB, 0xEC, 0xED, 0xF4, 0xFC, 0xFD}) {
    SCOPED_TRACE(static_cast<int>(op));
    Memory.fill(0);
    Events = Lines{};
    Events.request_on = 1;
    Events.stop_after = 3;
    load(CodeStart, {op, 0x3C});
    Memory[RegIE] = IntVBlank;
    GB->CPU.R = CPURegs{};
    GB->CPU.R.PC = CodeStart;
    GB->CPU.R.SP = 0xD000;
    GB->CPU.R.IFF = IFFEnabled;
    GB->CPU.ReportLock = 1;
    testing::internal::CaptureStdout();
    run();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(GB->CPU.R.PC, CodeStart);
    EXPECT_EQ(GB->CPU.R.AF.B.H, 0);
    EXPECT_EQ(GB->CPU.R.SP, 0xD000);
    EXPECT_NE(GB->CPU.R.IFF & IFFLocked, 0);
    EXPECT_EQ(out.find("locked"), out.rfind("locked")) << out;
    EXPECT_NE(out.find("locked"), std::string::npos) << out;
  }
}

TEST_F(ConsoleCpuTest, ResetGivesTheRegistersTheBootProgramLeaves) {
  CPURegs regs;
  ResetZ80(&regs, GB->CPU.CPURules);
  EXPECT_EQ(regs.AF.W, 0x01B0);
  EXPECT_EQ(regs.BC.W, 0x0013);
  EXPECT_EQ(regs.DE.W, 0x00D8);
  EXPECT_EQ(regs.HL.W, 0x014D);
  EXPECT_EQ(regs.SP, 0xFFFE);
  EXPECT_EQ(regs.PC, 0x0100);
}

}  // namespace
}  // namespace gb
