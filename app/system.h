// Display-method dispatch, frame pacing and the joypad mapping.
// (Declarations shared with the rest of the system; the owner of this module
// extends this header, keeping these names and types.)
#pragma once

#include <array>
#include <cstdint>

#include "settings/prefs.h"

namespace gb {

// One display method: nine operations in slot order.
struct DisplayMethod {
  int (*InitMachine)();
  void (*TrashMachine)();
  void (*RefreshScreen)();
  void (*RefreshLine)(std::uint8_t line);
  void (*RefreshSprites)();
  std::uint8_t (*SourceColor)(std::uint8_t colour);
  void (*Sound)(std::uint8_t reg, std::uint8_t value);
  std::uint8_t (*SIOSend)(std::uint8_t value);
  std::uint8_t (*SIOReceive)(std::uint8_t* value);
};

extern std::array<DisplayMethod, NumMethods> Gfx;  // 0 null, 1 screen, 2 empty, 3 screen and sound
extern DisplayMethod func;                // copy of the current method
extern int method;                        // setting: method selected at start-up
extern int SetupMachine;                  // 1 while the current method is initialised
extern int SlowDown;                      // setting: fiftieths of a second after each drawn frame
// The longest slow-down a prefs file may set: ten seconds a frame. The wait is
// a busy one that nothing, Escape included, can end.
constexpr int MaxSlowDown = 500;
extern int frame;                    // drawn frames counted by PrintFrameRate
extern int LastTime;                 // PacingClock ticks at the last frame-rate measurement
extern std::array<int, 8> KeyPrefs;  // key codes of Right Left Up Down A B Select Start
extern int NKeyPrefs;                // bindings in KeyPrefs, 8

// The clock of the slow-down and the frame-rate measurement, in GXTimer ticks:
// GXTimer itself; tests put a clock of their own here.
extern int (*PacingClock)();

// Joypad bits of the Game Boy (1 = pressed), in the order of JoyState.
constexpr std::uint8_t PadRight = 0x01;
constexpr std::uint8_t PadLeft = 0x02;
constexpr std::uint8_t PadUp = 0x04;
constexpr std::uint8_t PadDown = 0x08;
constexpr std::uint8_t PadA = 0x10;
constexpr std::uint8_t PadB = 0x20;
constexpr std::uint8_t PadSelect = 0x40;
constexpr std::uint8_t PadStart = 0x80;

// The joypad bits a joystick reading (GXReadJoystick's layout) presses. Its two
// buttons each press two of the Game Boy's: A with Select, B with Start.
std::uint8_t JoystickPad(int joystick);

void SetMethod(int number);
int InitMachine();
void TrashMachine();
void RefreshScreen();
inline void RefreshLine(std::uint8_t line) {
  func.RefreshLine(line);
}
void RefreshSprites();
std::uint8_t SourceColor(std::uint8_t colour);
void Sound(std::uint8_t reg, std::uint8_t value);
std::uint8_t SIOSend(std::uint8_t value);
std::uint8_t SIOReceive(std::uint8_t* value);
std::uint8_t Joystick();
void PrintFrameRate();

}  // namespace gb
