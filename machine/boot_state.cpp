// The boot program's leftovers. It clears VRAM, then unpacks each logo byte
// a nibble at a time: every bit of the nibble doubled, so the logo is drawn
// at twice its stored width, and the row written twice, at twice its height.
// Only the low bit plane is written, so the logo shows in colour 1.
#include "machine/boot_state.h"

#include <algorithm>
#include <array>

#include "cpu/hardware.h"
#include "cpu/z80.h"
#include "machine/gb.h"

namespace gb {

namespace {

constexpr int TileBytes = 16;
constexpr int FirstLogoTile = 1;
constexpr int MarkTile = 25;
constexpr std::array<std::uint8_t, 8> MarkRows = {0x3C, 0x42, 0xB9, 0xA5, 0xB9, 0xA5, 0x42, 0x3C};
constexpr std::uint16_t LogoTopRow = 0x9904;     // tiles 1-12, then the mark at 9910
constexpr std::uint16_t LogoBottomRow = 0x9924;  // tiles 13-24
constexpr int LogoTilesPerRow = 12;
// Where the boot program of a DMG leaves the counter: DIV reads AB.
constexpr std::uint16_t HandOffCounter = 0xABCC;

// Each bit of a nibble, twice: 1011 gives 11001111.
std::uint8_t doubled(std::uint8_t nibble) {
  std::uint8_t wide = 0;
  for (int bit = 3; bit >= 0; --bit) {
    wide = static_cast<std::uint8_t>(wide << 2 | ((nibble >> bit) & 1) * 3);
  }
  return wide;
}

std::uint8_t& at(std::span<std::uint8_t, VRAMBytes> vram, int address) {
  return vram[static_cast<std::size_t>(address - TileData8000)];
}

}  // namespace

void WriteBootLogo(std::span<const std::uint8_t, BootHeaderBytes> rom,
                   std::span<std::uint8_t, VRAMBytes> vram) {
  std::ranges::fill(vram, 0);
  // A logo byte is four rows: its high nibble twice, its low nibble twice.
  int row_address = TileData8000 + FirstLogoTile * TileBytes;
  for (int i = 0; i < HdrLogoBytes; ++i) {
    const std::uint8_t byte = rom[HdrLogo + i];
    for (const int nibble : {byte >> 4, byte & 0x0F}) {
      for (int copy = 0; copy < 2; ++copy) {
        at(vram, row_address) = doubled(static_cast<std::uint8_t>(nibble));
        row_address += 2;
      }
    }
  }
  for (std::size_t row = 0; row < MarkRows.size(); ++row) {
    at(vram, TileData8000 + MarkTile * TileBytes + 2 * static_cast<int>(row)) = MarkRows[row];
  }
  for (int i = 0; i < LogoTilesPerRow; ++i) {
    at(vram, LogoTopRow + i) = static_cast<std::uint8_t>(FirstLogoTile + i);
    at(vram, LogoBottomRow + i) = static_cast<std::uint8_t>(FirstLogoTile + LogoTilesPerRow + i);
  }
  at(vram, LogoTopRow + LogoTilesPerRow) = MarkTile;
}

BootHandOff HandOffState(std::span<const std::uint8_t, BootHeaderBytes> rom) {
  BootHandOff state{.F = ConsoleFlagZ, .Counter = HandOffCounter};
  // The boot program's check of the header leaves H and C clear when the
  // checksum byte is 00, both set otherwise.
  if (rom[HdrComplement] != 0) state.F |= ConsoleFlagH | ConsoleFlagC;
  return state;
}

}  // namespace gb
