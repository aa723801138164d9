// Scancode set 1 by USB HID usage, for the host's keyboard events.
#include "platform/pc_keyboard.h"

#include <cstddef>

namespace gb {

namespace {

constexpr std::uint8_t Extended = 0x80;  // in the table: the key sends 0xE0 first
constexpr std::uint8_t PrefixE0 = 0xE0;
constexpr std::uint8_t Release = 0x80;

constexpr int UsagePrintScreen = 0x46;
constexpr int UsagePause = 0x48;

// Index: USB HID usage 0x00 to 0xE7. Value: the set-1 scancode (1 to 0x7F),
// with Extended for a grey key, or 0 when the PC keyboard has no such key.
constexpr std::array<std::uint8_t, 0xE8> make_usage_table() {
  std::array<std::uint8_t, 0xE8> t{};
  // Letters A to Z.
  constexpr std::array<std::uint8_t, 26> letters = {
      0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
      0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  for (std::size_t i = 0; i < letters.size(); ++i) t[0x04 + i] = letters[i];
  // 1 to 9 and 0 of the main block.
  for (std::size_t i = 0; i < 10; ++i) t[0x1E + i] = static_cast<std::uint8_t>(0x02 + i);
  t[0x28] = 0x1C;  // Return
  t[0x29] = 0x01;  // Escape
  t[0x2A] = 0x0E;  // Backspace
  t[0x2B] = 0x0F;  // Tab
  t[0x2C] = 0x39;  // Space
  t[0x2D] = 0x0C;  // minus
  t[0x2E] = 0x0D;  // equals
  t[0x2F] = 0x1A;  // left square bracket
  t[0x30] = 0x1B;  // right square bracket
  t[0x31] = 0x2B;  // backslash (US)
  t[0x32] = 0x2B;  // hash (UK): the same key position
  t[0x33] = 0x27;  // semicolon
  t[0x34] = 0x28;  // apostrophe
  t[0x35] = 0x29;  // back quote
  t[0x36] = 0x33;  // comma
  t[0x37] = 0x34;  // full stop
  t[0x38] = 0x35;  // slash
  t[0x39] = 0x3A;  // Caps lock
  for (std::size_t i = 0; i < 10; ++i) t[0x3A + i] = static_cast<std::uint8_t>(0x3B + i);  // F1-F10
  t[0x44] = 0x57;                                                                          // F11
  t[0x45] = 0x58;                                                                          // F12
  t[0x47] = 0x46;             // Scroll lock
  t[0x49] = Extended | 0x52;  // Insert
  t[0x4A] = Extended | 0x47;  // Home
  t[0x4B] = Extended | 0x49;  // Page up
  t[0x4C] = Extended | 0x53;  // Delete
  t[0x4D] = Extended | 0x4F;  // End
  t[0x4E] = Extended | 0x51;  // Page down
  t[0x4F] = Extended | 0x4D;  // right arrow
  t[0x50] = Extended | 0x4B;  // left arrow
  t[0x51] = Extended | 0x50;  // down arrow
  t[0x52] = Extended | 0x48;  // up arrow
  t[0x53] = 0x45;             // Num lock
  t[0x54] = Extended | 0x35;  // keypad slash
  t[0x55] = 0x37;             // keypad star
  t[0x56] = 0x4A;             // keypad minus
  t[0x57] = 0x4E;             // keypad plus
  t[0x58] = Extended | 0x1C;  // keypad Enter
  constexpr std::array<std::uint8_t, 9> keypad = {0x4F, 0x50, 0x51, 0x4B, 0x4C,
                                                  0x4D, 0x47, 0x48, 0x49};  // keypad 1 to 9
  for (std::size_t i = 0; i < keypad.size(); ++i) t[0x59 + i] = keypad[i];
  t[0x62] = 0x52;             // keypad 0
  t[0x63] = 0x53;             // keypad full stop
  t[0x64] = 0x56;             // the extra key left of Z (ISO keyboards)
  t[0x65] = Extended | 0x5D;  // Menu
  t[0x87] = 0x73;             // International 1 (ro)
  t[0x88] = 0x70;             // International 2 (katakana/hiragana)
  t[0x89] = 0x7D;             // International 3 (yen)
  t[0x8A] = 0x79;             // International 4 (henkan)
  t[0x8B] = 0x7B;             // International 5 (muhenkan)
  t[0xE0] = 0x1D;             // left Control
  t[0xE1] = 0x2A;             // left shift
  t[0xE2] = 0x38;             // left Alt
  t[0xE3] = Extended | 0x5B;  // left Windows
  t[0xE4] = Extended | 0x1D;  // right Control
  t[0xE5] = 0x36;             // right shift
  t[0xE6] = Extended | 0x38;  // right Alt
  t[0xE7] = Extended | 0x5C;  // right Windows
  return t;
}

constexpr std::array<std::uint8_t, 0xE8> UsageTable = make_usage_table();

void add(PcScancodes& out, std::uint8_t byte) {
  out.Bytes[static_cast<std::size_t>(out.Count)] = byte;
  ++out.Count;
}

// By set-1 scancode 0x00 to 0x53: the character without and with Shift.
struct UsKey {
  char Plain, Shifted;
};
constexpr std::array<UsKey, 0x54> make_us_table() {
  std::array<UsKey, 0x54> t{};
  constexpr const char* digits = "1234567890";
  constexpr const char* shifted_digits = "!@#$%^&*()";
  for (std::size_t i = 0; i < 10; ++i) t[0x02 + i] = {digits[i], shifted_digits[i]};
  t[0x0C] = {'-', '_'};
  t[0x0D] = {'=', '+'};
  constexpr const char* rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  constexpr std::size_t row_start[] = {0x10, 0x1E, 0x2C};
  for (std::size_t r = 0; r < 3; ++r) {
    for (std::size_t i = 0; rows[r][i] != '\0'; ++i) {
      const char c = rows[r][i];
      t[row_start[r] + i] = {c, static_cast<char>(c - 'a' + 'A')};
    }
  }
  t[0x1A] = {'[', '{'};
  t[0x1B] = {']', '}'};
  t[0x27] = {';', ':'};
  t[0x28] = {'\'', '"'};
  t[0x29] = {'`', '~'};
  t[0x2B] = {'\\', '|'};
  t[0x33] = {',', '<'};
  t[0x34] = {'.', '>'};
  t[0x35] = {'/', '?'};
  t[0x37] = {'*', '*'};  // keypad star
  t[0x39] = {' ', ' '};
  t[0x4A] = {'-', '-'};  // keypad minus
  t[0x4E] = {'+', '+'};  // keypad plus
  constexpr std::array<std::uint8_t, 10> keypad = {0x52, 0x4F, 0x50, 0x51, 0x4B,
                                                   0x4C, 0x4D, 0x47, 0x48, 0x49};  // 0 to 9
  for (std::size_t i = 0; i < keypad.size(); ++i) {
    const char c = static_cast<char>('0' + i);
    t[keypad[i]] = {c, c};
  }
  t[0x53] = {'.', '.'};  // keypad full stop
  return t;
}

constexpr std::array<UsKey, 0x54> UsTable = make_us_table();

}  // namespace

char UsKeyboardCharacter(std::uint8_t scancode, bool shift) {
  if (scancode >= UsTable.size()) return 0;
  const UsKey& key = UsTable[scancode];
  return shift ? key.Shifted : key.Plain;
}

PcScancodes PcScancodesFor(int usage, bool pressed) {
  PcScancodes out{};
  if (usage == UsagePrintScreen) {
    // The keyboard wraps the key in a make or break of a pretend shift.
    if (pressed) {
      for (std::uint8_t b : {PrefixE0, std::uint8_t{0x2A}, PrefixE0, std::uint8_t{0x37}})
        add(out, b);
    } else {
      for (std::uint8_t b : {PrefixE0, std::uint8_t{0xB7}, PrefixE0, std::uint8_t{0xAA}})
        add(out, b);
    }
    return out;
  }
  if (usage == UsagePause) {
    // Pause sends its make and break at once when pressed, and nothing on release.
    if (pressed) {
      for (std::uint8_t b : {std::uint8_t{0xE1}, std::uint8_t{0x1D}, std::uint8_t{0x45},
                             std::uint8_t{0xE1}, std::uint8_t{0x9D}, std::uint8_t{0xC5}}) {
        add(out, b);
      }
    }
    return out;
  }
  if (usage < 0 || usage >= static_cast<int>(UsageTable.size())) return out;
  const std::uint8_t entry = UsageTable[static_cast<std::size_t>(usage)];
  if (entry == 0) return out;
  if (entry & Extended) add(out, PrefixE0);
  const std::uint8_t scancode = entry & 0x7F;
  add(out, pressed ? scancode : static_cast<std::uint8_t>(scancode | Release));
  return out;
}

}  // namespace gb
