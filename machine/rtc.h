// The real-time clock of MBC3 cartridges, as pure rules on its five
// registers: a second's tick with its roll-overs, catching up a number of
// seconds at once, the register widths, and the 48-byte battery-file
// trailer that carries the clock from one session to the next.
#pragma once

#include <array>
#include <cstdint>

namespace gb {

// The clock registers, in the order the cartridge numbers them (08 to 0C).
struct ClockRegisters {
  std::uint8_t Seconds = 0;  // 0-59, 6 bits
  std::uint8_t Minutes = 0;  // 0-59, 6 bits
  std::uint8_t Hours = 0;    // 0-23, 5 bits
  std::uint8_t DayLow = 0;   // day counter bits 0-7
  std::uint8_t DayHigh = 0;  // bit 0 day bit 8, bit 6 halt, bit 7 day carry

  bool operator==(const ClockRegisters&) const = default;
};

constexpr int ClockRegisterCount = 5;
constexpr std::uint8_t ClockDayBit8 = 0x01;
constexpr std::uint8_t ClockHalt = 0x40;
constexpr std::uint8_t ClockDayCarry = 0x80;
// The bits each register keeps of a written value.
constexpr std::array<std::uint8_t, ClockRegisterCount> ClockRegisterBits = {0x3F, 0x3F, 0x1F, 0xFF,
                                                                            0xC1};

// Register n (0 seconds ... 4 day high) as a value, and stored through its width.
std::uint8_t ClockRegister(const ClockRegisters& clock, int n);
void SetClockRegister(ClockRegisters* clock, int n, std::uint8_t value);

// One second passes, unless the clock is halted. A field that reaches its
// limit (60, 60, 24, 512 days) wraps to 0 and carries into the next, the day
// counter into the carry bit; a field written beyond its limit counts up to
// its bit width and wraps to 0 without carrying.
void ClockTickSecond(ClockRegisters* clock);

// `seconds` seconds pass, as that many ticks would have it, in a bounded
// number of steps whatever the count.
void ClockAdvance(ClockRegisters* clock, std::uint64_t seconds);

// The battery-file trailer: the five live registers, then the five latched
// ones, each a 32-bit little-endian word, then the UNIX time of the save as a
// 64-bit little-endian word. Some writers store the time in 32 bits (44 bytes).
constexpr int ClockTrailerBytes = 48;
constexpr int ShortClockTrailerBytes = 44;

void EncodeClockTrailer(std::uint8_t* out, const ClockRegisters& live,
                        const ClockRegisters& latched, std::int64_t unix_seconds);
// Reads a trailer of ClockTrailerBytes or ShortClockTrailerBytes; false for
// any other size. The registers come back cut to their widths.
bool DecodeClockTrailer(const std::uint8_t* in, int size, ClockRegisters* live,
                        ClockRegisters* latched, std::int64_t* unix_seconds);

}  // namespace gb
