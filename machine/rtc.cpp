// The MBC3 clock's rules. A tick moves the seconds and carries upwards the
// way the counter chain of the cartridge does; catching up hours or years at
// once steps through the odd states a game can write (a field beyond its
// limit) one second at a time, which takes at most a few hours' worth of
// ticks, and then adds the rest by arithmetic.
#include "machine/rtc.h"

namespace gb {

namespace {

constexpr std::uint8_t SecondsLimit = 60;
constexpr std::uint8_t MinutesLimit = 60;
constexpr std::uint8_t HoursLimit = 24;
constexpr int DaysLimit = 512;  // the 9-bit day counter
constexpr std::uint64_t SecondsPerDay = 86400;

int day_of(const ClockRegisters& clock) {
  return clock.DayLow | (clock.DayHigh & ClockDayBit8) << 8;
}

void set_day(ClockRegisters* clock, int day) {
  clock->DayLow = static_cast<std::uint8_t>(day);
  clock->DayHigh = static_cast<std::uint8_t>((clock->DayHigh & ~ClockDayBit8) | ((day >> 8) & 1));
}

bool in_range(const ClockRegisters& clock) {
  return clock.Seconds < SecondsLimit && clock.Minutes < MinutesLimit && clock.Hours < HoursLimit;
}

void put_u32(std::uint8_t* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t get_u32(const std::uint8_t* in) {
  return static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
         static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
}

// The register words of a trailer are cut to the register's width: a file
// from elsewhere may hold anything in the rest of the word.
void read_registers(const std::uint8_t* in, ClockRegisters* clock) {
  for (int n = 0; n < ClockRegisterCount; ++n) {
    SetClockRegister(clock, n, static_cast<std::uint8_t>(get_u32(in + 4 * n)));
  }
}

}  // namespace

std::uint8_t ClockRegister(const ClockRegisters& clock, int n) {
  switch (n) {
    case 0:
      return clock.Seconds;
    case 1:
      return clock.Minutes;
    case 2:
      return clock.Hours;
    case 3:
      return clock.DayLow;
    default:
      return clock.DayHigh;
  }
}

void SetClockRegister(ClockRegisters* clock, int n, std::uint8_t value) {
  if (n < 0 || n >= ClockRegisterCount) return;
  const std::uint8_t kept = value & ClockRegisterBits[n];
  switch (n) {
    case 0:
      clock->Seconds = kept;
      break;
    case 1:
      clock->Minutes = kept;
      break;
    case 2:
      clock->Hours = kept;
      break;
    case 3:
      clock->DayLow = kept;
      break;
    default:
      clock->DayHigh = kept;
      break;
  }
}

void ClockTickSecond(ClockRegisters* clock) {
  if (clock->DayHigh & ClockHalt) return;
  clock->Seconds = (clock->Seconds + 1) & ClockRegisterBits[0];
  if (clock->Seconds != SecondsLimit) return;
  clock->Seconds = 0;
  clock->Minutes = (clock->Minutes + 1) & ClockRegisterBits[1];
  if (clock->Minutes != MinutesLimit) return;
  clock->Minutes = 0;
  clock->Hours = (clock->Hours + 1) & ClockRegisterBits[2];
  if (clock->Hours != HoursLimit) return;
  clock->Hours = 0;
  const int day = day_of(*clock) + 1;
  if (day == DaysLimit) clock->DayHigh |= ClockDayCarry;
  set_day(clock, day % DaysLimit);
}

void ClockAdvance(ClockRegisters* clock, std::uint64_t seconds) {
  if (clock->DayHigh & ClockHalt) return;
  while (seconds > 0 && !in_range(*clock)) {
    ClockTickSecond(clock);
    --seconds;
  }
  if (seconds == 0) return;
  const std::uint64_t second_of_day =
      clock->Seconds + 60u * clock->Minutes + 3600u * clock->Hours + seconds % SecondsPerDay;
  const std::uint64_t days = static_cast<std::uint64_t>(day_of(*clock)) + seconds / SecondsPerDay +
                             second_of_day / SecondsPerDay;
  const std::uint64_t rest = second_of_day % SecondsPerDay;
  clock->Seconds = static_cast<std::uint8_t>(rest % 60);
  clock->Minutes = static_cast<std::uint8_t>(rest / 60 % 60);
  clock->Hours = static_cast<std::uint8_t>(rest / 3600);
  if (days >= DaysLimit) clock->DayHigh |= ClockDayCarry;
  set_day(clock, static_cast<int>(days % DaysLimit));
}

void EncodeClockTrailer(std::uint8_t* out, const ClockRegisters& live,
                        const ClockRegisters& latched, std::int64_t unix_seconds) {
  for (int n = 0; n < ClockRegisterCount; ++n) {
    put_u32(out + 4 * n, ClockRegister(live, n));
    put_u32(out + 4 * (ClockRegisterCount + n), ClockRegister(latched, n));
  }
  const auto time = static_cast<std::uint64_t>(unix_seconds);
  put_u32(out + 40, static_cast<std::uint32_t>(time));
  put_u32(out + 44, static_cast<std::uint32_t>(time >> 32));
}

bool DecodeClockTrailer(const std::uint8_t* in, int size, ClockRegisters* live,
                        ClockRegisters* latched, std::int64_t* unix_seconds) {
  if (size != ClockTrailerBytes && size != ShortClockTrailerBytes) return false;
  *live = ClockRegisters{};
  *latched = ClockRegisters{};
  read_registers(in, live);
  read_registers(in + 4 * ClockRegisterCount, latched);
  std::uint64_t time = get_u32(in + 40);
  if (size == ClockTrailerBytes) time |= static_cast<std::uint64_t>(get_u32(in + 44)) << 32;
  *unix_seconds = static_cast<std::int64_t>(time);
  return true;
}

}  // namespace gb
