// The processor: opcode pages, flag rules, the run loop, its budget and
// interrupt acceptance. Every test builds its own 64 KB address space with a
// write handler that records each write, pokes opcode bytes, sets R, runs, and
// looks at R and memory.
#include "cpu/z80.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "machine/gb.h"

namespace gb {
namespace {

// This equals the PC that ResetZ80 puts into a record, so code loaded here is what runs both after
// set_regs and when a test starts Z80 from a freshly reset CPURegs.
constexpr std::uint16_t CodeStart = 0x0100;

// The defaulted equality lets a test compare the whole log with one expected vector, which checks
// the addresses, the values, the order and the number of writes at once.
struct Write {
  std::uint16_t address;
  std::uint8_t value;
  bool operator==(const Write&) const = default;
};

// Unlike Write this carries no order: it names a byte to place before the instruction or to find
// in memory afterwards.
struct Poke {
  std::uint16_t address;
  std::uint8_t value;
};

// The registers a case sets and checks. PC starts at CodeStart.
struct Regs {
  // A case names just the registers that matter to it and the rest take these defaults in both in
  // and out. A register given in in but left out of out is therefore expected to become 0 (or
  // 0xF000 for SP), so an unchanged value must be repeated in out.
  std::uint16_t AF = 0, BC = 0, DE = 0, HL = 0, SP = 0xF000;
  std::uint8_t IFF = 0;
};

// The members are filled by position up to pc, and before and after may be left off. A case that
// has only an after list needs an empty {} for before, or its expected bytes would be taken as
// set-up.
struct OpCase {
  const char* what;
  std::vector<std::uint8_t> code;  // placed at CodeStart
  Regs in;
  Regs out;
  std::uint16_t pc;               // PC after the instruction
  std::vector<Poke> before = {};  // memory set up before
  std::vector<Poke> after = {};   // memory expected after
};

// SetUp points the CPU's RAM at this array, so a test may read or poke it directly while the
// processor works on the same bytes. An index of type uint16_t cannot leave it.
std::array<std::uint8_t, 0x10000> Memory;
// Only writes that go through record_write arrive here. Bytes poked by load or written through
// another handler such as WriteRAM leave no entry.
std::vector<Write> Writes;

// The byte is stored as well as logged, because later instructions read it back: a POP after a
// PUSH, or a RET after an interrupt, would otherwise find the old memory.
void record_write(Processor& /*cpu*/, std::uint16_t address, std::uint8_t value) {
  Memory[address] = value;
  Writes.push_back({address, value});
}

// The fake event handler: hands out queued results, 0xFFFF when the queue is
// empty, and can stop the run after a given number of calls.
struct EventLog {
  std::vector<std::uint16_t> results;  // returned in order
  std::uint8_t mask = 0;               // IMask for every result
  // The call count it is compared with starts at 1, so the default of -1 matches no call. A test
  // that enters the loop through Z80 has to set this for the handler to end the run.
  int stop_after = -1;                 // clears CPURunning on this call
  std::uint8_t mode_written = 0;       // STAT mode bits the handler sets
  std::vector<std::uint16_t> bc_seen;  // BC at each call
  std::vector<std::uint16_t> pc_seen;  // PC at each call
};
EventLog Events;

// The length of bc_seen doubles as the call counter, so the push must come before the count is
// used. With results {0x50} and stop_after 2, the first call returns 0x50 and sets IMask, and the
// second clears CPURunning and returns 0xFFFF. The handler reads PC and BC from GB->CPU.R, so the
// loop must have stored its registers there before calling.
std::uint16_t fake_interrupt() {
  Events.bc_seen.push_back(GB->CPU.R.BC.W);
  Events.pc_seen.push_back(GB->CPU.R.PC);
  GB->CPU.RAM[RegSTAT] =
      static_cast<std::uint8_t>((GB->CPU.RAM[RegSTAT] & 0xFC) | Events.mode_written);
  // The stop and the result are independent: with stop_after 1 and one queued result, the same
  // call both asks for the stop and hands out the request.
  if (static_cast<int>(Events.bc_seen.size()) == Events.stop_after) GB->CPU.CPURunning = 0;
  std::size_t call = Events.bc_seen.size() - 1;
  if (call >= Events.results.size()) return 0xFFFF;
  GB->CPU.IMask = Events.mask;
  return Events.results[call];
}

class Z80Test : public ::testing::Test {
 protected:
  // The two resets come first so that the values set below are the ones a test starts with.
  // Memory, the write log and the event log are globals and would carry over from the previous
  // test if they were not cleared here.
  void SetUp() override {
    GB->CPU.Reset();
    ResetMachine();
    Memory.fill(0);
    Writes.clear();
    Events = EventLog{};
    GB->CPU.RAM = Memory.data();
    // Entry i covers the 0x2000 bytes from i * 0x2000, so Page[6] starts at C000 and Page[7] at
    // E000. This gives a flat map in which a read through Page and an index into Memory meet the
    // same byte.
    for (std::size_t i = 0; i < GB->CPU.Page.size(); ++i)
      GB->CPU.Page[i] = GB->CPU.RAM + i * 0x2000;
    // The table is indexed by the high byte of the address. Tests that need another route for one
    // page, such as 0xC0 or 0xFF, replace that entry after this line.
    GB->CPU.WriteMemFnTable.fill(&record_write);
    GB->CPU.IPeriod = 64;
    GB->CPU.ICount = 1000;
    GB->CPU.R = CPURegs{};
    GB->CPU.R.PC = CodeStart;
    GB->CPU.R.SP = 0xF000;
  }

  void TearDown() override {
    GB->CPU.Reset();
    ResetMachine();
  }

  // The address is a 16-bit copy, so bytes loaded past FFFF continue at 0000. Since it fills
  // Memory directly, loading code adds nothing to the write log.
  static void load(std::uint16_t address, const std::vector<std::uint8_t>& bytes) {
    for (std::uint8_t b : bytes) Memory[address++] = b;
  }

  static void set_regs(const Regs& r) {
    GB->CPU.R.AF.W = r.AF;
    GB->CPU.R.BC.W = r.BC;
    GB->CPU.R.DE.W = r.DE;
    GB->CPU.R.HL.W = r.HL;
    GB->CPU.R.SP = r.SP;
    GB->CPU.R.IFF = r.IFF;
    GB->CPU.R.PC = CodeStart;
  }

  // One instruction per case, from a fresh machine each time.
  void run_cases(const std::vector<OpCase>& cases) {
    // Memory, the log, the registers of Regs and the budget are renewed per case, but the handler
    // table, the page map and the trap setting stay as the test left them. Writes is cleared at
    // the start and not at the end, so after a call with a single case the caller can still
    // inspect what it wrote.
    for (const OpCase& c : cases) {
      SCOPED_TRACE(c.what);
      Memory.fill(0);
      Writes.clear();
      load(CodeStart, c.code);
      for (const Poke& p : c.before) Memory[p.address] = p.value;
      set_regs(c.in);
      // The budget is far above what one instruction costs, and the later check for 999 holds for
      // prefixed opcodes too: the prefix and the opcode behind it cost one unit together.
      GB->CPU.ICount = 1000;
      Z80Step(GB->CPU);
      EXPECT_EQ(GB->CPU.R.AF.W, c.out.AF) << "AF";
      EXPECT_EQ(GB->CPU.R.BC.W, c.out.BC) << "BC";
      EXPECT_EQ(GB->CPU.R.DE.W, c.out.DE) << "DE";
      EXPECT_EQ(GB->CPU.R.HL.W, c.out.HL) << "HL";
      EXPECT_EQ(GB->CPU.R.SP, c.out.SP) << "SP";
      EXPECT_EQ(GB->CPU.R.IFF, c.out.IFF) << "IFF";
      EXPECT_EQ(GB->CPU.R.PC, c.pc) << "PC";
      EXPECT_EQ(GB->CPU.ICount, 999) << "one unit per instruction";
      // Only the listed addresses are compared. A stray write elsewhere passes unnoticed here, and
      // the tests that care about it look at Writes.
      for (const Poke& p : c.after) EXPECT_EQ(Memory[p.address], p.value) << "at " << p.address;
    }
  }
};

// ResetZ80 works on the record it is given and must leave the live processor alone. The record
// starts full of ones so that a field the reset skipped would show, and the live AF and budget
// hold marks that have to survive.
TEST_F(Z80Test, ResetFillsOnlyTheRecord) {
  CPURegs regs;
  regs.AF.W = regs.BC.W = regs.DE.W = regs.HL.W = 0xFFFF;
  regs.IFF = regs.I = 0xFF;
  GB->CPU.R.AF.W = 0x1234;
  GB->CPU.ICount = 77;
  ResetZ80(&regs, GB->CPU.CPURules);
  EXPECT_EQ(regs.PC, 0x0100);
  EXPECT_EQ(regs.SP, 0xF000);
  // The OR of the four pairs is 0 only if each of them is 0.
  EXPECT_EQ(regs.AF.W | regs.BC.W | regs.DE.W | regs.HL.W, 0);
  EXPECT_EQ(regs.IFF, 0);
  EXPECT_EQ(regs.I, 0);
  EXPECT_EQ(GB->CPU.R.AF.W, 0x1234);
  EXPECT_EQ(GB->CPU.ICount, 77);
}

// The register record is copied as raw bytes, so the order and size of its fields are part of the
// format. Word fields lie low byte first: AF = 0x0102 gives 2, 1 and PC = 0x0A09 gives 9, 10,
// followed by the single bytes IFF and I. Moving a field or adding padding among these 14 bytes
// breaks the expected row.
TEST_F(Z80Test, RegisterFileKeepsTheSnapshotByteOrder) {
  GB->CPU.R.AF.W = 0x0102;
  GB->CPU.R.BC.W = 0x0304;
  GB->CPU.R.DE.W = 0x0506;
  GB->CPU.R.HL.W = 0x0708;
  GB->CPU.R.PC = 0x0A09;
  GB->CPU.R.SP = 0x0C0B;
  GB->CPU.R.IFF = 0x0D;
  GB->CPU.R.I = 0x0E;
  std::array<std::uint8_t, 14> bytes{};
  std::memcpy(bytes.data(), &GB->CPU.R, bytes.size());
  EXPECT_EQ(bytes, (std::array<std::uint8_t, 14>{2, 1, 4, 3, 6, 5, 8, 7, 9, 10, 11, 12, 13, 14}));
}

// Loads leave F alone, which the LD A,A case shows with F = FF. The short forms add their byte to
// FF00, so operand 0x80 reaches FF80 and C = 0x81 reaches FF81. The (HL+) and (HL-) forms use the
// old HL for the access and step it afterwards, with 16-bit wrap from FFFF to 0000.
TEST_F(Z80Test, EightBitLoads) {
  run_cases({
      {"LD B,C", {0x41}, {.BC = 0x0012}, {.BC = 0x1212}, 0x101},
      {"LD A,A does nothing", {0x7F}, {.AF = 0x55FF}, {.AF = 0x55FF}, 0x101},
      {"LD (HL),A",
       {0x77},
       {.AF = 0x5500, .HL = 0xC000},
       {.AF = 0x5500, .HL = 0xC000},
       0x101,
       {},
       {{0xC000, 0x55}}},
      {"LD E,(HL)", {0x5E}, {.HL = 0xC123}, {.DE = 0x0099, .HL = 0xC123}, 0x101, {{0xC123, 0x99}}},
      {"LD B,n", {0x06, 0x99}, {}, {.BC = 0x9900}, 0x102},
      {"LD (HL),n", {0x36, 0x77}, {.HL = 0xC000}, {.HL = 0xC000}, 0x102, {}, {{0xC000, 0x77}}},
      {"LD A,(BC)", {0x0A}, {.BC = 0xC001}, {.AF = 0x4200, .BC = 0xC001}, 0x101, {{0xC001, 0x42}}},
      {"LD (DE),A",
       {0x12},
       {.AF = 0x4200, .DE = 0xC002},
       {.AF = 0x4200, .DE = 0xC002},
       0x101,
       {},
       {{0xC002, 0x42}}},
      {"LD (HL+),A",
       {0x22},
       {.AF = 0x4200, .HL = 0xC010},
       {.AF = 0x4200, .HL = 0xC011},
       0x101,
       {},
       {{0xC010, 0x42}}},
      {"LD (HL-),A writes at the old HL",
       {0x32},
       {.AF = 0x4200, .HL = 0xC010},
       {.AF = 0x4200, .HL = 0xC00F},
       0x101,
       {},
       {{0xC010, 0x42}}},
      {"LD A,(HL+) wraps HL",
       {0x2A},
       {.HL = 0xFFFF},
       {.AF = 0x3300, .HL = 0x0000},
       0x101,
       {{0xFFFF, 0x33}}},
      {"LD A,(HL-)", {0x3A}, {.HL = 0xC000}, {.AF = 0x3300, .HL = 0xBFFF}, 0x101, {{0xC000, 0x33}}},
      {"LDH (n),A", {0xE0, 0x80}, {.AF = 0x4200}, {.AF = 0x4200}, 0x102, {}, {{0xFF80, 0x42}}},
      {"LDH A,(n)", {0xF0, 0x44}, {}, {.AF = 0x9100}, 0x102, {{0xFF44, 0x91}}},
      {"LD (C),A",
       {0xE2},
       {.AF = 0x4200, .BC = 0x0081},
       {.AF = 0x4200, .BC = 0x0081},
       0x101,
       {},
       {{0xFF81, 0x42}}},
      {"LD A,(C)", {0xF2}, {.BC = 0x0081}, {.AF = 0x0700, .BC = 0x0081}, 0x101, {{0xFF81, 0x07}}},
      {"LD (nn),A",
       {0xEA, 0x34, 0xC2},
       {.AF = 0x4200},
       {.AF = 0x4200},
       0x103,
       {},
       {{0xC234, 0x42}}},
      {"LD A,(nn)", {0xFA, 0x34, 0xC2}, {}, {.AF = 0x0500}, 0x103, {{0xC234, 0x05}}},
  });
}

// The operand e is signed: FE is -2 and takes SP from 1000 to 0FFE, and FF is -1 and gives HL =
// CFFF from SP = D000. Neither form changes F here. F is pushed and popped with all eight bits,
// which the later tests rely on when they expect values such as 0xAD or 0xFF in it. Stack
// addresses wrap at 16 bits, so a POP at FFFF takes its high byte from 0000.
TEST_F(Z80Test, SixteenBitLoadsAndStack) {
  run_cases({
      {"LD BC,nn", {0x01, 0x34, 0x12}, {}, {.BC = 0x1234}, 0x103},
      {"LD SP,nn", {0x31, 0xFE, 0xFF}, {}, {.SP = 0xFFFE}, 0x103},
      {"LD (nn),SP",
       {0x08, 0x00, 0xC0},
       {.SP = 0xBEEF},
       {.SP = 0xBEEF},
       0x103,
       {},
       {{0xC000, 0xEF}, {0xC001, 0xBE}}},
      {"LD SP,HL", {0xF9}, {.HL = 0x1234}, {.HL = 0x1234, .SP = 0x1234}, 0x101},
      {"ADD SP,e wraps and keeps F",
       {0xE8, 0x08},
       {.AF = 0x00F0, .SP = 0xFFF8},
       {.AF = 0x00F0, .SP = 0x0000},
       0x102},
      {"ADD SP,e negative", {0xE8, 0xFE}, {.SP = 0x1000}, {.SP = 0x0FFE}, 0x102},
      {"LD HL,SP+e",
       {0xF8, 0xFF},
       {.AF = 0x0050, .SP = 0xD000},
       {.AF = 0x0050, .HL = 0xCFFF, .SP = 0xD000},
       0x102},
      {"PUSH BC",
       {0xC5},
       {.BC = 0x1234},
       {.BC = 0x1234, .SP = 0xEFFE},
       0x101,
       {},
       {{0xEFFF, 0x12}, {0xEFFE, 0x34}}},
      {"POP DE",
       {0xD1},
       {.SP = 0xC000},
       {.DE = 0x5678, .SP = 0xC002},
       0x101,
       {{0xC000, 0x78}, {0xC001, 0x56}}},
      {"POP AF loads every bit of F",
       {0xF1},
       {.SP = 0xC000},
       {.AF = 0x12FF, .SP = 0xC002},
       0x101,
       {{0xC000, 0xFF}, {0xC001, 0x12}}},
      {"PUSH AF stores F as it is",
       {0xF5},
       {.AF = 0x12AD},
       {.AF = 0x12AD, .SP = 0xEFFE},
       0x101,
       {},
       {{0xEFFF, 0x12}, {0xEFFE, 0xAD}}},
      {"POP at 0xFFFF wraps SP",
       {0xE1},
       {.SP = 0xFFFF},
       {.HL = 0x77AA, .SP = 0x0001},
       0x101,
       {{0xFFFF, 0xAA}, {0x0000, 0x77}}},
      {"EX (SP),HL",
       {0xE3},
       {.HL = 0x1234, .SP = 0xC000},
       {.HL = 0xBEEF, .SP = 0xC000},
       0x101,
       {{0xC000, 0xEF}, {0xC001, 0xBE}},
       {{0xC000, 0x34}, {0xC001, 0x12}}},
  });
}

TEST_F(Z80Test, StackAccessOrder) {
  // Given PUSH BC, EX (SP),HL
  load(CodeStart, {0xC5, 0xE3});
  // BC and HL hold four different bytes, so each entry of the log can be traced to one register
  // half. The exchange finds the 0x1234 that the push left and brings it into HL.
  GB->CPU.R.BC.W = 0x1234;
  GB->CPU.R.HL.W = 0xABCD;
  // When both run
  Z80Step(GB->CPU);
  Z80Step(GB->CPU);
  // Then the push writes the high byte first, and the exchange writes L then H.
  EXPECT_EQ(Writes,
            (std::vector<Write>{{0xEFFF, 0x12}, {0xEFFE, 0x34}, {0xEFFE, 0xCD}, {0xEFFF, 0xAB}}));
  EXPECT_EQ(GB->CPU.R.HL.W, 0x1234);
}

// RAM pages are written without a call. Where the two bytes of a push or a pop
// straddle a page of the write table or a block of Page, or a page has a
// handler of its own, each byte takes its own way, high byte first.
TEST_F(Z80Test, PushAndPopAcrossPageAndBlockEdges) {
  // With SP = C101 the high byte goes to C100, which is plain RAM, and the low byte to C0FF, which
  // has the handler, so one entry is expected. With SP = C102 both bytes lie in page C1 and the
  // log stays empty.
  struct Case {
    std::uint16_t sp;
    std::vector<Write> handled;  // writes that reached the page's own handler
  };
  const Case cases[] = {
      {0xD000, {}},                                // inside a page of RAM
      {0xC102, {}},                                // the page above C0 is RAM
      {0xC101, {{0xC0FF, 0x34}}},                  // low byte in C0, high byte in C1
      {0xC002, {{0xC001, 0x12}, {0xC000, 0x34}}},  // both in C0
      {0xE001, {}},                                // across the block edge at E000
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sp);
    Memory.fill(0);
    Writes.clear();
    // WriteRAM does not log, so an entry in Writes proves that the byte went through the one page
    // given to record_write. A shortcut for RAM that covered both bytes after testing just one
    // page would lose such an entry.
    GB->CPU.WriteMemFnTable.fill(&WriteRAM);
    GB->CPU.WriteMemFnTable[0xC0] = &record_write;
    // The block from E000 lies elsewhere, so a read that ran on past DFFF in
    // memory would find other bytes.
    GB->CPU.Page[7] = GB->CPU.RAM + 0x4000;
    load(CodeStart, {0xC5, 0xD1});  // PUSH BC, POP DE
    // The registers are cleared per case because DE still holds 0x1234 from the case before, and a
    // POP that read nothing would then pass.
    GB->CPU.R = CPURegs{};
    GB->CPU.R.PC = CodeStart;
    GB->CPU.R.SP = c.sp;
    GB->CPU.R.BC.W = 0x1234;
    Z80Step(GB->CPU);
    Z80Step(GB->CPU);
    EXPECT_EQ(Writes, c.handled);
    // The value must come back whole whichever route each byte took. For SP = E001 the high byte
    // belongs to E000, found through the moved Page[7], and the low byte to DFFF in the block
    // below.
    EXPECT_EQ(GB->CPU.R.DE.W, 0x1234);
    EXPECT_EQ(GB->CPU.R.SP, c.sp);
  }
}

// F uses the Z80 layout: S 0x80, Z 0x40, H 0x10, N 0x02, C 0x01. These operations build it anew,
// so old bits vanish. For 0x88 + 0x88 the sum is 0x110: A = 0x10, with H and C giving 0x11. CP
// 0x43 with A = 0x42 gives S, H, N and C, 0x93, and leaves A. Signed overflow is not reported:
// 0x7F + 1 gives 0x90, without 0x04.
TEST_F(Z80Test, ArithmeticAndLogic) {
  run_cases({
      {"ADD A,A half and carry", {0x87}, {.AF = 0x8800}, {.AF = 0x1011}, 0x101},
      {"ADD rebuilds F", {0x80}, {.AF = 0x01FF, .BC = 0x0100}, {.AF = 0x0200, .BC = 0x0100}, 0x101},
      {"ADD to zero", {0xC6, 0x01}, {.AF = 0xFF00}, {.AF = 0x0051}, 0x102},
      {"ADC with carry", {0xCE, 0x00}, {.AF = 0xFF01}, {.AF = 0x0051}, 0x102},
      {"ADC sign and half",
       {0x88},
       {.AF = 0x7F00, .BC = 0x0100},
       {.AF = 0x8090, .BC = 0x0100},
       0x101},
      {"SUB half borrow",
       {0x90},
       {.AF = 0x1000, .BC = 0x0100},
       {.AF = 0x0F12, .BC = 0x0100},
       0x101},
      {"SUB borrow", {0xD6, 0x02}, {.AF = 0x0100}, {.AF = 0xFF93}, 0x102},
      {"SUB A", {0x97}, {.AF = 0x42FF}, {.AF = 0x0042}, 0x101},
      {"SBC A,A with carry", {0x9F}, {.AF = 0x4201}, {.AF = 0xFF93}, 0x101},
      {"SBC A,n without carry", {0xDE, 0x01}, {.AF = 0x0500}, {.AF = 0x0402}, 0x102},
      {"AND", {0xE6, 0x0F}, {.AF = 0xF0FF}, {.AF = 0x0050}, 0x102},
      {"XOR A", {0xAF}, {.AF = 0x42FF}, {.AF = 0x0040}, 0x101},
      {"XOR sign", {0xEE, 0x80}, {.AF = 0x0001}, {.AF = 0x8080}, 0x102},
      {"OR (HL)", {0xB6}, {.HL = 0xC000}, {.AF = 0x0100, .HL = 0xC000}, 0x101, {{0xC000, 0x01}}},
      {"CP A", {0xBF}, {.AF = 0x4200}, {.AF = 0x4242}, 0x101},
      {"CP leaves A", {0xFE, 0x43}, {.AF = 0x4200}, {.AF = 0x4293}, 0x102},
  });
}

// The 8-bit forms keep C and rebuild the rest: INC of 0x0F with C set gives 0x10 and F = 0x11, and
// DEC of 0x01 with C set gives Z, N and C, 0x43. The 16-bit INC and DEC touch no flag. ADD HL
// changes only C and N, so 0FFF + 1 turns F = 0x92 into 0x90 with H left from before and not
// computed.
TEST_F(Z80Test, IncrementAndDecrement) {
  run_cases({
      {"INC keeps C", {0x04}, {.AF = 0x0001, .BC = 0x0F00}, {.AF = 0x0011, .BC = 0x1000}, 0x101},
      {"INC to zero", {0x3C}, {.AF = 0xFF00}, {.AF = 0x0050}, 0x101},
      {"INC clears bits 5, 3 and P/V", {0x0C}, {.AF = 0x002C}, {.AF = 0x0000, .BC = 0x0001}, 0x101},
      {"DEC half borrow", {0x15}, {.DE = 0x1000}, {.AF = 0x0012, .DE = 0x0F00}, 0x101},
      {"DEC to zero keeps C", {0x05}, {.AF = 0x0001, .BC = 0x0100}, {.AF = 0x0043}, 0x101},
      {"DEC wraps", {0x2D}, {}, {.AF = 0x0092, .HL = 0x00FF}, 0x101},
      {"INC (HL)",
       {0x34},
       {.HL = 0xC000},
       {.AF = 0x0090, .HL = 0xC000},
       0x101,
       {{0xC000, 0x7F}},
       {{0xC000, 0x80}}},
      {"DEC (HL)",
       {0x35},
       {.HL = 0xC000},
       {.AF = 0x0042, .HL = 0xC000},
       0x101,
       {{0xC000, 0x01}},
       {{0xC000, 0x00}}},
      {"INC SP wraps, no flags",
       {0x33},
       {.AF = 0x00FF, .SP = 0xFFFF},
       {.AF = 0x00FF, .SP = 0},
       0x101},
      {"DEC BC wraps", {0x0B}, {}, {.BC = 0xFFFF}, 0x101},
      {"ADD HL,HL carries, Z stays",
       {0x29},
       {.AF = 0x0040, .HL = 0x8000},
       {.AF = 0x0041, .HL = 0x0000},
       0x101},
      {"ADD HL keeps H and S, clears N",
       {0x09},
       {.AF = 0x0092, .BC = 0x0001, .HL = 0x0FFF},
       {.AF = 0x0090, .BC = 0x0001, .HL = 0x1000},
       0x101},
      {"ADD HL,SP",
       {0x39},
       {.AF = 0x0001, .HL = 0x0001, .SP = 0x0002},
       {.AF = 0x0000, .HL = 0x0003, .SP = 0x0002},
       0x101},
  });
}

// The one-byte rotates set C from the bit that leaves A and clear H and N, while S, Z and bits 5,
// 3 and 2 stay. That is why RLA of 0x80 gives A = 0 without Z, unlike the RL forms of the CB page.
// CCF differs from SCF in keeping H: 0x13 becomes 0x10.
TEST_F(Z80Test, RotatesOfAAndFlagOps) {
  run_cases({
      {"RLCA keeps Z", {0x07}, {.AF = 0x8040}, {.AF = 0x0141}, 0x101},
      {"RLCA keeps S and bits 5 3 2, clears H N", {0x07}, {.AF = 0x01BE}, {.AF = 0x02AC}, 0x101},
      {"RLCA of zero leaves Z clear", {0x07}, {.AF = 0x0000}, {.AF = 0x0000}, 0x101},
      {"RRCA", {0x0F}, {.AF = 0x0100}, {.AF = 0x8001}, 0x101},
      {"RLA zero result leaves Z clear", {0x17}, {.AF = 0x8000}, {.AF = 0x0001}, 0x101},
      {"RLA takes old C", {0x17}, {.AF = 0x0101}, {.AF = 0x0300}, 0x101},
      {"RRA", {0x1F}, {.AF = 0x0101}, {.AF = 0x8001}, 0x101},
      {"CPL", {0x2F}, {.AF = 0x0F41}, {.AF = 0xF053}, 0x101},
      {"SCF clears H N, keeps Z", {0x37}, {.AF = 0x0052}, {.AF = 0x0041}, 0x101},
      {"CCF keeps H", {0x3F}, {.AF = 0x0013}, {.AF = 0x0010}, 0x101},
      {"CCF sets C", {0x3F}, {.AF = 0x0040}, {.AF = 0x0041}, 0x101},
  });
}

// The correction is 0x06 for a low digit above 9 or H, and 0x60 for a high overflow or C, added
// or, with N set, subtracted. 15 + 27 leaves 0x3C, and adding 0x06 gives 0x42. After a
// subtraction, 0x66 with C and H loses 0x66 and gives 0 with Z, N and C, 0x43. N is kept, H comes
// out clear, and C stays set once it was set.
TEST_F(Z80Test, DecimalAdjust) {
  // F in: N 0x02, C 0x01, H 0x10.
  run_cases({
      {"after 15+27", {0x27}, {.AF = 0x3C00}, {.AF = 0x4200}, 0x101},
      {"after 10-01", {0x27}, {.AF = 0x0F12}, {.AF = 0x0902}, 0x101},
      {"low digit fine, high over", {0x27}, {.AF = 0xA000}, {.AF = 0x0041}, 0x101},
      {"both over", {0x27}, {.AF = 0x9A00}, {.AF = 0x0041}, 0x101},
      {"low over only", {0x27}, {.AF = 0x8A00}, {.AF = 0x9080}, 0x101},
      {"half carry", {0x27}, {.AF = 0x0A3C}, {.AF = 0x1000}, 0x101},
      {"half carry, high over", {0x27}, {.AF = 0xA010}, {.AF = 0x0601}, 0x101},
      {"carry, low fine", {0x27}, {.AF = 0x0001}, {.AF = 0x6001}, 0x101},
      {"carry, low over", {0x27}, {.AF = 0x0A01}, {.AF = 0x7001}, 0x101},
      {"carry and half", {0x27}, {.AF = 0x0011}, {.AF = 0x6601}, 0x101},
      {"subtract, no adjust", {0x27}, {.AF = 0x4502}, {.AF = 0x4502}, 0x101},
      {"subtract, carry", {0x27}, {.AF = 0xF003}, {.AF = 0x9083}, 0x101},
      {"subtract, carry and half", {0x27}, {.AF = 0x6613}, {.AF = 0x0043}, 0x101},
  });
}

// Relative jumps count from the address after the two bytes, 0x102: FE is -2 and lands on 0x100,
// 0x80 is -128 and lands on 0x82. CALL pushes the address after its three bytes, 0x103, and RST
// the one after its single byte, 0x101. RET Z has no bytes prepared, so it returns to 0000 from
// cleared memory.
TEST_F(Z80Test, JumpsCallsAndReturns) {
  run_cases({
      {"JP nn", {0xC3, 0x34, 0x12}, {}, {}, 0x1234},
      {"JP NZ taken", {0xC2, 0x34, 0x12}, {}, {}, 0x1234},
      {"JP NZ skipped", {0xC2, 0x34, 0x12}, {.AF = 0x0040}, {.AF = 0x0040}, 0x103},
      {"JP C taken", {0xDA, 0x00, 0x20}, {.AF = 0x0001}, {.AF = 0x0001}, 0x2000},
      {"JR e to itself", {0x18, 0xFE}, {}, {}, 0x100},
      {"JR Z forward", {0x28, 0x05}, {.AF = 0x0040}, {.AF = 0x0040}, 0x107},
      {"JR C skipped", {0x38, 0x05}, {}, {}, 0x102},
      {"JR NC back", {0x30, 0x80}, {}, {}, 0x0082},
      {"JP (HL)", {0xE9}, {.HL = 0x4000}, {.HL = 0x4000}, 0x4000},
      {"CALL nn",
       {0xCD, 0x00, 0x20},
       {},
       {.SP = 0xEFFE},
       0x2000,
       {},
       {{0xEFFF, 0x01}, {0xEFFE, 0x03}}},
      {"CALL Z skipped", {0xCC, 0x00, 0x20}, {}, {}, 0x103},
      {"CALL NC taken", {0xD4, 0x00, 0x20}, {}, {.SP = 0xEFFE}, 0x2000},
      {"RET", {0xC9}, {.SP = 0xC000}, {.SP = 0xC002}, 0x1234, {{0xC000, 0x34}, {0xC001, 0x12}}},
      {"RET NC skipped", {0xD0}, {.AF = 0x0001, .SP = 0xC000}, {.AF = 0x0001, .SP = 0xC000}, 0x101},
      {"RET Z taken", {0xC8}, {.AF = 0x0040, .SP = 0xC000}, {.AF = 0x0040, .SP = 0xC002}, 0x0000},
      {"RETI enables",
       {0xD9},
       {.SP = 0xC000, .IFF = 0x80},
       {.SP = 0xC002, .IFF = 0x81},
       0x1234,
       {{0xC000, 0x34}, {0xC001, 0x12}}},
      {"RST 38", {0xFF}, {}, {.SP = 0xEFFE}, 0x0038, {}, {{0xEFFF, 0x01}, {0xEFFE, 0x01}}},
      {"RST 08", {0xCF}, {}, {.SP = 0xEFFE}, 0x0008},
  });
}

// IFF holds two separate states: bit 0 is the interrupt enable and bit 7 marks a processor that
// waits. HALT and STOP set bit 7 and leave PC on their own opcode, so stepping again repeats them
// until a request arrives. EI and DI change bit 0 and must leave the others, as 0x43 to 0x42
// shows.
TEST_F(Z80Test, ControlOps) {
  run_cases({
      {"NOP", {0x00}, {.AF = 0x12FF}, {.AF = 0x12FF}, 0x101},
      {"HALT waits on itself", {0x76}, {.IFF = 0x01}, {.IFF = 0x81}, 0x100},
      {"STOP leaves the next byte", {0x10, 0x00}, {}, {.IFF = 0x80}, 0x100},
      {"DI keeps other bits", {0xF3}, {.IFF = 0x43}, {.IFF = 0x42}, 0x101},
      {"EI", {0xFB}, {.IFF = 0x80}, {.IFF = 0x81}, 0x101},
  });
}

// Each of these takes one byte and one unit and changes neither registers nor flags. The log is
// read after every call, since the next run_cases would clear it.
TEST_F(Z80Test, UndefinedBaseOpsDoNothing) {
  for (std::uint8_t op : {0xD3, 0xDB, 0xDD, 0xE4, 0xEB, 0xEC, 0xF4, 0xFC, 0xFD}) {
    SCOPED_TRACE(op);
    run_cases({{"undefined",
                {op},
                {.AF = 0x12FF, .HL = 0xC000, .IFF = 1},
                {.AF = 0x12FF, .HL = 0xC000, .IFF = 1},
                0x101}});
    EXPECT_TRUE(Writes.empty());
  }
}

TEST_F(Z80Test, UndefinedOpsReportedOnlyWhenTrapped) {
  // The five instructions start at 100, 101, 103, 104 and 106. The first two run before TrapBadOps
  // is set and print nothing.
  load(0x0100, {0xDD, 0xED, 0x46, 0xDD, 0xED, 0x00, 0xED, 0xFF});
  testing::internal::CaptureStdout();
  Z80Step(GB->CPU);
  Z80Step(GB->CPU);
  GB->CPU.TrapBadOps = 1;
  for (int i = 0; i < 3; ++i) Z80Step(GB->CPU);
  // The text is compared exactly. The address is that of the first byte of the instruction, not of
  // the next one, and hexadecimal numbers are printed without leading zeros, so code 00 appears as
  // a single 0. The report does not stop execution: the last PC is past all five instructions.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Unrecognized instruction: DD at PC=103\n"
            "Unrecognized instruction: ED 0 at PC=104\n"
            "Unrecognized instruction: ED FF at PC=106\n");
  EXPECT_EQ(GB->CPU.R.PC, 0x108);
}

// In contrast to RLCA and its relatives, the rotates and shifts here rebuild F with S and Z from
// the result: RL of 0x80 without carry gives 0 with Z and C, 0x41. SRA repeats the top bit, so
// 0x81 becomes 0xC0 with C set. SWAP is the exception and leaves F as it was, even for a result of
// 0.
TEST_F(Z80Test, RotatesAndShiftsOfTheCBPage) {
  run_cases({
      {"RLC B", {0xCB, 0x00}, {.BC = 0x8000}, {.AF = 0x0001, .BC = 0x0100}, 0x102},
      {"RRC C", {0xCB, 0x09}, {.AF = 0x00FE, .BC = 0x0001}, {.AF = 0x0081, .BC = 0x0080}, 0x102},
      {"RL with carry",
       {0xCB, 0x12},
       {.AF = 0x0001, .DE = 0x8000},
       {.AF = 0x0001, .DE = 0x0100},
       0x102},
      {"RL to zero sets Z", {0xCB, 0x13}, {.DE = 0x0080}, {.AF = 0x0041}, 0x102},
      {"RR to zero", {0xCB, 0x1C}, {.HL = 0x0100}, {.AF = 0x0041}, 0x102},
      {"RR takes old C", {0xCB, 0x1F}, {.AF = 0x0001}, {.AF = 0x8080}, 0x102},
      {"SLA", {0xCB, 0x25}, {.HL = 0x00C1}, {.AF = 0x0081, .HL = 0x0082}, 0x102},
      {"SRA keeps bit 7", {0xCB, 0x2F}, {.AF = 0x8100}, {.AF = 0xC081}, 0x102},
      {"SRL", {0xCB, 0x38}, {.BC = 0x0100}, {.AF = 0x0041}, 0x102},
      {"SWAP zero leaves Z clear", {0xCB, 0x37}, {.AF = 0x0000}, {.AF = 0x0000}, 0x102},
      {"SWAP keeps every flag",
       {0xCB, 0x30},
       {.AF = 0x00FF, .BC = 0xF100},
       {.AF = 0x00FF, .BC = 0x1F00},
       0x102},
      {"RLC (HL)",
       {0xCB, 0x06},
       {.HL = 0xC000},
       {.AF = 0x0081, .HL = 0xC000},
       0x102,
       {{0xC000, 0xC0}},
       {{0xC000, 0x81}}},
      {"SWAP (HL)",
       {0xCB, 0x36},
       {.HL = 0xC000},
       {.HL = 0xC000},
       0x102,
       {{0xC000, 0xAB}},
       {{0xC000, 0xBA}}},
  });
}

// Bits 3 to 5 of the opcode choose the bit: 0x5E is BIT 3 on (HL), and 0xF7 has that bit clear, so
// Z and H are set, 0x50. BIT sets H, clears N and decides Z, but keeps the other flags: 0xAF
// becomes 0xBD. RES and SET leave F untouched.
TEST_F(Z80Test, BitResAndSetOfTheCBPage) {
  run_cases({
      {"BIT 7,H set",
       {0xCB, 0x7C},
       {.AF = 0x0001, .HL = 0x8000},
       {.AF = 0x0011, .HL = 0x8000},
       0x102},
      {"BIT 7,H clear", {0xCB, 0x7C}, {.AF = 0x0001}, {.AF = 0x0051}, 0x102},
      {"BIT keeps S and bits 5 3 2", {0xCB, 0x47}, {.AF = 0x01AF}, {.AF = 0x01BD}, 0x102},
      {"BIT 3,(HL)",
       {0xCB, 0x5E},
       {.HL = 0xC000},
       {.AF = 0x0050, .HL = 0xC000},
       0x102,
       {{0xC000, 0xF7}}},
      {"RES 1,E", {0xCB, 0x8B}, {.AF = 0x00FF, .DE = 0x00FF}, {.AF = 0x00FF, .DE = 0x00FD}, 0x102},
      {"SET 6,A", {0xCB, 0xF7}, {.AF = 0x0000}, {.AF = 0x4000}, 0x102},
      {"SET 0,(HL)", {0xCB, 0xC6}, {.HL = 0xC000}, {.HL = 0xC000}, 0x102, {}, {{0xC000, 0x01}}},
      {"RES 7,(HL)",
       {0xCB, 0xBE},
       {.HL = 0xC000},
       {.HL = 0xC000},
       0x102,
       {{0xC000, 0xFF}},
       {{0xC000, 0x7F}}},
  });
}

// The number of writes matters because a write may reach a handler with effects of its own. RES on
// a bit that is already clear still writes once, and BIT must read without writing back.
TEST_F(Z80Test, CBMemoryFormsWriteOnceAndBitNever) {
  struct Case {
    std::uint8_t op;
    std::vector<Write> writes;
  };
  for (const Case& c : std::vector<Case>{{0x86, {{0xC000, 0x00}}},  // RES 0 on a clear bit
                                         {0xC6, {{0xC000, 0x01}}},  // SET 0
                                         {0x36, {{0xC000, 0x00}}},  // SWAP
                                         {0x46, {}},                // BIT 0
                                         {0x7E, {}}}) {             // BIT 7
    SCOPED_TRACE(c.op);
    Writes.clear();
    load(CodeStart, {0xCB, c.op});
    GB->CPU.R.PC = CodeStart;
    GB->CPU.R.HL.W = 0xC000;
    Memory[0xC000] = 0x00;
    Z80Step(GB->CPU);
    EXPECT_EQ(Writes, c.writes);
  }
}

TEST_F(Z80Test, EveryCBCodeTakesTwoBytesAndOneUnit) {
  for (int op = 0; op < 256; ++op) {
    load(CodeStart, {0xCB, static_cast<std::uint8_t>(op)});
    // PC and HL are set again in each round because the previous opcode may have altered H or L.
    // Without this, a form that writes through HL could land on the code itself.
    GB->CPU.R.PC = CodeStart;
    GB->CPU.R.HL.W = 0xC000;
    GB->CPU.ICount = 10;
    Z80Step(GB->CPU);
    ASSERT_EQ(GB->CPU.R.PC, 0x102) << op;
    ASSERT_EQ(GB->CPU.ICount, 9) << op;
  }
}

// NEG is 0 - A with full flags: 1 becomes 0xFF with S, H, N and C, 0x93, while 0x80 stays 0x80 and
// sets S, N and C, 0x83. The 16-bit ADC and SBC set S and Z from the whole result, unlike ADD HL,
// and do not report H: FFFF + 1 gives 0x41 although the lower twelve bits carry.
TEST_F(Z80Test, ArithmeticOfTheEDPage) {
  run_cases({
      {"NEG 0", {0xED, 0x44}, {.AF = 0x00FF}, {.AF = 0x0042}, 0x102},
      {"NEG 1", {0xED, 0x44}, {.AF = 0x0100}, {.AF = 0xFF93}, 0x102},
      {"NEG 0x80", {0xED, 0x44}, {.AF = 0x8000}, {.AF = 0x8083}, 0x102},
      {"ADC HL,BC to zero",
       {0xED, 0x4A},
       {.BC = 0x0001, .HL = 0xFFFF},
       {.AF = 0x0041, .BC = 0x0001, .HL = 0x0000},
       0x102},
      {"ADC HL,SP with carry",
       {0xED, 0x7A},
       {.AF = 0x0001, .HL = 0x7FFF, .SP = 0x0000},
       {.AF = 0x0080, .HL = 0x8000, .SP = 0x0000},
       0x102},
      {"SBC HL,DE borrow",
       {0xED, 0x52},
       {.DE = 0x0001},
       {.AF = 0x0083, .DE = 0x0001, .HL = 0xFFFF},
       0x102},
      {"SBC HL,HL", {0xED, 0x62}, {.AF = 0x00FE, .HL = 0x1234}, {.AF = 0x0042}, 0x102},
      {"SBC HL,HL with carry",
       {0xED, 0x62},
       {.AF = 0x0001, .HL = 0x1234},
       {.AF = 0x0083, .HL = 0xFFFF},
       0x102},
      {"SBC HL,BC",
       {0xED, 0x42},
       {.AF = 0x0001, .BC = 0x0100, .HL = 0x0302},
       {.AF = 0x0002, .BC = 0x0100, .HL = 0x0201},
       0x102},
  });
}

// The 16-bit loads place the low byte at nn and the high byte at nn + 1, which wraps from FFFF to
// 0000. RRD and RLD turn three digits: with A = 0x12 and memory 0x34, RRD gives A = 0x14 and
// memory 0x23, and RLD gives A = 0x13 and memory 0x42. They keep C and take S and Z from A alone,
// so RLD of 05 with A = 0 sets Z though memory becomes 0x50.
TEST_F(Z80Test, LoadsOfTheEDPage) {
  run_cases({
      {"LD (nn),BC",
       {0xED, 0x43, 0x00, 0xC0},
       {.BC = 0x1234},
       {.BC = 0x1234},
       0x104,
       {},
       {{0xC000, 0x34}, {0xC001, 0x12}}},
      {"LD (nn),SP",
       {0xED, 0x73, 0x00, 0xC0},
       {.SP = 0xBEEF},
       {.SP = 0xBEEF},
       0x104,
       {},
       {{0xC000, 0xEF}, {0xC001, 0xBE}}},
      {"LD DE,(nn)",
       {0xED, 0x5B, 0x00, 0xC0},
       {},
       {.DE = 0x5678},
       0x104,
       {{0xC000, 0x78}, {0xC001, 0x56}}},
      {"LD HL,(nn)",
       {0xED, 0x6B, 0xFF, 0xFF},
       {},
       {.HL = 0x7799},
       0x104,
       {{0xFFFF, 0x99}, {0x0000, 0x77}}},
      {"LD SP,(nn)",
       {0xED, 0x7B, 0x00, 0xC0},
       {.AF = 0x00FF},
       {.AF = 0x00FF, .SP = 0x0102},
       0x104,
       {{0xC000, 0x02}, {0xC001, 0x01}}},
      {"RRD",
       {0xED, 0x67},
       {.AF = 0x12FF, .HL = 0xC000},
       {.AF = 0x1401, .HL = 0xC000},
       0x102,
       {{0xC000, 0x34}},
       {{0xC000, 0x23}}},
      {"RLD",
       {0xED, 0x6F},
       {.AF = 0x1200, .HL = 0xC000},
       {.AF = 0x1300, .HL = 0xC000},
       0x102,
       {{0xC000, 0x34}},
       {{0xC000, 0x42}}},
      {"RLD to zero",
       {0xED, 0x6F},
       {.AF = 0x0000, .HL = 0xC000},
       {.AF = 0x0040, .HL = 0xC000},
       0x102,
       {{0xC000, 0x05}},
       {{0xC000, 0x50}}},
      {"RETN",
       {0xED, 0x45},
       {.SP = 0xC000},
       {.SP = 0xC002, .IFF = 0x01},
       0x1234,
       {{0xC000, 0x34}, {0xC001, 0x12}}},
      {"RETI",
       {0xED, 0x4D},
       {.SP = 0xC000},
       {.SP = 0xC002, .IFF = 0x01},
       0x1234,
       {{0xC000, 0x34}, {0xC001, 0x12}}},
      {"LD R,A does nothing", {0xED, 0x4F}, {.AF = 0x12FF}, {.AF = 0x12FF}, 0x102},
  });
}

TEST_F(Z80Test, InterruptVectorRegister) {
  load(CodeStart, {0xED, 0x47, 0x3E, 0x00, 0xED, 0x57});  // LD I,A; LD A,0; LD A,I
  GB->CPU.R.AF.W = 0x80FF;
  Z80Step(GB->CPU);
  EXPECT_EQ(GB->CPU.R.I, 0x80);
  EXPECT_EQ(GB->CPU.R.AF.W, 0x80FF);
  Z80Step(GB->CPU);
  Z80Step(GB->CPU);
  EXPECT_EQ(GB->CPU.R.AF.W, 0x8081);  // S from A, C kept, the rest cleared
}

// R is taken from the negated low byte of the budget, so it rises as the budget falls. The first
// read sees 300, before the instruction's own unit is taken, and gives 0xD4. Two instructions
// later the budget is 298 and the read gives 0xD6.
TEST_F(Z80Test, LoadARCountsInstructions) {
  load(CodeStart, {0xED, 0x5F, 0x47, 0xED, 0x5F});  // LD A,R; LD B,A; LD A,R
  GB->CPU.ICount = 300;
  Z80Step(GB->CPU);
  Z80Step(GB->CPU);
  Z80Step(GB->CPU);
  EXPECT_EQ(GB->CPU.R.BC.B.H, static_cast<std::uint8_t>(-300));
  EXPECT_EQ(GB->CPU.R.AF.B.H, static_cast<std::uint8_t>(GB->CPU.R.BC.B.H + 2));
}

// LDI and LDD clear H and N and leave the other bits, so 0xFF becomes 0xED even when BC reaches 0.
// A count of 0 simply wraps to FFFF. CPI and CPD compare without changing A, keep C and rebuild
// the other flags: 0x10 against 0x01 borrows from the high digit and gives H and N, 0x12.
TEST_F(Z80Test, SingleBlockSteps) {
  run_cases({
      {"LDI",
       {0xED, 0xA0},
       {.AF = 0x00FF, .BC = 0x0001, .DE = 0xD000, .HL = 0xC000},
       {.AF = 0x00ED, .BC = 0x0000, .DE = 0xD001, .HL = 0xC001},
       0x102,
       {{0xC000, 0x5A}},
       {{0xD000, 0x5A}}},
      {"LDD",
       {0xED, 0xA8},
       {.BC = 0x0000, .DE = 0xD000, .HL = 0xC000},
       {.BC = 0xFFFF, .DE = 0xCFFF, .HL = 0xBFFF},
       0x102,
       {{0xC000, 0x5A}},
       {{0xD000, 0x5A}}},
      {"CPI match",
       {0xED, 0xA1},
       {.AF = 0x5A01, .BC = 0x0002, .HL = 0xC000},
       {.AF = 0x5A43, .BC = 0x0001, .HL = 0xC001},
       0x102,
       {{0xC000, 0x5A}}},
      {"CPD half borrow",
       {0xED, 0xA9},
       {.AF = 0x10FC, .BC = 0x0002, .HL = 0xC000},
       {.AF = 0x1012, .BC = 0x0001, .HL = 0xBFFF},
       0x102,
       {{0xC000, 0x01}}},
  });
}

// A repeated move finishes within one step and pays one unit per byte plus its own: 40 - 3 - 1 =
// 36. If the length does not fit, the charge is cut so that one unit is left for the instruction
// itself: with BC = 50 and a budget of 50 the result is 0 and not -1.
TEST_F(Z80Test, BlockMovesCopyAndChargeTheirLength) {
  struct Case {
    const char* what;
    std::uint8_t op;
    std::uint16_t bc, hl, de;
    std::int32_t icount_in, icount_out;
    std::uint16_t hl_out, de_out;
  };
  for (const Case& c : std::vector<Case>{
           {"LDIR charges BC", 0xB0, 3, 0xC000, 0xD000, 40, 36, 0xC003, 0xD003},
           {"LDIR longer than the budget", 0xB0, 50, 0xC000, 0xD000, 50, 0, 0xC032, 0xD032},
           {"LDDR", 0xB8, 3, 0xC002, 0xD002, 40, 36, 0xBFFF, 0xCFFF},
       }) {
    SCOPED_TRACE(c.what);
    Memory.fill(0);
    load(CodeStart, {0xED, c.op});
    load(0xC000, {1, 2, 3});
    GB->CPU.R.PC = CodeStart;
    GB->CPU.R.BC.W = c.bc;
    GB->CPU.R.HL.W = c.hl;
    GB->CPU.R.DE.W = c.de;
    GB->CPU.R.AF.W = 0x00FF;
    GB->CPU.ICount = c.icount_in;
    Z80Step(GB->CPU);
    EXPECT_EQ(GB->CPU.ICount, c.icount_out);
    EXPECT_EQ(GB->CPU.R.BC.W, 0);
    EXPECT_EQ(GB->CPU.R.HL.W, c.hl_out);
    EXPECT_EQ(GB->CPU.R.DE.W, c.de_out);
    EXPECT_EQ(GB->CPU.R.AF.W, 0x00ED);
    EXPECT_EQ(Memory[0xD000], 1);
    EXPECT_EQ(Memory[0xD001], 2);
    EXPECT_EQ(Memory[0xD002], 3);
  }
}

TEST_F(Z80Test, LDIRWithZeroCountMovesTheWholeSpace) {
  load(CodeStart, {0xED, 0xB0});
  // With source equal to destination the move passes over its own code without changing it. HL
  // wraps right round the 64 KB and returns to 4000.
  GB->CPU.R.HL.W = GB->CPU.R.DE.W = 0x4000;  // every byte onto itself
  GB->CPU.ICount = 30;
  Z80Step(GB->CPU);
  EXPECT_EQ(Writes.size(), 0x10000u);
  EXPECT_EQ(GB->CPU.R.HL.W, 0x4000);
  EXPECT_EQ(GB->CPU.R.BC.W, 0);
  // The charge is taken from BC as it stood at the start, which was 0, so even 65536 bytes cost
  // the instruction's single unit.
  EXPECT_EQ(GB->CPU.ICount, 29);
}

// A search stops after the byte that matched, so HL has already stepped past it: a match at C002
// leaves HL = C003 and BC = 10 - 3 = 7. When the count runs out, the flags come from the last
// comparison, and Z stays clear. A count of 0 wraps and searches on, leaving FFFD after three
// bytes. Unlike a block move, a search costs one unit whatever its length.
TEST_F(Z80Test, BlockComparesStopAtMatchOrEnd) {
  struct Case {
    const char* what;
    std::uint8_t op;
    std::uint16_t bc, hl;
    std::uint16_t bc_out, hl_out;
    std::uint8_t f_out;
  };
  // Memory at C000: 10 20 30 40; A = 0x30.
  for (const Case& c : std::vector<Case>{
           {"CPIR finds the third byte", 0xB1, 10, 0xC000, 7, 0xC003, 0x43},
           {"CPIR runs out", 0xB1, 2, 0xC000, 0, 0xC002, 0x03},
           {"CPIR from a zero count", 0xB1, 0, 0xC000, 0xFFFD, 0xC003, 0x43},
           {"CPDR finds it", 0xB9, 10, 0xC003, 8, 0xC001, 0x43},
       }) {
    SCOPED_TRACE(c.what);
    load(CodeStart, {0xED, c.op});
    load(0xC000, {0x10, 0x20, 0x30, 0x40});
    GB->CPU.R.PC = CodeStart;
    GB->CPU.R.AF.W = 0x3001;
    GB->CPU.R.BC.W = c.bc;
    GB->CPU.R.HL.W = c.hl;
    GB->CPU.ICount = 5;
    Z80Step(GB->CPU);
    EXPECT_EQ(GB->CPU.R.BC.W, c.bc_out);
    EXPECT_EQ(GB->CPU.R.HL.W, c.hl_out);
    EXPECT_EQ(GB->CPU.R.AF.W, 0x3000 | c.f_out);
    EXPECT_EQ(GB->CPU.ICount, 4);
  }
}

TEST_F(Z80Test, UndefinedEDCodesSkipBothBytes) {
  // The loop expects any code missing from this list to be a two-byte instruction without effect,
  // so a newly implemented code has to be added here. ED itself is listed because it behaves
  // differently: it takes one byte when another ED follows.
  const std::vector<int> defined = {0x42, 0x43, 0x44, 0x45, 0x47, 0x4A, 0x4B, 0x4D, 0x4F,
                                    0x52, 0x53, 0x57, 0x5A, 0x5B, 0x5F, 0x62, 0x63, 0x67,
                                    0x6A, 0x6B, 0x6F, 0x72, 0x73, 0x7A, 0x7B, 0xA0, 0xA1,
                                    0xA8, 0xA9, 0xB0, 0xB1, 0xB8, 0xB9, 0xED};
  for (int op = 0; op < 256; ++op) {
    if (std::find(defined.begin(), defined.end(), op) != defined.end()) continue;
    load(CodeStart, {0xED, static_cast<std::uint8_t>(op)});
    set_regs({.AF = 0x12FF, .BC = 1, .DE = 2, .HL = 0xC000, .IFF = 1});
    GB->CPU.ICount = 10;
    Z80Step(GB->CPU);
    ASSERT_EQ(GB->CPU.R.PC, 0x102) << op;
    ASSERT_EQ(GB->CPU.ICount, 9) << op;
    ASSERT_EQ(GB->CPU.R.AF.W, 0x12FF) << op;
    // BC starts as 1 and DE as 2, so one sum stands for both.
    ASSERT_EQ(GB->CPU.R.BC.W + GB->CPU.R.DE.W, 3) << op;
    ASSERT_EQ(GB->CPU.R.IFF, 1) << op;
  }
  EXPECT_TRUE(Writes.empty());
}

// The first ED is used up alone and the second opens a new instruction, ED 44, which is NEG and
// turns A = 1 into 0xFF. Skipping both ED bytes would run 44 as a plain load instead.
TEST_F(Z80Test, DoubleEDIsANoOpBeforeTheNextED) {
  load(CodeStart, {0xED, 0xED, 0x44});
  GB->CPU.R.AF.W = 0x0100;
  Z80Step(GB->CPU);
  EXPECT_EQ(GB->CPU.R.PC, 0x101);
  EXPECT_EQ(GB->CPU.R.AF.W, 0x0100);
  Z80Step(GB->CPU);
  EXPECT_EQ(GB->CPU.R.PC, 0x103);
  EXPECT_EQ(GB->CPU.R.AF.W, 0xFF93);
}

// ---- The run loop ----

TEST_F(Z80Test, EventStepEveryPeriodPlusOneInstructions) {
  // Given INC BC everywhere, so BC counts instructions, and a run stopped in
  // the third event step
  Memory.fill(0x03);
  Events.stop_after = 3;
  CPURegs start;
  ResetZ80(&start, GB->CPU.CPURules);
  // When the loop runs
  std::uint16_t pc = Z80(GB->CPU, start, &fake_interrupt);
  // Then events fall every 65 instructions, and 65 more run before the return.
  EXPECT_EQ(Events.bc_seen, (std::vector<std::uint16_t>{65, 130, 195}));
  // A stop request is not obeyed at once. After the third event the loop uses up one more budget
  // and returns without a fourth call of the handler: 4 * 65 = 260 instructions but three entries
  // in the log.
  EXPECT_EQ(GB->CPU.R.BC.W, 260);
  EXPECT_EQ(pc, 0x0100 + 260);
  // The budget is spent from 64 down through 0, and a period ends when it falls below zero. That
  // is why a period of 64 holds 65 instructions.
  EXPECT_EQ(GB->CPU.ICount, -1);
}

std::vector<std::int32_t> BudgetAtIOWrite;

// It logs and stores like the usual handler and then notes the budget, so the value is the one a
// real handler would see in the middle of the instruction.
void record_io_budget(Processor& cpu, std::uint16_t address, std::uint8_t value) {
  record_write(cpu, address, value);
  BudgetAtIOWrite.push_back(GB->CPU.ICount);
}

TEST_F(Z80Test, WriteHandlersSeeTheLiveBudget) {
  // The sound places an I/O write inside its line by ICount, so a handler must
  // see the budget as it stands before the writing instruction counts, in the
  // fast loop (whose budget lives in host registers) and in the traced one.
  for (const bool traced : {false, true}) {
    SCOPED_TRACE(traced ? "traced loop" : "fast loop");
    // Positions 0 and 64 are the first and last instruction of a period, where a budget counted
    // one too early or too late would show most clearly.
    for (const int position : {0, 3, 17, 40, 64}) {
      Memory.fill(0x00);                         // NOPs
      load(CodeStart + position, {0xE0, 0x12});  // LDH ($12), A: the line's instruction `position`
      // LD ($FF00+C), A at the same place in the next line (the LDH takes two bytes).
      load(CodeStart + 66 + position, {0xE2});
      GB->CPU.WriteMemFnTable[0xFF] = &record_io_budget;
      BudgetAtIOWrite.clear();
      Events = EventLog{};
      // The second event asks for the stop, so both lines that contain a write run to their end.
      // The extra period after it meets only NOPs.
      Events.stop_after = 2;
      std::FILE* trace = traced ? std::tmpfile() : nullptr;
      // A non-null TraceFile makes the run use the traced loop. It is set back to null before the
      // file is closed, so that no later run can write to a closed stream.
      GB->CPU.TraceFile = trace;
      CPURegs start;
      ResetZ80(&start, GB->CPU.CPURules);
      // C = 0x13 sends the second write to FF13, so both writes fall in page FF and reach the
      // recording handler.
      start.BC.W = 0x0013;
      Z80(GB->CPU, start, &fake_interrupt);
      GB->CPU.TraceFile = nullptr;
      if (trace != nullptr) std::fclose(trace);
      // At position 40 the handler must see 64 - 40 = 24, and see it again in the second line,
      // after the budget has been reloaded.
      EXPECT_EQ(BudgetAtIOWrite, (std::vector<std::int32_t>{64 - position, 64 - position}))
          << "write at instruction " << position;
    }
  }
}

TEST_F(Z80Test, PrefixedInstructionsCostOneUnit) {
  // Given the pattern INC BC; SWAP A; LD I,A (five bytes, three instructions)
  for (std::uint16_t a = 0x0100; a < 0x8000; a += 5) load(a, {0x03, 0xCB, 0x37, 0xED, 0x47});
  Events.stop_after = 1;
  CPURegs start;
  ResetZ80(&start, GB->CPU.CPURules);
  Z80(GB->CPU, start, &fake_interrupt);
  // Then the first event comes after 21 patterns and two more instructions.
  ASSERT_EQ(Events.pc_seen.size(), 1u);
  // A period holds 65 instructions, which is 21 * 3 + 2. The two left over are INC BC and SWAP A,
  // three bytes. If a prefix counted as an instruction of its own, the event would come at an
  // earlier address.
  EXPECT_EQ(Events.pc_seen[0], 0x0100 + 21 * 5 + 3);
  EXPECT_EQ(Events.bc_seen[0], 22);
}

TEST_F(Z80Test, LoopReloadsTheBudgetAtEntry) {
  Memory.fill(0x03);
  Events.stop_after = 1;
  // Both values are leftovers that the loop must replace when it starts. Using the 5 would bring
  // the first event after 6 instructions, and the cleared CPURunning must not keep the run from
  // starting.
  GB->CPU.ICount = 5;
  GB->CPU.CPURunning = 0;
  CPURegs start;
  ResetZ80(&start, GB->CPU.CPURules);
  Z80(GB->CPU, start, &fake_interrupt);
  EXPECT_EQ(Events.bc_seen, std::vector<std::uint16_t>{65});
}

TEST_F(Z80Test, NegativePeriodStillReachesEventSteps) {
  // A hostile setting must not stop the event steps, which are the only way
  // out of the loop.
  Memory.fill(0x03);
  // A budget loaded with -5 is below zero after the first instruction, so an event follows each
  // one. BC is 1 and 2 at the two events, and one more instruction runs before the return.
  GB->CPU.IPeriod = -5;
  Events.stop_after = 2;
  CPURegs start;
  ResetZ80(&start, GB->CPU.CPURules);
  Z80(GB->CPU, start, &fake_interrupt);
  EXPECT_EQ(Events.bc_seen, (std::vector<std::uint16_t>{1, 2}));
  EXPECT_EQ(GB->CPU.R.BC.W, 3);
}

TEST_F(Z80Test, StatModeBitsFollowTheBudget) {
  // With 64 the first instruction sees 64 >> 4 = 4, which is mode 0, and then come 16 instructions
  // each of modes 3, 2, 1 and 0. A period of 37 starts in mode 2, and one of 10 stays in mode 0
  // throughout.
  for (std::int32_t period : {64, 37, 10}) {
    SCOPED_TRACE(period);
    // Given LDH A,(STAT); LD (HL+),A repeated, so each pass records the mode
    // one instruction saw, and an event handler that leaves mode 1 in STAT
    Memory.fill(0);
    for (std::uint16_t a = 0x0100; a < 0x4000; a += 3) load(a, {0xF0, 0x41, 0x22});
    Memory[RegSTAT] = 0xF8;
    Events = EventLog{};
    Events.stop_after = 2;
    // The handler leaves mode 1 behind at the end of a period, so the loop must renew the mode
    // bits before the next instruction. At a period of 64 that instruction has to read 0 and not
    // 1.
    Events.mode_written = 1;
    GB->CPU.IPeriod = period;
    CPURegs start;
    ResetZ80(&start, GB->CPU.CPURules);
    start.HL.W = 0xC000;
    Z80(GB->CPU, start, &fake_interrupt);
    // Then the i-th instruction of a period saw ((period - i) >> 4) & 3, with
    // the other STAT bits untouched.
    for (int i = 0; i + 1 < 3 * (period + 1); i += 2) {
      // For a period of 64, i = 66 is the second instruction of the second period: the count is 64
      // - 1 = 63 and the mode 3.
      std::int32_t count = period - i % (period + 1);
      std::uint8_t seen = Memory[0xC000 + i / 2];
      ASSERT_EQ(seen, 0xF8 | ((count >> 4) & 3)) << "instruction " << i;
    }
  }
}

// The handler offers a request while IFF is 0 and the processor is not halted. It must be dropped
// whole: no push, no jump, and the bit in IF stays set, so the request is not acknowledged.
TEST_F(Z80Test, RequestIgnoredWhileDisabled) {
  load(CodeStart, {0x18, 0xFE});  // JR to itself
  Memory[RegIF] = 0xE4;
  Events.results = {0x50};
  Events.mask = 0x04;
  Events.stop_after = 1;
  CPURegs start;
  ResetZ80(&start, GB->CPU.CPURules);
  Z80(GB->CPU, start, &fake_interrupt);
  EXPECT_EQ(GB->CPU.R.PC, 0x0100);
  EXPECT_EQ(GB->CPU.R.SP, 0xF000);
  EXPECT_EQ(GB->CPU.R.IFF, 0);
  EXPECT_EQ(Memory[RegIF], 0xE4);
  EXPECT_TRUE(Writes.empty());
}

TEST_F(Z80Test, RequestTakenWhenEnabled) {
  // Given EI and a loop, with a timer request in IF
  load(CodeStart, {0xFB, 0x18, 0xFE});
  Memory[RegIF] = 0xE5;
  Events.results = {0x50};
  Events.mask = 0x04;
  // The first event delivers the request and the second, with the queue empty, asks for the stop.
  // The routine at 0050 jumps to itself so that PC stays where it can be checked.
  Events.stop_after = 2;
  load(0x0050, {0x18, 0xFE});
  CPURegs start;
  ResetZ80(&start, GB->CPU.CPURules);
  // When the loop runs
  Z80(GB->CPU, start, &fake_interrupt);
  // Then the routine is entered with interrupts off and only its IF bit cleared
  EXPECT_EQ(GB->CPU.R.PC, 0x0050);
  EXPECT_EQ(GB->CPU.R.IFF, 0);
  // IF was 0xE5, with bit 0 pending as well. Taking the request clears only the bits in IMask,
  // here 0x04, and leaves 0xE1.
  EXPECT_EQ(Memory[RegIF], 0xE1);
  EXPECT_EQ(GB->CPU.R.SP, 0xEFFE);
  EXPECT_EQ(Writes, (std::vector<Write>{{0xEFFF, 0x01}, {0xEFFE, 0x01}}));
}

TEST_F(Z80Test, HaltedCpuTakesRequestEnabledOrNot) {
  struct Case {
    std::uint8_t op;
    std::uint8_t iff;
  };
  for (const Case& c : std::vector<Case>{{0x76, 0x00}, {0x76, 0x01}, {0x10, 0x00}, {0x10, 0x01}}) {
    SCOPED_TRACE(testing::Message() << "op " << int{c.op} << " IFF " << int{c.iff});
    // Given HALT (or STOP), then INC B; and a routine that returns at once
    Memory.fill(0);
    Writes.clear();
    // The opcode waits at 100, so the return address must be 101, where INC B stands. Returning to
    // 100 would wait again, and skipping the byte after STOP would miss INC B. The jump at 102
    // then holds the processor so that B counts one pass.
    load(CodeStart, {c.op, 0x04, 0x18, 0xFE});
    load(0x0040, {0xC9});
    Events = EventLog{};
    Events.results = {0x40};
    Events.mask = 0x01;
    Events.stop_after = 2;
    Memory[RegIF] = 0x01;
    CPURegs start;
    ResetZ80(&start, GB->CPU.CPURules);
    start.IFF = c.iff;
    Z80(GB->CPU, start, &fake_interrupt);
    // Then the CPU waited on the opcode until the event step, returned to the
    // byte after it and ran it once.
    EXPECT_EQ(Events.pc_seen[0], 0x0100);
    EXPECT_EQ(Writes, (std::vector<Write>{{0xEFFF, 0x01}, {0xEFFE, 0x01}}));
    EXPECT_EQ(GB->CPU.R.BC.W, 0x0100);
    // Taking the request clears the waiting bit as well as the enable bit. The routine ends in a
    // plain RET, which does not enable interrupts, so IFF stays 0.
    EXPECT_EQ(GB->CPU.R.IFF, 0);
    EXPECT_EQ(Memory[RegIF], 0x00);
    EXPECT_EQ(GB->CPU.R.PC, 0x0102);
  }
}

TEST_F(Z80Test, InterruptPushAtStackZeroWraps) {
  // The HALT at 1233 makes the return address 1234, whose two bytes differ, so the log shows which
  // went where. From SP = 0000 the high byte goes to FFFF and the low byte to FFFE.
  load(0x1233, {0x76});
  load(0x0048, {0x18, 0xFE});
  Events.results = {0x48};
  Events.mask = 0x02;
  // The one call that asks for the stop also returns the request, so this also shows that a
  // request is still taken on the stopping call.
  Events.stop_after = 1;
  CPURegs start;
  ResetZ80(&start, GB->CPU.CPURules);
  start.PC = 0x1233;
  start.SP = 0x0000;
  Z80(GB->CPU, start, &fake_interrupt);
  EXPECT_EQ(Writes, (std::vector<Write>{{0xFFFF, 0x12}, {0xFFFE, 0x34}}));
  EXPECT_EQ(GB->CPU.R.SP, 0xFFFE);
}

TEST_F(Z80Test, LDIRLeavesExactlyOneInstructionBeforeTheEvent) {
  // Given LDIR of more bytes than the budget holds, then INC B forever
  Memory.fill(0x04);
  load(CodeStart, {0xED, 0xB0});
  Events.stop_after = 1;
  CPURegs start;
  ResetZ80(&start, GB->CPU.CPURules);
  // The budget is 64 when LDIR runs. Charged in full it would fall to 64 - 200 - 1 = -137 and the
  // event would follow at once, at 0102. The cut charge leaves 0, so the INC B at 0102 still runs
  // and the event sees 0103.
  start.BC.W = 200;
  start.HL.W = 0xC000;
  start.DE.W = 0xD000;
  Z80(GB->CPU, start, &fake_interrupt);
  // Then one INC B ran before the event step.
  EXPECT_EQ(Events.pc_seen[0], 0x0103);
}

TEST_F(Z80Test, TraceWritesOneLinePerInstruction) {
  std::FILE* trace = std::tmpfile();
  ASSERT_NE(trace, nullptr);
  load(CodeStart, {0x01, 0x34, 0x12, 0x18, 0xFE});  // LD BC,nn; JR to itself
  GB->CPU.TraceFile = trace;
  Events.stop_after = 1;
  // A period of 1 gives two instructions per event. The first event asks for the stop and one more
  // period follows, which makes four lines.
  GB->CPU.IPeriod = 1;
  CPURegs start;
  ResetZ80(&start, GB->CPU.CPURules);
  start.IFF = 0x81;
  Z80(GB->CPU, start, &fake_interrupt);
  GB->CPU.TraceFile = nullptr;
  std::rewind(trace);
  std::array<char, 256> text{};
  std::size_t got = std::fread(text.data(), 1, text.size() - 1, trace);
  std::fclose(trace);
  // A line shows the state before its instruction runs: PC first, BC third, and at the end SP, IFF
  // and the budget. The load of BC is therefore visible from the second line on, and the budget
  // reads 1, 0 and again 1, 0 after the reload.
  EXPECT_EQ(std::string(text.data(), got),
            "0100 0000 0000 0000 0000 F000 81 1\n"
            "0103 0000 1234 0000 0000 F000 81 0\n"
            "0103 0000 1234 0000 0000 F000 81 1\n"
            "0103 0000 1234 0000 0000 F000 81 0\n");
}

}  // namespace
}  // namespace gb
