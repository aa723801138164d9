// Keyboard: PC set-1 scancodes translated into the system's key codes, the
// held-key table and the ring of presses.
//
// Key codes follow the Amiga's raw key numbering (0x45 Escape, 0x50 to 0x59
// F1 to F10, 0x60 left shift, ...); the key names of the front end and the
// bindings in the preferences are stored in them. Scancodes arrive one byte at
// a time (bit 7 set for a release) and are translated as they come.
#pragma once

#include <array>
#include <cstdint>

namespace gb {

constexpr int KeyEscape = 0x45;
constexpr int KeyReturn = 0x44;
constexpr int KeyF1 = 0x50;
constexpr int KeyF2 = 0x51;

constexpr std::int32_t NoKeyCode = -1;           // a scancode without a key code
constexpr std::uint8_t ScancodeRelease = 0x80;   // set in the byte of a key release
constexpr std::uint8_t ScancodeExtended = 0xE0;  // sent before the grey keys

// One pair of the translation: a key code and the PC scancode that makes it.
struct KeyEquivalent {
  std::int32_t Code;
  std::int32_t Scancode;
};

constexpr int NKeyEquivalents = 76;
extern const std::array<KeyEquivalent, NKeyEquivalents>
    KeyEquivalents;  // no code or scancode twice

extern std::array<std::int32_t, 256> KeyTranslation;  // scancode -> key code, or -1
extern std::array<std::int32_t, 256> KeyDown;         // by key code: 1 while held
extern std::array<std::int32_t, 256> KeyBuffer;       // ring of pressed key codes
extern std::int32_t KeyWrite;                         // 0 to 255: where the next press goes
extern std::int32_t KeyRead;   // 0 to 255: the oldest unread press; equal to KeyWrite when empty
extern int KeyboardInstalled;  // 1 while the handler receives the host's scancodes

int SetupKeyboard();
void KillKeyboard();
// The keyboard back to its start state: released from the host, no key
// held, the ring empty, no translation table.
void ResetKeyboard();
void MakeKeyTranslationTable();
// The handler logic for one byte from the keyboard (the host delivers bytes here).
int MyKeyboardInterrupt(std::uint8_t byte);
// A press of the key with this code from elsewhere than the keyboard (a
// game controller): into the ring as MyKeyboardInterrupt puts a press.
void PushKeyCode(std::int32_t code);
int KeyState(int code);
int GXKeyDown(int code);
int NextKey();
int GXNextKey();

}  // namespace gb
