#include "video/display.h"

#include <algorithm>
#include <cstdint>

#include "machine/port.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "video/pc1.h"
#include "video/pc3.h"

namespace gb {

namespace {

std::uint8_t null_colour(std::uint8_t colour) {
  return colour;
}

// The machine's null port's outputs, and colours that stay as they are.
constexpr DisplayMethod NullMethod = {NullInit,    NullVoid,    NullVoid,      NullLine,
                                      NullVoid,    null_colour, NullSound,     NullSend,
                                      NullReceive, NullStart,   NullSaveSound, NullRestoreSound};

constexpr int FramesPerMeasurement = 200;
constexpr int SlowDownUnitsPerSecond = 50;
constexpr std::int64_t MicrosecondsPerSecond = 1000000;
// The longest the slow-down sleeps between two looks at the input.
constexpr std::int64_t SlowDownSliceMicroseconds = 10000;

constexpr GXColor Shade0{255, 255, 255, 0};
constexpr GXColor Shade1{187, 187, 187, 0};
constexpr GXColor Shade2{102, 102, 102, 0};
constexpr GXColor Shade3{0, 0, 0, 0};

constexpr std::array<DisplayMethod, NumMethods> Methods = {{
    NullMethod,
    {InitMachine1, TrashMachine1, RefreshScreen1, RefreshLine1, RefreshSprites1, SourceColor1,
     Sound1, SIOSend1, SIOReceive1, NullStart, NullSaveSound, NullRestoreSound},
    // Method 2 stands ready in every slot and does nothing, as the null
    // method does: the machine runs without a picture while the front end
    // keeps the screen up to date.
    NullMethod,
    {InitMachine3, TrashMachine3, RefreshScreen1, RefreshLine1, RefreshSprites1, SourceColor1,
     Sound3, SIOSend1, SIOReceive1, PlayStart3, SaveSound3, RestoreSound3},
}};

constexpr std::array<GXColor, 16> default_palette = {Shade0, Shade1, Shade2, Shade3, Shade0, Shade1,
                                                     Shade2, Shade3, Shade0, Shade1, Shade2, Shade3,
                                                     Shade0, Shade1, Shade2, Shade3};

// The slow-down after a drawn frame, up to ten seconds of it: the processor
// is given away meanwhile, and the wait goes in slices, each after a retrace
// wait, during which the window answers and its input arrives. So Escape,
// the window's close and a signal end the program within a slice, as they
// would at a presentation.
void slow_down() {
  // Wide arithmetic: a huge setting must not overflow into a negative limit.
  const std::int64_t start = DisplayHooks.PacingClock();
  const std::int64_t limit =
      static_cast<std::int64_t>(GXTicksPerSecond()) * SlowDown / SlowDownUnitsPerSecond;
  for (;;) {
    const std::int64_t elapsed = DisplayHooks.PacingClock() - start;
    if (elapsed < 0 || elapsed > limit) return;
    GXQuitOnSignal();
    if (GXKeyDown(KeyEscape)) GXQuitCode("Exiting gb\n");
    HostWaitRetrace();
    const std::int64_t left_us = (limit + 1 - elapsed) * MicrosecondsPerSecond / GXTicksPerSecond();
    HostSleep(static_cast<std::uint64_t>(std::min(left_us, SlowDownSliceMicroseconds)));
  }
}

}  // namespace

const std::array<GXColor, 16> DefaultGameBoyPalette = default_palette;

std::array<DisplayMethod, NumMethods> Gfx = Methods;
// The null method until one is selected, so that no call through an empty slot can happen.
DisplayMethod func = NullMethod;
int method = DefaultMethod;
int SetupMachine = 0;
int SlowDown = 0;
int frame = 0;
int LastTime = 0;
DisplayPort DisplayHooks = DefaultDisplayPort;
std::array<GXColor, 16> GameBoyPalette = default_palette;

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
  const int now = DisplayHooks.PacingClock();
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
  if (DisplayHooks.FrameUpdate != nullptr) DisplayHooks.FrameUpdate();
  if (SlowDown != 0) slow_down();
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
void PlayStart(bool restored) {
  func.PlayStart(restored);
}
int SaveSound(std::uint8_t* out) {
  return func.SaveSound(out);
}
void RestoreSound(const std::uint8_t* in) {
  func.RestoreSound(in);
}

void ResetVideo() {
  TrashMachine();
  TrashMachine1();
  Gfx = Methods;
  func = NullMethod;
  method = DefaultMethod;
  SetupMachine = 0;
  SlowDown = 0;
  frame = 0;
  LastTime = 0;
  DisplayHooks = DefaultDisplayPort;
  GameBoyPalette = DefaultGameBoyPalette;
  XPal.fill(0);
}

}  // namespace gb
