// The display-method dispatch: the machine's drawing, sound and serial calls
// go through the copy `func` of the selected method's record. Presenting a
// drawn frame also runs the work done once per drawn frame (frame counting,
// the front end's update, the error test, the optional slow-down), and the
// joypad byte is built here from the bound keys and the joystick.
#include "app/system.h"

#include <cstdint>

#include "frontend/options.h"
#include "platform/gfx_mem.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "video/pc1.h"
#include "video/pc2.h"
#include "video/pc3.h"

namespace gb {

namespace {

int null_init() {
  return 1;
}
void null_void() {}
void null_line(std::uint8_t /*line*/) {}
std::uint8_t null_colour(std::uint8_t colour) {
  return colour;
}
void null_sound(std::uint8_t /*reg*/, std::uint8_t /*value*/) {}
std::uint8_t null_send(std::uint8_t /*value*/) {
  return 0;
}
std::uint8_t null_receive(std::uint8_t* /*value*/) {
  return 0;
}

constexpr DisplayMethod NullMethod = {null_init,   null_void,  null_void, null_line,   null_void,
                                      null_colour, null_sound, null_send, null_receive};

constexpr int DefaultMethod = 1;
constexpr int FramesPerMeasurement = 200;
constexpr int SlowDownUnitsPerSecond = 50;
constexpr int JoystickPort = 1;

// Joystick reading bits.
constexpr int StickRight = 0x01;
constexpr int StickLeft = 0x02;
constexpr int StickDown = 0x04;
constexpr int StickUp = 0x08;
constexpr int StickButton1 = 0x10;
constexpr int StickButton2 = 0x20;

}  // namespace

std::array<DisplayMethod, NumMethods> Gfx = {{
    NullMethod,
    {InitMachine1, TrashMachine1, RefreshScreen1, RefreshLine1, RefreshSprites1, SourceColor1,
     Sound1, SIOSend1, SIOReceive1},
    {InitMachine2, TrashMachine2, RefreshScreen2, RefreshLine2, RefreshSprites2, SourceColor2,
     Sound2, SIOSend2, SIOReceive2},
    {InitMachine3, TrashMachine1, RefreshScreen1, RefreshLine1, RefreshSprites1, SourceColor1,
     Sound3, SIOSend1, SIOReceive1},
}};

// The null method until one is selected, so that no call through an empty slot can happen.
DisplayMethod func = NullMethod;
int method = DefaultMethod;
int SetupMachine = 0;
int SlowDown = 0;
int frame = 0;
int LastTime = 0;
std::array<int, 8> KeyPrefs = {47, 45, 62, 30, 96, 66, 100, 99};
int NKeyPrefs = 8;
int (*PacingClock)() = GXTimer;

void SetMethod(int number) {
  // A number from the preferences that names no method selects the usual one.
  if (number < 0 || number >= static_cast<int>(Gfx.size())) {
    GXPrintf("No display method %d, using %d\n", number, DefaultMethod);
    number = DefaultMethod;
  }
  func = Gfx[number];
}

int InitMachine() {
  if (SetupMachine != 0) return 1;
  if (func.InitMachine() == 0) return 0;
  SetupMachine = 1;
  return 1;
}

void TrashMachine() {
  if (SetupMachine == 0) return;
  SetupMachine = 0;
  func.TrashMachine();
}

void PrintFrameRate() {
  ++frame;
  if (frame % FramesPerMeasurement != 0) return;
  const int now = PacingClock();
  const int interval = now - LastTime;
  if (interval > 0) {
    GXPrintf("Frames per sec = %f\n",
             static_cast<double>(FramesPerMeasurement) * GXTicksPerSecond() / interval);
  }
  GXPrintf("interval = %d\n", interval);
  GXPrintf("F:%d\n", frame);
  LastTime = now;
}

void RefreshScreen() {
  PrintFrameRate();
  func.RefreshScreen();
  IngameUpdate();
  if (const char* error = GXGetLastErrorMessage(); error != nullptr) {
    GXPrintf("%s", error);
    GXPrintf("\n");
    GXQuitCode("Code terminated due to error\n");
  }
  if (SlowDown != 0) {
    // Wide arithmetic: a huge setting must not overflow into a negative limit.
    const std::int64_t start = PacingClock();
    const std::int64_t limit =
        static_cast<std::int64_t>(GXTicksPerSecond()) * SlowDown / SlowDownUnitsPerSecond;
    std::int64_t elapsed = 0;
    do {
      elapsed = PacingClock() - start;
    } while (elapsed >= 0 && elapsed <= limit);
  }
}

void RefreshSprites() {
  func.RefreshSprites();
}
std::uint8_t SourceColor(std::uint8_t colour) {
  return func.SourceColor(colour);
}
void Sound(std::uint8_t reg, std::uint8_t value) {
  func.Sound(reg, value);
}
std::uint8_t SIOSend(std::uint8_t value) {
  return func.SIOSend(value);
}
std::uint8_t SIOReceive(std::uint8_t* value) {
  return func.SIOReceive(value);
}

std::uint8_t JoystickPad(int joystick) {
  std::uint8_t pressed = 0;
  if (joystick & StickRight) pressed |= PadRight;
  if (joystick & StickLeft) pressed |= PadLeft;
  if (joystick & StickUp) pressed |= PadUp;
  if (joystick & StickDown) pressed |= PadDown;
  if (joystick & StickButton1) pressed |= PadA | PadSelect;
  if (joystick & StickButton2) pressed |= PadB | PadStart;
  return pressed;
}

std::uint8_t Joystick() {
  std::uint8_t pressed = JoystickPad(GXReadJoystick(JoystickPort));
  const int bindings =
      NKeyPrefs < static_cast<int>(KeyPrefs.size()) ? NKeyPrefs : static_cast<int>(KeyPrefs.size());
  for (int i = 0; i < bindings; ++i) {
    if (GXKeyDown(KeyPrefs[i])) pressed |= static_cast<std::uint8_t>(1 << i);
  }
  return static_cast<std::uint8_t>(~pressed);
}

}  // namespace gb
