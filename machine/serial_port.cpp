// The serial port's shift register and its bit count.
#include "machine/serial_port.h"

#include "cpu/hardware.h"
#include "cpu/read_masks.h"

namespace gb {

namespace {

// Both clock entries run the same one-bit shift, and SC bit 0 decides which of them may; Write
// sets BitsLeft, the shift runs it down, and Load insists that it agrees with SC bit 7.
constexpr std::uint8_t SCInternalClock = 0x01;
constexpr std::uint8_t SCBits = SCStart | SCInternalClock;  // what a DMG's SC holds
constexpr std::uint8_t BitsPerTransfer = 8;

// Callers check BitsLeft first, since at 0 the decrement would wrap to 255. With SB 0x81 and a 1
// coming in, 1 goes out and SB becomes 0x03.
std::uint8_t shift(SerialPort* port, const SerialLink& link) {
  const auto out = static_cast<std::uint8_t>(port->SB >> 7);
  port->SB = static_cast<std::uint8_t>(port->SB << 1 | link.BitIn(out));
  if (--port->BitsLeft != 0) return 0;
  port->SC &= static_cast<std::uint8_t>(~SCStart);
  return IntSerial;
}

}  // namespace

std::uint8_t SerialPort::Read(std::uint16_t address) const {
  if (address == RegSB) return SB;
  if (address == RegSC) return ReadThroughMask(RegSC, SC);
  return 0xFF;
}

void SerialPort::Write(std::uint16_t address, std::uint8_t value) {
  if (address == RegSB) {
    SB = value;
  } else if (address == RegSC) {
    SC = value & SCBits;
    // SB keeps the bits already shifted; only the count starts over.
    BitsLeft = (SC & SCStart) != 0 ? BitsPerTransfer : 0;
  }
}

std::uint8_t SerialPort::Clock(const SerialLink& link) {
  if (BitsLeft == 0 || (SC & SCInternalClock) == 0) return 0;
  return shift(this, link);
}

std::uint8_t SerialPort::PartnerClock(const SerialLink& link) {
  if (BitsLeft == 0 || (SC & SCInternalClock) != 0) return 0;
  return shift(this, link);
}

void SerialPort::Save(std::span<std::uint8_t, SerialPortBytes> out) const {
  out[0] = SB;
  out[1] = SC;
  out[2] = BitsLeft;
}

bool SerialPort::Load(std::span<const std::uint8_t, SerialPortBytes> in) {
  const bool started = (in[1] & SCStart) != 0;
  // Tested before anything is assigned, so a refusal leaves the port unchanged; SC 0x81 with 0
  // bits left is refused.
  if ((in[1] & ~SCBits) != 0 || in[2] > BitsPerTransfer || started != (in[2] != 0)) return false;
  SB = in[0];
  SC = in[1];
  BitsLeft = in[2];
  return true;
}

}  // namespace gb
