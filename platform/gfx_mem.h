// Runtime services (memory, whole files, clock, trace, the quit path) and the
// graphics half of the platform layer: images, the screen palette, the blit
// queue and the presentation of the screen.
#pragma once

#include <array>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>

#include "platform/vga.h"

namespace gb {

struct GXColor {
  std::uint8_t Red, Green, Blue, Spare;
};

struct GXImage {
  std::int32_t Width;
  std::int32_t Height;
  std::int32_t BytesPerRow;
  std::uint8_t* Pixels;      // BytesPerRow x Height screen colour numbers, owned
  std::int32_t Transparent;  // non-zero: source pixels 0 are not copied
};

struct GXRect {
  std::int32_t X, Y, Width, Height;
};

constexpr std::int32_t BlitCopy = 0;
constexpr std::int32_t BlitFill = 1;

struct BlitEntry {
  std::int32_t Type;
  std::int32_t Color;
  GXImage* Source;
  GXImage* Dest;
  std::int32_t SourceX, SourceY;
  std::int32_t Width, Height;
  std::int32_t DestX, DestY;
};

constexpr int ScreenWidth = 320;   // pixels of ScreenImage and of the display
constexpr int ScreenHeight = 200;  // rows
constexpr int NumScreenColours = 256;
// Colours 254 (black) and 255 (white) are the pointer's, set on the display
// only; the palette and reservation calls stop short of them.
constexpr int FirstPointerColour = 254;

// Allocation flags of GXGetMem.
constexpr unsigned MemClear = 1;  // fill the block with zeros
constexpr unsigned MemFatal = 2;  // running out of memory ends the program

// Runtime services.
void GXInitiateHardware();
// This module back to its start state: the queue emptied, the screen image
// released, the palette and the reservations cleared, the platform's port
// (platform/port.h) emptied, no signal pending, no failure injected. The
// host screen and the input devices have resets of their own (CloseScreen,
// ResetKeyboard, ResetMouse).
void ResetGfxMem();
void* GXGetMem(int size, unsigned flags);
void GXFreeMem(void* block);
std::uint8_t* GXLoadFileToMemory(const char* path, int* size);
// A file opened for reading, closed when the handle goes.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;
// Opens a regular file for reading; anything else (a directory, a FIFO, a
// device) gives an empty handle at once, without waiting on it.
FileHandle GXOpenRegularFile(const char* path);
// The file as text ending in a zero byte (which the file may hold too), for
// GXFreeMem; null when it cannot be read.
char* GXLoadTextFile(const char* path);
int GXSaveMemoryToFile(const void* block, int size, const char* path);
// A trace point: printf's format, to standard error when the environment
// holds GB_TRACE=1 (read once, at the first call), nowhere otherwise.
// Nothing in the program depends on this output. Returns 1.
int GXPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A way out of the program met anywhere in it (a fatal condition, Escape, a
// quit signal, the user's Quit): the message to write, at most 255
// characters, cut beyond; none for a null format.
constexpr std::size_t QuitMessageChars = 255;
struct QuitRequest {
  std::array<char, QuitMessageChars + 1> Message{};
  bool HasMessage = false;
};
// Ends the program's work from wherever it is: throws a QuitRequest with the
// formatted message, which unwinds to the program's entry, and the program
// leaves through GXLeave. No code below the program ends the process itself,
// so a test or a fuzz harness catches the request and goes on.
// Inside GXLeaveOnQuit (the program) the message is said and the platform
// port's Quit runs where the quit is met, before anything unwinds: it writes
// the game in play, whose battery name, RAM and banks may live in the frames
// the request would leave. Elsewhere both wait for a GXLeave.
[[noreturn]] void GXQuitCode(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes the request's message, runs the platform port's Quit (a quit inside
// it has its message written too), restores the devices and exits with
// QuitStatus.
[[noreturn]] void GXLeave(const QuitRequest& quit);
// Runs `body()` as the program; a quit inside it leaves through GXLeave.
void GXLeaveOnQuit(const std::function<void()>& body);
// Runs `part` as one part of the quit path's work: a quit inside it (say, out
// of memory while a battery file is written) ends the part there, its
// message written, and the caller goes on with the next part.
void GXRunQuitPart(void (*part)());
// The process exit status of GXQuitCode: 1, as every way out of the program
// reports; the headless runner sets 0 for a run that ended at its frame limit.
extern int QuitStatus;
int GXTimer();
int GXTicksPerSecond();

// The window's title (the host's, platform/host.h), and a file dropped on
// the window since the last call: 1 with its path in `path` (`bytes` long,
// terminator included), 0 when none was dropped or its path does not fit.
void GXSetTitle(const char* title);
int GXTakeDrop(char* path, int bytes);

// A hangup, quit, interrupt or terminate signal is only noted here, by a
// handler that does nothing else; the program leaves through GXQuitCode, which
// writes the battery RAM, at the next event step or presentation, whichever
// comes first (so neither a dialog nor the file requester delays it).
// GXCatchQuitSignals installs the handlers (before the window's library,
// which then keeps them); GXQuitOnSignal leaves if a signal is pending.
extern volatile std::sig_atomic_t PendingQuitSignal;
void GXCatchQuitSignals();
void GXQuitOnSignal();
// For the ways out that reach exit() without GXQuitCode (the display's
// library ends the program when the display goes away): runs the platform
// port's Quit at exit, unless it has run. Installed once by the programs'
// entry points.
void GXRunQuitHookAtExit();

// GXLoadFileToMemory refuses anything larger: no file the system reads comes
// near it, and a hostile size must not turn into a giant allocation.
constexpr long MaxLoadFileBytes = 64L * 1024 * 1024;

// Fault injection for tests, off unless set. While FailWriteAfterBytes is
// n >= 0, every GXSaveMemoryToFile stops after n bytes and fails as a short
// write would; -1 is off. While FailAllocationCountdown is n > 0, it counts
// down at each GXGetMem and the call that brings it to 0 fails as if memory
// had run out; 0 is off.
extern int FailWriteAfterBytes;
extern int FailAllocationCountdown;

// Screen, images, palette and blits.
extern GXImage* ScreenImage;  // 320 x 200, what the display shows; made by GXInitiateHardware
extern std::array<GXColor, 256> MasterPalette;  // by colour number; 254 and 255 stay 0
extern std::array<std::uint8_t, 256> Reserved;  // non-zero: GXMapColor never picks it
extern std::array<BlitEntry, 256> BlitList;     // the queue; entries 0 to IBlit - 1 are queued
extern int IBlit;                               // queued blits, 0 to 256

// Negative sizes make an empty image; running out of memory is fatal.
GXImage* GXMakeImage(int width, int height);
// Queued blits that use the image run first, so none touches freed memory.
void GXKillImage(GXImage* image);
int GXImageWidth(const GXImage* image);
int GXImageHeight(const GXImage* image);
GXImage* GXStartDrawing(int unused);
std::uint8_t* ScreenPointer();
// Copies the rectangle of the image into `pixels` (rect.Width x rect.Height
// bytes, row after row); bytes for the part outside the image are left as
// they are.
void GXCopyOut(const GXImage* image, const GXRect& rect, std::uint8_t* pixels);
void GXSetPaletteRange(const GXColor* colours, int first, int count);
int GXGetPaletteRange(GXColor* colours, int first, int count);
void GXReserveColors(int first, int count, std::uint8_t flag);
int GXMapColor(const GXColor* colour);
BlitEntry* GXNextBlit();
// Queue one copy of `from` out of `source` to x, y of `dest`, and one fill
// of a rectangle of `dest`; both reach the image at the next GXDoBlit.
void QueueCopy(GXImage* source, const GXRect& from, GXImage* dest, int x, int y);
void QueueFill(GXImage* dest, int colour, const GXRect& area);
// Every blit is cut to both of its images: the parts of a rectangle outside
// an image are not drawn, and a null image draws nothing.
void GXDoBlit();
void GXSystemUpdate();

}  // namespace gb
