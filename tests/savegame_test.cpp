// Snapshots: the byte layout of the file, exact restores, refusal of damaged
// files, and restored games going on where they were saved.
#include "machine/savegame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/main.h"
#include "cpu/z80.h"
#include "frontend/game_screen.h"
#include "machine/gb.h"
#include "machine/port.h"
#include "platform/gfx_mem.h"
#include "tests/gbrun_fixture.h"

namespace gb {
namespace {

using testing::Bytes;
using testing::Cartridge;
using testing::ExpectResumedAt;
using testing::ReadBytes;
using testing::ReadLines;
using testing::RunGbrun;
using testing::SectionOffset;
using testing::TempDir;
using testing::WriteBytes;
using testing::WriteText;

// The factor 13 is odd, so every run of 256 neighbouring bytes holds each value once: index 0
// gives 7, index 1 gives 20, and index 256 gives 7 again. A shift by a few bytes shows up in a
// comparison; a shift by a multiple of 256 does not.
std::uint8_t image_byte(int i) {
  return static_cast<std::uint8_t>(i * 13 + 7);
}
// Each bank starts 31 higher than the one before, modulo 256: bank 1 begins with 32, bank 2 with
// 63. As 31 is odd, no two bank numbers below 256 share a pattern, so a bank stored or restored
// under the wrong number is noticed.
std::uint8_t bank_byte(int bank, int i) {
  return static_cast<std::uint8_t>(i * 5 + bank * 31 + 1);
}

// A machine with these banks in the live globals, filled with patterns, its
// windows where StartGB puts them; released again at the end of the test.
class MachineImage {
 public:
  // Needs at least two ROM banks, because SelectROMBank(1) takes its windows from ROMMap[1]. With
  // no RAM banks the window at 0xA000 stays on the flat image.
  MachineImage(int rom_banks, int ram_banks) {
    GB->CPU.RAM = static_cast<std::uint8_t*>(GXGetMem(AddressSpaceBytes, MemFatal));
    for (int i = 0; i < AddressSpaceBytes; ++i) GB->CPU.RAM[i] = image_byte(i);
    // Both maps are emptied first, so an entry past the requested banks is null. The layout test
    // reads exactly that from the stored maps, and Release walks the whole maps.
    GB->Cart.ROMMap.fill(nullptr);
    GB->Cart.RAMMap.fill(nullptr);
    // Bank 0 is no block of its own but the start of the 64 KB image. That is why the bank loops
    // that fill, free and compare ROM begin at 1.
    GB->Cart.ROMMap[0] = GB->CPU.RAM;
    for (int b = 1; b < rom_banks; ++b) GB->Cart.ROMMap[b] = filled_bank(ROMBankBytes, b);
    for (int b = 0; b < ram_banks; ++b) GB->Cart.RAMMap[b] = filled_bank(RAMBankBytes, 100 + b);
    GB->Cart.ROMBanks = rom_banks;
    GB->Cart.RAMBanks = ram_banks;
    // All eight 8 KB windows first point straight into the image. The bank selections below then
    // redirect windows 2, 3 and 5, so this loop has to run before them.
    for (int i = 0; i < 8; ++i) GB->CPU.Page[i] = GB->CPU.RAM + i * PageBytes;
    SelectROMBank(1);
    if (ram_banks > 0) SelectRAMBank(0);
    GB->Video.ChrGen = GB->CPU.RAM + 0x8800;
    GB->Video.BgdTab = GB->CPU.RAM + 0x9800;
    GB->Video.WndTab = GB->CPU.RAM + 0x9C00;
  }
  ~MachineImage() { Release(); }
  MachineImage(const MachineImage&) = delete;
  MachineImage& operator=(const MachineImage&) = delete;

  // A ROM bank is 16 KB and fills two windows: 2 for 0x4000 to 0x5FFF and 3 for 0x6000 to 0x7FFF.
  // Bank number and windows change together, since the snapshot stores both. The bank must be
  // present in ROMMap.
  static void SelectROMBank(int bank) {
    GB->Cart.ROMBank = static_cast<std::uint8_t>(bank);
    GB->CPU.Page[2] = GB->Cart.ROMMap[bank];
    GB->CPU.Page[3] = GB->Cart.ROMMap[bank] + PageBytes;
  }
  // A RAM bank is 8 KB and fills the single window 5, 0xA000 to 0xBFFF. The bank must be present
  // in RAMMap.
  static void SelectRAMBank(int bank) {
    GB->Cart.RAMBank = static_cast<std::uint8_t>(bank);
    GB->CPU.Page[5] = GB->Cart.RAMMap[bank];
  }
  // Frees the blocks the constructor got and leaves every pointer into them null, with both bank
  // counts at 0. Registers, settings and palettes keep their values; restore_default_globals
  // resets those.
  static void Release() {
    for (std::uint8_t*& bank : GB->Cart.RAMMap) {
      GXFreeMem(bank);
      bank = nullptr;
    }
    // Starts at 1 because ROMMap[0] is the image block, which is freed once below. Freeing it here
    // as well would release the same memory twice.
    for (int b = 1; b < MaxBanks; ++b) {
      GXFreeMem(GB->Cart.ROMMap[b]);
      GB->Cart.ROMMap[b] = nullptr;
    }
    GXFreeMem(GB->CPU.RAM);
    GB->CPU.RAM = nullptr;
    GB->Cart.ROMMap[0] = nullptr;
    GB->CPU.Page.fill(nullptr);
    GB->Video.ChrGen = GB->Video.BgdTab = GB->Video.WndTab = nullptr;
    GB->Cart.ROMBanks = GB->Cart.RAMBanks = 0;
  }

 private:
  // The block belongs to the map entry it is stored in and is freed by Release. RAM banks are
  // filled under the numbers 100 and up, so that their patterns differ from those of the ROM banks
  // used here.
  static std::uint8_t* filled_bank(int size, int bank) {
    auto* block = static_cast<std::uint8_t*>(GXGetMem(size, MemFatal));
    for (int i = 0; i < size; ++i) block[i] = bank_byte(bank, i);
    return block;
  }
};

// The globals a snapshot carries, set to values that show in the file.
void set_saved_globals() {
  GB->CPU.R = CPURegs{};
  // Each register pair has two different bytes, so the file shows their order: 0x1234 must appear
  // as 34 12.
  GB->CPU.R.AF.W = 0x1234;
  GB->CPU.R.BC.W = 0x5678;
  GB->CPU.R.DE.W = 0x9ABC;
  GB->CPU.R.HL.W = 0xDEF0;
  GB->CPU.R.PC = 0x0150;
  GB->CPU.R.SP = 0xFFFE;
  GB->CPU.R.IFF = 0x81;
  GB->CPU.R.I = 0x42;
  GB->CPU.CPURunning = 1;
  GB->CPU.IPeriod = 64;
  GB->CPU.IntSync = 1;
  GB->CPU.IFlag = 0;
  GB->CPU.ICount = 17;
  GB->CPU.TrapBadOps = 0;
  GB->Config.Verbose = 0;
  GB->Config.VPeriod = 12345;
  GB->Config.UPeriod = 5;
  GB->Config.LineDelay = 0;
  GB->Config.CheckCRC = 1;
  GB->Serial.SIOBuf = 0x5A;
  GB->Serial.SIOFlag = 2;
  GB->CPU.IMask = 4;
  GB->Cart.MBCType = 0;
  GB->Cart.ROMMask = 0;
  GB->Cart.RAMMask = 0;
  // This resets the RAM bank number but not window 5. A test that wants another bank must
  // therefore call SelectRAMBank after this function, or number and window would disagree in the
  // snapshot.
  GB->Cart.RAMBank = 0;
  GB->CPU.JoyState = 0xEE;
  // The three palettes differ from one another, so a mix-up between them would be seen. Read as
  // one little-endian word, {3, 2, 1, 0} becomes 0x00010203, the form the field table uses.
  GB->Video.BPal = {3, 2, 1, 0};
  GB->Video.SPal0 = {0, 1, 2, 3};
  GB->Video.SPal1 = {1, 1, 2, 2};
  GB->Video.SprFlag = 2;
  GB->Timer.IFreq = 60;
  // Wider than 16 bits, so a field stored in only two bytes would lose the leading 1.
  GB->Timer.TimerTestParam = 0x12345;
  GB->Timer.TimerRecurParam = 29051;
}

// Complements MachineImage::Release, which handles memory and bank counts. Without it the
// patterned registers and settings would leak into later tests, and the refusal test could not
// tell default values from values taken out of a file.
void restore_default_globals() {
  SetEmulationDefaults();
  GB->CPU.R = CPURegs{};
  GB->CPU.IPeriod = 64;
  GB->CPU.ICount = 0;
  GB->CPU.CPURunning = 0;
  GB->Serial.SIOBuf = GB->Serial.SIOFlag = GB->CPU.IMask = 0;
  GB->CPU.JoyState = 0xFF;
  GB->Video.BPal = GB->Video.SPal0 = GB->Video.SPal1 = {0, 1, 2, 3};
  GB->Video.SprFlag = 0;
  GB->Timer.IFreq = 60;
  GB->Timer.TimerTestParam = 0;
  GB->Timer.TimerRecurParam = 2048;
  // ROMBanks and RAMBanks are not reset here. Release zeroes them, and a test that sets them by
  // hand must clear them itself.
  GB->Cart.ROMBank = GB->Cart.RAMBank = GB->Cart.ROMMask = GB->Cart.RAMMask = 0;
}

// Reads four bytes, lowest first: 1A 00 00 00 gives 26. The top byte is widened to unsigned before
// the shift, since a value of 0x80 or more shifted by 24 would not fit a signed int. The caller
// makes sure that four bytes exist at this place.
std::uint32_t u32_at(const Bytes& file, long at) {
  return file[at] | file[at + 1] << 8 | file[at + 2] << 16 |
         static_cast<std::uint32_t>(file[at + 3]) << 24;
}

// The counterpart of u32_at, lowest byte first: -5 passed as unsigned is written as FB FF FF FF.
// It overwrites in place and never lengthens the file.
void set_u32(Bytes* file, long at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) (*file)[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Length counts the contents alone; the tag and the length word in front of them take 8 bytes
// more.
struct Section {
  std::string Tag;
  std::uint32_t Length;
};

// Walks from header to header, starting behind the 4-byte magic. In the 32 KB layout Z80D starts
// at 4 and holds 26 bytes, so the next header lies at 4 + 8 + 26 = 38. The walk ends when fewer
// than 8 bytes remain; whether the last contents really fit is not checked.
std::vector<Section> sections_of(const Bytes& file) {
  std::vector<Section> sections;
  std::size_t at = 4;
  while (at + 8 <= file.size()) {
    const std::uint32_t length = u32_at(file, static_cast<long>(at) + 4);
    sections.push_back({std::string(file.begin() + static_cast<long>(at),
                                    file.begin() + static_cast<long>(at) + 4),
                        length});
    at += 8 + length;
  }
  return sections;
}

std::string temp_snapshot(const TempDir& dir) {
  return dir / "machine.gbs";
}

// ---- Layout --------------------------------------------------------------------

TEST(Savegame, FileLayoutOfA32KBCartridge) {
  TempDir dir;
  Bytes file;
  {
    // The machine lives only in this block, because the comparisons with live memory need it. The
    // bytes of the file are kept outside, for the window checks that follow its release.
    MachineImage machine(2, 0);
    set_saved_globals();
    GB->Cart.ROMBank = 1;
    ASSERT_EQ(SaveSnapshot(temp_snapshot(dir).c_str()), 1);
    file = ReadBytes(temp_snapshot(dir));
    // The magic takes 4 bytes, eight section headers take 64, and the contents 26 + 2150 + 65536 +
    // 16384 + 96 + 3 x 12 = 84228, together 84296. Any change to a field's size moves this number.
    ASSERT_EQ(file.size(), 84296u);
    EXPECT_EQ(SnapshotSize(), 84296);

    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "GBS6");
    const std::vector<Section> expected{{"Z80D", 26},    {"GBD_", 2150}, {"RAM_", 65536},
                                        {"RO 1", 16384}, {"PAGE", 96},   {"CHRG", 12},
                                        {"BGDT", 12},    {"WNDT", 12}};
    const std::vector<Section> sections = sections_of(file);
    ASSERT_EQ(sections.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(sections[i].Tag, expected[i].Tag);
      EXPECT_EQ(sections[i].Length, expected[i].Length) << expected[i].Tag;
    }

    const long cpu = SectionOffset(file, "Z80D");
    // Six register pairs of two bytes each, in the order AF, BC, DE, HL, PC, SP, then IFF and I:
    // 14 bytes, after which CPURunning follows.
    const Bytes registers(file.begin() + cpu, file.begin() + cpu + 14);
    EXPECT_EQ(registers, (Bytes{0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A, 0xF0, 0xDE, 0x50, 0x01, 0xFE,
                                0xFF, 0x81, 0x42}));
    struct Field {
      const char* name;
      long offset;
      int size;
      std::uint32_t value;
    };
    // Offsets count from the start of the section's contents. Fields are packed without padding:
    // IPeriod begins at the odd offset 15, and TrapBadOps at 25 is the last of the 26 bytes.
    const std::vector<Field> cpu_fields{{"CPURunning", 14, 1, 1}, {"IPeriod", 15, 4, 64},
                                        {"IntSync", 19, 1, 1},    {"IFlag", 20, 1, 0},
                                        {"ICount", 21, 4, 17},    {"TrapBadOps", 25, 1, 0}};
    // The two bank maps account for the large gaps. ROMMap starts at 52 with 256 words of 4 bytes,
    // so ROMBank follows at 52 + 1024 = 1076; RAMMap starts at 1082, so RAMBank follows at 2106.
    // The last field ends at 2146 + 4 = 2150, the section's length.
    const std::vector<Field> machine_fields{{"Verbose", 0, 1, 0},
                                            {"VPeriod", 37, 4, 12345},
                                            {"UPeriod", 41, 1, 5},
                                            {"LineDelay", 42, 1, 0},
                                            {"CheckCRC", 43, 1, 1},
                                            {"SIOBuf", 48, 1, 0x5A},
                                            {"SIOFlag", 49, 1, 2},
                                            {"IMask", 50, 1, 4},
                                            {"MBCType", 51, 1, 0},
                                            {"ROMBank", 1076, 1, 1},
                                            {"ROMMask", 1077, 1, 0},
                                            {"ROMBanks", 1078, 4, 2},
                                            {"RAMBank", 2106, 1, 0},
                                            {"RAMMask", 2107, 1, 0},
                                            {"RAMBanks", 2108, 4, 0},
                                            {"JoyState", 2112, 1, 0xEE},
                                            {"BPal", 2113, 4, 0x00010203},
                                            {"SPal0", 2117, 4, 0x03020100},
                                            {"SPal1", 2121, 4, 0x02020101},
                                            {"SprFlag", 2137, 1, 2},
                                            {"IFreq", 2138, 4, 60},
                                            {"TimerTestParam", 2142, 4, 0x12345},
                                            {"TimerRecurParam", 2146, 4, 29051}};
    // A field is either a 4-byte word or a single byte. The palettes count as words here, which
    // checks their four entries in one comparison.
    const auto check = [&](long base, const std::vector<Field>& fields) {
      for (const Field& f : fields) {
        const std::uint32_t stored =
            f.size == 4 ? u32_at(file, base + f.offset) : file[base + f.offset];
        EXPECT_EQ(stored, f.value) << f.name;
      }
    };
    check(cpu, cpu_fields);
    const long globals = SectionOffset(file, "GBD_");
    check(globals, machine_fields);
    // ROMMap and RAMMap say which banks exist: 0 and 1 of the ROM, no RAM.
    for (int b = 0; b < 256; ++b) {
      // Only zero against nonzero matters, so the value of a nonzero word is left open.
      EXPECT_EQ(u32_at(file, globals + 52 + 4 * b) != 0, b < 2) << "ROMMap " << b;
      EXPECT_EQ(u32_at(file, globals + 1082 + 4 * b), 0u) << "RAMMap " << b;
    }

    const long image = SectionOffset(file, "RAM_");
    EXPECT_EQ(0, std::memcmp(file.data() + image, GB->CPU.RAM, AddressSpaceBytes));
    EXPECT_EQ(0, std::memcmp(file.data() + SectionOffset(file, "RO 1"), GB->Cart.ROMMap[1],
                             ROMBankBytes));
  }
  restore_default_globals();

  // Window records: kind, offset, bank.
  const long pages = SectionOffset(file, "PAGE");
  // Kind 1 is an offset into the 64 KB image, kind 2 one into a RAM bank, kind 3 one into a ROM
  // bank. Window 3 as {3, 8192, 1} is thus the upper half of ROM bank 1. Eight records of three
  // words make the 96 bytes of PAGE.
  const std::vector<std::array<std::uint32_t, 3>> records{
      {1, 0, 0},     {1, 8192, 0},  {3, 0, 1},     {3, 8192, 1},
      {1, 32768, 0}, {1, 40960, 0}, {1, 49152, 0}, {1, 57344, 0}};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(u32_at(file, pages + 12 * i), records[i][0]) << "kind of Page " << i;
    EXPECT_EQ(u32_at(file, pages + 12 * i + 4), records[i][1]) << "offset of Page " << i;
    // The bank word is compared only for windows that lie in a bank; for image windows the 0 in
    // the table is a filler.
    if (records[i][0] != 1) {
      EXPECT_EQ(u32_at(file, pages + 12 * i + 8), records[i][2]) << "bank of Page " << i;
    }
  }
  // These sections hold one record of the same 12-byte form each. Kind 1 is expected for all
  // three, as tile data and tile maps lie in the image.
  const std::vector<std::pair<const char*, std::uint32_t>> pointers{
      {"CHRG", 0x8800}, {"BGDT", 0x9800}, {"WNDT", 0x9C00}};
  for (const auto& [tag, offset] : pointers) {
    EXPECT_EQ(u32_at(file, SectionOffset(file, tag)), 1u) << tag;
    EXPECT_EQ(u32_at(file, SectionOffset(file, tag) + 4), offset) << tag;
  }
}

// Checks how the file grows with the cartridge: one section per further ROM bank and per RAM bank,
// in ascending order, with ROM before RAM and both before the windows.
TEST(Savegame, BankSectionsOfALargerCartridge) {
  TempDir dir;
  Bytes file;
  {
    MachineImage machine(16, 4);
    set_saved_globals();
    // Selected after set_saved_globals, which would otherwise put the RAM bank number back to 0.
    MachineImage::SelectROMBank(5);
    MachineImage::SelectRAMBank(2);
    ASSERT_EQ(SaveSnapshot(temp_snapshot(dir).c_str()), 1);
    file = ReadBytes(temp_snapshot(dir));
    // Tags are always four characters: a bank number below 10 is padded with a space, as in "RA
    // 3", while 15 fills both places. The last bank of each sort is compared, where an error in
    // counting would show.
    EXPECT_EQ(0, std::memcmp(file.data() + SectionOffset(file, "RO15"), GB->Cart.ROMMap[15],
                             ROMBankBytes));
    EXPECT_EQ(0, std::memcmp(file.data() + SectionOffset(file, "RA 3"), GB->Cart.RAMMap[3],
                             RAMBankBytes));
  }
  restore_default_globals();
  // The base size already includes ROM bank 1. Banks 2 to 15 add 14 sections of 16384 + 8 bytes
  // and the RAM banks 4 of 8192 + 8, which gives 346584 bytes.
  EXPECT_EQ(file.size(), 84296u + 14 * 16392 + 4 * 8200);

  std::vector<std::string> tags;
  for (const Section& s : sections_of(file)) tags.push_back(s.Tag);
  // ROM bank 0 has no section of its own, since its bytes are the beginning of RAM_.
  std::vector<std::string> expected{"Z80D", "GBD_", "RAM_"};
  for (const char* tag : {"RO 1", "RO 2", "RO 3", "RO 4", "RO 5", "RO 6", "RO 7", "RO 8",
                          "RO 9", "RO10", "RO11", "RO12", "RO13", "RO14", "RO15", "RA 0",
                          "RA 1", "RA 2", "RA 3", "PAGE", "CHRG", "BGDT", "WNDT"}) {
    expected.push_back(tag);
  }
  EXPECT_EQ(tags, expected);

  // With ROM bank 5 and RAM bank 2 selected.
  const long pages = SectionOffset(file, "PAGE");
  const std::vector<std::array<std::uint32_t, 3>> records{{1, 0, 0},     {1, 8192, 0},  {3, 0, 5},
                                                          {3, 8192, 5},  {1, 32768, 0}, {2, 0, 2},
                                                          {1, 49152, 0}, {1, 57344, 0}};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(u32_at(file, pages + 12 * i), records[i][0]) << "kind of Page " << i;
    EXPECT_EQ(u32_at(file, pages + 12 * i + 4), records[i][1]) << "offset of Page " << i;
    if (records[i][0] != 1) {
      EXPECT_EQ(u32_at(file, pages + 12 * i + 8), records[i][2]) << "bank of Page " << i;
    }
  }
}

TEST(Savegame, AFailedSaveKeepsTheOldFile) {
  TempDir dir;
  const std::string path = temp_snapshot(dir);
  struct Case {
    const char* what;
    int rom_banks;
    int fail_after_bytes;
  };
  const std::vector<Case> cases{{"write fails", 2, 1000}};
  for (const Case& c : cases) {
    WriteText(path, "old contents");
    {
      MachineImage machine(c.rom_banks, 0);
      set_saved_globals();
      // The limit of 1000 lies far below the 84296 bytes this machine's snapshot takes, so the
      // write breaks off midway. The hook is global: it goes back to -1 right after the save, or
      // later saves would fail too.
      FailWriteAfterBytes = c.fail_after_bytes;
      EXPECT_EQ(SaveSnapshot(path.c_str()), 0) << c.what;
      FailWriteAfterBytes = -1;
    }
    restore_default_globals();
    EXPECT_EQ(testing::ReadText(path), "old contents") << c.what;
  }
}

// ---- Restoring -------------------------------------------------------------------

// What the restored machine looked like at its first event step.
struct Seen {
  CPURegs Registers{};
  std::int32_t Period = 0;
  int Verbosity = 0, FramePeriod = 0, ROMCount = 0, RAMCount = 0;
  std::uint8_t Skip = 0, Delay = 0, Crc = 0, SerialBuffer = 0, Serial = 0, Mask = 0, Type = 0,
               Rom = 0, RomMask = 0, Ram = 0, RamMask = 0, Joy = 0, Sprites = 0;
  std::array<std::uint8_t, 4> Back{}, Obj0{}, Obj1{};
  int Freq = 0;
  std::uint32_t TimerAccumulator = 0, TimerStepValue = 0;
  // Worked out inside capture, while the restored memory still exists. By the time the test looks
  // at the results, the game has ended and its blocks are gone.
  bool ImageSame = false, BanksSame = false;
  // These pointers outlive the memory they point to. They may be compared with each other but not
  // followed.
  std::array<std::uint8_t*, 8> Windows{};
  std::array<std::uint8_t*, 8> ExpectedWindows{};
  std::uint8_t *Tiles = nullptr, *Background = nullptr, *Window = nullptr;
  std::uint8_t *ExpectedTiles = nullptr, *ExpectedBackground = nullptr, *ExpectedWindow = nullptr;
};
Seen seen;
// The image as it was when saved, kept apart from the machine because MachineImage frees its own
// before the load.
Bytes saved_image;
int calls = 0;
std::uint16_t pc_at_event = 0;

// As the restored game starts: the whole machine as the snapshot left it.
void capture(bool restored) {
  // The start hook also tells whether the game comes from a snapshot; any other start is ignored
  // and not counted.
  if (!restored) return;
  ++calls;
  seen.Registers = GB->CPU.R;
  seen.Period = GB->CPU.IPeriod;
  seen.Verbosity = GB->Config.Verbose;
  seen.FramePeriod = GB->Config.VPeriod;
  seen.ROMCount = GB->Cart.ROMBanks;
  seen.RAMCount = GB->Cart.RAMBanks;
  seen.Skip = GB->Config.UPeriod;
  seen.Delay = GB->Config.LineDelay;
  seen.Crc = GB->Config.CheckCRC;
  seen.SerialBuffer = GB->Serial.SIOBuf;
  seen.Serial = GB->Serial.SIOFlag;
  seen.Mask = GB->CPU.IMask;
  seen.Type = GB->Cart.MBCType;
  seen.Rom = GB->Cart.ROMBank;
  seen.RomMask = GB->Cart.ROMMask;
  seen.Ram = GB->Cart.RAMBank;
  seen.RamMask = GB->Cart.RAMMask;
  seen.Joy = GB->CPU.JoyState;
  seen.Sprites = GB->Video.SprFlag;
  seen.Back = GB->Video.BPal;
  seen.Obj0 = GB->Video.SPal0;
  seen.Obj1 = GB->Video.SPal1;
  seen.Freq = GB->Timer.IFreq;
  seen.TimerAccumulator = GB->Timer.TimerTestParam;
  seen.TimerStepValue = GB->Timer.TimerRecurParam;
  // Compared before the first instruction runs, since the game may then write to its memory.
  seen.ImageSame = std::memcmp(GB->CPU.RAM, saved_image.data(), AddressSpaceBytes) == 0;
  // Bank 0 must again be the image itself and not a copy of it.
  bool banks = GB->Cart.ROMMap[0] == GB->CPU.RAM;
  // The counts 16 and 4 match the machine of RestoresTheMachineExactly. The entries just behind
  // them, ROMMap[16] and RAMMap[4], have to be null, so no bank is invented.
  for (int b = 1; b < 16; ++b) {
    for (int i = 0; i < ROMBankBytes; ++i)
      banks = banks && GB->Cart.ROMMap[b][i] == bank_byte(b, i);
  }
  for (int b = 0; b < 4; ++b) {
    for (int i = 0; i < RAMBankBytes; ++i)
      banks = banks && GB->Cart.RAMMap[b][i] == bank_byte(100 + b, i);
  }
  seen.BanksSame = banks && GB->Cart.ROMMap[16] == nullptr && GB->Cart.RAMMap[4] == nullptr;
  seen.Windows = GB->CPU.Page;
  // The expected windows are built from the restored blocks, as these may lie at other addresses
  // than the saved ones. Only the position within a block has to survive.
  seen.ExpectedWindows = {
      GB->CPU.RAM,          GB->CPU.RAM + 0x2000, GB->Cart.ROMMap[5],   GB->Cart.ROMMap[5] + 0x2000,
      GB->CPU.RAM + 0x8000, GB->Cart.RAMMap[2],   GB->CPU.RAM + 0xC000, GB->CPU.RAM + 0xE000};
  seen.Tiles = GB->Video.ChrGen;
  seen.Background = GB->Video.BgdTab;
  seen.Window = GB->Video.WndTab;
  seen.ExpectedTiles = GB->CPU.RAM + 0x8000;
  seen.ExpectedBackground = GB->CPU.RAM + 0x9C00;
  seen.ExpectedWindow = GB->CPU.RAM + 0x9800;
}

// The restored code runs: its first event step ends the play.
void stop_at_first_event(std::uint16_t) {
  // The program counter is noted before the stop, because one more instruction runs after the
  // event step and moves it on.
  pc_at_event = GB->CPU.R.PC;
  GB->CPU.CPURunning = 0;
}

// Saves a patterned machine, releases it, then loads the file and looks at the result through two
// hooks: capture sees the machine before it runs, and stop_at_first_event ends the play, without
// which LoadSnapshot would not return.
TEST(Savegame, RestoresTheMachineExactly) {
  TempDir dir;
  const std::string path = temp_snapshot(dir);
  {
    MachineImage machine(16, 4);
    set_saved_globals();
    MachineImage::SelectROMBank(5);
    MachineImage::SelectRAMBank(2);
    // A mask is one less than the bank count: 15 for 16 ROM banks, 3 for 4 RAM banks.
    GB->Cart.ROMMask = 15;
    GB->Cart.RAMMask = 3;
    // All three differ from what the MachineImage constructor sets, with the two tile maps
    // exchanged, so a load that merely put the starting values back would be caught.
    GB->Video.ChrGen = GB->CPU.RAM + 0x8000;
    GB->Video.BgdTab = GB->CPU.RAM + 0x9C00;
    GB->Video.WndTab = GB->CPU.RAM + 0x9800;
    // One instruction, a NOP in work RAM, then the event step.
    GB->CPU.IPeriod = 0;
    // 0xC100 lies in window 6, which points into the image, so the NOP written there is the one
    // that gets executed.
    GB->CPU.R.PC = 0xC100;
    GB->CPU.RAM[0xC100] = 0x00;
    GB->CPU.RAM[0xC101] = 0x00;  // run after the event step, before the loop stops
    GB->CPU.RAM[RegSTAT] &= 0xFC;
    // Taken after the last change to the image and before the save. An edit between the two would
    // make ImageSame false.
    saved_image.assign(GB->CPU.RAM, GB->CPU.RAM + AddressSpaceBytes);
    ASSERT_EQ(SaveSnapshot(path.c_str()), 1);
  }
  restore_default_globals();

  GB->Port.PlayStart = capture;
  GB->Port.RequestOffered = stop_at_first_event;
  calls = 0;
  // Plays the restored game as well, and returns once the event hook has stopped it.
  const int played = LoadSnapshot(path.c_str());
  // The hooks are cleared before the first ASSERT, so a failing check that leaves the test early
  // cannot leave them set for the next one.
  GB->Port.PlayStart = nullptr;
  GB->Port.RequestOffered = nullptr;
  ASSERT_EQ(played, 1);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(pc_at_event, 0xC101);  // past the NOP

  EXPECT_EQ(seen.Registers.AF.W, 0x1234);
  EXPECT_EQ(seen.Registers.BC.W, 0x5678);
  EXPECT_EQ(seen.Registers.DE.W, 0x9ABC);
  EXPECT_EQ(seen.Registers.HL.W, 0xDEF0);
  EXPECT_EQ(seen.Registers.PC, 0xC100);
  EXPECT_EQ(seen.Registers.SP, 0xFFFE);
  EXPECT_EQ(seen.Registers.IFF, 0x81);
  EXPECT_EQ(seen.Registers.I, 0x42);
  EXPECT_EQ(seen.Period, 0);
  EXPECT_EQ(seen.FramePeriod, 12345);
  EXPECT_EQ(seen.Skip, 5);
  EXPECT_EQ(seen.Delay, 0);
  EXPECT_EQ(seen.Crc, 1);
  EXPECT_EQ(seen.ROMCount, 16);
  EXPECT_EQ(seen.RAMCount, 4);
  EXPECT_EQ(seen.SerialBuffer, 0x5A);
  EXPECT_EQ(seen.Serial, 2);
  EXPECT_EQ(seen.Mask, 4);
  EXPECT_EQ(seen.Rom, 5);
  EXPECT_EQ(seen.RomMask, 15);
  EXPECT_EQ(seen.Ram, 2);
  EXPECT_EQ(seen.RamMask, 3);
  EXPECT_EQ(seen.Joy, 0xEE);
  EXPECT_EQ(seen.Sprites, 2);
  EXPECT_EQ(seen.Back, (std::array<std::uint8_t, 4>{3, 2, 1, 0}));
  EXPECT_EQ(seen.Obj1, (std::array<std::uint8_t, 4>{1, 1, 2, 2}));
  EXPECT_EQ(seen.Freq, 60);
  EXPECT_EQ(seen.TimerAccumulator, 0x12345u);
  EXPECT_EQ(seen.TimerStepValue, 29051u);
  EXPECT_TRUE(seen.ImageSame);
  EXPECT_TRUE(seen.BanksSame);
  EXPECT_EQ(seen.Windows, seen.ExpectedWindows);
  EXPECT_EQ(seen.Tiles, seen.ExpectedTiles);
  EXPECT_EQ(seen.Background, seen.ExpectedBackground);
  EXPECT_EQ(seen.Window, seen.ExpectedWindow);
  // The settings stay after the restored game ends; its memory does not.
  EXPECT_EQ(GB->Config.UPeriod, 5);
  EXPECT_EQ(GB->CPU.RAM, nullptr);
  EXPECT_EQ(GB->Cart.ROMMap[1], nullptr);
  EXPECT_EQ(GB->Cart.RAMMap[0], nullptr);
  restore_default_globals();
}

// ---- Damaged files ---------------------------------------------------------------

Bytes remove_section(Bytes file, const std::string& tag) {
  // SectionOffset gives the start of the contents, so the header lies 8 bytes before it. Removing
  // RO 1 takes out 8 + 16384 = 16392 bytes, and the sections behind it move up.
  const long at = SectionOffset(file, tag) - 8;
  const long length = 8 + static_cast<long>(u32_at(file, at + 4));
  file.erase(file.begin() + at, file.begin() + at + length);
  return file;
}

Bytes swap_window_sections(Bytes file) {
  // CHRG and BGDT are both 20 bytes long.
  const long chrg = SectionOffset(file, "CHRG") - 8;
  // The ranges of 20 bytes cover header and contents, so both sections stay well formed and only
  // their order is wrong: BGDT stands where CHRG is due.
  const long bgdt = SectionOffset(file, "BGDT") - 8;
  std::swap_ranges(file.begin() + chrg, file.begin() + chrg + 20, file.begin() + bgdt);
  return file;
}

// The offset counts from the contents, so -4 reaches the section's own length word in the header.
// The file is passed by value, which leaves the caller's good copy unchanged for the next case.
Bytes with_u32(Bytes file, const std::string& tag, long offset, std::uint32_t value) {
  set_u32(&file, SectionOffset(file, tag) + offset, value);
  return file;
}

Bytes cut(Bytes file, long size) {
  file.resize(static_cast<std::size_t>(size));
  return file;
}

// A ROM of 101 banks without its last: every tag up to "RO99" is there,
// "R100" is not.
Bytes hundred_and_one_banks(Bytes file) {
  // The count is changed in place, so the offsets taken afterwards still hold.
  file = with_u32(file, "GBD_", 1078, 101);
  const long after_bank_1 = SectionOffset(file, "RO 1") + ROMBankBytes;
  Bytes banks;
  // Bank 1 is already in the file, so 2 to 99 are added, 98 banks in all. The length bytes 00 40
  // 00 00 are 16384. With 101 banks announced, the first section not found is that of bank 100.
  for (int b = 2; b < 100; ++b) {
    char tag[16];
    std::snprintf(tag, sizeof tag, "RO%2d", b);
    banks.insert(banks.end(), tag, tag + 4);
    banks.insert(banks.end(), {0x00, 0x40, 0x00, 0x00});
    banks.insert(banks.end(), ROMBankBytes, 0);
  }
  file.insert(file.begin() + after_bank_1, banks.begin(), banks.end());
  return file;
}

// The cartridge loader's checksum over the file read as an image: damaged
// files must not turn into a valid cartridge by accident.
bool passes_as_cartridge(const Bytes& file) {
  // Sums the first 32 KB without the two checksum bytes and compares the low 16 bits with them,
  // high byte first. A shorter file cannot pass, which also keeps the reads in bounds.
  if (file.size() < 0x8000) return false;
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < 0x8000; ++i) {
    if (i != 0x14E && i != 0x14F) sum += file[i];
  }
  return (sum & 0xFFFF) == static_cast<std::uint32_t>(file[0x14E] << 8 | file[0x14F]);
}

// Every case damages one good snapshot in one respect and names a part of the message it must
// give. First LoadSnapshot is called directly to see that the globals stay as they were, then
// gbrun is run on the same files to see how a whole run ends.
TEST(Savegame, RefusesDamagedSnapshots) {
  TempDir dir;
  const std::string path = temp_snapshot(dir);
  Bytes good;
  {
    // One RAM bank is included so that there is an RA 0 section to remove, while RAM bank 1
    // remains a bank that is not held.
    MachineImage machine(2, 1);
    set_saved_globals();
    ASSERT_EQ(SaveSnapshot(path.c_str()), 1);
    good = ReadBytes(path);
  }
  const long gbd = SectionOffset(good, "GBD_");
  const long image = SectionOffset(good, "RAM_");
  struct Case {
    const char* what;
    Bytes file;
    const char* reason;
  };
  // The limits are met closely. A window is 8192 bytes long, so offset 8193 in a 16384-byte ROM
  // bank ends one byte too far, and 0xF000 in the image would end at 0x11000, past 0x10000. The
  // header cut leaves 3 of the 8 bytes of GBD_'s header.
  const std::vector<Case> cases{
      {"magic alone", cut(good, 4), "the file ends before section Z80D"},
      {"cut in a header", cut(good, gbd - 5), "the file ends before section GBD_"},
      {"cut in the image", cut(good, image + 1000), "the file ends inside section RAM_"},
      {"long section", with_u32(good, "GBD_", -4, 2151),
       "section GBD_ holds 2151 bytes instead of 2150"},
      {"short section", with_u32(good, "RAM_", -4, 65535), "section RAM_ holds 65535 bytes"},
      {"missing bank", remove_section(good, "RO 1"), "section RO 1 is missing or out of order"},
      {"missing RAM bank", remove_section(good, "RA 0"), "section RA 0 is missing"},
      {"out of order", swap_window_sections(good), "section CHRG is missing or out of order"},
      {"ROMBanks 257", with_u32(good, "GBD_", 1078, 257), "ROMBanks 257 lies outside 0 to 256"},
      {"ROMBanks -1", with_u32(good, "GBD_", 1078, 0xFFFFFFFF), "ROMBanks -1 lies outside"},
      {"RAMBanks 300", with_u32(good, "GBD_", 2108, 300), "RAMBanks 300 lies outside 0 to 256"},
      {"bank 100", hundred_and_one_banks(good), "section R100 is missing or out of order"},
      {"IPeriod -5", with_u32(good, "Z80D", 15, static_cast<std::uint32_t>(-5)),
       "IPeriod -5 is negative"},
      {"VPeriod -1", with_u32(good, "GBD_", 37, 0xFFFFFFFF), "VPeriod -1 is negative"},
      {"window kind 7", with_u32(good, "PAGE", 0, 7), "read window 0 points outside"},
      {"window past the image", with_u32(good, "PAGE", 12 * 6 + 4, 0xF000),
       "read window 6 points outside"},
      {"window in a ROM bank not held", with_u32(good, "PAGE", 12 * 2 + 8, 9),
       "read window 2 points outside"},
      {"window in a RAM bank not held",
       with_u32(with_u32(good, "PAGE", 12 * 5, 2), "PAGE", 12 * 5 + 8, 1),
       "read window 5 points outside"},
      {"window half out of a ROM bank", with_u32(good, "PAGE", 12 * 3 + 4, 8193),
       "read window 3 points outside"},
      {"null window", with_u32(good, "PAGE", 12 * 4, 0), "read window 4 points outside"},
      {"tile data base off by one", with_u32(good, "CHRG", 4, 0x8801),
       "CHRG does not point at a tile data base"},
      {"map in a ROM bank", with_u32(good, "WNDT", 0, 3), "WNDT does not point at a tile map"},
  };

  for (const Case& c : cases) {
    Bytes file = c.file;
    // Changing one bit inside the first 32 KB alters the sum by one while the stored checksum
    // stays, so the file stops passing. The byte belongs to the image contents, which leaves the
    // damage under test and its message as they were.
    if (passes_as_cartridge(file)) file[image + 0x100] ^= 1;
    WriteBytes(path, file);
    restore_default_globals();
    // Neither value occurs in the file, which holds PC 0x0150 and, save where a case alters it, 2
    // ROM banks. If either changes, something was taken over before the refusal.
    GB->CPU.R.PC = 0x1234;
    GB->Cart.ROMBanks = 7;
    ::testing::internal::CaptureStdout();
    const int result = LoadSnapshot(path.c_str());
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, 0) << c.what;
    EXPECT_NE(out.find("Snapshot " + path + " refused: "), std::string::npos) << c.what << out;
    EXPECT_NE(out.find(c.reason), std::string::npos) << c.what << ": " << out;
    // Nothing of the damaged file is taken over.
    EXPECT_EQ(GB->CPU.R.PC, 0x1234) << c.what;
    EXPECT_EQ(GB->CPU.IPeriod, 64) << c.what;
    // The good snapshot holds VPeriod 12345 and UPeriod 5, so these defaults show that the
    // settings were not copied. IPeriod is 64 on both sides and tells less.
    EXPECT_EQ(GB->Config.VPeriod, 10000) << c.what;
    EXPECT_EQ(GB->Config.UPeriod, 2) << c.what;
    EXPECT_EQ(GB->Cart.ROMBanks, 7) << c.what;
    EXPECT_EQ(GB->CPU.RAM, nullptr) << c.what;
  }
  restore_default_globals();
  // Undoes the 7 set in the loop, which restore_default_globals leaves alone.
  GB->Cart.ROMBanks = 0;

  // The play loop then tries each as a cartridge, which fails cleanly.
  for (const Case& c : cases) {
    Bytes file = c.file;
    if (passes_as_cartridge(file)) file[image + 0x100] ^= 1;
    WriteBytes(path, file);
    const testing::RunResult run = RunGbrun(dir, {"--frames", "1", path});
    // Both messages must appear: the reason the snapshot was refused, and then the failure of the
    // same file as a cartridge.
    EXPECT_EQ(run.Status, 2) << c.what << run.Out << run.Err;
    EXPECT_NE(run.Out.find(c.reason), std::string::npos) << c.what << run.Out;
    EXPECT_NE(run.Out.find("Bad gameboy file"), std::string::npos) << c.what << run.Out;
  }
}

// A file without the full magic is not a damaged snapshot but some other file, so 0 is returned
// and nothing is printed. That covers a cartridge, a text of three bytes, which is shorter than
// the magic, and a file that does not exist.
TEST(Savegame, OtherFilesAreNoSnapshots) {
  TempDir dir;
  WriteBytes(dir / "game.gb", Cartridge(testing::JoypadBody));
  WriteText(dir / "gbs6.txt", "GBS");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(LoadSnapshot((dir / "game.gb").c_str()), 0);
  EXPECT_EQ(LoadSnapshot((dir / "gbs6.txt").c_str()), 0);
  EXPECT_EQ(LoadSnapshot((dir / "missing").c_str()), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

// ---- Restored games play on --------------------------------------------------------

TEST(Savegame, RestoredGameGoesOnFromTheSavedInstruction) {
  TempDir dir;
  WriteBytes(dir / "game.gb", Cartridge(testing::AnimatedBody));
  WriteText(dir / "prefs", "UPERIOD=0\n");  // every frame drawn, in both runs
  const testing::RunResult original =
      RunGbrun(dir, {"--frames", "40", "--save-at", "20", "at20.gbs", "--frame-log", "a.log",
                     "--events", "a.events", "--trace", "a.trace", "game.gb"});
  ASSERT_EQ(original.Status, 0) << original.Err;
  const Bytes snapshot = ReadBytes(dir / "at20.gbs");
  // The same size as in the layout test: two ROM banks and no RAM bank.
  ASSERT_EQ(snapshot.size(), 84296u);
  EXPECT_EQ(snapshot[SectionOffset(snapshot, "RAM_") + RegLY], 144) << "saved at the frame's end";

  // The first run saves at frame 20 of 40, so 20 frames here reach the point where the original
  // stopped.
  const testing::RunResult restored =
      RunGbrun(dir, {"--frames", "20", "--frame-log", "b.log", "--events", "b.events", "--trace",
                     "b.trace", "at20.gbs"});
  ASSERT_EQ(restored.Status, 0) << restored.Err;

  // Frame 20 ended in event step 144 + 19 x 154; the restored run goes on
  // with the instruction after it, 65 instructions per step. Its first frame
  // ends 154 steps later, where the original's 21st did.
  ASSERT_NO_FATAL_FAILURE(ExpectResumedAt(dir, 144 + 19 * 154, 20));

  // The restored run skips its first frame, as every run does, then draws
  // what the original drew.
  const std::vector<std::string> a_log = ReadLines(dir / "a.log");
  const std::vector<std::string> b_log = ReadLines(dir / "b.log");
  // One line fewer than frames played, in both logs, because the first frame of a run is not
  // drawn.
  ASSERT_EQ(a_log.size(), 39u);
  ASSERT_EQ(b_log.size(), 19u);
  for (std::size_t i = 0; i < b_log.size(); ++i) {
    // Line i belongs to frame i + 2. Restored frame 2 is the original's frame 22, whose line has
    // index 2 + 20 - 2 = 20; restored frame 20 meets the last line, index 38.
    const unsigned frame = std::stoul(b_log[i]);
    EXPECT_EQ(frame, i + 2);
    // The text is compared from the first space on, because the frame numbers in front of it
    // differ by 20.
    EXPECT_EQ(b_log[i].substr(b_log[i].find(' ')),
              a_log[frame + 20 - 2].substr(a_log[frame + 20 - 2].find(' ')))
        << "restored frame " << frame;
  }
}

TEST(Savegame, RestoredGameWritesNoBattery) {
  TempDir dir;
  WriteBytes(dir / "quest.gb",
             Cartridge(testing::BatteryBody, testing::BatteryCartType, 0, testing::OneRAMBank));
  ASSERT_EQ(RunGbrun(dir, {"--frames", "10", "--save-at", "5", "q.GB", "quest.gb"}).Status, 0);
  // Removed so that a .SAV file found at the end can only come from the second run.
  std::filesystem::remove(dir / "QUEST.SAV");
  // Named like a cartridge, played as the snapshot it is.
  const testing::RunResult run = RunGbrun(dir, {"--frames", "10", "q.GB"});
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  // Looks at every file, since a battery file might be named after the snapshot as well as after
  // the cartridge.
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    EXPECT_NE(entry.path().extension(), ".SAV") << entry.path();
  }
}

// ---- In memory ----------------------------------------------------------------

// A game in play saved to bytes at its fifth frame end and put back at its
// eighth, with damaged bytes refused first.
struct Rewind {
  // The snapshot taken at frame 5, and a second one taken right after the restore. They must be
  // equal byte for byte.
  Bytes saved, again;
  std::vector<Bytes> first, second;  // the image at frame ends 6 to 8, then 9 to 11
  int frame = 0;
  int restored = 0;
  std::vector<std::string> problems;
  std::vector<bool> untouched;
  std::string printed;
};
// Global because the frame hook is a plain function and can carry no state of its own. The test
// resets it before the game starts.
Rewind rewind_run;

// Copies the whole 64 KB image, so later frames do not alter it. Needs a game in play, as there is
// no image otherwise.
Bytes live_image() {
  return {GB->CPU.RAM, GB->CPU.RAM + AddressSpaceBytes};
}

// Runs at each frame end while the game plays. The order of the steps matters at frame 8: its
// image is recorded first, and the restore comes last. The machine then stands at the end of frame
// 5 again, so frames 9, 10 and 11 replay 6, 7 and 8.
void rewind_at_frame_end(bool /*drawn*/) {
  Rewind& r = rewind_run;
  ++r.frame;
  if (r.frame == 5) SaveMachine(&r.saved);
  if (r.frame > 5 && r.frame <= 8) r.first.push_back(live_image());
  if (r.frame == 8) {
    Bytes not_snapshot = r.saved;
    std::memcpy(not_snapshot.data(), "GBS5", 4);
    // Claims more banks than the file holds, so that the refusal comes only after the first
    // sections have been read.
    Bytes more_banks = r.saved;
    // ROMBanks, 1078 bytes into the machine section: 4 asks for RO 2 and RO 3.
    more_banks[static_cast<std::size_t>(SectionOffset(more_banks, "GBD_")) + 1078] = 4;
    // The contents of RAM_ run from 2204 to 67740, so a cut at 20000 falls inside them.
    const Bytes cut(r.saved.begin(), r.saved.begin() + 20000);
    ::testing::internal::CaptureStdout();
    for (const Bytes* bad : std::vector<const Bytes*>{&not_snapshot, &more_banks, &cut}) {
      // Taken anew for each damaged file, so a change is put down to the file that caused it.
      const Bytes before = live_image();
      EXPECT_EQ(RestoreMachine(*bad), 0);
      r.problems.emplace_back(SnapshotProblem());
      r.untouched.push_back(live_image() == before);
    }
    r.printed = ::testing::internal::GetCapturedStdout();
    // State outside the memory, which the bytes put back too.
    GB->CPU.R.HL.W ^= 0x1234;
    // Changes a timer value that the image comparison alone would not cover; if the restore left
    // it out, the snapshot taken next would differ from the saved one.
    GB->Timer.TimerTestParam += 3;
    r.restored = RestoreMachine(r.saved);
    SaveMachine(&r.again);
  }
  if (r.frame > 8) r.second.push_back(live_image());
  // Three frames after the restore, as many as were recorded before it, the game is stopped and
  // StartGB returns.
  if (r.frame == 11) GB->CPU.CPURunning = 0;
}

// Put back in its own blocks, the machine plays its frames again exactly and
// saves the same bytes; damaged bytes change nothing and print nothing.
TEST(Savegame, MachineSavedToMemoryIsPutBackInPlay) {
  TempDir dir;
  const std::string path = dir / "game.gb";
  WriteBytes(path, Cartridge(testing::AnimatedBody));
  rewind_run = Rewind{};
  GB->Game.SaveName = nullptr;
  GB->Port.FrameEnd = rewind_at_frame_end;
  ASSERT_EQ(StartGB(path.c_str()), 1);
  GB->Port.FrameEnd = nullptr;
  EXPECT_EQ(rewind_run.restored, 1);
  EXPECT_EQ(rewind_run.saved.size(), 84296u);
  EXPECT_TRUE(rewind_run.again == rewind_run.saved);
  EXPECT_TRUE(rewind_run.second == rewind_run.first);
  // Guards the comparison above: if the picture in memory stood still, equal frames would prove
  // nothing.
  EXPECT_NE(rewind_run.first.front(), rewind_run.first.back()) << "the game moves";
  EXPECT_EQ(rewind_run.problems,
            (std::vector<std::string>{"it does not start as a snapshot",
                                      "section RO 2 is missing or out of order",
                                      "the file ends inside section RAM_"}));
  EXPECT_EQ(rewind_run.untouched, (std::vector<bool>{true, true, true}));
  EXPECT_EQ(rewind_run.printed, "");
  // Ends the game, so the bytes refused below are the very ones that were accepted during play.
  // Only the missing machine makes the difference.
  TrashGB();

  // With no game in play there is nothing to put back.
  EXPECT_EQ(RestoreMachine(rewind_run.saved), 0);
  EXPECT_STREQ(SnapshotProblem(), "no game is in play");
}

}  // namespace
}  // namespace gb
