// The write handlers of the new bank controllers and the helpers they share;
// machine/mbc.h is the face the rest of the system sees.
#pragma once

#include <cstdint>

namespace gb {

// ROM bank `bank` at 4000-7FFF, traced under VerboseBanks.
void MapROMBank(int bank);

void MBC1LowBank(std::uint16_t address, std::uint8_t value);
void MBC1HighBank(std::uint16_t address, std::uint8_t value);

void MBC3RAMEnable(std::uint16_t address, std::uint8_t value);
void MBC3ROMBank(std::uint16_t address, std::uint8_t value);
void MBC3Select(std::uint16_t address, std::uint8_t value);
void MBC3Latch(std::uint16_t address, std::uint8_t value);
void MBC3WriteRAM(std::uint16_t address, std::uint8_t value);
std::uint8_t* MBC3Window();
// ClockWindow filled with the selected latched register.
void RefreshClockWindow();

void MBC5RAMEnable(std::uint16_t address, std::uint8_t value);
void MBC5ROMLow(std::uint16_t address, std::uint8_t value);
void MBC5ROMHigh(std::uint16_t address, std::uint8_t value);
void MBC5RAMBank(std::uint16_t address, std::uint8_t value);
void MBC5WriteRAM(std::uint16_t address, std::uint8_t value);
std::uint8_t* MBC5Window();

}  // namespace gb
