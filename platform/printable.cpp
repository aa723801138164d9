/*
 * Copies a name byte by byte, spelling control bytes out as visible text and passing UTF-8
 * sequences through unchanged.
 */
#include "platform/printable.h"

#include <array>

namespace gb {

std::string PrintableName(std::string_view name) {
  static constexpr std::array<char, 16> Hex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                               '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
  std::string out;
  out.reserve(name.size());
  for (const char c : name) {
    // Unsigned, so that bytes from 0x80 up are not negative and taken for control bytes.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      out += "\\x";
      // High digit first: 0x1B gives \x1b.
      out += Hex[byte >> 4];
      out += Hex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace gb
