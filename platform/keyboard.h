// Keyboard: PC set-1 scancodes translated into the system's key codes, the
// held-key table and the ring of presses.
// (Declarations shared with the rest of the system; the owner of this module
// extends this header, keeping these names and types.)
#pragma once

#include <array>
#include <cstdint>

namespace gb {

constexpr int KeyEscape = 0x45;
constexpr int KeyReturn = 0x44;
constexpr int KeyF1 = 0x50;
constexpr int KeyF2 = 0x51;

extern std::array<std::int32_t, 256> KeyTranslation;  // scancode -> key code, or -1
extern std::array<std::int32_t, 256> KeyDown;         // by key code: 1 while held
extern std::array<std::int32_t, 256> KeyBuffer;       // ring of pressed key codes
extern std::int32_t KeyWrite;
extern std::int32_t KeyRead;
extern int KeyboardInstalled;

int SetupKeyboard();
void KillKeyboard();
void MakeKeyTranslationTable();
// The handler logic for one byte from the keyboard (the host delivers bytes here).
int MyKeyboardInterrupt(std::uint8_t byte);
int KeyState(int code);
int GXKeyDown(int code);
int NextKey();
int GXNextKey();

}  // namespace gb
