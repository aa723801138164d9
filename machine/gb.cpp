// The address space, cartridge loading with its battery RAM, and the bank
// controllers.
//
// StartGB builds the machine from a cartridge image: the 64 KB image RAM takes
// ROM bank 0 and everything else the Game Boy addresses; every further ROM bank
// gets a block of its own in ROMMap, and cartridge RAM one block cut into the
// 8 KB banks of RAMMap (one block, so the battery file of a multi-bank
// cartridge is a single write). Reads go straight through the eight windows of
// Page; writes go through WriteMemFnTable, whose ROM-area handlers switch banks
// by moving window pointers. The I/O page handler and the line events live in
// gb_io.cpp. TrashGB writes the battery RAM back and releases it all.
#include "machine/gb.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "cpu/z80.h"
#include "machine/battery_lock.h"
#include "machine/boot_state.h"
#include "machine/console.h"
#include "machine/mbc.h"
#include "machine/port.h"
#include "machine/savegame.h"
#include "platform/gfx_mem.h"
#include "platform/printable.h"
#include "platform/save_file.h"

namespace gb {

void SetMachineSettingDefaults() {
  GB->Config = MachineConfig{};
}

namespace {

constexpr std::uint16_t CartRAMStart = 0xA000;
constexpr int MBC2BatteryBytes = 512;
constexpr int MBC2ROMSelectHigh = 0x21;  // MBC2 takes its ROM bank only from 21xx

struct CartType {
  const char* Name;
  bool Accepted;
};

constexpr std::array<CartType, 0x1F> CartTypes = {{
    {"ROM ONLY", true},
    {"ROM+MBC1", true},
    {"ROM+MBC1+RAM", true},
    {"ROM+MBC1+RAM+BATTERY", true},
    {"UNKNOWN", false},
    {"ROM+MBC2", true},
    {"ROM+MBC2+BATTERY", true},
    {"UNKNOWN", false},  // 07
    {"ROM+RAM", false},
    {"ROM+RAM+BATTERY", false},
    {"UNKNOWN", false},  // 0A
    {"ROM+MMM01", false},
    {"ROM+MMM01+RAM", false},
    {"ROM+MMM01+RAM+BATTERY", false},
    {"UNKNOWN", false},  // 0E
    {"ROM+MBC3+TIMER+BATTERY", true},
    {"ROM+MBC3+TIMER+RAM+BATTERY", true},
    {"ROM+MBC3", true},
    {"ROM+MBC3+RAM", true},
    {"ROM+MBC3+RAM+BATTERY", true},
    {"UNKNOWN", false},  // 14
    {"UNKNOWN", false},  // 15
    {"UNKNOWN", false},  // 16
    {"UNKNOWN", false},  // 17
    {"UNKNOWN", false},  // 18
    {"ROM+MBC5", true},
    {"ROM+MBC5+RAM", true},
    {"ROM+MBC5+RAM+BATTERY", true},
    {"ROM+MBC5+RUMBLE", true},
    {"ROM+MBC5+RUMBLE+RAM", true},
    {"ROM+MBC5+RUMBLE+RAM+BATTERY", true},
}};

struct Company {
  std::uint16_t ID;  // licensee code * 256 + destination code
  const char* Name;
};

constexpr Company Companies[] = {
    {0x3301, "Nintendo"},
    {0x7901, "Accolade"},
    {0xA400, "Konami"},
    {0x6701, "Ocean"},
    {0x5601, "LJN"},
    {0x9900, "ARC?"},
    {0x0101, "Nintendo"},
    {0x0801, "Capcom"},
    {0x0100, "Nintendo"},
    {0xBB01, "SunSoft"},
    {0xA401, "Konami"},
    {0xAF01, "Namcot?"},
    {0x4901, "Irem"},
    {0x9C01, "Imagineer"},
    {0xA600, "Kawada?"},
    {0xB101, "Nexoft"},
    {0x5101, "Acclaim"},
    {0x6001, "Titus"},
    {0xB601, "HAL"},
    {0x3300, "Nintendo"},
    {0x0B00, "Coconuts?"},
    {0x5401, "Gametek"},
    {0x7F01, "Kemco?"},
    {0xC001, "Taito"},
    {0xEB01, "Atlus"},
    {0xE800, "Asmik?"},
    {0xDA00, "Tomy?"},
    {0xB100, "ASCII?"},
    {0xEB00, "Atlus"},
    {0xC000, "Taito"},
    {0x9C00, "Imagineer"},
    {0xC201, "Kemco?"},
    {0xD101, "Sofel?"},
    {0x6101, "Virgin"},
    {0xBB00, "SunSoft"},
    {0xCE01, "FCI?"},
    {0xB400, "Enix?"},
    {0xBD01, "Imagesoft"},
    {0x0A01, "Jaleco?"},
    {0xDF00, "Altron?"},
    {0xA700, "Takara?"},
    {0xEE00, "IGS?"},
    {0x8300, "Lozc?"},
    {0x5001, "Absolute?"},
    {0xDD00, "NCS?"},
    {0xE500, "Epoch?"},
    {0xCB00, "VAP?"},
    {0x8C00, "Vic Tokai"},
    {0xC200, "Kemco?"},
    {0xBF00, "Sammy?"},
    {0x1800, "Hudson Soft"},
    {0xCA01, "Palcom/Ultra"},
    {0xCA00, "Palcom/Ultra"},
    {0xC500, "Data East?"},
    {0xA900, "Technos Japan?"},
    {0xD900, "Banpresto?"},
    {0x7201, "Broderbund?"},
    {0x7A01, "Triffix Entertainment?"},
    {0xE100, "Towachiki?"},
    {0x9300, "Tsuburava?"},
    {0xC600, "Tonkin House?"},
    {0xCE00, "Pony Canyon"},
    {0x7001, "Infogrames?"},
    {0x8B01, "Bullet-Proof Software?"},
    {0x5501, "Park Place?"},
    {0xEA00, "King Records?"},
    {0x5D01, "Tradewest?"},
    {0x6F01, "ElectroBrain?"},
    {0xAA01, "Broderbund?"},
    {0xC301, "SquareSoft"},
    {0x5201, "Activision?"},
    {0x5A01, "Bitmap Brothers/Mindscape"},
    {0x5301, "American Sammy"},
    {0x1801, "Hudson Soft"},
    {0x0000, nullptr},
};

// RAM size code (low two bits) to 8 KB banks: 2 KB and 8 KB chips both get a full bank.
constexpr std::array<int, 4> RAMBanksBySize = {0, 1, 1, 4};

void release_locks() {
  if (GB->Game.CartridgeLock >= 0) ::close(GB->Game.CartridgeLock);
  GB->Game.CartridgeLock = -1;
  if (GB->Game.BatteryLock >= 0) ::close(GB->Game.BatteryLock);
  GB->Game.BatteryLock = -1;
}
__attribute__((format(printf, 1, 2))) void report(const char* format, ...) {
  if (GB->Config.Verbose == 0) return;
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
}

const char* company_name(std::uint16_t id) {
  for (const Company* row = Companies; row->Name != nullptr; ++row) {
    if (row->ID == id) return row->Name;
  }
  return "?";
}

int smallest_power_of_two_not_below(int n) {
  int p = 1;
  while (p < n) p <<= 1;
  return p;
}

void release_cartridge() {
  for (std::size_t n = 1; n < GB->Cart.ROMMap.size(); ++n) {
    if (GB->Cart.ROMMap[n] != nullptr) GXFreeMem(GB->Cart.ROMMap[n]);
  }
  GB->Cart.ROMMap.fill(nullptr);
  GB->Cart.RAMMap.fill(nullptr);
  if (GB->Game.RAMBlock != nullptr) GXFreeMem(GB->Game.RAMBlock);
  GB->Game.RAMBlock = nullptr;
  if (GB->CPU.RAM != nullptr) GXFreeMem(GB->CPU.RAM);
  GB->CPU.RAM = nullptr;
  GB->CPU.Page.fill(nullptr);
  GB->Video.ChrGen = GB->Video.BgdTab = GB->Video.WndTab = nullptr;
  GB->Game.BlocksOwned = false;
  GB->Game.CartInPlay = false;
  GB->Game.BatteryData = nullptr;
  GB->Game.BatterySize = 0;
  GB->Game.BatteryClock = false;
  GB->Game.BatteryInBanks = false;
  EndControllers();
  GB->Game.BatteryKeptAway = false;
  release_locks();
}

// Fails a load: everything taken so far is given back.

int fail_load() {
  release_cartridge();
  return 0;
}

__attribute__((format(printf, 1, 0))) void keep_problem(const char* format, va_list args) {
  std::vsnprintf(GB->Game.CartridgeProblem.data(), GB->Game.CartridgeProblem.size(), format, args);
}

// Keeps the reason a cartridge is refused, for the error box; 0.
__attribute__((format(printf, 1, 2))) int refuse_because(const char* format, ...) {
  va_list args;
  va_start(args, format);
  keep_problem(format, args);
  va_end(args);
  return 0;
}

// fail_load, keeping the reason for the error box.
__attribute__((format(printf, 1, 2))) int fail_because(const char* format, ...) {
  va_list args;
  va_start(args, format);
  keep_problem(format, args);
  va_end(args);
  return fail_load();
}

// A cartridge whose first bank holds a header the machine cannot play is
// refused, by StartGB and CheckCartridge alike: the reason is said on
// standard output and kept. 0 then, 1 when the header plays.
int header_plays(const std::uint8_t* image) {
  const std::uint8_t type = image[HdrType];
  const std::uint8_t rom_size_code = image[HdrROMSize];
  const std::uint8_t ram_size_code = image[HdrRAMSize];
  if (type >= CartTypes.size() || !CartTypes[type].Accepted) {
    std::printf("\nError loading cartridge: %s\n", "Unknown ROM type");
    return refuse_because("Unknown ROM type");
  }
  const int max_rom_size_code = MaxROMSizeCode(type);
  if (rom_size_code > max_rom_size_code) {
    std::printf("\nError loading cartridge: ROM size code %Xh asks for more than %d banks\n",
                rom_size_code, 2 << max_rom_size_code);
    return refuse_because("ROM size code %Xh asks for more than %d banks", rom_size_code,
                          2 << max_rom_size_code);
  }
  CartKind kind{};
  if (NewCartKind(type, &kind) && NewCartRAMBanks(ram_size_code) < 0) {
    std::printf("\nError loading cartridge: RAM size code %Xh is unknown\n", ram_size_code);
    return refuse_because("RAM size code %Xh is unknown", ram_size_code);
  }
  return 1;
}

// `sum` less the bytes of a ROM bank, as the global checksum counts them.
std::uint16_t less_bank(std::uint16_t sum, const std::uint8_t* bank) {
  for (int i = 0; i < ROMBankBytes; ++i) sum = static_cast<std::uint16_t>(sum - bank[i]);
  return sum;
}

// The global checksum from the header, with the sum of bank 0 taken off. It
// starts so that the two checksum bytes drop out of the sum.
std::uint16_t checksum_less_bank0(const std::uint8_t* image) {
  const auto expected =
      static_cast<std::uint16_t>(image[HdrChecksum] * 256 + image[HdrChecksum + 1]);
  return less_bank(
      static_cast<std::uint16_t>(expected + image[HdrChecksum] + image[HdrChecksum + 1]), image);
}

void say_wrong_checksum() {
  std::printf("\nError loading cartridge: Checksum is wrong\n");
  refuse_because("Checksum is wrong (CHECKCRC=0 in prefs plays it)");
}

// Opens the battery file; an empty handle when it is not there (`*absent`)
// or cannot be opened, with the reason in `why`.
FileHandle open_battery(const char* name, bool* absent, std::string* why) {
  errno = 0;
  FileHandle file = GXOpenRegularFile(name);
  *absent = !file && errno == ENOENT;
  if (!file && !*absent) *why = errno != 0 ? std::strerror(errno) : "it is not a regular file";
  return file;
}

// Reads the battery file into `data`; false when it exists but cannot be
// read, with the reason in `why`.
bool read_battery(const char* name, std::uint8_t* data, int size, std::string* why) {
  report("Opening %s...", PrintableName(name).c_str());
  bool absent = false;
  FileHandle file = open_battery(name, &absent, why);
  if (!file) {
    report("FAILED\n");
    return absent;
  }
  report("reading...");
  std::size_t got = size > 0 ? std::fread(data, 1, static_cast<std::size_t>(size), file.get()) : 0;
  // The clock's trailer follows exactly the RAM: 48 bytes, or 44 from writers
  // that keep a 32-bit time. A file without one starts the clock at zero.
  if (GB->Game.BatteryClock && got == static_cast<std::size_t>(size)) {
    std::array<std::uint8_t, ClockTrailerBytes> trailer{};
    const std::size_t got_trailer = std::fread(trailer.data(), 1, trailer.size(), file.get());
    // Whatever a writer put after its trailer is left alone.
    const int trailer_bytes = got_trailer >= ClockTrailerBytes        ? ClockTrailerBytes
                              : got_trailer >= ShortClockTrailerBytes ? ShortClockTrailerBytes
                                                                      : 0;
    StartCartClock(trailer.data(), trailer_bytes);
  } else if (const std::size_t tail = got % RAMBankBytes;
             GB->Game.BatteryClock && got >= static_cast<std::size_t>(RAMBankBytes) &&
             (tail == ClockTrailerBytes || tail == ShortClockTrailerBytes)) {
    // A writer that kept fewer banks than the header gives put its trailer
    // after them: it is the clock's, not RAM.
    std::array<std::uint8_t, ClockTrailerBytes> trailer{};
    got -= tail;
    std::memcpy(trailer.data(), data + got, tail);
    std::memset(data + got, 0, tail);
    StartCartClock(trailer.data(), static_cast<int>(tail));
  }
  // A file of fewer whole banks (one written before all banks were kept) is complete too.
  const bool whole = got == static_cast<std::size_t>(size) ||
                     (size > RAMBankBytes && got > 0 && got % RAMBankBytes == 0);
  report(whole ? "OK\n" : "FAILED\n");
  if (std::ferror(file.get()) != 0) {
    *why = "it cannot be read";
    return false;
  }
  return true;
}

// Says, on standard output and through the port, that this session's
// battery RAM will not be saved, and why.
void keep_battery_away(const std::string& line) {
  GB->Game.BatteryKeptAway = true;
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  if (GB->Port.BatteryNotice != nullptr)
    GB->Port.BatteryNotice("Battery RAM will not be saved", line.c_str());
}

// Before a game with a battery plays: its file must be readable if it is
// there, no other gb may be playing a game with the same battery file, no
// other program may hold the cartridge exclusively, and the file must be one
// this program may replace; otherwise it is not written this session.
// Another gb is told by the battery file's name, held (machine/battery_lock.h),
// since the file itself may not exist yet and every save replaces it.
// A game that F8 brings back takes its RAM from the snapshot (`read` false),
// but its file may still be one that cannot be read.
void load_battery(const char* cartridge, bool read = true) {
  const std::string name = PrintableName(GB->Game.SaveName);
  const std::string will_not = "; this session's battery RAM will not be saved";
  std::string why;
  bool readable = true;
  // A link the writer would refuse is not read either: what it names would
  // become the game's RAM and go into its snapshots.
  if (!GXMayFollowLinks(GB->Game.SaveName, &why)) {
    keep_battery_away(name + " cannot be read (" + why + ")" + will_not);
    return;
  }
  if (read) {
    readable = read_battery(GB->Game.SaveName, GB->Game.BatteryData, GB->Game.BatterySize, &why);
  } else {
    bool absent = false;
    FileHandle file = open_battery(GB->Game.SaveName, &absent, &why);
    readable = absent;
    if (file) {
      std::array<std::uint8_t, 1> byte{};
      readable =
          std::fread(byte.data(), 1, byte.size(), file.get()) != 0 || std::ferror(file.get()) == 0;
      if (!readable) why = "it cannot be read";
    }
  }
  if (!readable) {
    keep_battery_away(name + " cannot be read (" + why + ")" + will_not);
    return;
  }
  // The battery file's name first: a shared lock on the cartridge, seen,
  // then says that the name is held too.
  if (std::string holder; TakeBatteryName(GB->Game.SaveName, &GB->Game.BatteryLock, &holder) == 0) {
    const std::string playing = holder.empty() ? "" : " playing " + PrintableName(holder.c_str());
    keep_battery_away(name + " is in use by another gb" + playing + will_not);
    return;
  }
  GB->Game.CartridgeLock = ::open(cartridge, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (GB->Game.CartridgeLock >= 0 && ::flock(GB->Game.CartridgeLock, LOCK_SH | LOCK_NB) != 0) {
    const bool in_use = errno == EWOULDBLOCK;
    ::close(GB->Game.CartridgeLock);
    GB->Game.CartridgeLock = -1;
    if (in_use) {
      release_locks();
      keep_battery_away(name + " is in use by another program" + will_not);
      return;
    }
  }
  if (!GXMayReplaceFile(GB->Game.SaveName, &why)) {
    keep_battery_away(name + " cannot be replaced (" + why + ")" + will_not);
  }
}

// The battery RAM, battery_size bytes, into `out`: bank by bank when the
// banks are blocks of their own; a bank the machine lacks gives zeros.
void copy_battery_ram(std::uint8_t* out) {
  if (!GB->Game.BatteryInBanks) {
    if (GB->Game.BatterySize > 0)
      std::memcpy(out, GB->Game.BatteryData, static_cast<std::size_t>(GB->Game.BatterySize));
    return;
  }
  for (int at = 0; at < GB->Game.BatterySize; at += RAMBankBytes) {
    const std::size_t bytes =
        static_cast<std::size_t>(std::min(RAMBankBytes, GB->Game.BatterySize - at));
    const std::uint8_t* bank = GB->Cart.RAMMap[static_cast<std::size_t>(at / RAMBankBytes)];
    if (bank != nullptr) {
      std::memcpy(out + at, bank, bytes);
    } else {
      std::memset(out + at, 0, bytes);
    }
  }
}

void set_start_state() {
  // A game starts where the program's first game does, whatever the last
  // one left: its timer, its decoded video state, its frame skip. The line
  // event count goes on: it is the program's.
  GB->Timer.Reset();
  GB->Devices.Reset();
  GB->Video.Reset();
  GB->Line.UCount = LineState{}.UCount;
  GB->Line.LinesWithoutFrameEnd = 0;
  GB->Video.ChrGen = GB->CPU.RAM + TileData8800;
  GB->Video.BgdTab = GB->Video.WndTab = GB->CPU.RAM + TileMap9800;
  GB->CPU.RAM[RegLCDC] = 0x81;
  GB->CPU.RAM[RegSTAT] = 0;
  GB->CPU.RAM[RegLY] = 0;
  GB->CPU.RAM[RegLYC] = 0xFF;
  GB->CPU.RAM[RegIE] = 0xE0;
  GB->CPU.RAM[RegIF] = 0xE0;
  GB->CPU.RAM[RegTMA] = 1;
  GB->CPU.RAM[RegTIMA] = 1;
  GB->CPU.RAM[RegTAC] = 0xF8;
  GB->CPU.RAM[RegSB] = 0;
  GB->CPU.RAM[RegSC] = 0x7E;
  GB->Serial.Reset();
  GB->CPU.RAM[RegBGP] = GB->CPU.RAM[RegOBP0] = GB->CPU.RAM[RegOBP1] = 0xE4;
}

}  // namespace

std::array<char, HdrNameBytes + 1> CartridgeName(const std::uint8_t* image) {
  std::array<char, HdrNameBytes + 1> name{};
  for (int i = 0; i < HdrNameBytes && image[HdrName + i] != 0; ++i) {
    const std::uint8_t c = image[HdrName + i];
    name[i] = (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
  }
  return name;
}

int BatteryBytes(int cart_type, int ram_banks) {
  if (cart_type == 3) return ram_banks > 0 ? ram_banks * RAMBankBytes : RAMBankBytes;
  if (cart_type == 6) return MBC2BatteryBytes;
  return 0;
}

int StartGB(const char* path) {
  // Whatever the tables held belonged to a game that has been released.
  GB->Cart.ROMMap.fill(nullptr);
  GB->Cart.RAMMap.fill(nullptr);
  GB->Game.RAMBlock = nullptr;
  GB->Game.CartInPlay = false;
  GB->Game.BatteryClock = false;
  GB->Game.BatteryInBanks = false;
  EndControllers();
  GB->Game.BatteryKeptAway = false;
  release_locks();
  GB->Game.CartridgeProblem[0] = '\0';
  std::snprintf(GB->Game.BatteryCartridge.data(), GB->Game.BatteryCartridge.size(), "%s", path);

  report("Allocating 64kB for address space...");
  GB->CPU.RAM = static_cast<std::uint8_t*>(GXGetMem(AddressSpaceBytes, MemClear));
  if (GB->CPU.RAM == nullptr) {
    report("FAILED\n");
    std::snprintf(GB->Game.CartridgeProblem.data(), GB->Game.CartridgeProblem.size(),
                  "Out of memory");
    return 0;
  }
  GB->Game.BlocksOwned = true;
  for (int i = 0; i < 8; ++i) GB->CPU.Page[i] = GB->CPU.RAM + i * PageBytes;

  report("OK\nOpening %s...", PrintableName(path).c_str());
  errno = 0;
  FileHandle file = GXOpenRegularFile(path);
  if (!file) {
    report("FAILED\n");
    // The open succeeds on a FIFO or a directory, which is then refused.
    if (errno == 0) return fail_because("It is not a regular file");
    return fail_because("Cannot read it: %s", std::strerror(errno));
  }
  report("reading...");
  if (std::fread(GB->CPU.RAM, 1, ROMBankBytes, file.get()) != ROMBankBytes) {
    report("FAILED\n");
    return fail_because("It is shorter than 16 KB");
  }
  GB->Cart.ROMMap[0] = GB->CPU.RAM;

  const std::uint8_t type = GB->CPU.RAM[HdrType];
  const std::uint8_t rom_size_code = GB->CPU.RAM[HdrROMSize];
  const std::uint8_t ram_size_code = GB->CPU.RAM[HdrRAMSize];
  CartKind kind{};
  const bool new_kind = NewCartKind(type, &kind);
  GB->Cart.RAMBanks = new_kind ? NewCartRAMBanks(ram_size_code) : RAMBanksBySize[ram_size_code & 3];
  const std::uint16_t expected =
      static_cast<std::uint16_t>(GB->CPU.RAM[HdrChecksum] * 256 + GB->CPU.RAM[HdrChecksum + 1]);
  GB->Cart.MBCType = new_kind ? kind.Controller : (type > 3 ? 1 : 0);

  if (header_plays(GB->CPU.RAM) == 0) {
    GB->Cart.RAMBanks = std::max(GB->Cart.RAMBanks, 0);
    return fail_load();
  }
  GB->Cart.ROMBanks = 2 << rom_size_code;

  const std::uint16_t id =
      static_cast<std::uint16_t>(GB->CPU.RAM[HdrLicensee] * 256 + GB->CPU.RAM[HdrDestination]);
  report("OK\n  Name: %s\n", CartridgeName(GB->CPU.RAM).data());
  report("  Type: %s\n", CartTypes[type].Name);
  report("  ROM Size: %dx16kB\n", GB->Cart.ROMBanks);
  report("  RAM Size: %dx8kB\n", GB->Cart.RAMBanks);
  report("  Manufacturer ID: %Xh", id);
  report(" [%s]\n", company_name(id));
  report("  Version Number: %Xh\n", GB->CPU.RAM[HdrVersion]);
  report("  Complement Check: %Xh\n", GB->CPU.RAM[HdrComplement]);
  report("  Checksum: %Xh\n", expected);
  report("  Start Address: %Xh\n", GB->CPU.RAM[HdrStart] | (GB->CPU.RAM[HdrStart + 1] << 8));

  std::uint16_t sum = checksum_less_bank0(GB->CPU.RAM);
  report("Loading %dx16kB ROM banks:\n.", GB->Cart.ROMBanks);

  for (int n = 1; n < GB->Cart.ROMBanks; ++n) {
    auto* bank = static_cast<std::uint8_t*>(GXGetMem(ROMBankBytes, 0));
    if (bank == nullptr) {
      report("MALLOC FAILED\n");
      return fail_because("Out of memory");
    }
    GB->Cart.ROMMap[n] = bank;
    if (std::fread(bank, 1, ROMBankBytes, file.get()) != ROMBankBytes) {
      report("READ FAILED\n");
      return fail_because("It ends before the %d ROM banks its header gives", GB->Cart.ROMBanks);
    }
    sum = less_bank(sum, bank);
    report(".");
  }
  file.reset();

  if (GB->Config.CheckCRC != 0 && sum != 0) {
    say_wrong_checksum();
    return fail_load();
  }
  report("OK\n");

  if (GB->Cart.RAMBanks != 0 && GB->Cart.MBCType != MBCTypeMBC2) {
    report("Allocating %dx8kB RAM banks...", GB->Cart.RAMBanks);
    GB->Game.RAMBlock =
        static_cast<std::uint8_t*>(GXGetMem(GB->Cart.RAMBanks * RAMBankBytes, MemClear));
    if (GB->Game.RAMBlock == nullptr) {
      report("FAILED\n");
      return fail_because("Out of memory");
    }
    for (int b = 0; b < GB->Cart.RAMBanks; ++b)
      GB->Cart.RAMMap[b] = GB->Game.RAMBlock + b * RAMBankBytes;
    report("OK\n");
  }

  if (new_kind) {
    GB->Game.BatterySize = kind.Battery ? NewCartRAMBytes(ram_size_code) : 0;
    GB->Game.BatteryClock = kind.Clock;
    GB->Game.BatteryData = GB->Cart.RAMMap[0];
    GB->Cart.MBC3.HasClock = kind.Clock ? 1 : 0;
    GB->Cart.MBC3.WideBank = ram_size_code == 5 || rom_size_code == 7 ? 1 : 0;
    GB->Cart.MBC5.Rumble = kind.Rumble ? 1 : 0;
    if (kind.Battery && GB->Game.SaveName != nullptr) load_battery(path);
  } else {
    GB->Game.BatterySize = BatteryBytes(type, GB->Cart.RAMBanks);
    GB->Game.BatteryData =
        GB->Cart.RAMMap[0] != nullptr ? GB->Cart.RAMMap[0] : GB->CPU.RAM + CartRAMStart;
    if (GB->Game.BatterySize != 0 && GB->Game.SaveName != nullptr) load_battery(path);
  }

  if (GB->Cart.ROMBanks > 2) {
    GB->Cart.ROMMask =
        static_cast<std::uint8_t>(smallest_power_of_two_not_below(GB->Cart.ROMBanks) - 1);
    GB->Cart.ROMBank = 1;
  } else {
    GB->Cart.ROMMask = 0;
  }
  if (GB->Cart.RAMMap[0] != nullptr) {
    GB->Cart.RAMMask =
        static_cast<std::uint8_t>(smallest_power_of_two_not_below(GB->Cart.RAMBanks) - 1);
    GB->Cart.RAMBank = 0;
  } else {
    GB->Cart.RAMMask = 0;
  }

  if (GB->Cart.RAMMap[0] != nullptr) GB->CPU.Page[5] = GB->Cart.RAMMap[0];
  if (GB->Cart.ROMMap[1] != nullptr) GB->CPU.Page[2] = GB->Cart.ROMMap[1];
  GB->CPU.Page[3] = GB->CPU.Page[2] + PageBytes;
  if (new_kind) {
    // The newer controllers start with bank 1 and their RAM disabled.
    GB->Cart.ROMWrapMask = WrapMaskOf(GB->Cart.ROMBanks);
    GB->Cart.ROMBank = 1;
    GB->CPU.Page[5] = CartRAMWindow();
  }
  InstallWriteHandlers();

  // A negative period would keep the CPU from ever reaching an event step.
  // Under the console's rules a line is its 114 machine cycles, whatever
  // VPeriod says.
  GB->CPU.CPURules = GB->Config.CPUSetting == RulesConsole ? RulesConsole : RulesOwn;
  GB->CPU.IPeriod =
      GB->CPU.CPURules == RulesConsole ? ConsoleIPeriod : GB->Config.VPeriod / LinesPerFrame;
  if (GB->CPU.IPeriod < 0) GB->CPU.IPeriod = 0;
  GB->CPU.ReportLock = GB->Config.Verbose != 0;

  set_start_state();
  if (GB->CPU.CPURules == RulesConsole) SetConsoleStartState();

  if (GB->Port.InitMachine() == 0) return fail_because("The display could not be set up");

  GB->Game.InitMachineDone = 1;
  GB->Game.CartInPlay = true;
  CPURegs regs;
  ResetZ80(&regs, GB->CPU.CPURules);
  StartPlay(false);
  if (GB->CPU.CPURules == RulesConsole) {
    // What the boot program leaves that depends on the cartridge: its logo
    // in VRAM, the flags of its header check, the timer's counter.
    const std::span<const std::uint8_t, BootHeaderBytes> header(GB->CPU.RAM, BootHeaderBytes);
    WriteBootLogo(header, std::span<std::uint8_t, VRAMBytes>(GB->CPU.RAM + 0x8000, VRAMBytes));
    const BootHandOff handoff = HandOffState(header);
    regs.AF.B.L = handoff.F;
    StartConsoleDevices(handoff.Counter);
  } else {
    StopConsoleDevices();
  }
  GB->Game.Exit_PC = Z80(GB->CPU, regs, &Interrupt);
  return 1;
}

int CheckCartridge(const char* path) {
  GB->Game.CartridgeProblem[0] = '\0';
  errno = 0;
  FileHandle file = GXOpenRegularFile(path);
  if (!file) {
    if (errno == 0) return refuse_because("It is not a regular file");
    return refuse_because("Cannot read it: %s", std::strerror(errno));
  }
  std::array<std::uint8_t, ROMBankBytes> first{};
  std::array<std::uint8_t, ROMBankBytes> bank{};
  int plays = 1;
  if (std::fread(first.data(), 1, first.size(), file.get()) != first.size()) {
    plays = refuse_because("It is shorter than 16 KB");
  } else if (header_plays(first.data()) != 0) {
    const int banks = 2 << first[HdrROMSize];
    std::uint16_t sum = checksum_less_bank0(first.data());
    for (int n = 1; n < banks && plays != 0; ++n) {
      if (std::fread(bank.data(), 1, bank.size(), file.get()) != bank.size()) {
        plays = refuse_because("It ends before the %d ROM banks its header gives", banks);
      }
      sum = less_bank(sum, bank.data());
    }
    if (plays != 0 && GB->Config.CheckCRC != 0 && sum != 0) {
      say_wrong_checksum();
      plays = 0;
    }
  } else {
    plays = 0;
  }
  return plays;
}

void KeepSnapshotBattery() {
  if (GB->CPU.RAM == nullptr) return;
  const std::uint8_t type = GB->CPU.RAM[HdrType];
  CartKind kind{};
  if (NewCartKind(type, &kind)) {
    GB->Game.BatterySize = kind.Battery ? NewCartRAMBytes(GB->CPU.RAM[HdrRAMSize]) : 0;
    GB->Game.BatteryClock = kind.Clock;
    GB->Game.BatteryData = GB->Cart.RAMMap[0];
  } else {
    GB->Game.BatterySize = BatteryBytes(type, GB->Cart.RAMBanks);
    // MBC2 keeps its RAM in the image, whatever banks the snapshot counts.
    GB->Game.BatteryData = GB->Cart.RAMMap[0] != nullptr && GB->Cart.MBCType != MBCTypeMBC2
                               ? GB->Cart.RAMMap[0]
                               : GB->CPU.RAM + CartRAMStart;
  }
  if (GB->Game.BatteryData == nullptr) GB->Game.BatterySize = 0;
  GB->Game.BatteryInBanks = GB->Game.BatteryData == GB->Cart.RAMMap[0];
  GB->Game.BatteryKeptAway = false;
  GB->Game.CartInPlay = true;
  if ((GB->Game.BatterySize != 0 || GB->Game.BatteryClock) && GB->Game.SaveName != nullptr &&
      GB->Game.BatteryCartridge[0] != '\0')
    load_battery(GB->Game.BatteryCartridge.data(), false);
}

void EndSnapshotBattery() {
  if (!GB->Game.CartInPlay) return;
  SaveBattery();
  GB->Game.CartInPlay = false;
  GB->Game.BatteryData = nullptr;
  GB->Game.BatterySize = 0;
  GB->Game.BatteryClock = false;
  GB->Game.BatteryInBanks = false;
  GB->Game.BatteryKeptAway = false;
  release_locks();
}

const char* CartridgeProblem() {
  return GB->Game.CartridgeProblem.data();
}

int SaveBattery() {
  if (!GB->Game.CartInPlay || (GB->Game.BatterySize == 0 && !GB->Game.BatteryClock) ||
      GB->Game.SaveName == nullptr || GB->Game.BatterySaving)
    return 1;
  // Said at the start of the game; the file there is left as it is.
  if (GB->Game.BatteryKeptAway) return 1;
  // The write may itself end the program (out of memory); the quit path then calls here
  // again, and that call must not start a second write.
  GB->Game.BatterySaving = true;
  report("\nOpening %s...", PrintableName(GB->Game.SaveName).c_str());
  report("writing...");
  int ok = 0;
  std::string refusal;
  if (GB->Game.BatteryClock || (GB->Game.BatteryInBanks && GB->Game.BatterySize > RAMBankBytes)) {
    // The RAM and the clock go to the file in one write.
    const int file_bytes = GB->Game.BatterySize + (GB->Game.BatteryClock ? ClockTrailerBytes : 0);
    auto* file = static_cast<std::uint8_t*>(GXGetMem(file_bytes, 0));
    if (file != nullptr) {
      copy_battery_ram(file);
      if (GB->Game.BatteryClock) CartClockTrailer(file + GB->Game.BatterySize);
      ok = GXSaveMemoryToFile(file, file_bytes, GB->Game.SaveName, &refusal);
      GXFreeMem(file);
    }
  } else {
    ok =
        GXSaveMemoryToFile(GB->Game.BatteryData, GB->Game.BatterySize, GB->Game.SaveName, &refusal);
  }
  report(ok ? "OK\n" : "FAILED\n");
  // A lost save must never pass unnoticed, report or not.
  if (!ok && GB->Config.Verbose == 0) {
    const std::string name = PrintableName(GB->Game.SaveName);
    if (refusal.empty()) {
      std::printf("Could not write %s: the old battery file is kept\n", name.c_str());
    } else {
      std::printf("Could not write %s (%s): the old battery file is kept\n", name.c_str(),
                  refusal.c_str());
    }
  }
  GB->Game.BatterySaving = false;
  return ok;
}

void TrashGB() {
  if (GB->Game.InitMachineDone != 0 && GB->Config.Verbose != 0)
    std::printf("EXITED at PC = %Xh.\n", GB->Game.Exit_PC);
  SaveBattery();
  release_cartridge();
}

// Bank controllers.

void WriteROM(Processor& /*cpu*/, std::uint16_t address, std::uint8_t value) {
  if (GB->Config.Verbose & VerboseROMWrites)
    std::printf("Wrote %Xh to ROM at %Xh\n", value, address);
}

void WROMBank(Processor& /*cpu*/, std::uint16_t address, std::uint8_t value) {
  if (GB->Cart.MBCType == 1 && (address >> 8) != MBC2ROMSelectHigh) return;
  std::uint8_t bank = value & GB->Cart.ROMMask;
  if (bank == 0) bank = 1;
  if (GB->Cart.ROMMask == 0) return;
  if (bank == GB->Cart.ROMBank) return;
  GB->Cart.ROMBank = bank;
  GB->CPU.Page[2] = GB->Cart.ROMMap[bank] != nullptr ? GB->Cart.ROMMap[bank] : GB->CPU.RAM + 0x4000;
  GB->CPU.Page[3] = GB->CPU.Page[2] + PageBytes;
  if (GB->Config.Verbose & VerboseBanks) std::printf("ROM: Bank %d selected\n", bank);
}

void WRAMBank(Processor& /*cpu*/, std::uint16_t /*address*/, std::uint8_t value) {
  const std::uint8_t bank = value & GB->Cart.RAMMask;
  if (GB->Cart.RAMMask == 0 || GB->Cart.MBCType == 1) return;
  if (bank == GB->Cart.RAMBank) return;
  GB->Cart.RAMBank = bank;
  GB->CPU.Page[5] =
      GB->Cart.RAMMap[bank] != nullptr ? GB->Cart.RAMMap[bank] : GB->CPU.RAM + CartRAMStart;
  if (GB->Config.Verbose & VerboseBanks) std::printf("RAM: Bank %d selected\n", value);
}

namespace {

constexpr std::array<WriteMemFn, 256> make_write_table() {
  std::array<WriteMemFn, 256> table{};
  // In the order of the address map, so 0000-1FFF and 6000-7FFF both name
  // WriteROM.
  for (int high = 0; high < 256; ++high) {
    if (high < 0x20) {  // NOLINT(bugprone-branch-clone)
      table[high] = WriteROM;
    } else if (high < 0x40) {
      table[high] = WROMBank;
    } else if (high < 0x60) {
      table[high] = WRAMBank;
    } else if (high < 0x80) {
      table[high] = WriteROM;
    } else if (high < 0xFF) {
      table[high] = WriteRAM;
    } else {
      table[high] = WriteIO;
    }
  }
  return table;
}

}  // namespace

const std::array<WriteMemFn, 256> BaseWriteMemFnTable = make_write_table();

void ResetMachine() {
  if (GB->Game.BlocksOwned) release_cartridge();
  ResetControllers();
  release_locks();
  GB->Game.BatteryClock = false;
  GB->Game.BatteryKeptAway = false;
  GB->Game.BatteryCartridge.fill('\0');
  GB->Game.CartridgeProblem[0] = '\0';
  GB->CPU.RAM = nullptr;
  GB->CPU.Page.fill(nullptr);
  GB->Game.RAMBlock = nullptr;
  GB->Game.BlocksOwned = false;
  GB->Game.CartInPlay = false;
  GB->Game.BatteryData = nullptr;
  GB->Game.BatterySize = 0;
  GB->Game.BatteryInBanks = false;
  GB->Game.BatterySaving = false;
  GB->Game.Exit_PC = 0;
  GB->Game.InitMachineDone = 0;
  GB->Game.SaveName = nullptr;
  SetMachineSettingDefaults();
  GB->CPU.WriteMemFnTable = make_write_table();
  GB->CPU.IOPageWrite = WriteIO;
  GB->Port = NullPort;
  GB->Reset();
  GB->CPU.IMask = 0;
  GB->CPU.JoyState = 0xFF;
  ResetSnapshots();
}

}  // namespace gb
