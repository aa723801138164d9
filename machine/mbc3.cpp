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
  return GB->Cart.MBC3.HasClock != 0 && GB->Cart.MBC3.Select >= FirstClockSelect &&
         GB->Cart.MBC3.Select <= LastClockSelect;
}

void write_clock(int n, std::uint8_t value) {
  SetClockRegister(&GB->Cart.MBC3.Live, n, value);
  if (n == 0) GB->Cart.MBC3.SubSecondClocks = 0;
  // A halted clock holds what was written, and that is what reads give.
  if (GB->Cart.MBC3.Live.DayHigh & ClockHalt) {
    SetClockRegister(&GB->Cart.MBC3.Latched, n, value);
    RefreshClockWindow();
  }
}

}  // namespace

std::uint8_t* MBC3Window() {
  if (GB->Cart.MBC3.RAMEnabled == 0) return GB->Cart.DisabledCartRAM.data();
  if (GB->Cart.MBC3.Select <= LastRAMSelect) {
    std::uint8_t* bank = GB->Cart.RAMMap[GB->Cart.MBC3.Select & GB->Cart.RAMMask];
    return bank != nullptr ? bank : GB->Cart.DisabledCartRAM.data();
  }
  return clock_selected() ? GB->Cart.ClockWindow.data() : GB->Cart.DisabledCartRAM.data();
}

void RefreshClockWindow() {
  if (clock_selected())
    GB->Cart.ClockWindow.fill(
        ClockRegister(GB->Cart.MBC3.Latched, GB->Cart.MBC3.Select - FirstClockSelect));
}

void MBC3RAMEnable(Processor& /*cpu*/, std::uint16_t /*address*/, std::uint8_t value) {
  GB->Cart.MBC3.RAMEnabled = (value & 0x0F) == RAMEnableValue ? 1 : 0;
  GB->CPU.Page[5] = MBC3Window();
}

void MBC3ROMBank(Processor& /*cpu*/, std::uint16_t /*address*/, std::uint8_t value) {
  int bank = value & (GB->Cart.MBC3.WideBank != 0 ? 0xFF : 0x7F);
  if (bank == 0) bank = 1;
  bank &= GB->Cart.ROMWrapMask;
  if (bank == GB->Cart.ROMBank) return;
  GB->Cart.ROMBank = static_cast<std::uint8_t>(bank);
  MapROMBank(bank);
}

void MBC3Select(Processor& /*cpu*/, std::uint16_t /*address*/, std::uint8_t value) {
  GB->Cart.MBC3.Select = value;
  if (value <= LastRAMSelect && GB->Cart.RAMMap[0] != nullptr) {
    const std::uint8_t bank = value & GB->Cart.RAMMask;
    if (bank != GB->Cart.RAMBank) {
      GB->Cart.RAMBank = bank;
      if (GB->Config.Verbose & VerboseBanks) std::printf("RAM: Bank %d selected\n", value);
    }
  }
  RefreshClockWindow();
  GB->CPU.Page[5] = MBC3Window();
}

void MBC3Latch(Processor& /*cpu*/, std::uint16_t /*address*/, std::uint8_t value) {
  if (GB->Cart.MBC3.LatchLast == 0 && value == 1 && GB->Cart.MBC3.HasClock != 0) {
    GB->Cart.MBC3.Latched = GB->Cart.MBC3.Live;
    RefreshClockWindow();
  }
  GB->Cart.MBC3.LatchLast = value;
}

void MBC3WriteRAM(Processor& /*cpu*/, std::uint16_t address, std::uint8_t value) {
  if (GB->Cart.MBC3.RAMEnabled == 0) return;
  if (GB->Cart.MBC3.Select <= LastRAMSelect) {
    std::uint8_t* bank = GB->Cart.RAMMap[GB->Cart.MBC3.Select & GB->Cart.RAMMask];
    if (bank != nullptr) bank[address & (RAMBankBytes - 1)] = value;
    return;
  }
  if (clock_selected()) write_clock(GB->Cart.MBC3.Select - FirstClockSelect, value);
}

void CartClockLineEvent() {
  if (GB->Cart.MBC3.Live.DayHigh & ClockHalt) return;
  constexpr auto PerLine = static_cast<std::uint32_t>(ClocksPerLine);
  constexpr auto PerSecond = static_cast<std::uint32_t>(ClocksPerSecond);
  GB->Cart.MBC3.SubSecondClocks += PerLine;
  if (GB->Cart.MBC3.SubSecondClocks < PerSecond) return;
  GB->Cart.MBC3.SubSecondClocks -= PerSecond;
  ClockTickSecond(&GB->Cart.MBC3.Live);
}

void StartCartClock(const std::uint8_t* trailer, int trailer_bytes) {
  GB->Cart.MBC3.Live = ClockRegisters{};
  GB->Cart.MBC3.Latched = ClockRegisters{};
  GB->Cart.MBC3.SubSecondClocks = 0;
  std::int64_t saved = 0;
  if (trailer == nullptr || !DecodeClockTrailer(trailer, trailer_bytes, &GB->Cart.MBC3.Live,
                                                &GB->Cart.MBC3.Latched, &saved)) {
    GB->Cart.MBC3.Live = GB->Cart.MBC3.Latched = ClockRegisters{};
    return;
  }
  // A save from the future (the wall clock set back) or without a time
  // catches up nothing.
  const std::int64_t now = GB->Port.UnixSeconds();
  if (saved > 0 && now > saved)
    ClockAdvance(&GB->Cart.MBC3.Live, static_cast<std::uint64_t>(now - saved));
}

void CartClockTrailer(std::uint8_t* out) {
  EncodeClockTrailer(out, GB->Cart.MBC3.Live, GB->Cart.MBC3.Latched, GB->Port.UnixSeconds());
}

}  // namespace gb
