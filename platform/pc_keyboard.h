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

// The character a US keyboard types with the key of set-1 scancode
// `scancode` (a plain key, not one of the grey keys after 0xE0), Shift held
// or not; 0 for a key that types nothing. The keypad types its digits and
// its full stop, as with Num lock on.
char UsKeyboardCharacter(std::uint8_t scancode, bool shift);

}  // namespace gb
