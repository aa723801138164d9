// The display-method dispatch and the presentation of a drawn frame.
//
// The machine's drawing, sound and serial calls reach the selected method
// through the copy `func` of its record in Gfx (the program points the
// machine's port at the dispatch functions below). Presenting a drawn frame
// runs the work done once per drawn frame, in this order: the frame count and
// rate report, the method's own RefreshScreen, the display port's
// FrameUpdate (the front end's), the error test and the optional slow-down.
#pragma once

#include <array>
#include <cstdint>

#include "platform/gfx_mem.h"

namespace gb {

// One display method: nine operations in slot order, then its start of a
// game and its sound's state in snapshots.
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
  void (*PlayStart)(bool restored);     // the machine's PlayStart
  int (*SaveSound)(std::uint8_t* out);  // the machine's SaveSound and RestoreSound
  void (*RestoreSound)(const std::uint8_t* in);
};

constexpr int NumMethods = 4;  // entries of Gfx: 0 none, 1 lines, 2 whole frames, 3 lines and sound
constexpr int DefaultMethod = 1;  // the method of a program without a METHOD setting

// The display's state, not the console's: the program has one display (one
// window, or the headless runner's screen), which shows whichever machine
// is in play, so these stay the program's rather than members of a machine.
extern std::array<DisplayMethod, NumMethods> Gfx;  // 0 null, 1 screen, 2 empty, 3 screen and sound
extern DisplayMethod func;                         // copy of the current method
extern int method;                                 // setting: method selected at start-up
extern int SetupMachine;                           // 1 while the current method is initialised
extern int SlowDown;  // setting: fiftieths of a second after each drawn frame
// The longest slow-down a prefs file may set: ten seconds a frame. The wait
// sleeps, and Escape, the window's close and a signal still end the program.
constexpr int MaxSlowDown = 500;
extern int frame;     // drawn frames counted by PrintFrameRate
extern int LastTime;  // PacingClock ticks at the last frame-rate measurement

// The display's calls upwards and its clock. The program's driver installs
// the port whole, in one place (InstallPorts), and tests put in the slots
// they watch; ResetVideo puts back DefaultDisplayPort. Neither slot calls
// the other.
struct DisplayPort {
  // The clock of the slow-down and the frame-rate measurement, in GXTimer
  // ticks, read at every measurement and through every slow-down: GXTimer
  // itself, or a clock of the headless runner's or a test's. Never null.
  int (*PacingClock)();
  // In every drawn frame's RefreshScreen, after the method's own: the front
  // end's work once per drawn frame (presenting the screen, the menu). Null
  // runs none.
  void (*FrameUpdate)();
};
inline constexpr DisplayPort DefaultDisplayPort = {.PacingClock = GXTimer, .FrameUpdate = nullptr};
extern DisplayPort DisplayHooks;  // the one display's, as the state above

// The Game Boy's 16 display colours: four shades each of Back, Window,
// Sprite 0 and Sprite 1, shown as screen colours 16 to 31.
extern std::array<GXColor, 16> GameBoyPalette;
extern const std::array<GXColor, 16> DefaultGameBoyPalette;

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
void PlayStart(bool restored);
int SaveSound(std::uint8_t* out);
void RestoreSound(const std::uint8_t* in);
void PrintFrameRate();

// Every global of the dispatch and the display methods back to its start
// state; an initialised method is released first.
void ResetVideo();

}  // namespace gb
