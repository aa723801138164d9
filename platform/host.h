// The host seam: everything the system needs from the machine it runs on.
//
// The emulator was laid out for a PC with a 320 x 200 screen of 256 colours, a
// keyboard that interrupts with scancode bytes and a polled mouse. This header
// is the whole of what replaces that hardware: one 8-bit frame of 320 x 200
// pixels shown through a 256-entry palette, a retrace wait, a stream of PC
// set-1 scancode bytes, a mouse poll and a monotonic clock; and, for the real
// time play the PC never had, a sound device fed from a queue with its
// volume, a sleep, the fast-forward and pause keys, and what a desktop window
// adds of its own: a part of the frame shown alone (the game view), short
// messages drawn over the picture and never into the frame, and the window's
// size and full screen to remember.
//
// Two implementations exist and exactly one is linked into each program:
// host_sdl.cpp (a desktop window, the gb program) and host_headless.cpp
// (frames kept in memory, input from a script: gbrun, tests, benchmarks).
// Nothing outside platform/ talks to a host any other way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace gb {

constexpr int HostFrameWidth = 320;   // pixels
constexpr int HostFrameHeight = 200;  // rows
constexpr int HostFrameBytes = HostFrameWidth * HostFrameHeight;

// One palette entry as the display takes it: 6-bit components, 0 to 63.
struct HostColour {
  std::uint8_t R, G, B;
};

// The mouse as the host sees it, already in frame coordinates
// (0..319, 0..199); a button is true while held.
struct HostMouseState {
  int X, Y;
  bool Left, Right;
};

// Receives every scancode byte, in arrival order (bit 7 set for a release,
// 0xE0 before the grey keys), as a PC keyboard sends them.
using HostScancodeSink = void (*)(std::uint8_t byte);

// Opens the frame (a window, or memory). Returns false, having said why on
// standard output, when no display can be had. A second call does nothing.
bool HostOpenFrame();
void HostCloseFrame();

// Loads colours into the display's palette from entry `first` on; pixels are
// not touched, the change shows at the next HostShowFrame.
void HostSetPalette(int first, std::span<const HostColour> colours);

// Shows exactly these HostFrameBytes bytes.
void HostShowFrame(std::span<const std::uint8_t> pixels);

// Returns at the start of the next display period (1/70 s on a window,
// at once headless). Input events keep arriving while it waits.
void HostWaitRetrace();

// Where scancode bytes go; set once by the keyboard module.
void HostSetScancodeSink(HostScancodeSink sink);

// Delivers pending input: scancode bytes to the sink, the mouse to the state
// HostReadMouse returns. Called at every presentation.
void HostPumpEvents();
HostMouseState HostReadMouse();

// Monotonic time since the first call, in microseconds.
std::uint64_t HostMicroseconds();

// Gives the processor away for about this long (the window's pacing waits
// here); input arriving meanwhile waits for the next HostPumpEvents.
void HostSleep(std::uint64_t microseconds);

// True while the user holds the fast-forward key (F12 on the window). The
// host keeps that key to itself: it never reaches the scancode sink.
bool HostFastForward();

// True while the user holds the rewind key (Backspace on the window). The
// host keeps that key to itself too, except while typed text is on
// (HostTextInput), when it edits the text as before.
bool HostRewind();

// The sound device. It plays 16-bit signed stereo sample frames (left, right
// interleaved) from a queue the program fills; when the queue runs dry it
// plays silence. HostOpenAudio asks for `wanted_rate` sample frames a second
// and returns the rate the device opened with (the program must make its
// sound at that rate), or 0 when there is no device; nothing is said on
// standard output either way. A second call returns the open device's rate.
int HostOpenAudio(int wanted_rate);
void HostCloseAudio();
// Appends whole sample frames to the queue (an odd last value is dropped).
void HostQueueAudio(std::span<const std::int16_t> stereo);
// Sample frames queued and not yet handed to the device; 0 without one.
std::size_t HostQueuedAudioFrames();
// Sample frames the device hands itself from the queue at once, into a
// buffer of its own, so that the queue falls by that much in one go; 0 for a
// device that takes them one by one, or without one.
std::size_t HostAudioChunkFrames();
// Drops everything queued, so that the next sound queued is the next heard.
void HostClearAudio();

// ---- Typed text and the mouse wheel

// Receives the text the user types, NUL-terminated UTF-8 as the host's
// keyboard layout makes it, in arrival order among the scancode bytes.
using HostTextSink = void (*)(const char* utf8);
void HostSetTextSink(HostTextSink sink);

// While on, typed text reaches the text sink; off at start. A window turns
// its platform's text input on (and with it any input method); the headless
// host makes the text a US keyboard would from the scancodes it delivers.
void HostTextInput(bool on);

// Notches of the mouse wheel turned since the last call: positive away from
// the user (up), negative towards.
int HostTakeWheel();

// ---- Game controllers

// The buttons of every game controller together, as the console has them
// (the face buttons by position: east is A, south is B), and the one that
// opens the menu.
enum HostPadButton : int {
  HostPadRight,
  HostPadLeft,
  HostPadUp,
  HostPadDown,
  HostPadA,
  HostPadB,
  HostPadSelect,
  HostPadStart,
  HostPadMenu,
  HostPadButtons
};

// Receives each change of a button, in arrival order among the other input:
// pressed when the first controller presses it, released when the last lets
// it go.
using HostPadSink = void (*)(int button, bool pressed);
void HostSetPadSink(HostPadSink sink);

// ---- The window's title and files dropped on it

// The title the window shows (UTF-8); headless, kept for tests.
void HostSetTitle(const char* title);

// A file dropped on the window since the last call: its path's length in
// bytes, the path copied into `buffer` when it fits (length < bytes), or 0
// when nothing was dropped. A newer drop replaces one not yet taken.
int HostTakeDrop(char* buffer, int bytes);

// ---- What the window shows of the frame, and draws of its own

// A rectangle of the frame, in its pixels.
struct HostRect {
  int X, Y, Width, Height;
};

// From the next presentation on, the window shows only `area` of the frame
// (cut to it), scaled by the largest whole factor that fits, with black bars
// keeping its shape, and the mouse reads as over that area; an area of no
// size shows the whole frame again. Returns true when the host shows the
// area: the headless host keeps it for tests, returns false and keeps
// showing, and keeping, the whole frame.
bool HostShowArea(HostRect area);

// A short line the window draws over the picture for `microseconds`, until a
// newer one replaces it: `ink` holds width x height bytes, row after row,
// non-zero where the text is drawn. The frame's pixels never contain it. A
// message of no size takes the one shown away.
// The headless host keeps the text for tests and draws nothing.
void HostShowMessage(const char* text, int width, int height, std::span<const std::uint8_t> ink,
                     std::uint64_t microseconds);

// ---- The window's size, full screen, the pause key and the volume

// The window's size out of full screen (window points) and whether it is
// full screen, as the user last left them; the size it opened with is kept
// beside. Still answered after HostCloseFrame, with the last state known.
struct HostWindowPlace {
  int Width, Height;
  bool FullScreen;
  int OpeningWidth, OpeningHeight;
};
HostWindowPlace HostWindowPlacement();

// Gives the window this size (at least the frame's; 0 keeps the size it
// has) and full screen on or off. The opening sizes are not read.
void HostPlaceWindow(HostWindowPlace place);

// Presses of the pause key (Pause on the window) since the last call. The
// host keeps that key to itself: it never reaches the scancode sink.
int HostTakePauseKey();

// Every sample queued from now on is played at `percent` (0 to 100) of its
// level; 100 at start.
void HostSetVolume(int percent);

}  // namespace gb
