// The newer bank controllers: MBC3 and its clock, MBC5, MBC1 beyond 512 KB,
// their battery files and their snapshots.
#include "machine/mbc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "app/main.h"
#include "app/system.h"
#include "cpu/z80.h"
#include "machine/gb.h"
#include "machine/port.h"
#include "machine/rtc.h"
#include "machine/savegame.h"
#include "tests/gbrun_fixture.h"
#include "video/display.h"

namespace gb {
namespace {

using testing::Bytes;
using testing::ExpectResumedAt;
using testing::ReadBytes;
using testing::RunGbrun;
using testing::SectionOffset;
using testing::TempDir;
using testing::WriteBytes;
using testing::WriteText;

// ---- The clock's rules --------------------------------------------------------------

ClockRegisters clock_of(int day, int hours, int minutes, int seconds, std::uint8_t flags = 0) {
  // A day above 255 is split over two registers and the flags share the second one. Day 300 (12C)
  // with ClockHalt gives DayLow 2C and DayHigh 41. The day must lie in 0 to 511, as bits above the
  // ninth are dropped.
  ClockRegisters clock;
  clock.Seconds = static_cast<std::uint8_t>(seconds);
  clock.Minutes = static_cast<std::uint8_t>(minutes);
  clock.Hours = static_cast<std::uint8_t>(hours);
  clock.DayLow = static_cast<std::uint8_t>(day);
  clock.DayHigh = static_cast<std::uint8_t>(((day >> 8) & 1) | flags);
  return clock;
}

// Each row is a single tick, compared over the whole register set, so a carry that leaks into a
// neighbouring register fails as surely as one that is missing.
TEST(Clock, TicksRollOverAndCarry) {
  struct Row {
    const char* what;
    ClockRegisters before, after;
  };
  // A register passes a carry on when it leaves exactly 59, 59 or 23. A value written beyond that
  // keeps counting until its 6 or 5 bits run out and then drops to 0 without touching the next
  // register. That is why 63 seconds turn into 0 with the minutes still at 4.
  const Row rows[] = {
      {"seconds", clock_of(0, 0, 0, 5), clock_of(0, 0, 0, 6)},
      {"59 seconds", clock_of(0, 0, 7, 59), clock_of(0, 0, 8, 0)},
      {"59 minutes", clock_of(0, 3, 59, 59), clock_of(0, 4, 0, 0)},
      {"23 hours", clock_of(255, 23, 59, 59), clock_of(256, 0, 0, 0)},
      {"day 511 wraps with the carry", clock_of(511, 23, 59, 59),
       clock_of(0, 0, 0, 0, ClockDayCarry)},
      {"the carry stays", clock_of(3, 0, 0, 1, ClockDayCarry), clock_of(3, 0, 0, 2, ClockDayCarry)},
      {"seconds written as 60 count on", clock_of(0, 0, 4, 60), clock_of(0, 0, 4, 61)},
      {"seconds at 63 wrap without a carry", clock_of(0, 0, 4, 63), clock_of(0, 0, 4, 0)},
      {"minutes at 63 wrap without a carry", clock_of(0, 2, 63, 59), clock_of(0, 2, 0, 0)},
      {"hours at 31 wrap without a carry", clock_of(9, 31, 59, 59), clock_of(9, 0, 0, 0)},
      {"halted", clock_of(1, 2, 3, 59, ClockHalt), clock_of(1, 2, 3, 59, ClockHalt)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ClockRegisters clock = row.before;
    ClockTickSecond(&clock);
    EXPECT_EQ(clock, row.after);
  }
}

// ClockAdvance must agree with ClockTickSecond repeated, which serves here as the reference. The
// starts include registers beyond their normal range (30 hours, 62 minutes, 63 seconds), where
// plain division by 60 or 24 gives a wrong answer, and a halted clock, which must not move.
TEST(Clock, CatchingUpIsThatManyTicks) {
  const ClockRegisters starts[] = {clock_of(0, 0, 0, 0), clock_of(510, 22, 58, 57),
                                   clock_of(5, 30, 62, 61), clock_of(100, 23, 59, 63),
                                   clock_of(7, 1, 2, 3, ClockHalt)};
  // The last count is 259,217 seconds, three days and 17 seconds. From day 510 it passes day 511,
  // so the day carry is covered as well.
  const std::uint64_t counts[] = {1, 59, 3601, 86399, 3 * 86400 + 17};
  for (const ClockRegisters& start : starts) {
    for (std::uint64_t seconds : counts) {
      SCOPED_TRACE(::testing::Message()
                   << "day " << (start.DayLow | (start.DayHigh & 1) << 8) << " " << int(start.Hours)
                   << ":" << int(start.Minutes) << ":" << int(start.Seconds) << " + " << seconds);
      ClockRegisters ticked = start;
      for (std::uint64_t i = 0; i < seconds; ++i) ClockTickSecond(&ticked);
      ClockRegisters advanced = start;
      ClockAdvance(&advanced, seconds);
      EXPECT_EQ(advanced, ticked);
    }
  }
  // Centuries of a hostile trailer take no longer than a second.
  ClockRegisters clock = clock_of(0, 0, 0, 0);
  // This is 2^64 - 1 seconds, far too many to tick through one by one. The days wrap past 511 on
  // the way, so the carry has to be set at the end.
  ClockAdvance(&clock, ~std::uint64_t{0});
  EXPECT_NE(clock.DayHigh & ClockDayCarry, 0);
}

// The trailer holds one register in each 4-byte word: five live ones from byte 0, five latched
// ones from byte 20, then the time from byte 40, low byte first. The two clocks differ in every
// register, so swapped halves cannot pass.
TEST(Clock, TrailerLayout) {
  const ClockRegisters live = clock_of(300, 23, 45, 6, ClockHalt);
  const ClockRegisters latched = clock_of(2, 1, 0, 59, ClockDayCarry);
  std::array<std::uint8_t, ClockTrailerBytes> trailer{};
  EncodeClockTrailer(trailer.data(), live, latched, 0x123456789A);
  const std::array<std::uint8_t, 8> time = {0x9A, 0x78, 0x56, 0x34, 0x12, 0, 0, 0};
  EXPECT_TRUE(std::equal(time.begin(), time.end(), trailer.begin() + 40));
  EXPECT_EQ(trailer[0], 6);
  // Day low is the fourth word, so it starts at 3 * 4 = 12. Day high follows at 16 and its latched
  // twin at 20 + 16 = 36. Day 300 leaves 2C here and puts its ninth bit into byte 16, beside the
  // halt bit 40.
  EXPECT_EQ(trailer[12], 300 & 0xFF);
  EXPECT_EQ(trailer[16], 0x41);
  EXPECT_EQ(trailer[36], 0x80);

  ClockRegisters got_live, got_latched;
  std::int64_t when = 0;
  ASSERT_TRUE(
      DecodeClockTrailer(trailer.data(), ClockTrailerBytes, &got_live, &got_latched, &when));
  EXPECT_EQ(got_live, live);
  EXPECT_EQ(got_latched, latched);
  EXPECT_EQ(when, 0x123456789A);
  // The 32-bit form, and words with bits beyond the registers.
  trailer[0] = 0xFF;
  // This byte lies above the register's own, within the same word, and must not reach the result.
  // Of the FF in the low byte, the six bits of the seconds remain, 3F.
  trailer[1] = 0x77;
  ASSERT_TRUE(
      DecodeClockTrailer(trailer.data(), ShortClockTrailerBytes, &got_live, &got_latched, &when));
  // The short form ends after four bytes of time, so the upper bytes 12 of the saved value are
  // gone and the low 32 bits remain.
  EXPECT_EQ(when, 0x3456789A);
  EXPECT_EQ(got_live.Seconds, 0x3F);
  // Forty bytes hold both register sets but no time, and without a time the decoder must refuse.
  EXPECT_FALSE(DecodeClockTrailer(trailer.data(), 40, &got_live, &got_latched, &when));
}

// ---- Cartridges -----------------------------------------------------------------------

// Every bank starts with "LD A,low; LD D,high; RET" of its bank number and
// carries the number at 3FF0 (low byte) and 3FF1 (high byte), so a window
// or a call shows which bank it sees.
constexpr int BankMarker = 0x3FF0;

// Builds an image of the given header codes around the body and marks its banks for bank_at_4000
// and for games that call $4000. The default body loops in place, for tests that drive the
// controller through write_mem.
Bytes cartridge(std::uint8_t type, std::uint8_t rom_code, std::uint8_t ram_code,
                const char* body = "start:\n  jr start\n") {
  // Bank 0 gets its stub from the assembler, at address 0, because MBC5 can show bank 0 at 4000
  // and a game may call it there. The loop below writes the stubs of the other banks.
  const std::string source = std::string(body) + "\n  org $0000\n  ld a, 0\n  ld d, 0\n  ret\n";
  AsmResult built = BuildCartridge(source, type, rom_code, ram_code);
  // An EXPECT, since gtest's ASSERT macros return without a value and cannot be used in a function
  // that returns one.
  EXPECT_TRUE(built.Ok) << built.Error;
  Bytes image = std::move(built.Image);
  const int banks = static_cast<int>(image.size()) / ROMBankBytes;
  for (int b = 0; b < banks; ++b) {
    std::uint8_t* bank = image.data() + static_cast<std::size_t>(b) * ROMBankBytes;
    if (b > 0) {
      // The machine code of the same stub. Bank 261 (105) gets 3E 05 16 01 C9, so a call returns
      // with 05 in A and 01 in D.
      const std::uint8_t stub[] = {0x3E, static_cast<std::uint8_t>(b), 0x16,
                                   static_cast<std::uint8_t>(b >> 8), 0xC9};
      std::copy(std::begin(stub), std::end(stub), bank);
    }
    bank[BankMarker] = static_cast<std::uint8_t>(b);
    bank[BankMarker + 1] = static_cast<std::uint8_t>(b >> 8);
  }
  // The stubs and markers have changed the image since it was built, and SetUp turns CheckCRC on,
  // so the checksums have to be made again last.
  FixChecksums(image);
  return image;
}

// Installed as the FrameEnd hook, it ends the play after a single frame by clearing the flag the
// CPU runs on.
void stop_cpu(bool /*drawn*/) {
  GB->CPU.CPURunning = 0;
}

void write_mem(std::uint16_t address, std::uint8_t value) {
  // Goes through the machine's own write path, so an address below 8000 reaches the controller as
  // a game's store would.
  WriteMem(GB->CPU, address, value);
}

std::uint8_t read_mem(std::uint16_t address) {
  // Reads straight through the page table: the top three address bits pick one of eight 8 KB pages
  // and the low 13 the byte in it. A123 is byte 123 of page 5. What comes back is whatever the
  // controller has mapped there.
  return GB->CPU.Page[address >> 13][address & 0x1FFF];
}

int bank_at_4000() {
  // Reads the marker at 7FF0 and 7FF1. It sits in the upper 8 KB page of the window, so this alone
  // says nothing about page 2.
  return read_mem(0x4000 + BankMarker) | read_mem(0x4000 + BankMarker + 1) << 8;
}

// The time the machine is told through Port.UnixSeconds. Tests move it by hand to let time pass
// between two sessions without waiting.
std::int64_t fake_now = 0;
std::int64_t fake_clock() {
  return fake_now;
}

// The machine is the global GB, so whatever a test sets there outlives it. SetUp and TearDown
// therefore both put the settings, hooks and controllers into a known state, and a test that stops
// halfway leaves nothing to the next.
class Controllers : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMethod(0);
    GB->Config.Verbose = 0;
    GB->Config.CheckCRC = 1;
    GB->Config.VPeriod = 10000;
    GB->Game.SaveName = nullptr;
    ResetControllers();
    fake_now = 1'700'000'000;
    GB->Port.UnixSeconds = fake_clock;
  }
  void TearDown() override {
    GB->Config.Verbose = 0;
    // CPU.RAM is null when no cartridge is loaded. One left by a failed ASSERT is released here,
    // before SaveName is cleared, because TrashGB writes the battery file under that name.
    if (GB->CPU.RAM != nullptr) TrashGB();
    // The name points into this fixture's save_name, which is about to be destroyed.
    GB->Game.SaveName = nullptr;
    GB->Port.FrameEnd = nullptr;
    GB->Port.UnixSeconds = WallClockSeconds;
    GB->Port.RequestOffered = nullptr;
    ResetControllers();
  }
  // Loads the image and plays it for one frame; it stays loaded until TrashGB.
  int play(const Bytes& image) {
    const std::string path = dir / "cart.gb";
    WriteBytes(path, image);
    GB->Port.FrameEnd = stop_cpu;
    const int result = StartGB(path.c_str());
    // The hook is taken out again once the play has ended. The result is 1 when the cartridge was
    // played and 0 when it was refused.
    GB->Port.FrameEnd = nullptr;
    return result;
  }
  void use_battery() {
    // SaveName points to a character buffer and not to a std::string, so the path is copied into a
    // member that lives as long as the test. Call this before play, which reads the file, and keep
    // the name set until TrashGB has written it.
    std::snprintf(save_name.data(), save_name.size(), "%s", (dir / "CART.SAV").c_str());
    GB->Game.SaveName = save_name.data();
  }
  std::string battery_path() const { return dir / "CART.SAV"; }

  TempDir dir;
  std::array<char, NameBytes> save_name{};
};

// Both are negative so that they cannot collide with a RAM bank number, which starts at 0.
constexpr int Disabled = -1;  // A000-BFFF reads FF
constexpr int Clock = -2;     // A000-BFFF reads a latched clock register

// Loads a new cartridge for each row, applies the writes in order and then looks at the ROM and
// RAM windows. Nothing carries over from one row to the next.
TEST_F(Controllers, BankSelectionRules) {
  struct Row {
    const char* what;
    std::uint8_t type, rom_code, ram_code;
    std::vector<std::pair<std::uint16_t, std::uint8_t>> writes;
    int rom_bank;  // seen at 4000-7FFF afterwards
    int ram;       // RAM bank seen at A000, or Disabled, or Clock
  };
  // The order of masking, the 0 test and wrapping decides many of these. With 7 bits, 85 becomes
  // bank 5. With 8 bits, 80 is not 0, so it stays 80 and then wraps to 0 in a ROM of 128 banks; a
  // 7-bit mask would have made it 0 first and so bank 1. On MBC5, 05 and then FF at 3000 give 105,
  // bank 261, as bit 0 alone counts there. The motor row writes 09, of which bit 3 drives the
  // motor and 1 is the bank.
  const Row rows[] = {
      {"MBC3 starts at bank 1, RAM disabled", 0x13, 2, 3, {}, 1, Disabled},
      {"MBC3: 0 selects 1", 0x11, 2, 0, {{0x2000, 5}, {0x3FFF, 0}}, 1, Disabled},
      {"MBC3: 7 bits", 0x11, 6, 0, {{0x2000, 0x85}}, 5, Disabled},
      {"MBC3: 8 bits with ROM size code 7", 0x11, 7, 0, {{0x2000, 0x85}}, 0x85, Disabled},
      {"MBC3: 8 bits with RAM size code 5", 0x12, 6, 5, {{0x2000, 0x80}}, 0, Disabled},
      {"MBC3: the bank wraps after the 0 test", 0x11, 1, 0, {{0x2000, 4}}, 0, Disabled},
      {"MBC3: 0A enables RAM", 0x12, 2, 3, {{0x0000, 0x0A}, {0x4000, 2}}, 1, 2},
      {"MBC3: a low nibble of A enables", 0x12, 2, 3, {{0x1FFF, 0x3A}}, 1, 0},
      {"MBC3: another value disables", 0x12, 2, 3, {{0x0000, 0x0A}, {0x0000, 0x00}}, 1, Disabled},
      {"MBC3: RAM banks wrap to four", 0x12, 2, 3, {{0x0000, 0x0A}, {0x5FFF, 6}}, 1, 2},
      {"MBC3: eight RAM banks", 0x13, 2, 5, {{0x0000, 0x0A}, {0x4000, 6}}, 1, 6},
      {"MBC3: a clock register", 0x10, 2, 3, {{0x0000, 0x0A}, {0x4000, 0x0C}}, 1, Clock},
      {"MBC3: no clock without a timer", 0x13, 2, 3, {{0x0000, 0x0A}, {0x4000, 0x08}}, 1, Disabled},
      {"MBC3: no RAM", 0x11, 2, 0, {{0x0000, 0x0A}}, 1, Disabled},
      {"MBC5: bank 0 at 4000", 0x19, 2, 0, {{0x2000, 0}}, 0, Disabled},
      {"MBC5: bit 8 at 3000-3FFF", 0x19, 8, 0, {{0x2FFF, 0x05}, {0x3000, 0xFF}}, 261, Disabled},
      {"MBC5: the low byte only at 2000-2FFF", 0x19, 8, 0, {{0x3000, 1}, {0x3FFF, 0}}, 1, Disabled},
      {"MBC5: bit 8 beyond a 4 MB ROM", 0x19, 7, 0, {{0x2000, 0x05}, {0x3000, 1}}, 5, Disabled},
      {"MBC5: banks wrap to the ROM", 0x19, 2, 0, {{0x2000, 0x0B}}, 3, Disabled},
      {"MBC5: exactly 0A enables", 0x1A, 2, 3, {{0x0000, 0x1A}, {0x4000, 1}}, 1, Disabled},
      {"MBC5: RAM bank", 0x1A, 2, 3, {{0x0000, 0x0A}, {0x4000, 3}}, 1, 3},
      {"MBC5: sixteen RAM banks", 0x1B, 2, 4, {{0x0000, 0x0A}, {0x5FFF, 15}}, 1, 15},
      {"MBC5: RAM banks wrap", 0x1A, 2, 3, {{0x0000, 0x0A}, {0x4000, 7}}, 1, 3},
      {"MBC5: the motor bit is not a bank", 0x1D, 2, 4, {{0x0000, 0x0A}, {0x4000, 0x09}}, 1, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_EQ(play(cartridge(row.type, row.rom_code, row.ram_code)), 1);
    for (auto [address, value] : row.writes) write_mem(address, value);
    EXPECT_EQ(bank_at_4000(), row.rom_bank);
    // The 16 KB window is two 8 KB pages, and a bank switch has to move both. The marker proves
    // the upper one and this ties the lower one to it.
    EXPECT_EQ(GB->CPU.Page[3], GB->CPU.Page[2] + PageBytes);
    if (row.ram == Disabled) {
      // The page pointers are compared, not the bytes, since RAM full of FF would read just like
      // the disabled window.
      EXPECT_EQ(GB->CPU.Page[5], GB->Cart.DisabledCartRAM.data());
    } else if (row.ram == Clock) {
      EXPECT_EQ(GB->CPU.Page[5], GB->Cart.ClockWindow.data());
    } else {
      EXPECT_EQ(GB->CPU.Page[5], GB->Cart.RAMMap[row.ram]);
      EXPECT_EQ(GB->Cart.RAMBank, row.ram);
    }
    EXPECT_EQ(GB->CPU.RAM[0x4000], 0) << "the ROM area of the image is never written";
    TrashGB();
  }
}

TEST_F(Controllers, CartridgeRAMTakesWritesOnlyWhenEnabled) {
  for (std::uint8_t type : {std::uint8_t{0x13}, std::uint8_t{0x1B}}) {
    SCOPED_TRACE(::testing::Message() << "type " << std::hex << int(type));
    ASSERT_EQ(play(cartridge(type, 2, 3)), 1);
    // The bank is selected while RAM is disabled. The selection has to be kept, for the writes
    // after the enable are expected in bank 1.
    write_mem(0x4000, 1);
    write_mem(0xA123, 0x55);
    EXPECT_EQ(read_mem(0xA123), 0xFF);
    EXPECT_EQ(GB->Cart.RAMMap[1][0x123], 0x00) << "disabled RAM takes no write";
    write_mem(0x0000, 0x0A);
    write_mem(0xBFFF, 0x66);
    EXPECT_EQ(read_mem(0xBFFF), 0x66);
    EXPECT_EQ(GB->Cart.RAMMap[1][0x1FFF], 0x66);
    // Bank 2 has not been written, so the 66 stored through the same address must not show here.
    write_mem(0x4000, 2);
    EXPECT_EQ(read_mem(0xBFFF), 0x00);
    write_mem(0x0000, 0x00);
    // DisabledCartRAM is the memory that disabled reads come from. A store that got into it would
    // change what later reads of disabled RAM return, so it is checked after the switch and again
    // after a write.
    EXPECT_EQ(GB->Cart.DisabledCartRAM[0x1FFF], 0xFF) << "the FF window takes no write";
    write_mem(0xBFFF, 0x77);
    EXPECT_EQ(GB->Cart.DisabledCartRAM[0x1FFF], 0xFF);
    TrashGB();
  }
}

// Selects clock register n (0 seconds ... 4 day high) with RAM enabled.
void select_clock(int n) {
  // RAM stays enabled and the clock register stays selected afterwards. A test that wants a RAM
  // bank next has to write its number to 4000 again.
  write_mem(0x0000, 0x0A);
  write_mem(0x4000, static_cast<std::uint8_t>(0x08 + n));
}

// Latches the clock (anywhere in 6000-7FFF) and reads register n.
std::uint8_t latched(int n) {
  // The latch takes a 0 followed by a 1. The two writes use both ends of the address range, and
  // the register is selected after them, so whatever was selected before does not matter.
  write_mem(0x6000, 0);
  write_mem(0x7FFF, 1);
  select_clock(n);
  return read_mem(0xA000);
}

TEST_F(Controllers, ClockCountsEmulatedTimeAndLatches) {
  ASSERT_EQ(play(cartridge(0x10, 2, 3)), 1);
  select_clock(0);
  write_mem(0xA000, 0);  // restarts the second
  // 9,198 line events are 4,194,288 master clocks, just short of a second.
  for (int i = 0; i < 9198; ++i) CartClockLineEvent();
  EXPECT_EQ(latched(0), 0);
  CartClockLineEvent();
  EXPECT_EQ(read_mem(0xA000), 0) << "reads give the latched copy";
  // The last value written to the latch was the 1 from latched(), so this is a 1 after a 1.
  write_mem(0x6000, 1);
  EXPECT_EQ(read_mem(0xA000), 0) << "1 without 0 first does not latch";
  EXPECT_EQ(latched(0), 1);
  EXPECT_EQ(read_mem(0xB7FF), 1) << "the whole window";

  // Every line event of the machine moves it.
  const std::uint32_t before = GB->Cart.MBC3.SubSecondClocks;
  // The new second has barely begun, so one more line cannot complete it and the plain sum below
  // holds.
  Interrupt();
  EXPECT_EQ(GB->Cart.MBC3.SubSecondClocks, before + ClocksPerLine);
  TrashGB();
}

TEST_F(Controllers, HaltedClockHoldsWhatWasWritten) {
  ASSERT_EQ(play(cartridge(0x0F, 2, 0)), 1);
  select_clock(4);
  // Halted first, so that no tick can change a register between its write and its read.
  write_mem(0xA000, ClockHalt);
  struct Row {
    int reg;
    std::uint8_t written, reads;
  };
  // The reads follow the writes without a latch, so a halted clock has to show a written value in
  // the window at once. Bits a register lacks are lost: six remain for seconds and minutes, five
  // for hours, eight for day low. Day high keeps bits 0, 6 and 7, so FF reads C1 and the clock
  // stays halted. The minutes are left at 3C, which is 60, for the end of the test.
  const Row rows[] = {{0, 0x3B, 0x3B}, {0, 0xFF, 0x3F}, {1, 0x7C, 0x3C},
                      {2, 0xFF, 0x1F}, {3, 0xFF, 0xFF}, {4, 0xFF, 0xC1}};
  for (const Row& row : rows) {
    select_clock(row.reg);
    write_mem(0xA000, row.written);
    EXPECT_EQ(read_mem(0xA000), row.reads) << "register " << row.reg;
  }
  select_clock(4);
  write_mem(0xA000, ClockHalt | 1);
  select_clock(0);
  // The write also restarts the second. Three seconds' worth of lines must then pass without
  // effect, and the 9,199 lines after the restart complete exactly one second: 59 turns into 0 and
  // the minutes go from 60 to 61.
  write_mem(0xA000, 59);
  for (int i = 0; i < 3 * 9199; ++i) CartClockLineEvent();
  EXPECT_EQ(latched(0), 59);
  select_clock(4);
  write_mem(0xA000, 0);  // running again
  for (int i = 0; i < 9199; ++i) CartClockLineEvent();
  EXPECT_EQ(latched(0), 0);
  EXPECT_EQ(latched(1), 61) << "minutes written as 60 count on";
  TrashGB();
}

// Plays two sessions per row over one battery file: the first fills RAM and clock and saves them,
// the second must find them again. The file is the RAM followed by a 48-byte trailer when the type
// has a clock, or does not exist at all without a battery.
TEST_F(Controllers, BatteryFileHoldsTheRAMAndTheClock) {
  struct Row {
    const char* what;
    std::uint8_t type, ram_code;
    int ram_bytes;  // -1: no battery file
    bool clock;
  };
  const Row rows[] = {
      {"MBC3 clock, no RAM", 0x0F, 0, 0, true},      {"MBC3 clock, 2 KB", 0x10, 1, 2048, true},
      {"MBC3 clock, 32 KB", 0x10, 3, 32768, true},   {"MBC3, 64 KB", 0x13, 5, 65536, false},
      {"MBC3 without battery", 0x12, 3, -1, false},  {"MBC5, 128 KB", 0x1B, 4, 131072, false},
      {"MBC5 rumble, 32 KB", 0x1E, 3, 32768, false}, {"MBC5 without battery", 0x1A, 2, -1, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The file of the row before would otherwise be loaded into this cartridge, or be taken for
    // one that a type without battery had written.
    std::filesystem::remove(battery_path());
    use_battery();
    ASSERT_EQ(play(cartridge(row.type, 2, row.ram_code)), 1);
    write_mem(0x0000, 0x0A);
    // Each bank gets its own value at its first byte, so banks saved in the wrong order show. A7FF
    // is the last byte of a 2 KB RAM, which makes the same addresses fit the smallest size. A
    // cartridge without RAM has no banks and skips the loop.
    for (int b = 0; b < GB->Cart.RAMBanks; ++b) {
      write_mem(0x4000, static_cast<std::uint8_t>(b));
      write_mem(0xA000, static_cast<std::uint8_t>(0x40 + b));
      write_mem(0xA7FF, 0x99);
    }
    // The hours are written while the clock is halted, which puts them into the latched copy too.
    // The last write clears the halt bit and sets day bit 8 at once.
    if (row.clock) {
      select_clock(4);
      write_mem(0xA000, ClockHalt);
      select_clock(2);
      write_mem(0xA000, 5);
      select_clock(4);
      write_mem(0xA000, 1);  // day 256, running
    }
    // Set before TrashGB, which writes the file and takes its time stamp from this clock.
    fake_now = 1'700'000'123;
    TrashGB();
    if (row.ram_bytes < 0) {
      EXPECT_FALSE(std::filesystem::exists(battery_path()));
      continue;
    }
    const Bytes file = ReadBytes(battery_path());
    ASSERT_EQ(file.size(), static_cast<std::size_t>(row.ram_bytes + (row.clock ? 48 : 0)));
    for (int b = 0; b * RAMBankBytes < row.ram_bytes; ++b) {
      EXPECT_EQ(file[b * RAMBankBytes], 0x40 + b);
      EXPECT_EQ(file[b * RAMBankBytes + 0x7FF], 0x99);
    }
    if (row.clock) {
      ClockRegisters live, held;
      std::int64_t when = 0;
      ASSERT_TRUE(DecodeClockTrailer(file.data() + row.ram_bytes, 48, &live, &held, &when));
      EXPECT_EQ(live, clock_of(256, 5, 0, 0));
      EXPECT_EQ(held.Hours, 5) << "written while halted";
      EXPECT_EQ(when, 1'700'000'123);
    }

    // The next session reads it back, and the clock has caught up.
    fake_now += 3 * 3600 + 125;
    // Loading reads the battery file and advances the clock by the time since its stamp.
    ASSERT_EQ(play(cartridge(row.type, 2, row.ram_code)), 1);
    write_mem(0x0000, 0x0A);
    for (int b = 0; b * RAMBankBytes < row.ram_bytes; ++b) {
      write_mem(0x4000, static_cast<std::uint8_t>(b));
      EXPECT_EQ(read_mem(0xA000), 0x40 + b);
    }
    if (row.clock) {
      // The save held 5:00:00 and 3 hours and 125 seconds have passed, which makes 8:02:05. The
      // day stays 256, so day high is still 1.
      EXPECT_EQ(latched(2), 8);
      EXPECT_EQ(latched(1), 2);
      EXPECT_EQ(latched(0), 5);
      EXPECT_EQ(latched(4), 1);
    }
    TrashGB();
  }
}

TEST_F(Controllers, ClockTrailersFromElsewhere) {
  struct Row {
    const char* what;
    int trailer_bytes;          // of the 48, 0: none
    int extra_bytes;            // after them
    std::int64_t age;           // seconds since the save
    int hours, minutes;         // latched after the start
    std::uint8_t ram_code = 2;  // the file holds one bank of 8 KB whatever the header gives
  };
  // Every save holds day 3, 10:30:00, with the clock running. An age of 7,260 seconds gives 12:31
  // and one of 60 gives 10:31. A negative age must not turn the clock back. In the last two rows
  // the header asks for 32 KB while the file has 8 KB, so the trailer has to be found behind the
  // RAM the file really holds.
  const Row rows[] = {
      {"no trailer: the clock starts at zero", 0, 0, 0, 0, 0},
      {"a 44-byte trailer", 44, 0, 2 * 3600 + 60, 12, 31},
      {"a 48-byte trailer", 48, 0, 60, 10, 31},
      {"more after the trailer", 48, 20, 60, 10, 31},
      {"a trailer cut short", 40, 0, 60, 0, 0},
      {"a save from the future", 48, 0, -5000, 10, 30},
      {"a 48-byte trailer after fewer banks than the header's", 48, 0, 60, 10, 31, 3},
      {"a 44-byte trailer after fewer banks than the header's", 44, 0, 60, 10, 31, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Bytes file(8192, 0x11);
    std::array<std::uint8_t, 48> trailer{};
    EncodeClockTrailer(trailer.data(), clock_of(3, 10, 30, 0), clock_of(0, 0, 0, 0),
                       fake_now - row.age);
    // Cutting at 44 bytes drops the upper half of the time. The low half is enough here, as
    // 1,700,000,000 fits in 32 bits.
    file.insert(file.end(), trailer.begin(), trailer.begin() + row.trailer_bytes);
    file.insert(file.end(), static_cast<std::size_t>(row.extra_bytes), 0xEE);
    WriteBytes(battery_path(), file);
    use_battery();
    ASSERT_EQ(play(cartridge(0x10, 2, row.ram_code)), 1);
    EXPECT_EQ(latched(2), row.hours);
    EXPECT_EQ(latched(1), row.minutes);
    // latched() has left a clock register at A000, so a RAM bank must be selected before the RAM
    // can be read.
    write_mem(0x4000, 0);
    EXPECT_EQ(read_mem(0xA000), 0x11);
    if (GB->Cart.RAMBanks > 1) {
      write_mem(0x4000, 1);
      EXPECT_EQ(read_mem(0xA000), 0) << "the trailer is no RAM";
    }
    TrashGB();
  }
}

TEST_F(Controllers, VerboseReportNamesTheType) {
  struct Row {
    std::uint8_t type, rom_code, ram_code;
    const char* lines;
  };
  const Row rows[] = {
      {0x10, 2, 3, "  Type: ROM+MBC3+TIMER+RAM+BATTERY\n  ROM Size: 8x16kB\n  RAM Size: 4x8kB\n"},
      {0x13, 1, 5, "  Type: ROM+MBC3+RAM+BATTERY\n  ROM Size: 4x16kB\n  RAM Size: 8x8kB\n"},
      {0x1E, 8, 4,
       "  Type: ROM+MBC5+RUMBLE+RAM+BATTERY\n  ROM Size: 512x16kB\n  RAM Size: 16x8kB\n"},
      {0x19, 0, 0, "  Type: ROM+MBC5\n  ROM Size: 2x16kB\n  RAM Size: 0x8kB\n"},
  };
  for (const Row& row : rows) {
    const Bytes image = cartridge(row.type, row.rom_code, row.ram_code);
    GB->Config.Verbose = 1;
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(play(image), 1);
    const std::string out = ::testing::internal::GetCapturedStdout();
    GB->Config.Verbose = 0;
    // The three lines are searched for as one block, which checks their order and lets other
    // output stand around them.
    EXPECT_NE(out.find(row.lines), std::string::npos) << out;
    TrashGB();
  }
}

TEST_F(Controllers, RefusesSizesBeyondTheType) {
  struct Row {
    std::uint8_t type, rom_code, ram_code;
    const char* message;
  };
  // Size code n stands for 2 << n banks of ROM, so 8 asks for 512, twice what MBC3 takes, and 9
  // for 1,024, twice what MBC5 takes.
  const Row rows[] = {
      {0x13, 8, 0, "\nError loading cartridge: ROM size code 8h asks for more than 256 banks\n"},
      {0x1B, 9, 0, "\nError loading cartridge: ROM size code 9h asks for more than 512 banks\n"},
      {0x1A, 0, 6, "\nError loading cartridge: RAM size code 6h is unknown\n"},
      {0x14, 0, 0, "\nError loading cartridge: Unknown ROM type\n"},
      {0x1F, 0, 0, "\nError loading cartridge: Unknown ROM type\n"},
  };
  for (const Row& row : rows) {
    // Starts from a small valid cartridge and changes its header alone. The checksums are made
    // again afterwards, so that the loader cannot object to them before it gets to the type and
    // sizes.
    Bytes image = cartridge(0x19, 0, 0);
    image[HdrType] = row.type;
    image[HdrROMSize] = row.rom_code;
    image[HdrRAMSize] = row.ram_code;
    FixChecksums(image);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(play(image), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), row.message);
    // A refused cartridge must leave nothing behind: no memory allocated and no controller's write
    // handlers installed.
    EXPECT_EQ(GB->CPU.RAM, nullptr);
    EXPECT_EQ(GB->CPU.WriteMemFnTable, BaseWriteMemFnTable);
  }
}

TEST_F(Controllers, OlderCartridgesKeepTheirHandlers) {
  struct Row {
    std::uint8_t type, rom_code;
    bool own_handlers;
  };
  // MBC1 shows the dividing line. With ROM code 4, 32 banks or 512 KB, it stays on the base
  // handlers; with code 5, 64 banks, it gets its own.
  const Row rows[] = {{0x00, 7, false}, {0x03, 4, false}, {0x06, 3, false},
                      {0x01, 5, true},  {0x13, 2, true},  {0x19, 2, true}};
  for (const Row& row : rows) {
    ASSERT_EQ(play(cartridge(row.type, row.rom_code, 0)), 1);
    EXPECT_EQ(GB->CPU.WriteMemFnTable != BaseWriteMemFnTable, row.own_handlers) << int(row.type);
    TrashGB();
    EXPECT_EQ(GB->CPU.WriteMemFnTable, BaseWriteMemFnTable);
  }
}

// ---- Snapshots -------------------------------------------------------------------------

std::vector<std::string> section_tags(const Bytes& file) {
  // Walks the file by its section headers: four bytes of file header, then for each section a
  // 4-character tag, a 32-bit length with the low byte first, and that many bytes of data. The
  // walk ends when fewer than 8 bytes are left for another header.
  std::vector<std::string> tags;
  for (std::size_t at = 4; at + 8 <= file.size();) {
    tags.emplace_back(reinterpret_cast<const char*>(file.data() + at), 4);
    // The top byte is widened before its shift, since a shift into the sign bit of an int is not
    // what is wanted here.
    const std::uint32_t length = file[at + 4] | file[at + 5] << 8 | file[at + 6] << 16 |
                                 static_cast<std::uint32_t>(file[at + 7]) << 24;
    at += 8 + length;
  }
  return tags;
}

TEST_F(Controllers, SnapshotSectionsOfLargeCartridges) {
  struct Row {
    std::uint8_t type, rom_code, ram_code;
    const char* last_bank;
    const char* controller;  // the last section
  };
  const Row rows[] = {
      {0x03, 6, 2, "R127", "WNDT"},
      {0x10, 6, 3, "R127", "MBC3"},
      {0x1B, 8, 4, "R511", "MBC5"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.controller);
    ASSERT_EQ(play(cartridge(row.type, row.rom_code, row.ram_code)), 1);
    const std::string path = dir / "big.gbs";
    ASSERT_EQ(SaveSnapshot(path.c_str()), 1);
    const Bytes file = ReadBytes(path);
    // Asked before TrashGB, while the cartridge whose size it gives is still loaded.
    EXPECT_EQ(static_cast<long>(file.size()), SnapshotSize());
    const std::vector<std::string> tags = section_tags(file);
    // Gives the position of a tag, or the number of tags when it is absent. Two absent tags get
    // the same number and so fail the comparisons below, which want neighbours.
    const auto at = [&](const char* tag) {
      return std::find(tags.begin(), tags.end(), tag) - tags.begin();
    };
    // Tags have four characters, so from bank 100 on the third digit takes the place of the O.
    EXPECT_EQ(at("RO99") + 1, at("R100"));
    EXPECT_EQ(at(row.last_bank) + 1, at("RA 0"));
    EXPECT_EQ(tags.back(), row.controller);
    TrashGB();
  }
}

TEST_F(Controllers, DamagedControllerSectionsAreRefused) {
  struct Row {
    const char* what;
    std::uint8_t type;
    long offset;  // from the controller section's data, or from PAGE's with page
    bool page;
    std::uint8_t value;
    const char* reason;
  };
  // Each row spoils one byte of a valid snapshot. Entries of PAGE are 12 bytes long, so 12 * 5 is
  // the entry for A000-BFFF and 12 * 6 the one for C000-DFFF. The MBC5 bank becomes 2 while its
  // registers still say 1, and the loader must notice the contradiction.
  const Row rows[] = {
      {"clock register too wide", 0x10, 4, false, 0x40, "beyond its width"},
      {"clock fraction of a second over", 0x10, 17, false, 0x01, "second is over"},
      {"MBC3 flags", 0x10, 3, false, 0x07, "unknown bits"},
      {"MBC5 bank not from its registers", 0x1B, 6, false, 0x02, "does not follow"},
      {"MBC5 bit 8", 0x1B, 2, false, 0x02, "more than one bit"},
      {"clock window on an MBC5", 0x1B, 12 * 5, true, 4, "read window 5 points outside"},
      {"FF window outside A000", 0x1B, 12 * 6, true, 5, "read window 6 points outside"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_EQ(play(cartridge(row.type, 2, 3)), 1);
    const std::string path = dir / "damaged.gbs";
    ASSERT_EQ(SaveSnapshot(path.c_str()), 1);
    // The cartridge goes before the load, so the checks after it see what LoadSnapshot itself
    // leaves behind.
    TrashGB();
    Bytes file = ReadBytes(path);
    const char* section = row.page ? "PAGE" : (row.type == 0x10 ? "MBC3" : "MBC5");
    file[SectionOffset(file, section) + row.offset] = row.value;
    WriteBytes(path, file);
    GB->Port.FrameEnd = stop_cpu;  // should one be played after all
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(LoadSnapshot(path.c_str()), 0);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(row.reason), std::string::npos) << out;
    EXPECT_EQ(GB->CPU.WriteMemFnTable, BaseWriteMemFnTable);
  }
  // A snapshot cut before its controller's section.
  ASSERT_EQ(play(cartridge(0x1B, 2, 3)), 1);
  const std::string path = dir / "cut.gbs";
  ASSERT_EQ(SaveSnapshot(path.c_str()), 1);
  TrashGB();
  Bytes file = ReadBytes(path);
  // The controller's section is the last one, so cutting its data and its 8-byte header leaves a
  // file that ends cleanly between two sections.
  file.resize(file.size() - 8 - MBC5SectionBytes);
  WriteBytes(path, file);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(LoadSnapshot(path.c_str()), 0);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("before section MBC5"),
            std::string::npos);
}

// The hook is a plain function and cannot capture locals, so it hands its findings to the test
// through these globals.
MBC3State restored_mbc3;
MBC5State restored_mbc5;
std::uint8_t* restored_cart_ram_window = nullptr;
// The restored banks are freed when the play ends, so what A000 reads is
// taken here, while they are live, and the window is only compared after.
std::uint8_t restored_cart_ram = 0;
// Runs inside LoadSnapshot, during the restored play, copies the controller state and then ends
// the play. Without it as the RequestOffered hook, nothing in the test would stop the game.
void capture_and_stop(std::uint16_t /*result*/) {
  restored_mbc3 = GB->Cart.MBC3;
  restored_mbc5 = GB->Cart.MBC5;
  restored_cart_ram_window = GB->CPU.Page[5];
  restored_cart_ram = GB->CPU.Page[5][0];
  GB->CPU.CPURunning = 0;
}

TEST_F(Controllers, SnapshotsRestoreTheControllerExactly) {
  struct Row {
    const char* what;
    std::uint8_t type, rom_code, ram_code;
    std::vector<std::pair<std::uint16_t, std::uint8_t>> writes;
  };
  // The writes leave states that are easily lost. The first row halts the clock with 62 minutes
  // and the day carry set. The second ends on a 0 at the latch, so a 1 written next would still
  // latch. The third keeps a RAM selection of 0D although RAM is disabled, with ROM bank 134. The
  // fourth selects the highest bank, 1FF.
  const Row rows[] = {
      {"MBC3 with a clock register selected and a halted clock",
       0x10,
       6,
       3,
       {{0x0000, 0x0A},
        {0x2000, 0x55},
        {0x4000, 0x0C},
        {0xA000, 0xC1},
        {0x4000, 0x09},
        {0xA000, 0x3E},
        {0x6000, 0},
        {0x6000, 1},
        {0x4000, 0x0B}}},
      {"MBC3 with a running clock and RAM bank 2",
       0x10,
       2,
       3,
       {{0x0000, 0x0A}, {0x4000, 0x08}, {0xA000, 42}, {0x4000, 0x02}, {0x6000, 0}}},
      {"MBC5 with bit 8 and RAM disabled",
       0x1E,
       8,
       4,
       {{0x2000, 0x34}, {0x3000, 0x01}, {0x4000, 0x0D}, {0x0000, 0x0A}, {0x0000, 0x00}}},
      {"MBC5 with RAM bank 9 enabled",
       0x1B,
       8,
       4,
       {{0x3000, 0x01}, {0x2000, 0xFF}, {0x4000, 0x09}, {0x0000, 0x0A}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_EQ(play(cartridge(row.type, row.rom_code, row.ram_code)), 1);
    for (auto [address, value] : row.writes) write_mem(address, value);
    // Copies, taken before TrashGB gives up the cartridge, to compare with what the hook sees
    // after the restore.
    const MBC3State mbc3 = GB->Cart.MBC3;
    const MBC5State mbc5 = GB->Cart.MBC5;
    const int rom_bank = bank_at_4000();
    const std::uint8_t cart_ram = read_mem(0xA000);
    const bool clock_window = GB->CPU.Page[5] == GB->Cart.ClockWindow.data();
    const std::string path = dir / "state.gbs";
    ASSERT_EQ(SaveSnapshot(path.c_str()), 1);
    TrashGB();
    if (row.type != 0x10) {
      // The file holds MBC5's bank's low byte where the older controllers
      // keep their bank (ROMBank, 1024 bytes after MBCType's 51).
      const Bytes file = ReadBytes(path);
      // For bank 134 this byte is 34. The ninth bit does not fit here and has to come back from
      // the MBC5 section, which restored_mbc5.Bank proves below.
      EXPECT_EQ(int{file[static_cast<std::size_t>(SectionOffset(file, "GBD_")) + 1076]},
                rom_bank & 0xFF);
    }

    // Must be set before the load, because LoadSnapshot plays the restored game and returns when
    // that play has ended.
    GB->Port.RequestOffered = capture_and_stop;
    ASSERT_EQ(LoadSnapshot(path.c_str()), 1);
    GB->Port.RequestOffered = nullptr;
    EXPECT_EQ(GB->CPU.WriteMemFnTable, BaseWriteMemFnTable) << "given back after the play";
    if (row.type == 0x10) {
      EXPECT_EQ(restored_mbc3.RAMEnabled, mbc3.RAMEnabled);
      EXPECT_EQ(restored_mbc3.Select, mbc3.Select);
      EXPECT_EQ(restored_mbc3.LatchLast, mbc3.LatchLast);
      EXPECT_EQ(restored_mbc3.HasClock, 1);
      EXPECT_EQ(restored_mbc3.WideBank, mbc3.WideBank);
      EXPECT_EQ(restored_mbc3.Latched, mbc3.Latched);
      EXPECT_EQ(restored_mbc3.Live, mbc3.Live);
      const bool halted = (mbc3.Live.DayHigh & ClockHalt) != 0;
      // The hook runs after the restored machine has done one line, so a running clock is 456
      // clocks further on, while a halted one has not moved.
      EXPECT_EQ(restored_mbc3.SubSecondClocks, mbc3.SubSecondClocks + (halted ? 0 : ClocksPerLine))
          << "one line event later";
      EXPECT_EQ(restored_cart_ram_window == GB->Cart.ClockWindow.data(), clock_window);
    } else {
      EXPECT_EQ(restored_mbc5.RAMEnabled, mbc5.RAMEnabled);
      EXPECT_EQ(restored_mbc5.ROMLow, mbc5.ROMLow);
      EXPECT_EQ(restored_mbc5.ROMHigh, mbc5.ROMHigh);
      EXPECT_EQ(restored_mbc5.RAMSelect, mbc5.RAMSelect);
      EXPECT_EQ(restored_mbc5.Rumble, mbc5.Rumble);
      EXPECT_EQ(restored_mbc5.Bank, rom_bank);
    }
    EXPECT_EQ(restored_cart_ram, cart_ram) << "A000 reads as it did";
  }
}

// A game that keeps switching: ROM banks (calling each bank's first bytes),
// RAM banks with stores and loads, and on MBC3 the clock latched and read.
// BANKSEL selects the bank in A (and, on MBC5, bit 8 from B).
std::string switching_body(const char* bank_select) {
  // The counter at C000 and C001 grows by 3 per turn. As 3 is odd, its low byte passes through all
  // 256 values. The bank_select text is entered with the low byte in A and C and the high byte in
  // B, and must leave C alone, because the RAM bank and the stored values are taken from it after
  // the call. The called stub changes A and D, so C survives that too.
  return std::string(R"(
start:
  ld a, $0A
  ld ($0000), a
  ld hl, $C000
loop:
  ld a, (hl)
  add a, 3
  ld (hl), a
  ld c, a
  ld a, ($C001)
  adc a, 0
  ld ($C001), a
  ld b, a
  ld a, c
)") + bank_select +
         R"(
  call $4000
  ld ($C002), a
  ld a, c
  and $03
  ld ($4000), a
  ld a, c
  ld ($A010), a
  ld a, ($A011)
  ld ($C003), a
  ld a, c
  ld ($A011), a
  ld a, 0
  ld ($6000), a
  inc a
  ld ($6000), a
  ld a, $08
  ld ($4000), a
  ld a, ($A000)
  ld ($C004), a
  jr loop
)";
}

// MBC1 takes the low five bits of the bank at 2000 and the next two at 4000. Five rotations bring
// bits 5 and 6 down to bits 0 and 1: 6A turns into 53, whose low bits 3 give 3 * 32 + 10 = 106,
// which is 6A again. A is then reloaded from C.
constexpr const char* MBC1Select = R"(
  ld ($2000), a
  rrca
  rrca
  rrca
  rrca
  rrca
  ld ($4000), a
  ld a, c
)";
constexpr const char* MBC3Select = "  ld ($2000), a\n";
// B passes through A on its way to 3000, so A is reloaded from C at the end.
constexpr const char* MBC5Select = R"(
  ld ($2000), a
  ld a, b
  ld ($3000), a
  ld a, c
)";

// Plays a game for 70 frames with a snapshot at frame 50, then plays the snapshot for 20 more, so
// both runs end at the same point. The events and traces they write to the directory are what
// ExpectResumedAt compares.
TEST(ControllerSnapshots, RestoredGamesGoOnFromTheSavedInstruction) {
  struct Row {
    const char* what;
    std::uint8_t type, rom_code, ram_code;
    const char* select;
  };
  const Row rows[] = {
      {"2 MB MBC1", 0x03, 6, 2, MBC1Select},
      {"2 MB MBC3 with its clock", 0x10, 6, 3, MBC3Select},
      {"8 MB MBC5", 0x1B, 8, 4, MBC5Select},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    WriteBytes(dir / "game.gb",
               cartridge(row.type, row.rom_code, row.ram_code, switching_body(row.select).c_str()));
    WriteText(dir / "prefs", "UPERIOD=0\n");
    // Saved at frame 50; the clock's first second ends in frame 60, in the
    // part the restored game plays.
    const testing::RunResult original =
        RunGbrun(dir, {"--frames", "70", "--save-at", "50", "at50.gbs", "--events", "a.events",
                       "--trace", "a.trace", "game.gb"});
    ASSERT_EQ(original.Status, 0) << original.Err;
    const testing::RunResult restored =
        RunGbrun(dir, {"--frames", "20", "--events", "b.events", "--trace", "b.trace", "at50.gbs"});
    ASSERT_EQ(restored.Status, 0) << restored.Out << restored.Err;

    ASSERT_NO_FATAL_FAILURE(ExpectResumedAt(dir, 144 + 49 * 154, 20));
  }
}

}  // namespace
}  // namespace gb
