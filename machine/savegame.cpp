// Snapshots: saving and restoring the whole machine.
//
// Saving builds the whole file in memory, section by section, and hands it
// to GXSaveMemoryToFile in one piece, so a failed save never leaves a torn
// file behind. Loading reads the file section by section into blocks of its
// own and checks everything that later code would index with (bank counts,
// the instruction budget, where every window points) before a single global
// is touched; only a snapshot that passes is installed and played, and a
// refused one leaves the session exactly as it was, so that the play loop
// can go on and try the same name as a cartridge.
#include "machine/savegame.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <span>
#include <vector>

#include "cpu/z80.h"
#include "machine/console.h"
#include "machine/gb.h"
#include "machine/mbc.h"
#include "machine/port.h"
#include "platform/gfx_mem.h"
#include "platform/printable.h"

static_assert(std::endian::native == std::endian::little,
              "snapshots are the globals' raw bytes, low byte first");
static_assert(offsetof(gb::CPURegs, PC) == 8 && offsetof(gb::CPURegs, SP) == 10 &&
                  offsetof(gb::CPURegs, IFF) == 12 && offsetof(gb::CPURegs, I) == 13,
              "the register file is stored as F A C B E D L H PC SP IFF I");

namespace gb {

namespace {

template <typename T>
constexpr StaticEntry value_entry(int size, T& global) {
  return StaticEntry{size, &global, static_cast<int>(sizeof(T)), StaticUse::Value};
}

// An address field: Size / 4 pointers stored from `first` on.
template <typename T>
constexpr StaticEntry address_entry(int size, T* first) {
  return StaticEntry{size, first, static_cast<int>(sizeof(T)) * (size / 4), StaticUse::Address};
}

constexpr int PageRecords = 8;
constexpr int PageSectionBytes = PageRecords * WindowRecordBytes;
// The most instructions between two line events a snapshot may ask for.
constexpr std::int32_t MaxIPeriod = MaxVPeriod / LinesPerFrame;

void put_u32(std::uint8_t* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t get_u32(const std::uint8_t* in) {
  return static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
         static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
}

std::int32_t get_i32(const std::uint8_t* in) {
  return static_cast<std::int32_t>(get_u32(in));
}

int static_length(const StaticEntry* table, int count) {
  int total = 0;
  for (int i = 0; i < count; ++i) total += table[i].Size;
  return total;
}

// Offset of a global's bytes inside its static section.
int field_offset(const StaticEntry* table, int count, const void* global) {
  int offset = 0;
  for (int i = 0; i < count; ++i) {
    if (table[i].Address == global) return offset;
    offset += table[i].Size;
  }
  return -1;
}

// The numbers on the pointer arithmetic below are addresses, not pointers
// into one object, so they are compared as integers.
std::uintptr_t address_of(const void* pointer) {
  return reinterpret_cast<std::uintptr_t>(pointer);
}

bool points_into(const std::uint8_t* pointer, const std::uint8_t* block, std::uint32_t size,
                 std::uint32_t* offset) {
  if (pointer == nullptr || block == nullptr) return false;
  const std::uintptr_t p = address_of(pointer);
  const std::uintptr_t b = address_of(block);
  if (p < b || p - b >= size) return false;
  *offset = static_cast<std::uint32_t>(p - b);
  return true;
}

// ---- Writing -------------------------------------------------------------

// The snapshot being built: a block the size of the whole file. A state
// for rewinding leaves the data of its big sections where they lie: each
// goes into Pieces, after the bytes built before it.
struct SnapshotWriter {
  std::uint8_t* Data;
  long Size;
  long Used;
  std::vector<std::span<const std::uint8_t>>* Pieces = nullptr;  // null for a file
  long PieceStart = 0;  // the first of Data's bytes not yet in Pieces
};

// Where a state for rewinding starts its image, and its stand-in for the
// ROM it leaves out.
constexpr int StateImageStart = 0x8000;
constexpr int StateImageBytes = AddressSpaceBytes - StateImageStart;
constexpr char StateImageTag[] = "RAMH";
constexpr char CartridgeTag[] = "CART";

int SaveSection(const void* data, int length, const char* tag, SnapshotWriter* file) {
  GXPrintf("Saving section %s\n", tag);
  if (std::strlen(tag) != 4 || length < 0) return 0;
  if (file->Used + SectionHeaderBytes + length > file->Size) return 0;
  std::uint8_t* out = file->Data + file->Used;
  std::memcpy(out, tag, 4);
  put_u32(out + 4, static_cast<std::uint32_t>(length));
  if (data != nullptr) {
    std::memcpy(out + SectionHeaderBytes, data, static_cast<std::size_t>(length));
  } else {
    std::memset(out + SectionHeaderBytes, 0, static_cast<std::size_t>(length));
  }
  file->Used += SectionHeaderBytes + length;
  return 1;
}

// A section whose data stays where it lies in a state for rewinding (null
// data reads as zeros), and is copied into a file.
int save_in_place(const std::uint8_t* data, int length, const char* tag, SnapshotWriter* file) {
  if (file->Pieces == nullptr) return SaveSection(data, length, tag, file);
  static constexpr std::array<std::uint8_t, RAMBankBytes> Zeros{};
  if (data == nullptr && length > static_cast<int>(Zeros.size())) return 0;
  // The section's header alone, with the length of the data left in place.
  if (!SaveSection(nullptr, 0, tag, file)) return 0;
  put_u32(file->Data + file->Used - 4, static_cast<std::uint32_t>(length));
  file->Pieces->emplace_back(file->Data + file->PieceStart, file->Data + file->Used);
  file->Pieces->emplace_back(data != nullptr ? data : Zeros.data(),
                             static_cast<std::size_t>(length));
  file->PieceStart = file->Used;
  return 1;
}

void store_entry(const StaticEntry& entry, std::uint8_t* out) {
  if (entry.Use == StaticUse::Value) {
    std::memcpy(out, entry.Address, static_cast<std::size_t>(std::min(entry.Size, entry.Width)));
    return;
  }
  const auto* pointers = static_cast<const std::uint8_t*>(entry.Address);
  const int count = entry.Size / 4;
  const int pointer_bytes = entry.Width / count;
  for (int k = 0; k < count; ++k) {
    std::uintptr_t value = 0;
    std::memcpy(&value, pointers + k * pointer_bytes, sizeof value);
    auto truncated = static_cast<std::uint32_t>(value);
    // Readers take a zero entry of ROMMap or RAMMap for a bank that does not
    // exist, so an existing one must never come out as zero.
    if (value != 0 && truncated == 0) truncated = 1;
    put_u32(out + 4 * k, truncated);
  }
}

// `adjust`, when given, amends the encoded bytes before they are written.
int SaveStaticData(const StaticEntry* table, int count, const char* tag, SnapshotWriter* file,
                   void (*adjust)(std::uint8_t* data) = nullptr) {
  std::array<std::uint8_t, GBStaticBytes> buffer{};
  const int total = static_length(table, count);
  GXPrintf("Saving static data: %s\n", tag);
  GXPrintf("elements = %d\n", count);
  GXPrintf("Static length = %d\n", total);
  if (total > static_cast<int>(buffer.size())) return 0;
  int offset = 0;
  for (int i = 0; i < count; ++i) {
    store_entry(table[i], buffer.data() + offset);
    offset += table[i].Size;
  }
  if (adjust != nullptr) adjust(buffer.data());
  return SaveSection(buffer.data(), total, tag, file);
}

int save_window(const std::uint8_t* pointer, const char* tag, SnapshotWriter* file) {
  PageInfo info{};
  GetPageInfo(&info, pointer);
  std::array<std::uint8_t, WindowRecordBytes> record{};
  put_u32(record.data(), info.Kind);
  put_u32(record.data() + 4, info.Offset);
  put_u32(record.data() + 8, info.Bank);
  return SaveSection(record.data(), WindowRecordBytes, tag, file);
}

// "RO%2d" / "RA%2d"; ROM banks 100 to 511 are "R100" to "R511", a tag no
// smaller cartridge's file holds.
void bank_tag(char (&tag)[16], const char* prefix, int bank) {
  constexpr int FirstThreeDigitBank = 100;
  if (bank >= FirstThreeDigitBank && prefix[1] == 'O') {
    std::snprintf(tag, sizeof tag, "R%03d", bank);
  } else {
    std::snprintf(tag, sizeof tag, "%s%2d", prefix, bank);
  }
}

// The longest snapshot: every bank, every optional section.
constexpr std::size_t MaxSnapshotBytes =
    4 + (SectionHeaderBytes + Z80StaticBytes) + (SectionHeaderBytes + GBStaticBytes) +
    (SectionHeaderBytes + AddressSpaceBytes) +
    std::size_t{MaxROMBanks - 1} * (SectionHeaderBytes + ROMBankBytes) +
    std::size_t{MaxBanks} * (SectionHeaderBytes + RAMBankBytes) +
    (SectionHeaderBytes + PageSectionBytes) + 3 * (SectionHeaderBytes + WindowRecordBytes) +
    (SectionHeaderBytes + std::max(MBC3SectionBytes, MBC5SectionBytes)) +
    (SectionHeaderBytes + RulesSectionBytes) + (SectionHeaderBytes + DevicesSectionBytes) +
    (SectionHeaderBytes + SoundSectionBytes) + (SectionHeaderBytes + PictureSectionBytes);

int controller_section_bytes(std::uint8_t mbc_type) {
  if (mbc_type == MBCTypeMBC3) return MBC3SectionBytes;
  if (mbc_type == MBCTypeMBC5) return MBC5SectionBytes;
  return 0;
}

// MBC5 keeps its 9-bit bank in MBC5.Bank alone; the file has always held
// that bank's low byte in ROMBank's place.
void store_mbc5_bank(std::uint8_t* machine) {
  if (GB->Cart.MBCType != MBCTypeMBC5) return;
  machine[field_offset(GBStatic(*GB).data(), NGBStatic, &GB->Cart.ROMBank)] =
      static_cast<std::uint8_t>(GB->Cart.MBC5.Bank);
}

// `sound` is the sound section's data, or null for none.
int write_snapshot(SnapshotWriter* file, const std::uint8_t* sound) {
  std::memcpy(file->Data, SnapshotMagic, 4);
  file->Used = 4;
  if (!SaveStaticData(Z80Static(*GB).data(), NZ80Static, "Z80D", file)) return 0;
  if (!SaveStaticData(GBStatic(*GB).data(), NGBStatic, "GBD_", file, store_mbc5_bank)) return 0;
  if (file->Pieces != nullptr) {
    if (!save_in_place(GB->CPU.RAM + StateImageStart, StateImageBytes, StateImageTag, file) ||
        !SaveSection(GB->CPU.RAM + HdrName, CartridgeIdBytes, CartridgeTag, file)) {
      return 0;
    }
  } else if (!SaveSection(GB->CPU.RAM, AddressSpaceBytes, "RAM_", file)) {
    return 0;
  }
  GXPrintf("ROMBanks=%d\nRAMBanks=%d\n", GB->Cart.ROMBanks, GB->Cart.RAMBanks);
  char tag[16];
  for (int b = 1; b < GB->Cart.ROMBanks && file->Pieces == nullptr; ++b) {
    bank_tag(tag, "RO", b);
    if (!SaveSection(GB->Cart.ROMMap[b], ROMBankBytes, tag, file)) return 0;
  }
  // A cartridge whose RAM lives in the image (MBC2) counts banks it does not
  // have: their sections are stored as zeros.
  for (int b = 0; b < GB->Cart.RAMBanks; ++b) {
    bank_tag(tag, "RA", b);
    if (!save_in_place(GB->Cart.RAMMap[b], RAMBankBytes, tag, file)) return 0;
  }
  std::array<std::uint8_t, PageSectionBytes> pages{};
  for (int i = 0; i < PageRecords; ++i) {
    PageInfo info{};
    GetPageInfo(&info, GB->CPU.Page[i]);
    put_u32(pages.data() + i * WindowRecordBytes, info.Kind);
    put_u32(pages.data() + i * WindowRecordBytes + 4, info.Offset);
    put_u32(pages.data() + i * WindowRecordBytes + 8, info.Bank);
  }
  if (!SaveSection(pages.data(), PageSectionBytes, "PAGE", file)) return 0;
  if (!save_window(GB->Video.ChrGen, "CHRG", file)) return 0;
  if (!save_window(GB->Video.BgdTab, "BGDT", file)) return 0;
  if (!save_window(GB->Video.WndTab, "WNDT", file)) return 0;
  std::array<std::uint8_t, MBC3SectionBytes> controller{};
  if (GB->Cart.MBCType == MBCTypeMBC3) {
    EncodeMBC3(controller.data(), GB->Cart.MBC3);
    if (!SaveSection(controller.data(), MBC3SectionBytes, "MBC3", file)) return 0;
  } else if (GB->Cart.MBCType == MBCTypeMBC5) {
    EncodeMBC5(controller.data(), GB->Cart.MBC5);
    if (!SaveSection(controller.data(), MBC5SectionBytes, "MBC5", file)) return 0;
  }
  if (GB->CPU.CPURules != RulesOwn) {
    std::array<std::uint8_t, RulesSectionBytes> rules{};
    rules[0] = GB->CPU.CPURules;
    // The cycles toward DIV's and TIMA's next counts, as the line-by-line
    // timer kept them, are the timer circuit's counter now.
    const TimerCircuit& timer = GB->Devices.Timer;
    put_u32(rules.data() + 1, (timer.Counter >> 2) & 63);
    put_u32(rules.data() + 5, (timer.Counter >> 2) & (ConsoleTimerPeriod(timer.TAC) - 1));
    if (!SaveSection(rules.data(), RulesSectionBytes, RulesTag, file)) return 0;
    std::array<std::uint8_t, DevicesSectionBytes> devices{};
    timer.Save(std::span<std::uint8_t, TimerCircuitBytes>(devices.data(), TimerCircuitBytes));
    GB->Devices.Serial.Save(std::span<std::uint8_t, SerialPortBytes>(
        devices.data() + TimerCircuitBytes, SerialPortBytes));
    std::uint8_t* line = devices.data() + TimerCircuitBytes + SerialPortBytes;
    const ConsoleDevices& d = GB->Devices;
    const std::uint64_t now = ConsoleCycle(GB->CPU.ICount);
    const std::uint64_t dma_left = d.DMAEnd > now ? d.DMAEnd - now : 0;
    line[0] = d.StatLine ? 1 : 0;
    line[1] = d.HBlankDone ? 1 : 0;
    line[2] = static_cast<std::uint8_t>(dma_left);
    line[3] = static_cast<std::uint8_t>(dma_left >> 8);
    if (!SaveSection(devices.data(), DevicesSectionBytes, DevicesTag, file)) return 0;
  }
  if (sound != nullptr && !SaveSection(sound, SoundSectionBytes, SoundTag, file)) return 0;
  if (GB->CPU.CPURules != RulesConsole) return 1;
  std::array<std::uint8_t, PictureSectionBytes> picture{};
  GB->Picture.Save(picture, GB->Picture.Line == GB->Line.LineEvents);
  return SaveSection(picture.data(), PictureSectionBytes, PictureTag, file);
}

// ---- Reading -------------------------------------------------------------

// A snapshot's bytes being read, section by section. Path names the file in
// messages; null for bytes that came from no file, whose refusals are kept
// for SnapshotProblem but not printed.
struct SnapshotReader {
  const std::uint8_t* Data;
  std::size_t Size;
  std::size_t At;
  const char* Path;
  bool State = false;  // a state for rewinding (SaveMachineState), not a file
};

// Says why a snapshot is not played, on standard output like every other
// load error, and keeps the reason for the error box.
[[gnu::format(printf, 2, 3)]] void refuse(const SnapshotReader* file, const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(GB->Game.SnapshotProblem.data(), GB->Game.SnapshotProblem.size(), format,
                 arguments);
  va_end(arguments);
  if (file->Path == nullptr) return;
  std::printf("Snapshot %s refused: %s\n", PrintableName(file->Path).c_str(),
              GB->Game.SnapshotProblem.data());
  std::fflush(stdout);
}

// The data of the next section, which must be `tag` with `length` bytes, in
// place; null when it is not.
const std::uint8_t* next_section(int length, const char* tag, SnapshotReader* file) {
  GXPrintf("Loading section %s\n", tag);
  if (std::strlen(tag) != 4) {
    refuse(file, "no section can hold %s (tags have four characters)", tag);
    return nullptr;
  }
  if (file->Size - file->At < SectionHeaderBytes) {
    refuse(file, "the file ends before section %s", tag);
    return nullptr;
  }
  const std::uint8_t* header = file->Data + file->At;
  if (std::memcmp(header, tag, 4) != 0) {
    refuse(file, "section %s is missing or out of order", tag);
    return nullptr;
  }
  const std::uint32_t stored = get_u32(header + 4);
  if (stored != static_cast<std::uint32_t>(length)) {
    refuse(file, "section %s holds %lu bytes instead of %d", tag,
           static_cast<unsigned long>(stored), length);
    return nullptr;
  }
  if (file->Size - file->At - SectionHeaderBytes < static_cast<std::size_t>(length)) {
    refuse(file, "the file ends inside section %s", tag);
    return nullptr;
  }
  file->At += SectionHeaderBytes + static_cast<std::size_t>(length);
  return header + SectionHeaderBytes;
}

int LoadSection(void* destination, int length, const char* tag, SnapshotReader* file) {
  const std::uint8_t* data = next_section(length, tag, file);
  if (data == nullptr) return 0;
  std::memcpy(destination, data, static_cast<std::size_t>(length));
  return 1;
}

// Everything a load reads, held apart from the live globals until all of it
// has been checked; the memory is seen in place, in the snapshot's bytes.
struct StagedSnapshot {
  std::array<std::uint8_t, Z80StaticBytes> CPU{};
  std::array<std::uint8_t, GBStaticBytes> Machine{};
  const std::uint8_t* Image = nullptr;  // from ImageStart on
  int ImageStart = 0;
  const std::uint8_t* Cartridge = nullptr;  // a state's CART, CartridgeIdBytes; null in a file
  std::array<const std::uint8_t*, MaxROMBanks> ROM{};
  std::array<const std::uint8_t*, MaxBanks> CartRAM{};
  int ROMBankCount = 0;
  int RAMBankCount = 0;
  std::uint8_t Controller = MBCTypeMBC1;  // MBCType
  MBC3State MBC3Saved;
  MBC5State MBC5Saved;
  std::array<PageInfo, PageRecords> Pages{};
  PageInfo Tiles{}, Background{}, Window{};
  std::uint8_t Rules = RulesOwn;
  std::uint32_t DivCycles = 0, TimerCycles = 0;
  bool HasDevices = false;  // DEVS: a snapshot made before it has the image's registers only
  TimerCircuit Timer;
  SerialPort Serial;
  bool StatLine = false, HBlankDone = false;
  unsigned DMALeft = 0;
  bool HasSound = false;
  std::array<std::uint8_t, SoundSectionBytes> Sound{};
  bool HasPicture = false;  // PICT: a snapshot made before it starts the line's log empty
  std::array<std::uint8_t, PictureSectionBytes> Picture{};
  std::vector<std::uint8_t> Bytes;  // a snapshot file's, which the memory views see
};

// The blocks a snapshot file's game plays in, from its staged memory; they
// are released after the play.
struct SnapshotBlocks {
  std::uint8_t* Image = nullptr;
  std::array<std::uint8_t*, MaxROMBanks> ROM{};
  std::array<std::uint8_t*, MaxBanks> CartRAM{};
};

std::uint8_t* copy_block(const std::uint8_t* data, int size) {
  auto* block = static_cast<std::uint8_t*>(GXGetMem(size, MemFatal));
  std::memcpy(block, data, static_cast<std::size_t>(size));
  return block;
}

SnapshotBlocks make_blocks(const StagedSnapshot& staged) {
  SnapshotBlocks blocks;
  blocks.Image = copy_block(staged.Image, AddressSpaceBytes);
  for (int b = 1; b < staged.ROMBankCount; ++b)
    blocks.ROM[b] = copy_block(staged.ROM[b], ROMBankBytes);
  for (int b = 0; b < staged.RAMBankCount; ++b) {
    blocks.CartRAM[b] = copy_block(staged.CartRAM[b], RAMBankBytes);
  }
  return blocks;
}

void release_blocks(SnapshotBlocks* blocks) {
  for (std::uint8_t*& bank : blocks->CartRAM) {
    GXFreeMem(bank);
    bank = nullptr;
  }
  for (std::uint8_t*& bank : blocks->ROM) {
    GXFreeMem(bank);
    bank = nullptr;
  }
  GXFreeMem(blocks->Image);
  blocks->Image = nullptr;
}

PageInfo decode_window(const std::uint8_t* record) {
  return PageInfo{get_u32(record), get_u32(record + 4), get_u32(record + 8)};
}

// True when `span` bytes from the record's place lie inside a block the
// snapshot holds.
bool window_fits(const PageInfo& info, std::uint32_t span, const StagedSnapshot& staged) {
  const std::uint64_t end = static_cast<std::uint64_t>(info.Offset) + span;
  switch (info.Kind) {
    case WindowImage:
      return end <= AddressSpaceBytes;
    case WindowRAMBank:
      return info.Bank < static_cast<std::uint32_t>(staged.RAMBankCount) && end <= RAMBankBytes;
    case WindowROMBank:
      return info.Bank < static_cast<std::uint32_t>(staged.ROMBankCount) && end <= ROMBankBytes;
    default:
      return false;
  }
}

// The blocks of the newer controllers, which only A000-BFFF's window shows.
bool controller_window_fits(const PageInfo& info, std::uint32_t span,
                            const StagedSnapshot& staged) {
  const std::uint64_t end = static_cast<std::uint64_t>(info.Offset) + span;
  if (info.Kind == WindowClock) return staged.Controller == MBCTypeMBC3 && end <= PageBytes;
  if (info.Kind == WindowDisabledRAM) {
    return (staged.Controller == MBCTypeMBC3 || staged.Controller == MBCTypeMBC5) &&
           end <= PageBytes;
  }
  return false;
}

bool is_image_offset(const PageInfo& info, std::uint32_t a, std::uint32_t b) {
  return info.Kind == WindowImage && (info.Offset == a || info.Offset == b);
}

int read_banks(StagedSnapshot* staged, SnapshotReader* file) {
  char tag[16];
  for (int b = 1; b < staged->ROMBankCount && !file->State; ++b) {
    bank_tag(tag, "RO", b);
    staged->ROM[b] = next_section(ROMBankBytes, tag, file);
    if (staged->ROM[b] == nullptr) return 0;
  }
  for (int b = 0; b < staged->RAMBankCount; ++b) {
    bank_tag(tag, "RA", b);
    staged->CartRAM[b] = next_section(RAMBankBytes, tag, file);
    if (staged->CartRAM[b] == nullptr) return 0;
  }
  return 1;
}

int read_windows(StagedSnapshot* staged, SnapshotReader* file) {
  std::array<std::uint8_t, PageSectionBytes> pages{};
  std::array<std::uint8_t, WindowRecordBytes> tiles{}, background{}, window{};
  if (!LoadSection(pages.data(), PageSectionBytes, "PAGE", file)) return 0;
  if (!LoadSection(tiles.data(), WindowRecordBytes, "CHRG", file)) return 0;
  if (!LoadSection(background.data(), WindowRecordBytes, "BGDT", file)) return 0;
  if (!LoadSection(window.data(), WindowRecordBytes, "WNDT", file)) return 0;
  for (int i = 0; i < PageRecords; ++i) {
    staged->Pages[i] = decode_window(pages.data() + i * WindowRecordBytes);
    // Every read goes through a window, 8 KB of it, so each must lie whole
    // inside one block.
    constexpr int CartRAMWindow = 5;
    if (!window_fits(staged->Pages[i], PageBytes, *staged) &&
        !(i == CartRAMWindow && controller_window_fits(staged->Pages[i], PageBytes, *staged))) {
      refuse(file, "read window %d points outside the snapshot's memory", i);
      return 0;
    }
  }
  // The renderers index from these by tile and map numbers; the machine only
  // ever points them at the two bases LCDC selects.
  staged->Tiles = decode_window(tiles.data());
  staged->Background = decode_window(background.data());
  staged->Window = decode_window(window.data());
  if (!is_image_offset(staged->Tiles, TileData8000, TileData8800)) {
    refuse(file, "CHRG does not point at a tile data base");
    return 0;
  }
  if (!is_image_offset(staged->Background, TileMap9800, TileMap9C00)) {
    refuse(file, "BGDT does not point at a tile map");
    return 0;
  }
  if (!is_image_offset(staged->Window, TileMap9800, TileMap9C00)) {
    refuse(file, "WNDT does not point at a tile map");
    return 0;
  }
  return 1;
}

// True when the next section's tag is `tag`; the file stays where it was.
bool next_section_is(const char* tag, const SnapshotReader* file) {
  return file->Size - file->At >= SectionHeaderBytes &&
         std::memcmp(file->Data + file->At, tag, 4) == 0;
}

// The sound section, present only when a sound unit played as the snapshot
// was made; what it holds is the sound unit's to judge as the game starts.
int read_sound(StagedSnapshot* staged, SnapshotReader* file) {
  if (!next_section_is(SoundTag, file)) return 1;
  if (!LoadSection(staged->Sound.data(), SoundSectionBytes, SoundTag, file)) return 0;
  staged->HasSound = true;
  return 1;
}

// The picture unit's section, after the others under the console's rules.
int read_picture(StagedSnapshot* staged, SnapshotReader* file) {
  if (!next_section_is(PictureTag, file)) return 1;
  if (!LoadSection(staged->Picture.data(), PictureSectionBytes, PictureTag, file)) return 0;
  PictureLog check;
  if (const char* why = check.Load(staged->Picture, 0); why != nullptr) {
    refuse(file, "section %s is damaged: %s", PictureTag, why);
    return 0;
  }
  staged->HasPicture = true;
  return 1;
}

// The rule set's section, present only when the snapshot was made under the
// console's rules; a file that ends after WNDT, or goes on with a section of
// another kind, was made under this core's own.
int read_rules(StagedSnapshot* staged, SnapshotReader* file) {
  if (!next_section_is(RulesTag, file)) return 1;
  std::array<std::uint8_t, RulesSectionBytes> rules{};
  if (!LoadSection(rules.data(), RulesSectionBytes, RulesTag, file)) return 0;
  staged->Rules = rules[0];
  staged->DivCycles = get_u32(rules.data() + 1);
  staged->TimerCycles = get_u32(rules.data() + 5);
  if (staged->Rules != RulesConsole) {
    refuse(file, "section %s names rule set %u, not the console's", RulesTag, staged->Rules);
    return 0;
  }
  // The clocks divide by these counts; beyond them a count would be lost.
  if (staged->DivCycles >= 64 || staged->TimerCycles >= 256) {
    refuse(file, "section %s holds cycle counts %u and %u beyond 63 and 255", RulesTag,
           static_cast<unsigned>(staged->DivCycles), static_cast<unsigned>(staged->TimerCycles));
    return 0;
  }
  if (!next_section_is(DevicesTag, file)) return 1;
  std::array<std::uint8_t, DevicesSectionBytes> devices{};
  if (!LoadSection(devices.data(), DevicesSectionBytes, DevicesTag, file)) return 0;
  if (!staged->Timer.Load(
          std::span<const std::uint8_t, TimerCircuitBytes>(devices.data(), TimerCircuitBytes))) {
    refuse(file, "section %s holds a timer no console has", DevicesTag);
    return 0;
  }
  if (!staged->Serial.Load(std::span<const std::uint8_t, SerialPortBytes>(
          devices.data() + TimerCircuitBytes, SerialPortBytes))) {
    refuse(file, "section %s holds a serial port no console has", DevicesTag);
    return 0;
  }
  const std::uint8_t* line = devices.data() + TimerCircuitBytes + SerialPortBytes;
  const unsigned dma_left = line[2] | line[3] << 8;
  if (line[0] > 1 || line[1] > 1 || dma_left > ConsoleDMACycles + 1) {
    refuse(file, "section %s holds a line no console has", DevicesTag);
    return 0;
  }
  staged->StatLine = line[0] != 0;
  staged->HBlankDone = line[1] != 0;
  staged->DMALeft = dma_left;
  staged->HasDevices = true;
  return 1;
}

int read_controller(StagedSnapshot* staged, SnapshotReader* file) {
  std::array<std::uint8_t, MBC3SectionBytes> data{};
  const char* wrong = nullptr;
  if (staged->Controller == MBCTypeMBC3) {
    if (!LoadSection(data.data(), MBC3SectionBytes, "MBC3", file)) return 0;
    wrong = DecodeMBC3(data.data(), &staged->MBC3Saved);
  } else if (staged->Controller == MBCTypeMBC5) {
    if (!LoadSection(data.data(), MBC5SectionBytes, "MBC5", file)) return 0;
    wrong = DecodeMBC5(data.data(), staged->ROMBankCount, &staged->MBC5Saved);
  }
  if (wrong != nullptr) {
    refuse(file, "%s", wrong);
    return 0;
  }
  return 1;
}

int read_snapshot(StagedSnapshot* staged, SnapshotReader* file) {
  if (!LoadSection(staged->CPU.data(), Z80StaticBytes, "Z80D", file) ||
      !LoadSection(staged->Machine.data(), GBStaticBytes, "GBD_", file)) {
    GXPrintf("Failed to load static data\n");
    return 0;
  }

  const std::int32_t period = get_i32(
      staged->CPU.data() + field_offset(Z80Static(*GB).data(), NZ80Static, &GB->CPU.IPeriod));
  const std::int32_t frame_period = get_i32(
      staged->Machine.data() + field_offset(GBStatic(*GB).data(), NGBStatic, &GB->Config.VPeriod));
  const std::int32_t rom_banks = get_i32(
      staged->Machine.data() + field_offset(GBStatic(*GB).data(), NGBStatic, &GB->Cart.ROMBanks));
  const std::int32_t ram_banks = get_i32(
      staged->Machine.data() + field_offset(GBStatic(*GB).data(), NGBStatic, &GB->Cart.RAMBanks));
  staged->Controller =
      staged->Machine[field_offset(GBStatic(*GB).data(), NGBStatic, &GB->Cart.MBCType)];
  const std::int32_t max_rom_banks = staged->Controller == MBCTypeMBC5 ? MaxROMBanks : MaxBanks;
  // A negative budget never counts down to the event step, and a negative
  // frame period gives one to the next cartridge started: both hang.
  if (period < 0) {
    refuse(file, "IPeriod %d is negative", static_cast<int>(period));
    return 0;
  }
  if (frame_period < 0) {
    refuse(file, "VPeriod %d is negative", static_cast<int>(frame_period));
    return 0;
  }
  if (period > MaxIPeriod) {
    refuse(file, "IPeriod %d is above %d instructions a line", static_cast<int>(period),
           static_cast<int>(MaxIPeriod));
    return 0;
  }
  if (frame_period > MaxVPeriod) {
    refuse(file, "VPeriod %d is above %d instructions a frame", static_cast<int>(frame_period),
           MaxVPeriod);
    return 0;
  }
  if (rom_banks < 0 || rom_banks > max_rom_banks) {
    refuse(file, "ROMBanks %d lies outside 0 to %d", static_cast<int>(rom_banks),
           static_cast<int>(max_rom_banks));
    return 0;
  }
  if (ram_banks < 0 || ram_banks > MaxBanks) {
    refuse(file, "RAMBanks %d lies outside 0 to 256", static_cast<int>(ram_banks));
    return 0;
  }
  staged->ROMBankCount = rom_banks;
  staged->RAMBankCount = ram_banks;

  if (file->State) {
    staged->Image = next_section(StateImageBytes, StateImageTag, file);
    staged->ImageStart = StateImageStart;
    if (staged->Image == nullptr) return 0;
    staged->Cartridge = next_section(CartridgeIdBytes, CartridgeTag, file);
    if (staged->Cartridge == nullptr) return 0;
  } else {
    staged->Image = next_section(AddressSpaceBytes, "RAM_", file);
    if (staged->Image == nullptr) return 0;
  }
  if (!read_banks(staged, file)) return 0;
  if (!read_windows(staged, file)) return 0;
  if (!read_controller(staged, file)) return 0;
  if (!read_rules(staged, file)) return 0;
  if (!read_sound(staged, file)) return 0;
  return read_picture(staged, file);
}

void restore_entry(const StaticEntry& entry, const std::uint8_t* in) {
  if (entry.Use != StaticUse::Value) return;
  std::memset(entry.Address, 0, static_cast<std::size_t>(entry.Width));
  std::memcpy(entry.Address, in, static_cast<std::size_t>(std::min(entry.Size, entry.Width)));
}

// Copies a static section back to its globals, in table order. The address
// fields are left alone: they belong to the saving run.
void LoadStaticData(const StaticEntry* table, int count, const std::uint8_t* data) {
  int offset = 0;
  for (int i = 0; i < count; ++i) {
    restore_entry(table[i], data + offset);
    offset += table[i].Size;
  }
}

// The staged machine's state over the live one, whose memory blocks are in
// place and hold the staged bytes.
void install_state(const StagedSnapshot& staged) {
  LoadStaticData(Z80Static(*GB).data(), NZ80Static, staged.CPU.data());
  LoadStaticData(GBStatic(*GB).data(), NGBStatic, staged.Machine.data());
  for (int i = 0; i < PageRecords; ++i) GB->CPU.Page[i] = GetAddress(&staged.Pages[i]);
  GB->Video.ChrGen = GetAddress(&staged.Tiles);
  GB->Video.BgdTab = GetAddress(&staged.Background);
  GB->Video.WndTab = GetAddress(&staged.Window);
  EndControllers();
  if (GB->Cart.MBCType == MBCTypeMBC3) GB->Cart.MBC3 = staged.MBC3Saved;
  if (GB->Cart.MBCType == MBCTypeMBC5) GB->Cart.MBC5 = staged.MBC5Saved;
  GB->Cart.ROMWrapMask = WrapMaskOf(GB->Cart.ROMBanks);
  InstallWriteHandlers();
  GB->CPU.CPURules = staged.Rules;
  // Under the console's rules TIMA counts cycles, never the per-line step.
  if (GB->CPU.CPURules == RulesConsole) GB->Timer.TimerRecurParam = 0;
  GB->CPU.ReportLock = GB->Config.Verbose != 0;
}

// The console's devices of a restored snapshot, once its play has started:
// the timer and the serial port as saved (a snapshot made before they were
// saved gives the timer the image's registers and the counts it kept), and
// the sound unit from its section. Under this core's own rules the sound
// is the display method's.
void restore_devices(const StagedSnapshot& staged) {
  if (GB->CPU.CPURules != RulesConsole) {
    StopConsoleDevices();
    if (staged.HasSound) GB->Port.RestoreSound(staged.Sound.data());
    return;
  }
  TimerCircuit timer = staged.Timer;
  SerialPort serial = staged.Serial;
  if (!staged.HasDevices) {
    const std::uint8_t* ram = GB->CPU.RAM;
    timer.Reset(static_cast<std::uint16_t>(ram[RegDIV] << 8 | (staged.DivCycles << 2)));
    timer.TIMA = ram[RegTIMA];
    timer.TMA = ram[RegTMA];
    timer.TAC = ram[RegTAC] & 0x07;
    serial.Reset();
  }
  RestoreConsoleDevices(timer, serial, staged.StatLine, staged.HBlankDone, staged.DMALeft);
  if (staged.HasSound) {
    SoundLoadState(
        GB->Sound,
        std::span<const std::uint8_t, SoundStateBytes>(staged.Sound.data(), SoundStateBytes),
        ConsoleClock());
  }
  if (staged.HasPicture) GB->Picture.Load(staged.Picture, GB->Line.LineEvents);
  ScheduleDeviceStep();
}

// Makes the staged machine the live one, in blocks of its own.
void install(const StagedSnapshot& staged, const SnapshotBlocks& blocks) {
  GB->CPU.RAM = blocks.Image;
  GB->Cart.ROMMap.fill(nullptr);
  GB->Cart.RAMMap.fill(nullptr);
  GB->Cart.ROMMap[0] = GB->CPU.RAM;
  for (int b = 1; b < staged.ROMBankCount; ++b) GB->Cart.ROMMap[b] = blocks.ROM[b];
  for (int b = 0; b < staged.RAMBankCount; ++b) GB->Cart.RAMMap[b] = blocks.CartRAM[b];
  install_state(staged);
}

// The staged memory copied into the live machine's blocks, which must have
// the same shape: the same controller and bank counts, every bank present.
bool copy_into_live(const StagedSnapshot& staged, SnapshotReader* file) {
  if (GB->CPU.RAM == nullptr) {
    refuse(file, "no game is in play");
    return false;
  }
  const std::uint8_t controller = staged.Controller;
  if (controller != GB->Cart.MBCType || staged.ROMBankCount != GB->Cart.ROMBanks ||
      staged.RAMBankCount != GB->Cart.RAMBanks) {
    refuse(file, "it is of another cartridge shape than the game in play");
    return false;
  }
  for (int b = 1; b < GB->Cart.ROMBanks; ++b) {
    if (GB->Cart.ROMMap[b] == nullptr) {
      refuse(file, "the game in play has no ROM bank %d", b);
      return false;
    }
  }
  for (int b = 0; b < GB->Cart.RAMBanks; ++b) {
    if (GB->Cart.RAMMap[b] == nullptr) {
      refuse(file, "the game in play has no RAM bank %d", b);
      return false;
    }
  }
  // A state for rewinding puts back no ROM: the game in play must be the one
  // whose ROM it left out.
  if (staged.Cartridge != nullptr &&
      std::memcmp(GB->CPU.RAM + HdrName, staged.Cartridge, CartridgeIdBytes) != 0) {
    refuse(file, "it was made from another cartridge than the game in play");
    return false;
  }
  std::memcpy(GB->CPU.RAM + staged.ImageStart, staged.Image,
              static_cast<std::size_t>(AddressSpaceBytes - staged.ImageStart));
  for (int b = 1; b < GB->Cart.ROMBanks && staged.Cartridge == nullptr; ++b)
    std::memcpy(GB->Cart.ROMMap[b], staged.ROM[b], ROMBankBytes);
  for (int b = 0; b < GB->Cart.RAMBanks; ++b)
    std::memcpy(GB->Cart.RAMMap[b], staged.CartRAM[b], RAMBankBytes);
  return true;
}

void uninstall() {
  EndControllers();
  GB->CPU.RAM = nullptr;
  GB->Cart.ROMMap.fill(nullptr);
  GB->Cart.RAMMap.fill(nullptr);
  GB->CPU.Page.fill(nullptr);
  GB->Video.ChrGen = nullptr;
  GB->Video.BgdTab = nullptr;
  GB->Video.WndTab = nullptr;
}

}  // namespace

std::array<StaticEntry, NZ80Static> Z80Static(Machine& m) {
  return {{
      value_entry(14, m.CPU.R),
      value_entry(1, m.CPU.CPURunning),
      value_entry(4, m.CPU.IPeriod),
      value_entry(1, m.CPU.IntSync),
      value_entry(1, m.CPU.IFlag),
      value_entry(4, m.CPU.ICount),
      value_entry(1, m.CPU.TrapBadOps),
  }};
}

std::array<StaticEntry, NGBStatic> GBStatic(Machine& m) {
  return {{
      value_entry(1, m.Config.Verbose),
      address_entry(4, &m.CPU.RAM),
      address_entry(32, m.CPU.Page.data()),
      value_entry(4, m.Config.VPeriod),
      value_entry(1, m.Config.UPeriod),
      value_entry(1, m.Config.LineDelay),
      value_entry(1, m.Config.CheckCRC),
      address_entry(4, &m.Game.SaveName),
      value_entry(1, m.Serial.SIOBuf),
      value_entry(1, m.Serial.SIOFlag),
      value_entry(1, m.CPU.IMask),
      value_entry(1, m.Cart.MBCType),
      address_entry(1024, m.Cart.ROMMap.data()),
      value_entry(1, m.Cart.ROMBank),
      value_entry(1, m.Cart.ROMMask),
      value_entry(4, m.Cart.ROMBanks),
      address_entry(1024, m.Cart.RAMMap.data()),
      value_entry(1, m.Cart.RAMBank),
      value_entry(1, m.Cart.RAMMask),
      value_entry(4, m.Cart.RAMBanks),
      value_entry(1, m.CPU.JoyState),
      value_entry(4, m.Video.BPal),
      value_entry(4, m.Video.SPal0),
      value_entry(4, m.Video.SPal1),
      address_entry(4, &m.Video.ChrGen),
      address_entry(4, &m.Video.BgdTab),
      address_entry(4, &m.Video.WndTab),
      value_entry(1, m.Video.SprFlag),
      value_entry(4, m.Timer.IFreq),
      value_entry(4, m.Timer.TimerTestParam),
      value_entry(4, m.Timer.TimerRecurParam),
  }};
}

void GetPageInfo(PageInfo* info, const std::uint8_t* pointer) {
  *info = PageInfo{WindowNull, 0, 0};
  std::uint32_t offset = 0;
  if (points_into(pointer, GB->CPU.RAM, AddressSpaceBytes, &offset)) {
    *info = PageInfo{WindowImage, offset, 0};
    return;
  }
  for (int b = 0; b < GB->Cart.RAMBanks && b < MaxBanks; ++b) {
    if (points_into(pointer, GB->Cart.RAMMap[b], RAMBankBytes, &offset)) {
      *info = PageInfo{WindowRAMBank, offset, static_cast<std::uint32_t>(b)};
      return;
    }
  }
  for (int b = 0; b < GB->Cart.ROMBanks && b < MaxROMBanks; ++b) {
    if (points_into(pointer, GB->Cart.ROMMap[b], ROMBankBytes, &offset)) {
      *info = PageInfo{WindowROMBank, offset, static_cast<std::uint32_t>(b)};
      return;
    }
  }
  if (points_into(pointer, GB->Cart.ClockWindow.data(), PageBytes, &offset)) {
    *info = PageInfo{WindowClock, offset, 0};
  } else if (points_into(pointer, GB->Cart.DisabledCartRAM.data(), PageBytes, &offset)) {
    *info = PageInfo{WindowDisabledRAM, offset, 0};
  }
}

std::uint8_t* GetAddress(const PageInfo* info) {
  std::uint8_t* block = nullptr;
  std::uint32_t size = 0;
  switch (info->Kind) {
    case WindowNull:
      return nullptr;
    case WindowImage:
      block = GB->CPU.RAM;
      size = AddressSpaceBytes;
      break;
    case WindowRAMBank:
      if (info->Bank < MaxBanks) block = GB->Cart.RAMMap[info->Bank];
      size = RAMBankBytes;
      break;
    case WindowROMBank:
      if (info->Bank < MaxROMBanks) block = GB->Cart.ROMMap[info->Bank];
      size = ROMBankBytes;
      break;
    case WindowClock:
      block = GB->Cart.ClockWindow.data();
      size = PageBytes;
      break;
    case WindowDisabledRAM:
      block = GB->Cart.DisabledCartRAM.data();
      size = PageBytes;
      break;
    default:
      break;
  }
  if (block == nullptr || info->Offset >= size) GXQuitCode("Invalid address\n");
  return block + info->Offset;
}

long SnapshotSize() {
  const long rom_sections = GB->Cart.ROMBanks > 1 ? GB->Cart.ROMBanks - 1 : 0;
  const long ram_sections = GB->Cart.RAMBanks > 0 ? GB->Cart.RAMBanks : 0;
  return 4 + (SectionHeaderBytes + Z80StaticBytes) + (SectionHeaderBytes + GBStaticBytes) +
         (SectionHeaderBytes + AddressSpaceBytes) +
         rom_sections * (SectionHeaderBytes + ROMBankBytes) +
         ram_sections * (SectionHeaderBytes + RAMBankBytes) +
         (SectionHeaderBytes + PageSectionBytes) + 3 * (SectionHeaderBytes + WindowRecordBytes) +
         (controller_section_bytes(GB->Cart.MBCType) > 0
              ? SectionHeaderBytes + controller_section_bytes(GB->Cart.MBCType)
              : 0) +
         (GB->CPU.CPURules == RulesOwn ? 0
                                       : (SectionHeaderBytes + RulesSectionBytes) +
                                             (SectionHeaderBytes + DevicesSectionBytes));
}

namespace {

// The bytes of a save that a state for rewinding leaves where they lie or
// out: the image's and every bank's, but the image's from 8000 on, its
// header and the RAM banks' sections' headers.
long state_left_bytes() {
  const long rom_sections = GB->Cart.ROMBanks > 1 ? GB->Cart.ROMBanks - 1 : 0;
  const long ram_sections = GB->Cart.RAMBanks > 0 ? GB->Cart.RAMBanks : 0;
  return AddressSpaceBytes + rom_sections * (SectionHeaderBytes + ROMBankBytes) +
         ram_sections * RAMBankBytes - (SectionHeaderBytes + CartridgeIdBytes);
}

// The machine in play saved into `out`, whole for a file, or with `pieces`
// as a state for rewinding.
int save_machine(std::vector<std::uint8_t>* out,
                 std::vector<std::span<const std::uint8_t>>* pieces) {
  if (GB->CPU.RAM == nullptr || GB->Cart.ROMBanks > MaxROMBanks || GB->Cart.RAMBanks > MaxBanks)
    return 0;
  std::array<std::uint8_t, SoundSectionBytes> sound{};
  bool has_sound = false;
  if (GB->CPU.CPURules == RulesConsole) {
    // The console's devices and its sound unit, whatever the display method,
    // up to the cycle the snapshot is made at.
    ConsoleRunTo(ConsoleCycle(GB->CPU.ICount));
    SoundRunTo(GB->Sound, ConsoleClock());
    SoundSaveState(GB->Sound,
                   std::span<std::uint8_t, SoundStateBytes>(sound.data(), SoundStateBytes));
    has_sound = true;
  } else {
    has_sound = GB->Port.SaveSound(sound.data()) != 0;
  }
  const long size =
      SnapshotSize() + (has_sound ? SectionHeaderBytes + SoundSectionBytes : 0) +
      (GB->CPU.CPURules == RulesConsole ? SectionHeaderBytes + PictureSectionBytes : 0) -
      (pieces != nullptr ? state_left_bytes() : 0);
  out->resize(static_cast<std::size_t>(size));
  SnapshotWriter file{out->data(), size, 0, pieces};
  if (write_snapshot(&file, has_sound ? sound.data() : nullptr) && file.Used == size) {
    if (pieces != nullptr) pieces->emplace_back(out->data() + file.PieceStart, out->data() + size);
    return 1;
  }
  out->clear();
  if (pieces != nullptr) pieces->clear();
  return 0;
}

}  // namespace

int SaveMachine(std::vector<std::uint8_t>* out) {
  return save_machine(out, nullptr);
}

int SaveMachineState(std::vector<std::uint8_t>* own,
                     std::vector<std::span<const std::uint8_t>>* pieces) {
  pieces->clear();
  return save_machine(own, pieces);
}

namespace {

int restore_machine(std::span<const std::uint8_t> bytes, bool state) {
  GB->Game.SnapshotProblem[0] = '\0';
  SnapshotReader file{bytes.data(), bytes.size(), 4, nullptr, state};
  if (bytes.size() < 4 || std::memcmp(bytes.data(), SnapshotMagic, 4) != 0) {
    refuse(&file, "it does not start as a snapshot");
    return 0;
  }
  StagedSnapshot staged;
  if (!read_snapshot(&staged, &file) || !copy_into_live(staged, &file)) return 0;
  install_state(staged);
  if (GB->Port.PlayStart != nullptr) GB->Port.PlayStart(true);
  restore_devices(staged);
  return 1;
}

}  // namespace

int RestoreMachine(std::span<const std::uint8_t> bytes) {
  return restore_machine(bytes, false);
}

int RestoreMachineState(std::span<const std::uint8_t> bytes) {
  return restore_machine(bytes, true);
}

int SaveSnapshot(const char* path) {
  std::vector<std::uint8_t> bytes;
  if (!SaveMachine(&bytes)) return 0;
  return GXSaveMemoryToFile(bytes.data(), static_cast<int>(bytes.size()), path) ? 1 : 0;
}

const char* SnapshotProblem() {
  return GB->Game.SnapshotProblem.data();
}

void ResetSnapshots() {
  GB->Game.SnapshotProblem.fill('\0');
}

namespace {

// Reads the whole snapshot at `path` into `staged` (its bytes, no further
// than the longest snapshot can reach: the reader never looks further) and
// checks it: 1 when it would play. A `cartridge` header (CartridgeIdBytes
// from HdrName on) must be the one its image holds.
int stage_snapshot(const char* path, const std::uint8_t* cartridge, StagedSnapshot* staged) {
  GB->Game.SnapshotProblem[0] = '\0';
  // Only a regular file: a FIFO or a terminal named as a game would wait forever.
  FileHandle handle = GXOpenRegularFile(path);
  if (!handle) return 0;
  std::array<char, 4> magic{};
  if (std::fread(magic.data(), 1, magic.size(), handle.get()) != magic.size() ||
      std::memcmp(magic.data(), SnapshotMagic, magic.size()) != 0) {
    return 0;
  }
  constexpr std::size_t FirstRead = std::size_t{1} << 20;
  std::vector<std::uint8_t>& bytes = staged->Bytes;
  bytes.resize(FirstRead);
  std::memcpy(bytes.data(), magic.data(), magic.size());
  std::size_t size = magic.size();
  for (;;) {
    if (size == bytes.size()) {
      if (size == MaxSnapshotBytes) break;
      bytes.resize(std::min(2 * size, MaxSnapshotBytes));
    }
    const std::size_t got = std::fread(bytes.data() + size, 1, bytes.size() - size, handle.get());
    if (got == 0) break;
    size += got;
  }
  handle.reset();
  SnapshotReader file{bytes.data(), size, magic.size(), path};
  if (read_snapshot(staged, &file) == 0) return 0;
  if (cartridge != nullptr &&
      std::memcmp(staged->Image + HdrName, cartridge, CartridgeIdBytes) != 0) {
    refuse(&file, "it was made from another cartridge (%s)", CartridgeName(staged->Image).data());
    return 0;
  }
  return 1;
}

}  // namespace

int CheckSnapshot(const char* path, const std::uint8_t* cartridge) {
  StagedSnapshot staged;
  return stage_snapshot(path, cartridge, &staged);
}

int LoadSnapshot(const char* path, const std::uint8_t* cartridge, SnapshotBattery battery) {
  StagedSnapshot staged;
  SnapshotBlocks blocks;
  int played = 0;
  if (stage_snapshot(path, cartridge, &staged) != 0) {
    blocks = make_blocks(staged);
    install(staged, blocks);
    if (battery == SnapshotBattery::Cartridge) KeepSnapshotBattery();
    StartPlay(true);
    restore_devices(staged);
    Z80(GB->CPU, GB->CPU.R, &Interrupt);
    played = 1;
    if (battery == SnapshotBattery::Cartridge) EndSnapshotBattery();
    uninstall();
  }
  GXPrintf("Ending snapshot\n");
  GXPrintf("Freeing RAMMap\n");
  GXPrintf("Freeing ROMMap\n");
  GXPrintf("Freeing RAM\n");
  release_blocks(&blocks);
  GXPrintf("Done snapshot\n");
  return played;
}

}  // namespace gb
