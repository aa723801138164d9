// The platform's calls upwards: the moment the program quits, the pacing of
// the presentations and the pointer's picture, none of which this layer can
// know by itself.
//
// Every slot is nullable and starts null, which is the platform alone: no
// work at a quit, every presentation waits for the display period, and no
// pointer is drawn. The program's driver installs the port whole, in one
// place (InstallPorts), and tests put in the slots they watch; ResetGfxMem
// empties it again. No slot calls another, so nothing depends on the order
// the slots were put in.
#pragma once

#include "platform/mouse.h"

namespace gb {

struct PlatformPort {
  // Once on every way out of the program (GXQuitCode inside GXLeaveOnQuit,
  // GXLeave, and an exit the window's library makes), after the quit message
  // and before the devices are restored: the program writes the game in
  // play's battery RAM and its outputs here. It runs at most once; a quit
  // inside it ends it there, its message written.
  void (*Quit)();
  // Asked by every WaitBlanking: true lets this presentation go without
  // waiting for the display period (the window's real-time pacing, so that a
  // game's own frames follow the sound or run free while fast-forwarding).
  bool (*SkipRetraceWait)();
  // Asked by SetupMouse for the pointer (a picture file, which this layer
  // does not read): it loads MousePointerPath and hands the shape to `use`,
  // returning what `use` returned, or 0 when there is no picture.
  int (*LoadPointer)(int (*use)(const PointerShape& shape));
};

// The program's one platform: one window, one pointer, one way out.
extern PlatformPort PlatformHooks;

}  // namespace gb
