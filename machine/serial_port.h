// The console's serial port, shifting a bit on each edge of its clock.
//
// A transfer starts when SC bit 7 is written as 1 and moves SB one bit a
// clock edge: bit 7 goes out on the cable, the bit from the other side comes
// into bit 0. After the eighth SC bit 7 clears and the serial interrupt is
// requested. With the internal clock (SC bit 0) the edges are the timer's
// (TimerEvents::SerialClock, 8,192 Hz, so a byte takes 4,096 clocks from an
// edge, and its first bit may come sooner); with the external clock they are
// the partner's, and with no partner the transfer waits for ever.
#pragma once

#include <cstdint>
#include <span>

namespace gb {

// The other end of the link cable, as the port sees it: at each edge it is
// handed the bit going out and gives back the bit coming in. A partner that
// trades whole bytes answers from its own byte, bit 7 first. Nothing
// attached, the line floats high and every bit in is 1.
struct SerialLink {
  std::uint8_t (*Exchange)(void* partner, std::uint8_t bit_out) = nullptr;  // null: no partner
  void* Partner = nullptr;

  std::uint8_t BitIn(std::uint8_t bit_out) const {
    return Exchange == nullptr ? 1 : Exchange(Partner, bit_out) & 1;
  }
};

constexpr int SerialPortBytes = 3;  // Save's layout, below

struct SerialPort {
  std::uint8_t SB = 0;        // the byte going out, becoming the byte coming in
  std::uint8_t SC = 0;        // bits 7 (a transfer under way) and 0 (internal clock) as held
  std::uint8_t BitsLeft = 0;  // 1 to 8 while SC bit 7 is set, else 0

  void Reset() { *this = SerialPort{}; }

  // SB and SC as the console reads them; 0xFF for any other address.
  std::uint8_t Read(std::uint16_t address) const;
  // SC with bit 7 starts a transfer of 8 bits afresh; without, it stops the
  // one under way. Other addresses change nothing.
  void Write(std::uint16_t address, std::uint8_t value);

  // An edge of the internal clock: the bit of an internally clocked transfer.
  // Returns the IF bits to raise (IntSerial after the eighth).
  std::uint8_t Clock(const SerialLink& link);
  // An edge of the partner's clock: the bit of an externally clocked one.
  std::uint8_t PartnerClock(const SerialLink& link);

  // Fixed: SB, SC, BitsLeft. Load takes nothing from bytes no port holds and
  // says false.
  void Save(std::span<std::uint8_t, SerialPortBytes> out) const;
  bool Load(std::span<const std::uint8_t, SerialPortBytes> in);

  bool operator==(const SerialPort&) const = default;
};

}  // namespace gb
