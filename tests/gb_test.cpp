// The machine: cartridge loading and battery RAM, the bank controllers, the
// I/O register writes and the line events.
#include "machine/gb.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "app/main.h"
#include "app/system.h"
#include "cpu/z80.h"
#include "frontend/game_screen.h"
#include "machine/console.h"
#include "machine/joypad.h"
#include "machine/port.h"
#include "platform/gfx_mem.h"
#include "platform/keyboard.h"
#include "tests/temp_dir.h"
#include "video/display.h"

namespace gb {
namespace {

using testing::TempDir;

namespace fs = std::filesystem;

// A fresh directory for the files of one test, removed with everything in it.

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  // Opening for output truncates whatever was there, so a test may write the same name again and a
  // shorter image leaves no tail of the longer one.
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as no bytes, the same as an empty one. Tests that care about
// the difference ask fs::exists as well.
std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every bank carries its own number at this offset, so a window shows which bank it sees.
constexpr int BankMarker = 0x3FF0;

// The tables below fill this by position: {0x03, 1, 3} is type 03, ROM code 1, RAM code 3, a file
// of the declared size and a right checksum. A fourth value sets the file's banks apart from the
// header, a fifth false spoils the checksum.
struct Cart {
  std::uint8_t Type = 0;
  std::uint8_t ROMCode = 0;
  std::uint8_t RAMCode = 0;
  int FileBanks = -1;  // banks in the file; -1: as many as the header declares
  bool GoodChecksum = true;
};

// A cartridge image: NOP; JP 0150 at the entry, JR -2 at 0150, a header whose global
// checksum is right unless asked otherwise. The complement check is left 0, which is
// wrong for these headers: nothing may test it.
std::vector<std::uint8_t> make_image(const Cart& cart) {
  // Codes up to 7 declare 2 << code banks, so code 4 gives 32. Codes above that are there to be
  // refused from the header, so two banks are enough; shifting by a code such as FF would be
  // undefined. FileBanks 0 gives an empty image.
  const int banks =
      cart.FileBanks >= 0 ? cart.FileBanks : (cart.ROMCode <= 7 ? 2 << cart.ROMCode : 2);
  std::vector<std::uint8_t> image(static_cast<std::size_t>(banks) * ROMBankBytes, 0);
  // The number fits in the one byte because the largest image made here has 256 banks, numbered 0
  // to 255.
  for (int b = 0; b < banks; ++b)
    image[b * ROMBankBytes + BankMarker] = static_cast<std::uint8_t>(b);
  // An image without banks has no room for code or header, and the writes below would run past its
  // end.
  if (image.size() < 0x200) return image;
  const std::uint8_t code[] = {0x00, 0xC3, 0x50, 0x01};
  std::copy(std::begin(code), std::end(code), image.begin() + 0x100);
  // The jump's displacement FE is -2 from the instruction after it: 0152 - 2 is 0150 again. The
  // program spins there and touches no register, so what a test reads afterwards comes from
  // loading and from the line events.
  image[0x150] = 0x18;
  image[0x151] = 0xFE;
  const char name[] = "TESTCART";
  // Only the eight letters are copied, not the terminator; the rest of the name field keeps the
  // zeros of the fill.
  std::copy(name, name + 8, image.begin() + HdrName);
  image[HdrType] = cart.Type;
  image[HdrROMSize] = cart.ROMCode;
  image[HdrRAMSize] = cart.RAMCode;
  image[HdrLicensee] = 0x01;
  image[HdrDestination] = 0x00;
  image[HdrVersion] = 0x02;
  // The sum must be taken after every other header byte is set and while the two checksum bytes
  // are still zero, so that they do not count in it. It wraps at 16 bits.
  std::uint16_t sum = 0;
  for (std::uint8_t byte : image) sum = static_cast<std::uint16_t>(sum + byte);
  // One more is wrong for any sum, since even FFFF wraps to a different value, 0000.
  if (!cart.GoodChecksum) ++sum;
  // The high byte is stored first, unlike the low-byte-first address in the jump above;
  // image_checksum reads it back in the same order.
  image[HdrChecksum] = static_cast<std::uint8_t>(sum >> 8);
  image[HdrChecksum + 1] = static_cast<std::uint8_t>(sum);
  return image;
}

// Returns the checksum stored in the header, not a fresh sum. A test that alters bytes after
// make_image gets the stored value, which then no longer fits the image.
std::uint16_t image_checksum(const std::vector<std::uint8_t>& image) {
  return static_cast<std::uint16_t>(image[HdrChecksum] << 8 | image[HdrChecksum + 1]);
}

// The frame-end hook is called for skipped frames too, so clearing CPURunning here ends the run at
// the first frame whether or not that one was drawn.
void stop_cpu(bool /*drawn*/) {
  GB->CPU.CPURunning = 0;
}

// Loads a cartridge and plays it for one frame; the machine stays loaded until TrashGB.
int play(const std::string& path) {
  // The hook has to be in place before StartGB, which runs the game itself: the test program loops
  // forever and would not come back without it. It is removed afterwards so that it cannot stop a
  // later run. The result is 1 for a game that was played and 0 for one that was refused.
  GB->Port.FrameEnd = stop_cpu;
  const int result = StartGB(path.c_str());
  GB->Port.FrameEnd = nullptr;
  return result;
}

// Goes through the machine's write path, so a write below 8000 reaches the bank controller and
// does not change the ROM bytes.
void write_mem(std::uint16_t address, std::uint8_t value) {
  WriteMem(GB->CPU, address, value);
}

std::uint8_t read_mem(std::uint16_t address) {
  // The top three address bits pick one of eight 8 KB pages and the low thirteen the byte in it:
  // A010 is page 5, offset 0010. Reading through the page table shows the bank the game would see
  // and has no side effects.
  return GB->CPU.Page[address >> 13][address & 0x1FFF];
}

// Looks at all MaxBanks entries, not just those of the cartridge last loaded, so a bank pointer
// left over from a larger game is noticed too.
bool machine_released() {
  if (GB->CPU.RAM != nullptr) return false;
  for (int i = 0; i < MaxBanks; ++i) {
    if (GB->Cart.ROMMap[i] != nullptr || GB->Cart.RAMMap[i] != nullptr) return false;
  }
  return true;
}

// The settings and hooks every cartridge test starts from.
class GBCartridge : public ::testing::Test {
 protected:
  // The machine is shared by all tests in the process, so each starts from a reset one and does
  // not depend on which test ran before it.
  void SetUp() override {
    ResetVideo();
    ResetMachine();
    ResetGfxMem();
  }
  void TearDown() override {
    // A cartridge a test left loaded is released without a battery write.
    ResetMachine();
    ResetGfxMem();
  }
  // Writes the image as a file of the test directory and returns its path.
  std::string cart_file(const Cart& cart) {
    // Each call writes the same cart.gb, so the image of an earlier call is gone. Play a cartridge
    // before asking for the next.
    std::string path = (dir / "cart.gb");
    write_file(path, make_image(cart));
    return path;
  }
  void use_battery(const std::string& path) {
    // A path longer than the array is cut, still with its terminator. The array is a member of the
    // fixture, so the pointer handed to the machine stays valid until after TearDown has run.
    std::snprintf(save_name.data(), save_name.size(), "%s", path.c_str());
    GB->Game.SaveName = save_name.data();
  }

  TempDir dir;
  std::array<char, NameBytes> save_name{};
};

TEST_F(GBCartridge, LoadsHeaderBanksAndStartState) {
  struct Row {
    Cart cart;
    int vperiod;
    // The masks are banks - 1 where there is something to switch: 32 ROM banks give 31, four RAM
    // banks 3. Two ROM banks or a single RAM bank give 0, which stands for no switching. The
    // period is VPeriod over the 154 lines, truncated: 10000 / 154 is 64, 154 / 154 is 1, and a
    // negative VPeriod gives 0.
    int rom_banks, ram_banks, rom_mask, ram_mask, mbc, iperiod;
  };
  const Row rows[] = {
      {{0x00, 0, 0}, 10000, 2, 0, 0, 0, 0, 64},      // 32 KB ROM only: no switching
      {{0x01, 1, 0}, 10000, 4, 0, 3, 0, 0, 64},      // 64 KB MBC1
      {{0x02, 2, 1}, 154, 8, 1, 7, 0, 0, 1},         // 2 KB of RAM still gets a full bank
      {{0x03, 4, 3}, 10000, 32, 4, 31, 3, 0, 64},    // four RAM banks
      {{0x05, 3, 2}, 10000, 16, 1, 15, 0, 1, 64},    // MBC2: its RAM is the image
      {{0x00, 7, 0}, 10000, 256, 0, 255, 0, 0, 64},  // the largest ROM the tables hold
      {{0x00, 0, 0}, -1000, 2, 0, 0, 0, 0, 0},       // no negative line period
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "type " << int(row.cart.Type) << " rom code "
                                      << int(row.cart.ROMCode) << " vperiod " << row.vperiod);
    // Set before play, because the line period is worked out from it when the game starts.
    GB->Config.VPeriod = row.vperiod;
    ASSERT_EQ(play(cart_file(row.cart)), 1);
    EXPECT_EQ(GB->Cart.ROMBanks, row.rom_banks);
    EXPECT_EQ(GB->Cart.RAMBanks, row.ram_banks);
    EXPECT_EQ(GB->Cart.ROMMask, row.rom_mask);
    EXPECT_EQ(GB->Cart.RAMMask, row.ram_mask);
    EXPECT_EQ(GB->Cart.MBCType, row.mbc);
    EXPECT_EQ(GB->CPU.IPeriod, row.iperiod);
    EXPECT_EQ(read_mem(0x4000 + BankMarker), 1) << "bank 1 at 4000-7FFF";
    // A 16 KB bank spans two 8 KB pages, so page 3 has to follow page 2 directly; moving only one
    // of them would show halves of two banks.
    EXPECT_EQ(GB->CPU.Page[3], GB->CPU.Page[2] + PageBytes);
    // Bank 0 has no buffer of its own: it lies at the bottom of the 64 KB address space.
    EXPECT_EQ(GB->Cart.ROMMap[0], GB->CPU.RAM);
    // The MBC2 row has a RAM bank in the tables but still sees the plain address space at A000, so
    // the count of banks alone does not decide what page 5 shows.
    const bool banked_ram = row.ram_banks > 0 && row.mbc == 0;
    EXPECT_EQ(GB->CPU.Page[5], banked_ram ? GB->Cart.RAMMap[0] : GB->CPU.RAM + 0xA000);
    // The entry after the last bank must be empty. With no RAM banks that is entry 0, with four it
    // is entry 4.
    EXPECT_EQ(GB->Cart.RAMMap[row.ram_banks], nullptr);
    // With two banks nothing switches, and the test makes no demand on ROMBank there.
    if (row.rom_banks > 2) {
      EXPECT_EQ(GB->Cart.ROMBank, 1);
    }
    EXPECT_EQ(GB->Video.ChrGen, GB->CPU.RAM + 0x8800);
    EXPECT_EQ(GB->Video.BgdTab, GB->CPU.RAM + 0x9800);
    EXPECT_EQ(GB->Video.WndTab, GB->CPU.RAM + 0x9800);
    // These are read after a whole frame, but the idle program writes no registers, so they still
    // show the start values. LYC is FF, which no line from 0 to 153 matches.
    EXPECT_EQ(GB->CPU.RAM[RegLYC], 0xFF);
    EXPECT_EQ(GB->CPU.RAM[RegTAC], 0xF8);
    EXPECT_EQ(GB->CPU.RAM[RegSC], 0x7E);
    EXPECT_EQ(GB->CPU.RAM[RegBGP], 0xE4);
    EXPECT_EQ(GB->Game.InitMachineDone, 1);
    TrashGB();
    EXPECT_TRUE(machine_released());
  }
}

// A second game in one process plays as the first did, not from what the
// game before it left in the timer, the decoded video state or the frame
// skip: its first frame ends in the same state.
TEST_F(GBCartridge, ANewGameStartsFromTheStartStateNotTheLastGamesLeftovers) {
  const std::string path = cart_file({0x00, 0, 0});
  ASSERT_EQ(play(path), 1);
  // These are copies by value, taken after the first game's only frame. The second game is
  // compared after its own first frame, so both have gone through the same number of line events.
  const TimerState timer = GB->Timer;
  const ConsoleDevices devices = GB->Devices;
  const VideoState video = GB->Video;
  const LineState line = GB->Line;
  // From here to TrashGB each piece of state is given a value the start state does not have. Any
  // of them that the next start failed to set again would show up in the comparisons below.
  GB->Timer.TimerRecurParam = TimerStep(0x05, 60);
  GB->Timer.TimerTestParam = 0x12345;
  GB->Devices.Timer.Counter = 0x1234;
  GB->Devices.Cycle = 200;
  GB->Timer.IFreq = 50;  // as a snapshot may set it
  GB->Video.SprFlag = 1;
  GB->Video.BPal = {3, 2, 1, 0};
  GB->Line.UCount = 5;
  GB->Line.LinesWithoutFrameEnd = 100;
  TrashGB();

  ASSERT_EQ(play(path), 1);
  EXPECT_EQ(GB->Timer.TimerRecurParam, timer.TimerRecurParam);
  EXPECT_EQ(GB->Timer.TimerTestParam, timer.TimerTestParam);
  EXPECT_TRUE(GB->Devices.Timer == devices.Timer);
  EXPECT_EQ(GB->Devices.Cycle, devices.Cycle);
  EXPECT_EQ(GB->Timer.IFreq, timer.IFreq);
  EXPECT_EQ(GB->Video.SprFlag, video.SprFlag);
  EXPECT_EQ(GB->Video.BPal, video.BPal);
  EXPECT_EQ(GB->Line.UCount, line.UCount);
  EXPECT_EQ(GB->Line.LinesWithoutFrameEnd, line.LinesWithoutFrameEnd);
  // The one count that is not started afresh: it must have grown past the first game's value,
  // while everything compared above is back where it was.
  EXPECT_GT(GB->Line.LineEvents, line.LineEvents) << "the program's count goes on";
  TrashGB();
}

TEST_F(GBCartridge, RefusesBadImagesAndReleasesTheirMemory) {
  struct Row {
    const char* what;
    Cart cart;
    // With 0 the checksum is not tested, and the same wrong image that is refused in one row is
    // played in the next.
    std::uint8_t check_crc;
    int fail_allocation;  // GXGetMem call that fails, 0 for none
    int result;
    const char* output;  // written whatever Verbose says
  };
  // Errors found in the header are printed even when Verbose is off, while a short file or a
  // failed allocation gives result 0 without a word here. Code 8 would be 2 << 8 = 512 banks, past
  // the 256 the tables hold. In the short-file row code 2 declares 8 banks and the file has 5.
  const Row rows[] = {
      {"type 4", {0x04, 0, 0}, 1, 0, 0, "\nError loading cartridge: Unknown ROM type\n"},
      {"type 7", {0x07, 0, 0}, 1, 0, 0, "\nError loading cartridge: Unknown ROM type\n"},
      {"type FF", {0xFF, 0, 0}, 1, 0, 0, "\nError loading cartridge: Unknown ROM type\n"},
      {"512 banks",
       {0x01, 8, 0},
       1,
       0,
       0,
       "\nError loading cartridge: ROM size code 8h asks for more than 256 banks\n"},
      {"ROM size FF",
       {0x01, 0xFF, 0},
       1,
       0,
       0,
       "\nError loading cartridge: ROM size code FFh asks for more than 256 banks\n"},
      {"empty file", {0x00, 0, 0, 0}, 1, 0, 0, ""},
      {"fewer banks than declared", {0x01, 2, 0, 5}, 1, 0, 0, ""},
      {"wrong checksum",
       {0x00, 0, 0, -1, false},
       1,
       0,
       0,
       "\nError loading cartridge: Checksum is wrong\n"},
      {"wrong checksum, not tested", {0x00, 0, 0, -1, false}, 0, 0, 1, ""},
      {"no memory for a ROM bank", {0x01, 1, 0}, 1, 3, 0, ""},
      {"no memory for the RAM banks", {0x03, 0, 3}, 1, 3, 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    GB->Config.CheckCRC = row.check_crc;
    const std::string path = cart_file(row.cart);
    // Armed only after the image is built and written, right before the load whose allocations it
    // counts down, and disarmed again below so that it cannot reach into the next row.
    FailAllocationCountdown = row.fail_allocation;
    ::testing::internal::CaptureStdout();
    const int result = play(path);
    const std::string output = ::testing::internal::GetCapturedStdout();
    FailAllocationCountdown = 0;
    EXPECT_EQ(result, row.result);
    EXPECT_EQ(output, row.output);
    // A refused load has to give back its memory by itself: TrashGB is called only for a game that
    // was accepted.
    if (result == 0) {
      EXPECT_TRUE(machine_released());
    }
    if (result == 1) TrashGB();
  }
}

TEST_F(GBCartridge, RefusesImagesShorterThanOneBank) {
  std::vector<std::uint8_t> image = make_image({});
  // One byte less than a bank, 16,383 bytes, although its header is complete and valid. The size
  // alone must be enough to refuse it.
  image.resize(ROMBankBytes - 1);
  const std::string path = (dir / "short.gb");
  write_file(path, image);
  const std::string names[] = {path, (dir / "missing.gb"), (dir / "")};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(play(name), 0);
    EXPECT_TRUE(machine_released());
  }
}

TEST_F(GBCartridge, VerboseReportOfASmallCartridge) {
  struct Row {
    std::uint8_t licensee, destination;
    const char* company;
  };
  // The report joins the two bytes into one hexadecimal number without leading zeros: 01 and 00
  // give 100h, 42 and 17 give 4217h. A code without a known name is shown with a question mark.
  const Row rows[] = {{0x01, 0x00, "100h [Nintendo]"}, {0x42, 0x17, "4217h [?]"}};
  for (const Row& row : rows) {
    std::vector<std::uint8_t> image = make_image({});
    image[HdrLicensee] = row.licensee;
    image[HdrDestination] = row.destination;
    image[HdrComplement] = 0x5A;
    // Index 3 is the second T of TESTCART, which is why the report is expected to say TES?CART.
    image[HdrName + 3] = 0x1B;  // an escape byte is not passed to the terminal
    const std::string path = (dir / "report.gb");
    write_file(path, image);
    char checksum[16];
    std::snprintf(checksum, sizeof checksum, "%Xh", image_checksum(image));
    // The header bytes were changed after make_image had summed them, so the stored checksum is
    // now wrong and the load would be refused if it were tested.
    GB->Config.CheckCRC = 0;
    GB->Config.Verbose = 1;
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(play(path), 1);
    const std::string output = ::testing::internal::GetCapturedStdout();
    const std::string expected = "Allocating 64kB for address space...OK\nOpening " + path +
                                 "...reading...OK\n"
                                 "  Name: TES?CART\n"
                                 "  Type: ROM ONLY\n"
                                 "  ROM Size: 2x16kB\n"
                                 "  RAM Size: 0x8kB\n"
                                 "  Manufacturer ID: " +
                                 row.company +
                                 "\n"
                                 "  Version Number: 2h\n"
                                 "  Complement Check: 5Ah\n"
                                 "  Checksum: " +
                                 checksum +
                                 "\n"
                                 "  Start Address: 150h\n"
                                 "Loading 2x16kB ROM banks:\n..OK\n";
    EXPECT_EQ(output, expected);
    ::testing::internal::CaptureStdout();
    TrashGB();
    const std::string exit_report = ::testing::internal::GetCapturedStdout();
    // Only the beginning is compared, since rfind from position 0 can match nowhere else; the
    // address that follows depends on where in its loop the program stopped.
    EXPECT_EQ(exit_report.rfind("EXITED at PC = ", 0), 0u) << exit_report;
  }
}

// Reads the battery RAM as the game sees it: k bytes from A000 on, bank by bank.
std::uint8_t battery_byte(int k) {
  // Byte 8200 is in bank 1 at A008: the quotient selects the bank, the remainder is the offset.
  // Cartridges whose RAMMask is 0 have nothing to select and are read directly. The bank chosen
  // stays selected after the call.
  if (GB->Cart.RAMMask != 0) WRAMBank(GB->CPU, 0x4000, static_cast<std::uint8_t>(k / RAMBankBytes));
  return read_mem(static_cast<std::uint16_t>(0xA000 + k % RAMBankBytes));
}

void battery_write(int k, std::uint8_t value) {
  // Selects the bank just as battery_byte does, so a k written here is found again there under the
  // same k.
  if (GB->Cart.RAMMask != 0) WRAMBank(GB->CPU, 0x4000, static_cast<std::uint8_t>(k / RAMBankBytes));
  write_mem(static_cast<std::uint16_t>(0xA000 + k % RAMBankBytes), value);
}

std::vector<std::uint8_t> pattern(int size, int seed) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  // Without the last term the bytes would repeat every 256, and every bank would look like the
  // first. With it byte 8192 differs from byte 0 by 8192 / 251 = 32, so a bank loaded from the
  // wrong place in the file is noticed.
  for (int i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + seed + i / 251);
  return bytes;
}

TEST_F(GBCartridge, BatteryRAMIsReadAtLoadAndWrittenAtTheEnd) {
  struct Row {
    const char* what;
    Cart cart;
    int battery_bytes;
  };
  const Row rows[] = {
      {"MBC1, one RAM bank", {0x03, 1, 2}, 8192},
      {"MBC1, four RAM banks: all of them", {0x03, 1, 3}, 32768},
      {"MBC1 declaring no RAM: the image at A000", {0x03, 1, 0}, 8192},
      {"MBC2: 512 bytes from A000", {0x06, 1, 0}, 512},
      {"RAM without battery", {0x02, 1, 2}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string save = (dir / "CART.SAV");
    // The file is 100 bytes longer than the largest battery. Loading must therefore stop at the
    // battery's own size, and saving must leave a file of just that size instead of overwriting
    // its beginning.
    const std::vector<std::uint8_t> old = pattern(32768 + 100, 3);
    write_file(save, old);
    // The name must be set before the game starts, because the battery is read as part of loading.
    use_battery(save);
    ASSERT_EQ(play(cart_file(row.cart)), 1);
    for (int k = 0; k < row.battery_bytes; ++k) ASSERT_EQ(battery_byte(k), old[k]) << k;
    // Only the MBC2 row comes here. The file holds 5 at offset 512 (3584 + 3 + 2, low byte), so a
    // zero there shows that the load stopped after 512 bytes.
    if (row.battery_bytes > 0 && row.battery_bytes < 8192) {
      EXPECT_EQ(battery_byte(row.battery_bytes), 0) << "read no further than the battery";
    }
    if (row.battery_bytes == 0) {
      EXPECT_EQ(battery_byte(0), 0);
    }

    std::vector<std::uint8_t> expected(old.begin(), old.begin() + row.battery_bytes);
    // Steps of 509 land at a different offset in each bank, and in the 512-byte battery still
    // change two bytes, 0 and 509. The complement differs from the old byte whatever that was, so
    // a change that was not saved cannot go unseen.
    for (int k = 0; k < row.battery_bytes; k += 509) {
      battery_write(k, static_cast<std::uint8_t>(~old[k]));
      expected[k] = static_cast<std::uint8_t>(~old[k]);
    }
    TrashGB();
    // Without a battery the file must come through whole, its extra bytes included, since nothing
    // may write it.
    EXPECT_EQ(read_file(save), row.battery_bytes > 0 ? expected : old);
    fs::remove(save);
  }
}

TEST_F(GBCartridge, OlderSingleBankBatteryLoadsIntoTheFirstBank) {
  const std::string save = (dir / "CART.SAV");
  const std::vector<std::uint8_t> old = pattern(8192, 11);
  write_file(save, old);
  use_battery(save);
  ASSERT_EQ(play(cart_file({0x03, 1, 3})), 1);
  for (int k = 0; k < 8192; ++k) ASSERT_EQ(battery_byte(k), old[k]) << k;
  // Byte 8192 is the first one of bank 1, which a file of one bank does not reach: it must be
  // zero.
  EXPECT_EQ(battery_byte(8192), 0);
  TrashGB();
  std::vector<std::uint8_t> expected = old;
  // Saving writes all four banks, so the file grows from 8,192 to 32,768 bytes, with zeros after
  // the old contents.
  expected.resize(32768, 0);
  EXPECT_EQ(read_file(save), expected);
}

TEST_F(GBCartridge, FailedBatteryWriteKeepsTheOldFile) {
  const std::string save = (dir / "CART.SAV");
  const std::vector<std::uint8_t> old = pattern(8192, 5);
  write_file(save, old);
  use_battery(save);
  ASSERT_EQ(play(cart_file({0x03, 1, 2})), 1);
  battery_write(0, static_cast<std::uint8_t>(~old[0]));
  // Both settings are made after the load, so only the save at the end fails, 100 bytes into its
  // 8,192, and only the end of the game is reported. TrashGB reports other things first, so just
  // the tail of the output is compared.
  FailWriteAfterBytes = 100;
  GB->Config.Verbose = 1;
  ::testing::internal::CaptureStdout();
  TrashGB();
  const std::string output = ::testing::internal::GetCapturedStdout();
  const std::string tail = "\nOpening " + save + "...writing...FAILED\n";
  ASSERT_GE(output.size(), tail.size());
  EXPECT_EQ(output.substr(output.size() - tail.size()), tail);
  EXPECT_EQ(read_file(save), old);
  EXPECT_TRUE(machine_released());
}

std::string hook_save_name;
int hook_saves = 0;
void save_battery_and_stop(bool /*drawn*/) {
  // Adds SaveBattery's result, so the count shows both that the hook ran once and that the save
  // succeeded. The save comes before the stop, while the game is still in play.
  hook_saves += SaveBattery();
  GB->CPU.CPURunning = 0;
}

TEST_F(GBCartridge, SaveBatteryWritesOnlyWhileACartridgeIsInPlay) {
  const std::string save = (dir / "CART.SAV");
  use_battery(save);
  EXPECT_EQ(SaveBattery(), 1) << "nothing loaded: nothing to write";
  EXPECT_FALSE(fs::exists(save));

  // A refused cartridge is never in play: its battery file is left alone.
  const std::vector<std::uint8_t> old = pattern(8192, 9);
  write_file(save, old);
  // The spoiled checksum has the load refused after the battery name was set, so a SaveBattery
  // that went by the name alone would overwrite the file.
  EXPECT_EQ(play(cart_file({0x03, 1, 2, -1, false})), 0);
  SaveBattery();
  EXPECT_EQ(read_file(save), old);
  fs::remove(save);

  // In play, as the quit path calls it from inside the game.
  GB->Port.FrameEnd = save_battery_and_stop;
  hook_saves = 0;
  // StartGB is called directly here, because play would put its own stop_cpu in place of this
  // hook.
  ASSERT_EQ(StartGB(cart_file({0x03, 1, 2}).c_str()), 1);
  GB->Port.FrameEnd = nullptr;
  EXPECT_EQ(hook_saves, 1);
  EXPECT_EQ(fs::file_size(save), 8192u);
  TrashGB();
  // TrashGB may save once more on the way out, so the file is removed first. If it exists after
  // the next call, that call wrote it.
  fs::remove(save);
  EXPECT_EQ(SaveBattery(), 1);
  EXPECT_FALSE(fs::exists(save)) << "written again after the game was left";
}

TEST_F(GBCartridge, BankSelectionRules) {
  struct Row {
    const char* what;
    Cart cart;
    std::vector<std::pair<std::uint16_t, std::uint8_t>> writes;
    int rom_bank;  // bank seen at 4000-7FFF afterwards
    int ram_bank;  // cartridge RAM bank seen at A000, -1: the image
  };
  // In the larger ROMs the 4000 register adds its two bits above the five from 2000: 3 and 5 give
  // 3 * 32 + 5 = 101. The mask comes last: with 64 banks, 3 and 2 give 98, and 98 & 63 is 34. Two
  // bits and five bits reach 127 at most, even with 256 banks. RAM bank 6 of four is 6 & 3 = 2.
  const Row rows[] = {
      {"bank 0 means 1", {0x01, 2, 0}, {{0x2000, 5}, {0x2000, 0}}, 1, -1},
      {"masked to the banks there are", {0x01, 2, 0}, {{0x2000, 5}, {0x2000, 9}}, 1, -1},
      {"anywhere in 2000-3FFF", {0x01, 2, 0}, {{0x3FFF, 7}}, 7, -1},
      {"32 KB cartridges do not switch", {0x01, 0, 0}, {{0x2000, 3}}, 1, -1},
      {"MBC2 selects through 21xx", {0x05, 2, 0}, {{0x2100, 3}}, 3, -1},
      {"MBC2 ignores 20xx and 22xx", {0x05, 2, 0}, {{0x2000, 3}, {0x2200, 4}, {0x21FF, 6}}, 6, -1},
      {"512 KB: all bits from 2000-3FFF", {0x01, 4, 0}, {{0x2000, 0x3F}, {0x4000, 1}}, 31, -1},
      {"2 MB: 4000-5FFF gives bits 5-6", {0x01, 6, 0}, {{0x2000, 0x05}, {0x4000, 3}}, 101, -1},
      {"2 MB: 0 means 1 in the low five bits", {0x01, 6, 0}, {{0x4000, 1}, {0x2000, 0x20}}, 33, -1},
      {"1 MB: bit 6 beyond the ROM", {0x01, 5, 0}, {{0x4000, 3}, {0x2000, 2}}, 34, -1},
      {"256 banks: MBC1 reaches 127", {0x01, 7, 0}, {{0x2000, 0xFF}, {0x4000, 0xFF}}, 127, -1},
      {"RAM bank, masked", {0x03, 2, 3}, {{0x4000, 6}}, 1, 2},
      {"RAM bank anywhere in 4000-5FFF", {0x03, 2, 3}, {{0x5FFF, 3}}, 1, 3},
      {"one RAM bank does not switch", {0x02, 2, 2}, {{0x4000, 1}}, 1, 0},
      {"MBC2 has no RAM banks", {0x05, 2, 3}, {{0x4000, 1}}, 1, -1},
      {"RAM enable and mode registers do nothing",
       {0x03, 2, 3},
       {{0x0000, 0x0A}, {0x1FFF, 0x00}, {0x6000, 0x01}, {0x7FFF, 0x03}},
       1,
       0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_EQ(play(cart_file(row.cart)), 1);
    for (auto [address, value] : row.writes) write_mem(address, value);
    // The marker near the end of the window tells which bank page 3 really shows; the pointer
    // comparison after it also holds for bank 1 of a cartridge that cannot switch.
    EXPECT_EQ(read_mem(0x4000 + BankMarker), row.rom_bank);
    EXPECT_EQ(GB->CPU.Page[3], GB->Cart.ROMMap[row.rom_bank] + PageBytes);
    if (GB->Cart.ROMMask != 0) {
      EXPECT_EQ(GB->Cart.ROMBank, row.rom_bank);
    }
    EXPECT_EQ(GB->CPU.Page[5],
              row.ram_bank < 0 ? GB->CPU.RAM + 0xA000 : GB->Cart.RAMMap[row.ram_bank]);
    // Address 0 holds the program's NOP. A controller write that fell through to memory, such as
    // 0A to 0000, would show here.
    EXPECT_EQ(GB->CPU.RAM[0], 0x00) << "ROM unchanged";
    TrashGB();
  }
}

TEST_F(GBCartridge, BankChangesAreTracedOnce) {
  ASSERT_EQ(play(cart_file({0x03, 2, 3})), 1);
  GB->Config.Verbose = VerboseBanks | VerboseROMWrites;
  ::testing::internal::CaptureStdout();
  // The second 5 changes nothing and is not reported. RAM bank 6 is reported as written though it
  // selects bank 2, and the 2 after it selects the same bank again and stays silent. The last
  // write belongs to no bank register, so it comes out as a plain ROM write.
  write_mem(0x2000, 5);
  write_mem(0x2000, 5);
  write_mem(0x4000, 6);
  write_mem(0x4000, 2);
  write_mem(0x0000, 0x0A);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "ROM: Bank 5 selected\nRAM: Bank 6 selected\nWrote Ah to ROM at 0h\n");
}

TEST_F(GBCartridge, WritesLandWhereTheyAreRead) {
  ASSERT_EQ(play(cart_file({0x03, 2, 3})), 1);
  write_mem(0xC123, 0x11);
  write_mem(0xE123, 0x22);
  EXPECT_EQ(read_mem(0xC123), 0x11) << "E000-FDFF is no mirror";
  EXPECT_EQ(read_mem(0xE123), 0x22);
  write_mem(0x4000, 1);
  write_mem(0xA010, 0x33);
  write_mem(0x4000, 0);
  // Bank 0 must not show the byte written to bank 1 at the same address; selecting bank 1 again
  // must bring it back.
  EXPECT_EQ(read_mem(0xA010), 0x00);
  write_mem(0x4000, 1);
  EXPECT_EQ(read_mem(0xA010), 0x33);
  EXPECT_EQ(GB->Cart.RAMMap[1][0x10], 0x33);
}

TEST_F(GBCartridge, AnyWriteToAnyAddressStaysInBounds) {
  const Cart carts[] = {{0x00, 0, 0}, {0x03, 3, 3}, {0x06, 2, 3}};
  for (const Cart& cart : carts) {
    ASSERT_EQ(play(cart_file(cart)), 1);
    for (int value : {0x00, 0xFF, 0x5A, 0x81}) {
      // The counter is an int because a 16-bit one would wrap from FFFF to 0 and never end the
      // loop. The writes also switch banks and start DMA from various pages as they pass the
      // registers, so later ones meet many different mappings.
      for (int address = 0; address < 0x10000; ++address) {
        write_mem(static_cast<std::uint16_t>(address), static_cast<std::uint8_t>(value));
      }
    }
    for (const std::uint8_t* page : GB->CPU.Page) EXPECT_NE(page, nullptr);
    TrashGB();
  }
}

// A display method that records what the machine asks of it.
struct Calls {
  // Each entry is the line number handed to the drawing function, in call order, so the size
  // counts the lines drawn and the contents show which they were.
  std::vector<int> lines;
  int sprites = 0;
  int screens = 0;
  std::vector<std::pair<int, int>> sounds;
  std::vector<std::int32_t> sound_budgets;  // ICount at each sound write
  std::vector<int> sent;
  int receives = 0;
  // The answer given to both sending and receiving: 0 stands for a transfer that did not happen, 1
  // for one that completed. A fresh Calls goes back to 0.
  std::uint8_t transfer_done = 0;
};
// Global because the lambdas below capture nothing and have no other way to reach the record.
Calls calls;

DisplayMethod recording_method() {
  // The members are filled by position, so the order of the lambdas must follow that of
  // DisplayMethod. Two with the same signature could be swapped without the compiler objecting.
  return {[] { return 1; },
          [] {},
          [] { ++calls.screens; },
          [](std::uint8_t line) { calls.lines.push_back(line); },
          [] { ++calls.sprites; },
          [](std::uint8_t colour) { return colour; },
          [](std::uint8_t reg, std::uint8_t value) {
            calls.sounds.emplace_back(reg, value);
            calls.sound_budgets.push_back(GB->CPU.ICount);
          },
          [](std::uint8_t value) {
            calls.sent.push_back(value);
            return calls.transfer_done;
          },
          [](std::uint8_t* /*value*/) {
            ++calls.receives;
            return calls.transfer_done;
          },
          NullStart,
          NullSaveSound,
          NullRestoreSound};
}

// A bare address space of the test's own, with the event state cleared and a recording
// display method.
class GBEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetMachine();
    ResetVideo();
    ResetKeyboard();
    image.assign(AddressSpaceBytes, 0);
    GB->CPU.RAM = image.data();
    // All eight pages point straight into the test's image, so an address and its offset in
    // GB->CPU.RAM are the same until a test puts a bank in place of a page.
    for (int i = 0; i < 8; ++i) GB->CPU.Page[i] = GB->CPU.RAM + i * PageBytes;
    GB->Cart.ROMMap.fill(nullptr);
    GB->Cart.RAMMap.fill(nullptr);
    GB->Cart.ROMMap[0] = GB->CPU.RAM;
    GB->CPU.RAM[RegLCDC] = 0x91;
    // No line reaches FF, so the coincidence stays out of the way unless a test sets LYC itself.
    GB->CPU.RAM[RegLYC] = 0xFF;
    calls = Calls{};
    InstallPorts({});
    func = recording_method();
    GB->Config.UPeriod = 0;
    // With 0 here the very first frame is drawn. FramesAreSkippedByUPeriod sets 1, the value at
    // program start, with which the first frame is skipped.
    GB->Line.UCount = 0;
    GB->Timer.TimerRecurParam = 0;
  }
  void TearDown() override {
    ResetMachine();
    ResetVideo();
    ResetKeyboard();
  }
  // Runs Interrupt until LY is the given line.
  void run_to_line(int ly) {
    // The bound is one frame of 154 lines, so the loop ends even if LY never gets there. If LY
    // already has the value, nothing runs at all.
    for (int i = 0; i < 154 && GB->CPU.RAM[RegLY] != ly; ++i) Interrupt();
  }

  std::vector<std::uint8_t> image;
};

TEST_F(GBEvents, WriteIORegisterEffects) {
  struct Row {
    std::uint16_t address;
    std::uint8_t before;  // the register's byte before the write
    std::uint8_t joy;     // JoyState
    std::uint8_t value;
    std::uint8_t stored;
  };
  // Some registers keep or force bits. STAT keeps its low three: FF over 05 gives F8 | 05 = FD.
  // TAC sets its unused upper five: 05 gives FD. SB and DMA keep the old byte. In JoyState a 0 bit
  // is a pressed key, directions in the low half and buttons in the high one, so P1 = 10 with EF
  // takes the half E and reads DE.
  const Row rows[] = {
      {RegLY, 0x45, 0xFF, 0x00, 0x00},   {RegLY, 0x45, 0xFF, 0x90, 0x00},
      {RegSTAT, 0x05, 0xFF, 0xFF, 0xFD}, {RegSTAT, 0xFE, 0xFF, 0x00, 0x06},
      {RegTAC, 0x00, 0xFF, 0x05, 0xFD},  {RegIF, 0x1F, 0xFF, 0x00, 0xE0},
      {RegIE, 0x00, 0xFF, 0x1F, 0xFF},   {RegSC, 0x00, 0xFF, 0x81, 0xFF},
      {RegSC, 0x00, 0xFF, 0x01, 0x7F},   {RegSB, 0x17, 0xFF, 0x42, 0x17},
      {RegDMA, 0x99, 0xFF, 0xC0, 0x99},  {RegDIV, 0x10, 0xFF, 0x33, 0x33},
      {RegP1, 0x00, 0xFE, 0x20, 0xEE},   {RegP1, 0x00, 0xEF, 0x10, 0xDE},
      {RegP1, 0x00, 0xEE, 0x00, 0xCE},   {RegP1, 0x00, 0x00, 0x30, 0xFF},
      {0xFF80, 0x00, 0xFF, 0x5A, 0x5A},  {0xFF03, 0x00, 0xFF, 0x77, 0x77},
      {0xFF30, 0x00, 0xFF, 0x12, 0x12},  {0xFF26, 0x00, 0xFF, 0x8F, 0x8F},
      {RegBGP, 0x00, 0xFF, 0x1B, 0x1B},  {RegLCDC, 0x00, 0xFF, 0xD9, 0xD9},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << std::hex << row.address << " <- " << int(row.value));
    GB->CPU.RAM[row.address] = row.before;
    GB->CPU.JoyState = row.joy;
    WriteIO(GB->CPU, row.address, row.value);
    EXPECT_EQ(GB->CPU.RAM[row.address], row.stored);
  }
}

TEST_F(GBEvents, WriteIODecodesVideoState) {
  struct Row {
    std::uint8_t lcdc;
    int chr, bgd, wnd;
  };
  // Bit 4 of LCDC chooses the tiles at 8000 or 8800, bit 3 the background map and bit 6 the window
  // map at 9800 or 9C00. D9 has all three set, 08 only bit 3, 40 only bit 6.
  const Row rows[] = {{0x91, 0x8000, 0x9800, 0x9800},
                      {0xD9, 0x8000, 0x9C00, 0x9C00},
                      {0x08, 0x8800, 0x9C00, 0x9800},
                      {0x40, 0x8800, 0x9800, 0x9C00}};
  for (const Row& row : rows) {
    WriteIO(GB->CPU, RegLCDC, row.lcdc);
    EXPECT_EQ(GB->Video.ChrGen, GB->CPU.RAM + row.chr);
    EXPECT_EQ(GB->Video.BgdTab, GB->CPU.RAM + row.bgd);
    EXPECT_EQ(GB->Video.WndTab, GB->CPU.RAM + row.wnd);
  }
  WriteIO(GB->CPU, RegBGP, 0x1B);
  WriteIO(GB->CPU, RegOBP0, 0xE4);
  WriteIO(GB->CPU, RegOBP1, 0x9C);
  // Each palette holds four two-bit shades, colour 0 in the lowest bits. 9C is 10 01 11 00, which
  // read from the low end gives 0, 3, 1, 2.
  EXPECT_EQ(GB->Video.BPal, (std::array<std::uint8_t, 4>{3, 2, 1, 0}));
  EXPECT_EQ(GB->Video.SPal0, (std::array<std::uint8_t, 4>{0, 1, 2, 3}));
  EXPECT_EQ(GB->Video.SPal1, (std::array<std::uint8_t, 4>{0, 3, 1, 2}));
}

TEST_F(GBEvents, TimerStepFollowsTheClockSelect) {
  // Counts per line in units of 1/65536: the timer's rate * 65536 / (60 * 154), truncated. For
  // 262,144 Hz that is about 28.37 counts a line, or 1859293. Bit 2 of TAC starts the timer but
  // does not alter the step, so the loop compares with tac & 3.
  const std::uint32_t steps[] = {29051, 1859293, 464823, 116205};
  GB->Timer.TimerTestParam = 12345;
  for (int tac = 0; tac < 8; ++tac) {
    WriteIO(GB->CPU, RegTAC, static_cast<std::uint8_t>(tac));
    EXPECT_EQ(GB->Timer.TimerRecurParam, steps[tac & 3]) << tac;
  }
  EXPECT_EQ(GB->Timer.TimerTestParam, 12345u) << "the accumulator is not touched";
  GB->Timer.IFreq = 0;  // as a damaged snapshot may leave it: no division by zero
  WriteIO(GB->CPU, RegTAC, 0x05);
  EXPECT_EQ(GB->Timer.TimerRecurParam, 0u);
}

TEST_F(GBEvents, SoundAndSerialGoToTheDisplayMethod) {
  WriteIO(GB->CPU, 0xFF10, 0x11);
  WriteIO(GB->CPU, 0xFF26, 0x80);
  WriteIO(GB->CPU, 0xFF27, 0x01);
  WriteIO(GB->CPU, 0xFF2F, 0x02);
  WriteIO(GB->CPU, 0xFF30, 0x5A);  // the wave table too, so the sound takes it at its time
  WriteIO(GB->CPU, 0xFF3F, 0xA5);
  WriteIO(GB->CPU, 0xFF40, 0x91);
  // Registers are handed on as offsets from FF10, so FF26 is 22 and FF30 is 0x20. FF27 and FF2F
  // lie between the sound registers and the wave table and are not passed on, nor is FF40.
  EXPECT_EQ(calls.sounds,
            (std::vector<std::pair<int, int>>{{0, 0x11}, {22, 0x80}, {0x20, 0x5A}, {0x2F, 0xA5}}));
  EXPECT_EQ(GB->CPU.RAM[0xFF30], 0x5A) << "the byte is stored as before";

  WriteIO(GB->CPU, RegSC, 0x81);  // nothing written to SB: receive
  WriteIO(GB->CPU, RegSB, 0x42);
  WriteIO(GB->CPU, RegSC, 0x81);  // send the byte written
  WriteIO(GB->CPU, RegSC, 0x81);  // nothing written since: receive again
  EXPECT_EQ(calls.sent, std::vector<int>{0x42});
  EXPECT_EQ(calls.receives, 2);
  EXPECT_EQ(GB->Serial.SIOFlag & SIODone, 0) << "a transfer that did not happen does not complete";

  // A transfer that completes clears SC bit 7 and requests the serial interrupt at the
  // next frame end.
  calls.transfer_done = 1;
  GB->CPU.RAM[RegIE] = 0xFF;
  WriteIO(GB->CPU, RegSC, 0x81);
  EXPECT_EQ(GB->Serial.SIOFlag & SIODone, SIODone);
  run_to_line(143);
  EXPECT_EQ(GB->CPU.RAM[RegSC] & SCStart, SCStart);
  EXPECT_EQ(Interrupt(), 0x58);
  EXPECT_EQ(GB->CPU.RAM[RegSC], 0x7F);
  EXPECT_EQ(GB->Serial.SIOFlag & SIODone, 0);
}

TEST_F(GBEvents, DMACopiesFromAnyPage) {
  std::vector<std::uint8_t> rom_bank(ROMBankBytes), ram_bank(RAMBankBytes);
  // Each source counts from its own first value, 1 to 4, so the bytes that arrive at FE00 tell
  // which one was copied. The largest is 159 + 4 = 163, which still fits in a byte.
  for (int i = 0; i < 160; ++i) {
    GB->CPU.RAM[0xC000 + i] = static_cast<std::uint8_t>(i + 1);
    GB->CPU.RAM[0xFF00 + i] = static_cast<std::uint8_t>(i + 2);
    rom_bank[i] = static_cast<std::uint8_t>(i + 3);
    ram_bank[i] = static_cast<std::uint8_t>(i + 4);
  }
  GB->CPU.RAM[0x0000] = 0x55;
  // Replacing the pages while the image beneath stays different shows that the copy reads through
  // the page table, and so from the bank the game has selected, not from the address space
  // underneath.
  GB->CPU.Page[2] = rom_bank.data();
  GB->CPU.Page[5] = ram_bank.data();
  struct Row {
    std::uint8_t page;
    int first;  // byte expected at FE00; the rest count up from it
  };
  const Row rows[] = {{0xC0, 1}, {0x40, 3}, {0xA0, 4}};
  for (const Row& row : rows) {
    WriteIO(GB->CPU, RegDMA, row.page);
    for (int i = 0; i < 160; ++i) ASSERT_EQ(GB->CPU.RAM[0xFE00 + i], row.first + i) << i;
  }
  // The top page, I/O registers and high RAM, is a source like any other.
  WriteIO(GB->CPU, RegDMA, 0xFF);
  EXPECT_EQ(GB->CPU.RAM[0xFE00], 2);
  EXPECT_EQ(GB->CPU.RAM[0xFE9F], 161);
}

TEST_F(GBEvents, LineCounterRunsThroughAFrame) {
  std::vector<int> seen;
  for (int i = 0; i < 154; ++i) {
    Interrupt();
    seen.push_back(GB->CPU.RAM[RegLY]);
  }
  // LY is advanced by the call itself, so entry i holds line i + 1, and the last call of the frame
  // wraps 153 to 0. DIV counts one per line here, hence 154 after a frame.
  EXPECT_EQ(seen[0], 1);
  EXPECT_EQ(seen[151], 152);
  EXPECT_EQ(seen[152], 153);
  EXPECT_EQ(seen[153], 0);
  EXPECT_EQ(GB->CPU.RAM[RegDIV], 154);
}

TEST_F(GBEvents, LineDelayOrdersRenderingAndComparison) {
  struct Row {
    std::uint8_t line_delay;
    std::uint8_t lyc;
    int rendered;
    bool coincidence;
  };
  const Row rows[] = {{1, 11, 10, true}, {1, 10, 10, false}, {0, 10, 11, true}, {0, 11, 11, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message()
                 << "LineDelay " << int(row.line_delay) << " LYC " << int(row.lyc));
    GB->Config.LineDelay = row.line_delay;
    GB->CPU.RAM[RegLY] = 10;
    GB->CPU.RAM[RegLYC] = row.lyc;
    calls.lines.clear();
    Interrupt();
    EXPECT_EQ(GB->CPU.RAM[RegLY], 11);
    EXPECT_EQ(calls.lines, std::vector<int>{row.rendered});
    EXPECT_EQ((GB->CPU.RAM[RegSTAT] & STATCoincidence) != 0, row.coincidence);
  }
}

TEST_F(GBEvents, LCDStatusRequests) {
  struct Row {
    const char* what;
    std::uint8_t ly, lyc, stat, ie, lcdc, line_delay;
    bool requested;
  };
  const Row rows[] = {
      {"coincidence as LY wraps to 0", 153, 0, 0x40, 0x02, 0x91, 1, true},
      {"coincidence with LineDelay 0", 20, 20, 0x40, 0x02, 0x91, 0, true},
      {"coincidence not enabled in STAT", 153, 0, 0x38, 0x02, 0x91, 1, false},
      {"horizontal blank", 5, 0xFF, 0x08, 0x02, 0x91, 1, true},
      {"vertical blank", 144, 0xFF, 0x10, 0x02, 0x91, 1, true},
      {"no horizontal blank below the screen", 150, 0xFF, 0x08, 0x02, 0x91, 1, false},
      {"not enabled in IE", 5, 0xFF, 0x48, 0xFD, 0x91, 1, false},
      {"LCD off", 5, 0xFF, 0x48, 0x02, 0x11, 1, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    GB->CPU.RAM[RegLY] = row.ly;
    GB->CPU.RAM[RegLYC] = row.lyc;
    GB->CPU.RAM[RegSTAT] = row.stat;
    GB->CPU.RAM[RegIE] = row.ie;
    GB->CPU.RAM[RegLCDC] = row.lcdc;
    // IF is put back for each row, so the bit seen below was requested by this one call.
    GB->CPU.RAM[RegIF] = 0xE0;
    GB->Config.LineDelay = row.line_delay;
    Interrupt();
    EXPECT_EQ((GB->CPU.RAM[RegIF] & IntLCD) != 0, row.requested);
  }
}

TEST_F(GBEvents, FrameEndPresentsAndVBlankFollows) {
  GB->CPU.RAM[RegIE] = 0xFF;
  GB->CPU.RAM[RegLCDC] = 0x93;  // LCD and sprites on
  run_to_line(143);
  EXPECT_EQ(calls.screens, 0);
  Interrupt();
  EXPECT_EQ(GB->CPU.RAM[RegLY], 144);
  EXPECT_EQ(calls.sprites, 1);
  EXPECT_EQ(calls.screens, 1);
  EXPECT_EQ(GB->CPU.RAM[RegIF] & IntVBlank, 0) << "V-blank comes one call after the presentation";
  EXPECT_EQ(Interrupt(), 0x40);
  EXPECT_EQ(GB->CPU.IMask, IntVBlank);
  EXPECT_EQ(GB->CPU.RAM[RegSTAT] & STATMode, 1);

  // With the LCD off the frame still runs and is presented, without requests or sprites.
  GB->CPU.RAM[RegIF] = 0xE0;
  GB->CPU.RAM[RegLCDC] = 0x13;
  calls = Calls{};
  run_to_line(0);
  for (int i = 0; i < 154; ++i) EXPECT_EQ(Interrupt(), NoInterrupt);
  EXPECT_EQ(calls.lines.size(), 144u);
  EXPECT_EQ(calls.screens, 1);
  EXPECT_EQ(calls.sprites, 0);
}

TEST_F(GBEvents, HighestPendingRequestIsOffered) {
  struct Row {
    std::uint8_t pending;
    std::uint16_t vector;
    std::uint8_t mask;
  };
  // Of several requests the highest bit wins, and its vector is 40 plus 8 per bit: EA has bits 1
  // and 3 set and gives 58. With none pending IMask is left alone, which the 77 put there
  // beforehand shows.
  const Row rows[] = {{0xE1, 0x40, 0x01}, {0xE5, 0x50, 0x04}, {0xFF, 0x60, 0x10},
                      {0xEA, 0x58, 0x08}, {0xE2, 0x48, 0x02}, {0xE0, NoInterrupt, 0x77}};
  GB->CPU.RAM[RegIE] = 0x00;  // requests already in IF are offered whatever IE says
  GB->CPU.RAM[RegLY] = 10;
  for (const Row& row : rows) {
    GB->CPU.RAM[RegIF] = row.pending;
    GB->CPU.IMask = 0x77;
    EXPECT_EQ(Interrupt(), row.vector) << std::hex << int(row.pending);
    EXPECT_EQ(GB->CPU.IMask, row.mask);
    EXPECT_EQ(GB->CPU.RAM[RegIF], row.pending) << "IF is left for the CPU to clear";
  }
}

TEST_F(GBEvents, NothingIsRecordedWhenIEIsClear) {
  // Every source is armed: all STAT conditions, a line to match, a running timer that overflows
  // and a finished serial transfer. Over two frames each gets its chance, and with IE clear none
  // may leave a bit in IF.
  GB->CPU.RAM[RegIE] = 0x00;
  GB->CPU.RAM[RegIF] = 0x00;
  GB->CPU.RAM[RegSTAT] = 0x78;
  GB->CPU.RAM[RegLYC] = 7;
  GB->CPU.RAM[RegTAC] = 0x05;
  GB->Timer.TimerRecurParam = 1859293;
  GB->CPU.RAM[RegTIMA] = 0xF0;
  GB->Serial.SIOFlag = SIODone;
  for (int i = 0; i < 2 * 154; ++i) Interrupt();
  EXPECT_EQ(GB->CPU.RAM[RegIF], 0x00);
}

// Under the console's CPU rules the timer's circuit runs with the lines:
// DIV counts at 16,384 Hz and TIMA at TAC's rate from the counter, each line
// 114 machine cycles, an overflow reloading TMA and requesting the
// interrupt; a write to DIV clears the counter.
TEST_F(GBEvents, ConsoleRulesClockDIVAndTIMAByMachineCycles) {
  // The destructor puts the CPU rules back and stops the devices even when an assertion leaves the
  // test early, so the next test does not inherit them.
  struct Rules {
    Rules() { GB->CPU.CPURules = RulesConsole; }
    ~Rules() {
      StopConsoleDevices();
      GB->CPU.CPURules = RulesOwn;
    }
  } rules;
  const auto start = [] {
    StartPlay(false);
    // The cycle budget is filled before the devices start, so that they begin at the start of a
    // line. lines() then fills it again before each event, as one line of 114 machine cycles or
    // 456 clocks has passed.
    GB->CPU.ICount = ConsoleIPeriod;
    StartConsoleDevices(0);
  };
  const auto lines = [](int n) {
    for (int line = 0; line < n; ++line) {
      GB->CPU.ICount = ConsoleIPeriod;  // what the run loop leaves for the next line
      Interrupt();
    }
  };
  GB->CPU.RAM[RegLY] = 10;
  start();
  lines(154);
  // 154 lines are 70,224 clocks, which makes 274 counts of 256 clocks; DIV shows the low byte, 18.
  EXPECT_EQ(GB->CPU.RAM[RegDIV], (154 * 456 / 256) % 256) << "16,384 Hz";
  WriteIO(GB->CPU, RegDIV, 0x33);
  EXPECT_EQ(GB->CPU.RAM[RegDIV], 0);
  EXPECT_EQ(GB->Devices.Timer.Counter, 0);

  struct Row {
    std::uint8_t tac, tima, tma;
    int lines;
    std::uint8_t tima_after;
    bool requested;
  };
  // One line is 456 clocks: 28 counts of 16, 7 of 64, or 1 of 256. From F0 the sixteenth count
  // overflows and reloads 42, and the other 12 go on from there to 4E. With both at FF each of the
  // 28 counts overflows, so TIMA still reads FF.
  const Row rows[] = {
      {0x05, 0x10, 0x00, 1, 0x10 + 28, false},  // 262,144 Hz: a count each 16 clocks
      {0x05, 0x10, 0x00, 2, 0x10 + 57, false},  // 912 clocks
      {0x04, 0x10, 0x00, 3, 0x11, false},       // 4,096 Hz: 1,368 clocks, one count
      {0x06, 0x10, 0x00, 1, 0x17, false},       // 65,536 Hz
      {0x07, 0x10, 0x00, 1, 0x11, false},       // 16,384 Hz
      {0x05, 0xF0, 0x42, 1, 0x42 + 12, true},   // past 255: TMA and the rest
      {0x05, 0xFF, 0xFF, 1, 0xFF, true},        // 28 overflows in one line
      {0x01, 0x10, 0x00, 1, 0x10, false},       // timer stopped
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "TAC " << int(row.tac) << " TIMA " << int(row.tima));
    // Started anew for each row, since the counter's phase left by the row before would shift
    // where the counts fall. IF is cleared after the register writes, so only the lines can
    // request the interrupt.
    start();
    WriteIO(GB->CPU, RegTAC, row.tac);
    WriteIO(GB->CPU, RegTIMA, row.tima);
    WriteIO(GB->CPU, RegTMA, row.tma);
    GB->CPU.RAM[RegIF] = 0xE0;
    lines(row.lines);
    EXPECT_EQ(GB->CPU.RAM[RegTIMA], row.tima_after);
    EXPECT_EQ((GB->CPU.RAM[RegIF] & IntTimer) != 0, row.requested);
  }
}

TEST_F(GBEvents, ConsoleStartStateIsWhatTheBootProgramLeaves) {
  SetConsoleStartState();
  const std::pair<std::uint16_t, std::uint8_t> registers[] = {
      {RegP1, 0xCF},   {RegSC, 0x7E},   {RegDIV, 0xAB}, {RegTAC, 0xF8}, {RegIF, 0xE1},
      {RegLCDC, 0x91}, {RegSTAT, 0x85}, {RegBGP, 0xFC}, {RegDMA, 0xFF}, {RegOBP0, 0xFF},
      {RegIE, 0x00},   {RegLYC, 0x00},  {0xFF10, 0x80}, {0xFF14, 0xBF}, {0xFF26, 0xF1},
  };
  for (const auto& [address, value] : registers) {
    EXPECT_EQ(GB->CPU.RAM[address], value) << std::hex << address;
  }
  // The decoded state has to agree with the registers, since the drawing code's pointers and
  // palettes are kept apart from them: LCDC 91 means tiles at 8000, and BGP FC is shades 0, 3, 3,
  // 3.
  EXPECT_EQ(GB->Video.ChrGen, GB->CPU.RAM + 0x8000);
  EXPECT_EQ(GB->Video.BgdTab, GB->CPU.RAM + 0x9800);
  EXPECT_EQ(GB->Video.BPal, (std::array<std::uint8_t, 4>{0, 3, 3, 3}));
}

TEST_F(GBEvents, TimerCountsAndReloadsOnOverflow) {
  struct Row {
    std::uint8_t tac, tima;
    std::uint32_t accumulator, step;
    std::uint8_t tima_after;
    std::uint32_t accumulator_after;
    bool requested;
  };
  // The accumulator keeps the fraction in 16 bits and whole counts go to TIMA. 1859293 is 28 *
  // 65536 + 5EDD, so 10 becomes 2C with 5EDD left over. F0 + 28 passes 255 and becomes TMA's 42
  // without the surplus of 12, unlike under the console rules. A stopped timer does not move the
  // accumulator either.
  const Row rows[] = {
      {0x04, 0x10, 0x0000, 0x8000, 0x10, 0x8000, false},   // a fraction only
      {0x04, 0x10, 0x8000, 0x8000, 0x11, 0x0000, false},   // passes one count
      {0x05, 0x10, 0x0000, 1859293, 0x2C, 0x5EDD, false},  // 28 counts in one line
      {0x04, 0xFF, 0xFFFF, 0x0001, 0x42, 0x0000, true},    // overflow: TMA reloads
      {0x05, 0xF0, 0x0000, 1859293, 0x42, 0x5EDD, true},   // counts past 255 are dropped
      {0x00, 0xFF, 0xFFFF, 0x0001, 0xFF, 0xFFFF, false},   // timer stopped
  };
  GB->CPU.RAM[RegIE] = 0xFF;
  GB->CPU.RAM[RegTMA] = 0x42;
  GB->CPU.RAM[RegLY] = 10;
  for (const Row& row : rows) {
    GB->CPU.RAM[RegTAC] = row.tac;
    GB->CPU.RAM[RegTIMA] = row.tima;
    GB->CPU.RAM[RegIF] = 0xE0;
    GB->Timer.TimerTestParam = row.accumulator;
    GB->Timer.TimerRecurParam = row.step;
    Interrupt();
    EXPECT_EQ(GB->CPU.RAM[RegTIMA], row.tima_after);
    EXPECT_EQ(GB->Timer.TimerTestParam, row.accumulator_after);
    EXPECT_EQ((GB->CPU.RAM[RegIF] & IntTimer) != 0, row.requested);
  }
}

std::vector<bool> frame_ends;
void record_frame_end(bool drawn) {
  frame_ends.push_back(drawn);
}

TEST_F(GBEvents, FramesAreSkippedByUPeriod) {
  struct Row {
    std::uint8_t uperiod;
    std::vector<bool> drawn;  // frames 0, 1, 2, ... from program start
  };
  // From a UCount of 1 the first frame is skipped and the next one drawn; after that one frame in
  // UPeriod + 1 is drawn. With 2 these are frames 1, 4 and 7.
  const Row rows[] = {
      {0, {false, true, true, true, true}},
      {2, {false, true, false, false, true, false, false, true}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "UPeriod " << int(row.uperiod));
    GB->Config.UPeriod = row.uperiod;
    GB->Line.UCount = 1;  // as at program start
    GB->CPU.RAM[RegLY] = 0;
    calls = Calls{};
    frame_ends.clear();
    GB->Port.FrameEnd = record_frame_end;
    int drawn_frames = 0;
    for (bool drawn : row.drawn) {
      calls.lines.clear();
      for (int i = 0; i < 154; ++i) Interrupt();
      drawn_frames += drawn ? 1 : 0;
      EXPECT_EQ(calls.lines.size(), drawn ? 144u : 0u);
      // The screen count runs on over the row while the line list is cleared for each frame, so it
      // is compared with the total of drawn frames so far.
      EXPECT_EQ(calls.screens, drawn_frames);
    }
    // The hook is told of each frame, skipped ones with false, so its record must have as many
    // entries as there were frames.
    EXPECT_EQ(frame_ends, row.drawn);
  }
}

// Presses Right and B the moment the frame ends, as the headless runner does.
void press_at_frame_end(bool /*drawn*/) {
  // These two keys clear bits 0 and 5 of JoyState, and FF without them is DE, the value the test
  // expects.
  KeyDown[KeyPrefs[0]] = 1;
  KeyDown[KeyPrefs[5]] = 1;
}

TEST_F(GBEvents, JoypadIsReadAtTheFrameEnd) {
  struct Row {
    std::uint8_t p1;  // as the game left it
    std::uint8_t after;
  };
  // P1's bit 4 low selects the directions and bit 5 low the buttons. With JoyState DE the
  // directions half is E and the buttons half D: 2F becomes EE and 1F becomes DD.
  const Row rows[] = {
      {0x2F, 0xEE},  // directions: Right
      {0x1F, 0xDD},  // buttons: B
      {0x0F, 0xCD},  // both lines: the buttons win
      {0x3A, 0x3A},  // neither line: P1 keeps its value
  };
  GB->Port.FrameEnd = press_at_frame_end;
  for (const Row& row : rows) {
    KeyDown.fill(0);
    // One line before the frame end, so the single call below is the one that reads the keys.
    GB->CPU.RAM[RegLY] = 143;
    GB->CPU.RAM[RegP1] = row.p1;
    Interrupt();
    EXPECT_EQ(GB->CPU.JoyState, 0xDE) << "keys pressed in the frame-end hook count in that frame";
    EXPECT_EQ(GB->CPU.RAM[RegP1], row.after) << std::hex << int(row.p1);
  }
  // LY is now 144 and both keys are still down, yet P1 must keep what was put there.
  GB->CPU.RAM[RegP1] = 0x2F;
  Interrupt();
  EXPECT_EQ(GB->CPU.RAM[RegP1], 0x2F) << "only at the frame end";
}

std::uint16_t stop_at_event() {
  // Ends the run at its first line event. That leaves the program time for its one write and some
  // turns of the closing jump, and no line is processed that could change the state being
  // compared.
  GB->CPU.CPURunning = 0;
  return NoInterrupt;
}

TEST_F(GBEvents, WritesTheProcessorDoesItselfMatchTheHandler) {
  // The run loop stores high RAM, P1 and the registers without side effects
  // itself. Each write to the I/O page, run as LDH (n),A once with that
  // shortcut and once with every write sent to the handler, must leave the
  // machine alike: memory, the decoded video and timer state, and what the
  // sound and the serial port were handed, the budget the sound saw included.
  struct Outcome {
    std::vector<std::uint8_t> image;
    std::vector<std::pair<int, int>> sounds;
    std::vector<std::int32_t> sound_budgets;
    std::vector<int> sent;
    int receives;
    std::array<std::uint8_t, 4> bpal, spal0, spal1;
    // Compared as addresses into the fixture's image, not by what they point at, so both runs have
    // to work in the same buffer.
    const std::uint8_t *chr, *bgd, *wnd;
    std::uint32_t timer_step, div_cycles;
    std::uint8_t sio_flag, sio_buf;
    bool operator==(const Outcome&) const = default;
  };
  const std::vector<std::uint8_t> start = image;
  const auto run = [&](std::uint16_t address, std::uint8_t value, bool traced, bool shortcut) {
    // Each run starts from the same bytes, with the RAM and page pointers set again after the
    // assignment. The copy in start was taken before the first run could change anything.
    image = start;
    GB->CPU.RAM = image.data();
    for (int i = 0; i < 8; ++i) GB->CPU.Page[i] = GB->CPU.RAM + i * PageBytes;
    calls = Calls{};
    GB->Reset();
    GB->CPU.IMask = 0;
    GB->CPU.JoyState = 0xA5;  // Left, Down, B and Start held
    GB->CPU.IPeriod = 64;
    GB->CPU.IOPageWrite = shortcut ? WriteIO : nullptr;
    // LDH (n),A with the low byte of the address, then a jump to itself. It is put at 0100, where
    // the program starts, after the image has been restored, which would otherwise wipe it out.
    const std::uint8_t code[] = {0xE0, static_cast<std::uint8_t>(address), 0x18, 0xFE};
    std::copy(std::begin(code), std::end(code), image.begin() + 0x0100);
    // The trace goes to a temporary file nobody reads: what counts is that the run takes the
    // traced path and still leaves the same state. The file is detached from the CPU before it is
    // closed.
    std::FILE* trace = traced ? std::tmpfile() : nullptr;
    GB->CPU.TraceFile = trace;
    CPURegs regs;
    ResetZ80(&regs, GB->CPU.CPURules);
    // The high byte of AF is A, the register the LDH stores. It is set after ResetZ80, which fills
    // in the registers.
    regs.AF.B.H = value;
    Z80(GB->CPU, regs, &stop_at_event);
    GB->CPU.TraceFile = nullptr;
    if (trace != nullptr) std::fclose(trace);
    return Outcome{image,
                   calls.sounds,
                   calls.sound_budgets,
                   calls.sent,
                   calls.receives,
                   GB->Video.BPal,
                   GB->Video.SPal0,
                   GB->Video.SPal1,
                   GB->Video.ChrGen,
                   GB->Video.BgdTab,
                   GB->Video.WndTab,
                   GB->Timer.TimerRecurParam,
                   GB->Devices.Timer.Counter,
                   GB->Serial.SIOFlag,
                   GB->Serial.SIOBuf};
  };
  for (const std::uint8_t rules : {RulesOwn, RulesConsole}) {
    GB->CPU.CPURules = rules;
    for (const bool traced : {false, true}) {
      if (traced && rules == RulesConsole) continue;  // the console's rules trace alike
      // Stops before FFFF, so IE itself is not among the addresses tried.
      for (unsigned address = IOPageStart; address < RegIE; ++address) {
        // 10 and 20 select one or the other half of the joypad in P1, 81 starts a serial transfer
        // when written to SC, and 00 and FF clear or set every bit.
        for (const std::uint8_t value : {0x00, 0x10, 0x20, 0x81, 0xFF}) {
          SCOPED_TRACE(::testing::Message()
                       << (rules == RulesConsole ? "console " : "own ") << (traced ? "traced " : "")
                       << std::hex << address << " <- " << int(value));
          const Outcome direct = run(static_cast<std::uint16_t>(address), value, traced, true);
          const Outcome handled = run(static_cast<std::uint16_t>(address), value, traced, false);
          EXPECT_TRUE(direct == handled);
        }
      }
    }
  }
  GB->CPU.CPURules = RulesOwn;
}

}  // namespace
}  // namespace gb
