// MBC3: a 7-bit ROM bank (8 bits on the variant with 64 KB of RAM), RAM
// banks and clock registers sharing 4000-5FFF, the latch at 6000-7FFF, and
// the clock counted in emulated time, so that a run, a fast-forwarded run
// and a restored snapshot all see it move with the game.
#include <cstdio>

#include "machine/mbc.h"
#include "machine/mbc_handlers.h"
#include "machine/port.h"

namespace gb {

namespace {

constexpr std::uint8_t RAMEnableValue = 0x0A;  // low nibble, as MBC1 tests it
constexpr std::uint8_t LastRAMSelect = 0x07;
constexpr std::uint8_t FirstClockSelect = 0x08;
constexpr std::uint8_t LastClockSelect = 0x0C;

bool clock_selected() {
  return MBC3.HasClock != 0 && MBC3.Select >= FirstClockSelect && MBC3.Select <= LastClockSelect;
}

void write_clock(int n, std::uint8_t value) {
  SetClockRegister(&MBC3.Live, n, value);
  if (n == 0) MBC3.SubSecondClocks = 0;
  // A halted clock holds what was written, and that is what reads give.
  if (MBC3.Live.DayHigh & ClockHalt) {
    SetClockRegister(&MBC3.Latched, n, value);
    RefreshClockWindow();
  }
}

}  // namespace

std::uint8_t* MBC3Window() {
  if (MBC3.RAMEnabled == 0) return DisabledCartRAM.data();
  if (MBC3.Select <= LastRAMSelect) {
    std::uint8_t* bank = RAMMap[MBC3.Select & RAMMask];
    return bank != nullptr ? bank : DisabledCartRAM.data();
  }
  return clock_selected() ? ClockWindow.data() : DisabledCartRAM.data();
}

void RefreshClockWindow() {
  if (clock_selected())
    ClockWindow.fill(ClockRegister(MBC3.Latched, MBC3.Select - FirstClockSelect));
}

void MBC3RAMEnable(std::uint16_t /*address*/, std::uint8_t value) {
  MBC3.RAMEnabled = (value & 0x0F) == RAMEnableValue ? 1 : 0;
  Page[5] = MBC3Window();
}

void MBC3ROMBank(std::uint16_t /*address*/, std::uint8_t value) {
  int bank = value & (MBC3.WideBank != 0 ? 0xFF : 0x7F);
  if (bank == 0) bank = 1;
  bank &= ROMWrapMask;
  if (bank == ROMBank) return;
  ROMBank = static_cast<std::uint8_t>(bank);
  MapROMBank(bank);
}

void MBC3Select(std::uint16_t /*address*/, std::uint8_t value) {
  MBC3.Select = value;
  if (value <= LastRAMSelect && RAMMap[0] != nullptr) {
    const std::uint8_t bank = value & RAMMask;
    if (bank != RAMBank) {
      RAMBank = bank;
      if (Verbose & VerboseBanks) std::printf("RAM: Bank %d selected\n", value);
    }
  }
  RefreshClockWindow();
  Page[5] = MBC3Window();
}

void MBC3Latch(std::uint16_t /*address*/, std::uint8_t value) {
  if (MBC3.LatchLast == 0 && value == 1 && MBC3.HasClock != 0) {
    MBC3.Latched = MBC3.Live;
    RefreshClockWindow();
  }
  MBC3.LatchLast = value;
}

void MBC3WriteRAM(std::uint16_t address, std::uint8_t value) {
  if (MBC3.RAMEnabled == 0) return;
  if (MBC3.Select <= LastRAMSelect) {
    std::uint8_t* bank = RAMMap[MBC3.Select & RAMMask];
    if (bank != nullptr) bank[address & (RAMBankBytes - 1)] = value;
    return;
  }
  if (clock_selected()) write_clock(MBC3.Select - FirstClockSelect, value);
}

void CartClockLineEvent() {
  if (MBC3.Live.DayHigh & ClockHalt) return;
  constexpr auto PerLine = static_cast<std::uint32_t>(ClocksPerLine);
  constexpr auto PerSecond = static_cast<std::uint32_t>(ClocksPerSecond);
  MBC3.SubSecondClocks += PerLine;
  if (MBC3.SubSecondClocks < PerSecond) return;
  MBC3.SubSecondClocks -= PerSecond;
  ClockTickSecond(&MBC3.Live);
}

void StartCartClock(const std::uint8_t* trailer, int trailer_bytes) {
  MBC3.Live = ClockRegisters{};
  MBC3.Latched = ClockRegisters{};
  MBC3.SubSecondClocks = 0;
  std::int64_t saved = 0;
  if (trailer == nullptr ||
      !DecodeClockTrailer(trailer, trailer_bytes, &MBC3.Live, &MBC3.Latched, &saved)) {
    MBC3.Live = MBC3.Latched = ClockRegisters{};
    return;
  }
  // A save from the future (the wall clock set back) or without a time
  // catches up nothing.
  const std::int64_t now = Port.UnixSeconds();
  if (saved > 0 && now > saved) ClockAdvance(&MBC3.Live, static_cast<std::uint64_t>(now - saved));
}

void CartClockTrailer(std::uint8_t* out) {
  EncodeClockTrailer(out, MBC3.Live, MBC3.Latched, Port.UnixSeconds());
}

}  // namespace gb
