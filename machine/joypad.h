// The joypad: the keys bound to its eight buttons and the byte the machine
// reads at each frame end, built from those keys and the joystick.
#pragma once

#include <array>
#include <cstdint>

namespace gb {

// Joypad bits of the Game Boy (1 = pressed), in the order of JoyState.
constexpr std::uint8_t PadRight = 0x01;
constexpr std::uint8_t PadLeft = 0x02;
constexpr std::uint8_t PadUp = 0x04;
constexpr std::uint8_t PadDown = 0x08;
constexpr std::uint8_t PadA = 0x10;
constexpr std::uint8_t PadB = 0x20;
constexpr std::uint8_t PadSelect = 0x40;
constexpr std::uint8_t PadStart = 0x80;

// The player's key bindings, a setting of the program's keyboard rather than
// state of a console: every machine the program plays reads the same keys.
extern std::array<int, 8> KeyPrefs;  // key codes of Right Left Up Down A B Select Start
extern int NKeyPrefs;                // bindings in KeyPrefs, 8
extern const std::array<int, 8> DefaultKeyPrefs;

// The joypad bits a joystick reading (GXReadJoystick's layout) presses. Its two
// buttons each press two of the Game Boy's: A with Select, B with Start.
std::uint8_t JoystickPad(int joystick);

// The pad as the machine reads it, active low: the joystick and the bound keys.
std::uint8_t Joystick();

// The bindings back to their defaults.
void ResetJoypad();

}  // namespace gb
