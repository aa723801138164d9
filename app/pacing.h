// Real-time play in the window: the console's 59.7275 frames a second, paced
// by the sound device, and fast-forward.
//
// Under display method 3 the game runs at the console's own rate. Time is
// counted in line events (456 clocks of 4,194,304 Hz each), not in frames, so
// a game that stops its frames cannot stall the pacing. Every few lines the
// sound made so far goes to the device's queue, and while the queue holds more
// than its target the program sleeps: the device's clock is the master. The
// target is 40 ms beyond the chunk the device takes at once; on a busy
// machine, where the program is not always woken in time, a queue found dry
// raises it (up to 150 ms, easing back while the queue holds:
// app/queue_target.h) and the emulation runs ahead to fill it, making up the
// time the silence lost. Without a sound device the same emulated time is
// held against the host's clock instead, after one line on standard output
// saying so.
//
// A drawn frame of play is presented twice (the picture, then the game
// screen's test for the menu). Under method 3 those presentations skip the
// display's 70 Hz wait; any other presentation is a menu or a dialog, which
// keeps that wait, and the sound stops there (what is queued plays out, then
// eases to rest) and stays silent until play goes on. Holding fast-forward (HostFastForward) runs
// the game as fast as the machine allows under every method, its sound dropped; on release the
// pacing starts afresh from the moment of release.
//
// The pacing also keeps the game's recent past (app/rewind_play.h): a state every few frames,
// and while the rewind key (HostRewind) is held, one put back at every frame end instead, paced
// as play is but heard as silence; on release the sound fades back in over a twentieth of a
// second. A game that starts, by any way, starts without a past.
#pragma once

#include <cstddef>

#include "app/queue_target.h"
#include "app/system.h"

namespace gb {

constexpr int PacedMethod = 3;          // the display method played in real time
constexpr int WantedAudioRate = 48000;  // sample frames a second asked of the device
constexpr int AudioTargetMilliseconds = static_cast<int>(LeastQueueMicroseconds / 1000);
constexpr int LinesPerPacingStep = 16;    // about 1.7 ms of emulated time
constexpr int PresentationsPerFrame = 2;  // HostShowFrame calls of one drawn frame of play

// Starts afresh; the slots it returns are gb's driver slots: the machine
// port's line and frame ends (a stalled frame then runs the front end's
// update) and the platform port's retrace test. The pacing starts at the first line event:
// it opens the sound device when `method` is PacedMethod, and otherwise only
// serves fast-forward.
DriverSlots InstallPacing();

// Closes the sound device and forgets all state.
void RemovePacing();

// The sample frames a second the pacing makes its sound at: the device's
// rate, or 0 when it paces by the clock or has not started.
int PacingAudioRate();

}  // namespace gb
