// What the boot program leaves of a cartridge's header: the logo in VRAM and
// the state at the hand-off.
#include "machine/boot_state.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "cpu/hardware.h"
#include "cpu/z80.h"
#include "machine/timer_circuit.h"

namespace gb {
namespace {

using Header = std::array<std::uint8_t, BootHeaderBytes>;
using VRAM = std::array<std::uint8_t, VRAMBytes>;

// A header whose logo is all FF but its first two bytes and its last one.
Header LogoHeader() {
  Header rom{};
  for (int i = 0; i < HdrLogoBytes; ++i) rom[HdrLogo + i] = 0xFF;
  rom[HdrLogo] = 0xB4;
  rom[HdrLogo + 1] = 0x0F;
  rom[HdrLogo + HdrLogoBytes - 1] = 0x81;
  return rom;
}

std::vector<std::uint8_t> Bytes(const VRAM& vram, std::uint16_t address, int count) {
  const auto* from = vram.data() + (address - TileData8000);
  return {from, from + count};
}

TEST(BootState, LogoTilesAreTheHeaderNibblesDoubled) {
  VRAM vram;
  vram.fill(0xEE);  // whatever was there before the boot program cleared it
  WriteBootLogo(LogoHeader(), vram);
  // Tile 0 stays blank; tile 1 holds logo bytes B4 and 0F: nibble B (1011)
  // is CF twice, 4 is 30 twice, 0 is 00, F is FF; the high plane is clear.
  EXPECT_EQ(Bytes(vram, 0x8000, 16), std::vector<std::uint8_t>(16, 0x00));
  EXPECT_EQ(Bytes(vram, 0x8010, 16),
            (std::vector<std::uint8_t>{0xCF, 0, 0xCF, 0, 0x30, 0, 0x30, 0,  //
                                       0x00, 0, 0x00, 0, 0xFF, 0, 0xFF, 0}));
  // Tile 24's second half is logo byte 81: C0 twice, 03 twice.
  EXPECT_EQ(Bytes(vram, 0x8188, 8),
            (std::vector<std::uint8_t>{0xC0, 0, 0xC0, 0, 0x03, 0, 0x03, 0}));
  // Tile 25 is the (R) mark.
  EXPECT_EQ(Bytes(vram, 0x8190, 16),
            (std::vector<std::uint8_t>{0x3C, 0, 0x42, 0, 0xB9, 0, 0xA5, 0,  //
                                       0xB9, 0, 0xA5, 0, 0x42, 0, 0x3C, 0}));
  EXPECT_EQ(Bytes(vram, 0x81A0, 16), std::vector<std::uint8_t>(16, 0x00));
}

TEST(BootState, LogoMapIsTwoRowsWithTheMarkAfterTheFirst) {
  VRAM vram;
  vram.fill(0xEE);
  WriteBootLogo(LogoHeader(), vram);
  std::vector<std::uint8_t> map(0x400, 0);
  for (int i = 0; i < 12; ++i) {
    map[0x104 + i] = static_cast<std::uint8_t>(1 + i);
    map[0x124 + i] = static_cast<std::uint8_t>(13 + i);
  }
  map[0x110] = 25;
  EXPECT_EQ(Bytes(vram, TileMap9800, 0x400), map);
  EXPECT_EQ(Bytes(vram, TileMap9C00, 0x400), std::vector<std::uint8_t>(0x400, 0x00));
  // Tiles beyond the mark are clear too.
  EXPECT_EQ(Bytes(vram, 0x81A0, 0x9800 - 0x81A0), std::vector<std::uint8_t>(0x9800 - 0x81A0, 0));
}

TEST(BootState, HandOffFlagsFollowTheHeaderChecksum) {
  struct Case {
    std::uint8_t checksum;
    std::uint8_t flags;
  };
  const Case cases[] = {
      {0x00, ConsoleFlagZ},
      {0x01, ConsoleFlagZ | ConsoleFlagH | ConsoleFlagC},
      {0xE7, ConsoleFlagZ | ConsoleFlagH | ConsoleFlagC},
  };
  for (const Case& c : cases) {
    Header rom = LogoHeader();
    rom[0x14D] = c.checksum;
    EXPECT_EQ(HandOffState(rom).F, c.flags) << int{c.checksum};
  }
}

TEST(BootState, HandOffCounterGivesDIVAB) {
  TimerCircuit timer;
  timer.Reset(HandOffState(Header{}).Counter);
  EXPECT_EQ(timer.Read(RegDIV), 0xAB);
}

}  // namespace
}  // namespace gb
