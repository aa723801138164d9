// MBC5: a 9-bit ROM bank written in two halves (bank 0 may be mapped at
// 4000), up to 16 RAM banks, and RAM enabled by exactly 0A. The rumble types
// play as MBC5 with the motor bit of the RAM bank ignored.
#include <cstdio>

#include "machine/mbc.h"
#include "machine/mbc_handlers.h"

namespace gb {

namespace {

constexpr std::uint8_t RAMEnableValue = 0x0A;
constexpr std::uint8_t RAMSelectBits = 0x0F;
constexpr std::uint8_t RumbleRAMSelectBits = 0x07;  // bit 3 drives the motor

void select_rom_bank() {
  const auto bank = static_cast<std::uint16_t>((GB->Cart.MBC5.ROMHigh << 8 | GB->Cart.MBC5.ROMLow) &
                                               GB->Cart.ROMWrapMask);
  if (bank == GB->Cart.MBC5.Bank) return;
  GB->Cart.MBC5.Bank = bank;
  MapROMBank(bank);
}

}  // namespace

std::uint8_t* MBC5Window() {
  std::uint8_t* bank = GB->Cart.RAMMap[GB->Cart.MBC5.RAMSelect & GB->Cart.RAMMask];
  return GB->Cart.MBC5.RAMEnabled != 0 && bank != nullptr ? bank : GB->Cart.DisabledCartRAM.data();
}

void MBC5RAMEnable(Processor& /*cpu*/, std::uint16_t /*address*/, std::uint8_t value) {
  GB->Cart.MBC5.RAMEnabled = value == RAMEnableValue ? 1 : 0;
  GB->CPU.Page[5] = MBC5Window();
}

void MBC5ROMLow(Processor& /*cpu*/, std::uint16_t /*address*/, std::uint8_t value) {
  GB->Cart.MBC5.ROMLow = value;
  select_rom_bank();
}

void MBC5ROMHigh(Processor& /*cpu*/, std::uint16_t /*address*/, std::uint8_t value) {
  GB->Cart.MBC5.ROMHigh = value & 1;
  select_rom_bank();
}

void MBC5RAMBank(Processor& /*cpu*/, std::uint16_t /*address*/, std::uint8_t value) {
  GB->Cart.MBC5.RAMSelect =
      value & (GB->Cart.MBC5.Rumble != 0 ? RumbleRAMSelectBits : RAMSelectBits);
  const std::uint8_t bank = GB->Cart.MBC5.RAMSelect & GB->Cart.RAMMask;
  if (GB->Cart.RAMMap[0] != nullptr && bank != GB->Cart.RAMBank) {
    GB->Cart.RAMBank = bank;
    if (GB->Config.Verbose & VerboseBanks) std::printf("RAM: Bank %d selected\n", value);
  }
  GB->CPU.Page[5] = MBC5Window();
}

void MBC5WriteRAM(Processor& /*cpu*/, std::uint16_t address, std::uint8_t value) {
  if (GB->Cart.MBC5.RAMEnabled == 0) return;
  std::uint8_t* bank = GB->Cart.RAMMap[GB->Cart.MBC5.RAMSelect & GB->Cart.RAMMask];
  if (bank != nullptr) bank[address & (RAMBankBytes - 1)] = value;
}

}  // namespace gb
