// Printer packets as a game sends them, for the tests that talk to the printer.
#pragma once

#include <cstdint>
#include <vector>

namespace gb::testing {

// The packet of `command` with `data`, its checksum (plus `checksum_error`)
// and the two bytes that fetch the reply.
inline std::vector<std::uint8_t> PrinterPacket(std::uint8_t command,
                                               const std::vector<std::uint8_t>& data,
                                               std::uint8_t compressed = 0,
                                               int checksum_error = 0) {
  const auto length = static_cast<std::uint16_t>(data.size());
  std::vector<std::uint8_t> bytes;
  bytes.reserve(data.size() + 10);
  for (const std::uint8_t byte :
       {std::uint8_t{0x88}, std::uint8_t{0x33}, command, compressed,
        static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8)}) {
    bytes.push_back(byte);
  }
  for (const std::uint8_t byte : data) bytes.push_back(byte);
  unsigned sum = static_cast<unsigned>(checksum_error);
  for (std::size_t i = 2; i < bytes.size(); ++i) sum += bytes[i];
  bytes.push_back(static_cast<std::uint8_t>(sum));
  bytes.push_back(static_cast<std::uint8_t>(sum >> 8));
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

}  // namespace gb::testing
