// The headless host: the seam of platform/host.h with no display and no
// devices, for the headless runner, tests and benchmarks.
//
// Frames are kept in memory: the last frame shown and the 256-entry palette
// can be read back at any time. The retrace wait returns at once. Input comes
// from a script: scancode bytes and mouse states are queued here and reach
// the program at the next HostPumpEvents, which the presentation calls before
// it polls the mouse, exactly as events arriving from a real keyboard and
// mouse would. While text input is on, each key press also types what a US
// keyboard types for it, Shift taken into account, right after its bytes. Every call works whether
// or not a frame was ever opened.
#pragma once

#include <cstdint>
#include <span>

#include "platform/host.h"

namespace gb {

// Queues scancode bytes; the next HostPumpEvents hands them to the sink in
// this order. Bytes queued while no sink is set wait for one.
void HeadlessQueueScancodes(std::span<const std::uint8_t> bytes);

// Turns of the mouse wheel that the next HostPumpEvents adds to what
// HostTakeWheel reports (positive up).
void HeadlessQueueWheel(int notches);

// A game controller button (HostPadButton) pressed or released; the next
// HostPumpEvents hands the changes to the pad sink in this order.
void HeadlessQueuePad(int button, bool pressed);

// A file dropped on the window; HostTakeDrop returns it from the next
// HostPumpEvents on.
void HeadlessQueueDrop(const char* path);

// The title the program gave the window ("" until it gave one).
const char* HeadlessTitle();

// Whether the program has the host's text input on (HostTextInput).
bool HeadlessTextInput();

// The mouse that HostReadMouse reports from the next HostPumpEvents on. The
// values are passed on as given, even outside the frame. As in the window, a
// button pressed and let go again before that pump is not lost: a left press
// counts as held at the next poll, a right press at the next two.
void HeadlessSetMouse(HostMouseState state);

// Called at the start of every HostPumpEvents, before queued input is
// delivered, with the 1-based index of the presentation that the pump
// precedes (frames shown so far + 1). Input queued by the hook therefore
// reaches that presentation's mouse and key poll. Null: no hook.
using HeadlessPumpHook = void (*)(int presentation);
void HeadlessSetPumpHook(HeadlessPumpHook hook);

// The last frame shown (all 0 before the first) and the display's palette in
// 6-bit components (all 0 until set).
std::span<const std::uint8_t, HostFrameBytes> HeadlessFrame();
// While off (on at start and after HeadlessReset), a presentation is counted
// and its pixels are not kept: HeadlessFrame holds the last frame kept. A run
// that never looks at the frame spares the copy of every presentation.
void HeadlessKeepFrames(bool keep);
std::span<const HostColour, 256> HeadlessPalette();
int HeadlessFramesShown();
bool HeadlessFrameOpen();

// While set, HostOpenFrame fails as a host without a display does.
void HeadlessRefuseFrame(bool refuse);

// The clock. By default HostMicroseconds follows the real monotonic clock.
// In manual mode it stands still and moves only by HeadlessAdvanceClock, so
// that timed behaviour can be tested exactly. Either way it never goes back.
void HeadlessSetManualClock(bool manual);
void HeadlessAdvanceClock(std::uint64_t microseconds);

// HostSleep advances the manual clock by the time asked; on the real clock
// it sleeps.

// The fast-forward key as HostFastForward reports it.
void HeadlessSetFastForward(bool held);
// The rewind key as HostRewind reports it.
void HeadlessSetRewind(bool held);

// A sound device for tests, off until set: while `rate` is above 0,
// HostOpenAudio opens it at that rate (whatever rate is asked), and it
// consumes its queue at `rate` sample frames a second of HostMicroseconds,
// counting the time it found the queue dry after sound that did not end at
// rest (a gap a listener hears), and not after a clear.
// 0 makes HostOpenAudio fail, as on a machine without a sound device.
void HeadlessSetAudio(int rate);
// From the next HostOpenAudio on, the device takes its queue `frames` at a
// time, as one with a buffer of its own does: when what it took has played
// it takes the next, as much as is queued, and plays silence for the rest
// of it (a gap, counted as above). 0, the start, takes frame by frame.
void HeadlessSetAudioChunk(std::size_t frames);
struct HeadlessAudioCounts {
  bool Open;
  std::uint64_t FramesQueued;        // all sample frames queued since opened
  std::uint64_t DryMicroseconds;     // time the device played silence for want of data
  int Clears;                        // HostClearAudio calls while open
  std::int16_t LastLeft, LastRight;  // the last frame queued
};
HeadlessAudioCounts HeadlessAudio();

// The area the program last asked the window to show (HostShowArea; all 0
// for the whole frame), the text of the last message (HostShowMessage, ""
// before any), and the volume in per cent (HostSetVolume). HostPlaceWindow's
// size and full screen are what HostWindowPlacement reports, the opening
// size 0 x 0.
HostRect HeadlessShownArea();
const char* HeadlessMessage();
int HeadlessVolume();

// A press of the pause key, which HostTakePauseKey counts from the next
// HostPumpEvents on.
void HeadlessQueuePause();

// Back to the state at start: no frame, no palette, no queued input, mouse
// at (0, 0) with no buttons, no wheel, text input off, no hook, real clock
// (moving on from where the clock stood, never back), no fast-forward, no
// sound device, the whole frame shown, no message, no pause key, volume 100,
// window 0 x 0 out of full screen. The sinks stay as set.
void HeadlessReset();

}  // namespace gb
