// The cable's two ends, each reaching the other machine's serial port.
#include "machine/link_cable.h"

#include <cstdint>

#include "cpu/hardware.h"
#include "cpu/z80.h"
#include "machine/serial_port.h"

namespace gb {

namespace {

// The master's bit as the slave's port is handed it.
std::uint8_t master_bit(void* bit, std::uint8_t /*slave_bit*/) {
  return *static_cast<const std::uint8_t*>(bit);
}

std::uint8_t exchange(void* partner, std::uint8_t bit_out) {
  Machine& other = *static_cast<Machine*>(partner);
  if (other.CPU.CPURunning == 0 || other.CPU.CPURules != RulesConsole || other.CPU.RAM == nullptr) {
    return 1;
  }
  SerialPort& port = other.Devices.Serial;
  const auto line = static_cast<std::uint8_t>(port.SB >> 7);
  std::uint8_t bit = bit_out;
  const std::uint8_t requests = port.PartnerClock(SerialLink{master_bit, &bit});
  if (requests != 0) other.CPU.RAM[RegIF] |= requests;
  return line;
}

}  // namespace

void JoinLinkPorts(Machine& a, Machine& b) {
  a.Link = SerialLink{exchange, &b};
  b.Link = SerialLink{exchange, &a};
}

void ParkLinkPorts(Machine& a, Machine& b) {
  a.Link = SerialLink{};
  b.Link = SerialLink{};
}

}  // namespace gb
