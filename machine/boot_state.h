// What the console's boot program leaves behind that depends on the
// cartridge: the logo it scrolled down, still in VRAM when the game starts,
// and the flags and the timer's counter at the hand-off. Pure functions of
// the header, for the machine to put in place.
#pragma once

#include <cstdint>
#include <span>

namespace gb {

constexpr std::uint16_t HdrLogo = 0x104;  // the 48 logo bytes, to 0x133
constexpr int HdrLogoBytes = 48;
constexpr int BootHeaderBytes = 0x150;  // ROM from 0000 through the header
constexpr int VRAMBytes = 0x2000;       // 8000-9FFF

// The cleared VRAM with the logo: the header's 48 bytes as tiles 1-24 at
// 8010, the (R) mark as tile 25 at 8190, and the map rows under it at
// 9904-990F (tiles 1-12), 9910 (the mark) and 9924-992F (tiles 13-24).
void WriteBootLogo(std::span<const std::uint8_t, BootHeaderBytes> rom,
                   std::span<std::uint8_t, VRAMBytes> vram);

// The console at the hand-off, where it depends on the header or on the
// boot program's time.
struct BootHandOff {
  std::uint8_t F = 0;         // Z set; H and C set unless the header checksum is 00
  std::uint16_t Counter = 0;  // the timer's counter: DIV reads its upper byte, AB
};
BootHandOff HandOffState(std::span<const std::uint8_t, BootHeaderBytes> rom);

}  // namespace gb
