// The write handlers of the new bank controllers and the helpers they share;
// machine/mbc.h is the face the rest of the system sees.
#pragma once

#include <cstdint>

namespace gb {

// ROM bank `bank` at 4000-7FFF, traced under VerboseBanks.
void MapROMBank(int bank);

void MBC1LowBank(Processor& /*cpu*/, std::uint16_t address, std::uint8_t value);
void MBC1HighBank(Processor& /*cpu*/, std::uint16_t address, std::uint8_t value);

void MBC3RAMEnable(Processor& /*cpu*/, std::uint16_t address, std::uint8_t value);
void MBC3ROMBank(Processor& /*cpu*/, std::uint16_t address, std::uint8_t value);
void MBC3Select(Processor& /*cpu*/, std::uint16_t address, std::uint8_t value);
void MBC3Latch(Processor& /*cpu*/, std::uint16_t address, std::uint8_t value);
void MBC3WriteRAM(Processor& /*cpu*/, std::uint16_t address, std::uint8_t value);
std::uint8_t* MBC3Window();
// ClockWindow filled with the selected latched register.
void RefreshClockWindow();

void MBC5RAMEnable(Processor& /*cpu*/, std::uint16_t address, std::uint8_t value);
void MBC5ROMLow(Processor& /*cpu*/, std::uint16_t address, std::uint8_t value);
void MBC5ROMHigh(Processor& /*cpu*/, std::uint16_t address, std::uint8_t value);
void MBC5RAMBank(Processor& /*cpu*/, std::uint16_t address, std::uint8_t value);
void MBC5WriteRAM(Processor& /*cpu*/, std::uint16_t address, std::uint8_t value);
std::uint8_t* MBC5Window();

}  // namespace gb
