// What the new bank controllers share: which header types they serve, the
// read windows of disabled RAM and of the clock, the choice of write
// handlers for the cartridge in play, MBC1's high ROM bank bits, and the
// snapshot sections of MBC3 and MBC5. The controllers themselves are in
// mbc3.cpp and mbc5.cpp.
#include "machine/mbc.h"

#include <cstdio>
#include <cstring>

#include "machine/mbc_handlers.h"

namespace gb {

namespace {

// MBC1 reaches banks from 32 on through 4000-5FFF only on cartridges that
// have them; smaller ones keep the handlers every MBC1 had.
constexpr int MBC1SmallBanks = 32;
constexpr std::uint8_t MBC1LowBits = 0x1F;
constexpr int MBC1HighShift = 5;

bool is_large_mbc1() {
  // Type 0, ROM only, shares MBCTypeMBC1, so the header type has to be read as well. That read
  // goes through RAM, which must not be null here; InstallWriteHandlers returns before this test
  // when it is.
  const std::uint8_t type = GB->CPU.RAM[HdrType];
  return GB->Cart.MBCType == MBCTypeMBC1 && type >= 1 && type <= 3 &&
         GB->Cart.ROMBanks > MBC1SmallBanks;
}

// The 0 to 1 step looks at the low five bits alone and comes before the mask. High 2 with low 0
// gives 0x41, so banks 0x20, 0x40 and 0x60 cannot be picked here; under a ROMMask of 0x3F the same
// write ends at bank 1.
void select_mbc1_bank(unsigned high, unsigned low) {
  if (low == 0) low = 1;
  const auto bank = static_cast<std::uint8_t>((high << MBC1HighShift | low) & GB->Cart.ROMMask);
  if (bank == GB->Cart.ROMBank) return;
  GB->Cart.ROMBank = bank;
  MapROMBank(bank);
}

// Both ends are included and are high bytes of addresses: 0x20 to 0x3F covers 2000-3FFF. The int
// counter lets a range ending at 0xFF stop, where a byte would wrap to 0.
void fill(std::uint8_t first_high, std::uint8_t last_high, WriteMemFn handler) {
  for (int high = first_high; high <= last_high; ++high) GB->CPU.WriteMemFnTable[high] = handler;
}

void put_u16(std::uint8_t* out, unsigned value) {
  out[0] = static_cast<std::uint8_t>(value);
  out[1] = static_cast<std::uint8_t>(value >> 8);
}

void put_u32(std::uint8_t* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Low byte first, as put_u32 writes it. Each byte is widened before its shift, since a top byte of
// 0x80 or more shifted by 24 would not fit a signed int.
std::uint32_t get_u32(const std::uint8_t* in) {
  return static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
         static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
}

void put_clock(std::uint8_t* out, const ClockRegisters& clock) {
  for (int n = 0; n < ClockRegisterCount; ++n) out[n] = ClockRegister(clock, n);
}

// Stops at the first register with a bit outside its mask, leaving the earlier ones already set,
// so the caller passes a scratch state.
bool get_clock(const std::uint8_t* in, ClockRegisters* clock) {
  for (int n = 0; n < ClockRegisterCount; ++n) {
    if ((in[n] & ~ClockRegisterBits[n]) != 0) return false;
    SetClockRegister(clock, n, in[n]);
  }
  return true;
}

constexpr std::uint8_t FlagClock = 0x01;
constexpr std::uint8_t FlagWideBank = 0x02;

}  // namespace

// On false, kind is left untouched. The braces follow CartKind's order: controller, battery,
// clock, rumble.
bool NewCartKind(int cart_type, CartKind* kind) {
  switch (cart_type) {
    // No RAM, yet a battery: it keeps the clock going.
    case 0x0F:  // no RAM
    case 0x10:
      *kind = {MBCTypeMBC3, true, true, false};
      return true;
    case 0x11:
    case 0x12:
      *kind = {MBCTypeMBC3, false, false, false};
      return true;
    case 0x13:
      *kind = {MBCTypeMBC3, true, false, false};
      return true;
    case 0x19:
    case 0x1A:
      *kind = {MBCTypeMBC5, false, false, false};
      return true;
    case 0x1B:
      *kind = {MBCTypeMBC5, true, false, false};
      return true;
    case 0x1C:
    case 0x1D:
      *kind = {MBCTypeMBC5, false, false, true};
      return true;
    case 0x1E:
      *kind = {MBCTypeMBC5, true, false, true};
      return true;
    default:
      return false;
  }
}

int MaxROMSizeCode(int cart_type) {
  CartKind kind{};
  // Types NewCartKind does not serve also get 7. Code 8 stands for 2 << 8 = 512 banks, the size of
  // ROMMap.
  return NewCartKind(cart_type, &kind) && kind.Controller == MBCTypeMBC5 ? 8 : 7;
}

int NewCartRAMBanks(int ram_code) {
  constexpr std::array<int, 6> banks = {0, 1, 1, 4, 16, 8};
  return ram_code >= 0 && ram_code < static_cast<int>(banks.size()) ? banks[ram_code] : -1;
}

int NewCartRAMBytes(int ram_code) {
  constexpr int TwoKB = 2048;
  // Code 1 still maps a whole 8 KB bank, but only 2 KB of it count as battery RAM. Code 3 gives 4
  // * 8192 = 32768 bytes; unknown codes give 0, not -1.
  if (ram_code == 1) return TwoKB;
  const int banks = NewCartRAMBanks(ram_code);
  return banks > 0 ? banks * RAMBankBytes : 0;
}

// Points the two 8 KB pages of 4000-7FFF at the bank, or at the address space's own bytes there
// when the bank has no memory. Cart.ROMBank is the caller's to update.
void MapROMBank(int bank) {
  GB->CPU.Page[2] = GB->Cart.ROMMap[bank] != nullptr ? GB->Cart.ROMMap[bank] : GB->CPU.RAM + 0x4000;
  GB->CPU.Page[3] = GB->CPU.Page[2] + PageBytes;
  if (GB->Config.Verbose & VerboseBanks) std::printf("ROM: Bank %d selected\n", bank);
}

// The bank in play doubles as the store of both registers: from bank 0x41, writing 3 keeps the
// high part 2 and selects 0x43.
void MBC1LowBank(Processor& /*cpu*/, std::uint16_t /*address*/, std::uint8_t value) {
  select_mbc1_bank(GB->Cart.ROMBank >> MBC1HighShift & 3u, value & MBC1LowBits);
}

void MBC1HighBank(Processor& /*cpu*/, std::uint16_t address, std::uint8_t value) {
  select_mbc1_bank(value & 3u, GB->Cart.ROMBank & MBC1LowBits);
  // The same bits still select a RAM bank, as on every MBC1 cartridge here.
  WRAMBank(GB->CPU, address, value);
}

// Only works out the pointer; putting it in Page[5] is left to the caller. Other controllers get
// back the page already mapped, so assigning the result changes nothing for them.
std::uint8_t* CartRAMWindow() {
  if (GB->Cart.MBCType == MBCTypeMBC3) return MBC3Window();
  if (GB->Cart.MBCType == MBCTypeMBC5) return MBC5Window();
  return GB->CPU.Page[5];
}

void InstallWriteHandlers() {
  // Back to the base handlers first, so that ranges not filled below hold nothing from the
  // cartridge before.
  GB->CPU.WriteMemFnTable = BaseWriteMemFnTable;
  GB->CPU.IOPageWrite = WriteIO;
  GB->Cart.CartClockRunning = 0;
  if (GB->CPU.RAM == nullptr) return;
  switch (GB->Cart.MBCType) {
    case MBCTypeMBC3:
      fill(0x00, 0x1F, MBC3RAMEnable);
      fill(0x20, 0x3F, MBC3ROMBank);
      fill(0x40, 0x5F, MBC3Select);
      fill(0x60, 0x7F, MBC3Latch);
      fill(0xA0, 0xBF, MBC3WriteRAM);
      GB->Cart.CartClockRunning = GB->Cart.MBC3.HasClock;
      // The window's bytes are not part of the MBC3 section, so after a restore they are rebuilt
      // from the latched registers.
      RefreshClockWindow();
      break;
    case MBCTypeMBC5:
      fill(0x00, 0x1F, MBC5RAMEnable);
      fill(0x20, 0x2F, MBC5ROMLow);
      fill(0x30, 0x3F, MBC5ROMHigh);
      fill(0x40, 0x5F, MBC5RAMBank);
      fill(0xA0, 0xBF, MBC5WriteRAM);
      break;
    default:
      if (is_large_mbc1()) {
        fill(0x20, 0x3F, MBC1LowBank);
        fill(0x40, 0x5F, MBC1HighBank);
      }
      break;
  }
}

// The banks, ROMBank, RAMBank and the Page pointers are not touched here.
void EndControllers() {
  GB->Cart.MBC3 = MBC3State{};
  GB->Cart.MBC5 = MBC5State{};
  GB->Cart.ROMWrapMask = 0;
  GB->Cart.CartClockRunning = 0;
  GB->Cart.ClockWindow.fill(0);
  GB->Cart.DisabledCartRAM.fill(0xFF);
  GB->CPU.WriteMemFnTable = BaseWriteMemFnTable;
}

void ResetControllers() {
  EndControllers();
}

void EncodeMBC3(std::uint8_t* out, const MBC3State& state) {
  std::memset(out, 0, MBC3SectionBytes);
  out[0] = state.RAMEnabled;
  out[1] = state.Select;
  out[2] = state.LatchLast;
  out[3] = static_cast<std::uint8_t>((state.HasClock ? FlagClock : 0) |
                                     (state.WideBank ? FlagWideBank : 0));
  put_clock(out + 4, state.Live);
  put_clock(out + 4 + ClockRegisterCount, state.Latched);
  put_u32(out + 14, state.SubSecondClocks);
}

const char* DecodeMBC3(const std::uint8_t* in, MBC3State* state) {
  // Decoded into a local and copied out at the end, so a refused section leaves the caller's state
  // as it was.
  MBC3State decoded;
  if (in[0] > 1) return "MBC3 RAM enable is neither 0 nor 1";
  if ((in[3] & ~(FlagClock | FlagWideBank)) != 0) return "MBC3 flags hold unknown bits";
  decoded.RAMEnabled = in[0];
  decoded.Select = in[1];
  decoded.LatchLast = in[2];
  decoded.HasClock = (in[3] & FlagClock) != 0 ? 1 : 0;
  decoded.WideBank = (in[3] & FlagWideBank) != 0 ? 1 : 0;
  if (!get_clock(in + 4, &decoded.Live) ||
      !get_clock(in + 4 + ClockRegisterCount, &decoded.Latched))
    return "an MBC3 clock register holds bits beyond its width";
  decoded.SubSecondClocks = get_u32(in + 14);
  // CartClockLineEvent takes off at most one second per line, so the count has to start below a
  // full one.
  if (decoded.SubSecondClocks >= ClocksPerSecond) return "the MBC3 clock's second is over";
  *state = decoded;
  return nullptr;
}

void EncodeMBC5(std::uint8_t* out, const MBC5State& state) {
  // Byte 5 is written by nothing below and stays 0, which DecodeMBC5 insists on.
  std::memset(out, 0, MBC5SectionBytes);
  out[0] = state.RAMEnabled;
  out[1] = state.ROMLow;
  out[2] = state.ROMHigh;
  out[3] = state.RAMSelect;
  out[4] = state.Rumble;
  put_u16(out + 6, state.Bank);
}

const char* DecodeMBC5(const std::uint8_t* in, int rom_banks, MBC5State* state) {
  MBC5State decoded;
  decoded.RAMEnabled = in[0];
  decoded.ROMLow = in[1];
  decoded.ROMHigh = in[2];
  decoded.RAMSelect = in[3];
  decoded.Rumble = in[4];
  decoded.Bank = static_cast<std::uint16_t>(in[6] | in[7] << 8);
  if (decoded.RAMEnabled > 1 || decoded.Rumble > 1 || in[5] != 0)
    return "MBC5 flags are neither 0 nor 1";
  if (decoded.ROMHigh > 1) return "MBC5 ROM bank bit 8 holds more than one bit";
  // Rumble is known to be 0 or 1 by now. A RAM bank of 9 passes without a motor and is refused
  // with one.
  if (decoded.RAMSelect > (decoded.Rumble ? 0x07 : 0x0F)) return "MBC5 RAM bank is out of range";
  // Bank is worked out again from its two registers and must agree: with 64 banks, ROMLow 0x45 and
  // ROMHigh 0 allow only bank 5. This also keeps it within the ROM's rounded size.
  if (decoded.Bank != ((decoded.ROMHigh << 8 | decoded.ROMLow) & WrapMaskOf(rom_banks)))
    return "MBC5 ROM bank does not follow from its registers";
  *state = decoded;
  return nullptr;
}

// 64 banks give 63, 72 give 127; 0 or 1 gives 0, which wraps every number to bank 0.
int WrapMaskOf(int banks) {
  int p = 1;
  while (p < banks) p <<= 1;
  return p - 1;
}

}  // namespace gb
