// What a PC keyboard sends for a key: the set-1 scancode bytes of a press or a
// release of the key with a given USB HID usage (the key numbering of the
// keyboard's own report, which desktop hosts use for physical keys).
//
// A press is the key's scancode, a release the same with bit 7 set; the grey
// keys that the PC keyboard added send 0xE0 before each of these bytes. Print
// Screen and Pause send the longer sequences of the real keyboard. A key the
// PC keyboard does not have sends nothing.
#pragma once

#include <array>
#include <cstdint>

namespace gb {

struct PcScancodes {
  std::array<std::uint8_t, 6> Bytes;
  int Count;  // 0 to 6
};

// USB HID usages of the keys the system itself treats specially.
constexpr int UsageEscape = 0x29;
constexpr int UsageF11 = 0x44;

PcScancodes PcScancodesFor(int usage, bool pressed);

}  // namespace gb
