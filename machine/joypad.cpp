/*
 * Folds one joystick reading and the bound keys into a byte with 1 for pressed, then inverts it
 * for active-low reads. The two sources are ORed, so neither can release what the other holds.
 */
#include "machine/joypad.h"

#include "platform/keyboard.h"
#include "platform/mouse.h"

namespace gb {

namespace {

constexpr int JoystickPort = 1;

// Joystick reading bits.
constexpr int StickRight = 0x01;
constexpr int StickLeft = 0x02;
constexpr int StickDown = 0x04;
constexpr int StickUp = 0x08;
constexpr int StickButton1 = 0x10;
constexpr int StickButton2 = 0x20;

constexpr std::array<int, 8> default_keys = {47, 45, 62, 30, 96, 66, 100, 99};

}  // namespace

const std::array<int, 8> DefaultKeyPrefs = default_keys;
std::array<int, 8> KeyPrefs = default_keys;
int NKeyPrefs = 8;

std::uint8_t JoystickPad(int joystick) {
  std::uint8_t pressed = 0;
  if (joystick & StickRight) pressed |= PadRight;
  if (joystick & StickLeft) pressed |= PadLeft;
  // Up and down swap places between the two layouts, so the bits cannot be copied across.
  if (joystick & StickUp) pressed |= PadUp;
  if (joystick & StickDown) pressed |= PadDown;
  if (joystick & StickButton1) pressed |= PadA | PadSelect;
  if (joystick & StickButton2) pressed |= PadB | PadStart;
  return pressed;
}

std::uint8_t Joystick() {
  std::uint8_t pressed = JoystickPad(GXReadJoystick(JoystickPort));
  // Clamped so that a larger count cannot index past KeyPrefs; zero or less binds no keys.
  const int bindings =
      NKeyPrefs < static_cast<int>(KeyPrefs.size()) ? NKeyPrefs : static_cast<int>(KeyPrefs.size());
  for (int i = 0; i < bindings; ++i) {
    if (GXKeyDown(KeyPrefs[i])) pressed |= static_cast<std::uint8_t>(1 << i);
  }
  // Right and A held make 0x11, returned as 0xEE; nothing held gives 0xFF.
  return static_cast<std::uint8_t>(~pressed);
}

void ResetJoypad() {
  KeyPrefs = default_keys;
  NKeyPrefs = 8;
}

}  // namespace gb
