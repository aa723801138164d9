// Runtime services and the graphics half of the platform layer.
//
// The runtime services are what every module leans on: blocks of memory,
// whole files in and out, the tick clock, the silent trace point and the one
// way out of the program, GXQuitCode, which restores the devices whatever the
// reason for leaving.
//
// The graphics half is memory work around one image. Everything the front
// end, the fonts and the pointer draw is queued as a copy or fill on the blit
// queue and lands in ScreenImage when the queue runs; the display method
// writes the Game Boy's picture straight into it. GXSystemUpdate then pumps
// the host's input, puts the pointer on the image (saving what was under it),
// waits for the retrace, shows the whole image and queues the restore of the
// saved area, so the pointer is gone again before anything else draws.
// Colours are numbers of the 256-entry screen palette, which MasterPalette
// mirrors (except the pointer's 254 and 255) and Reserved fences for
// GXMapColor.
#include "platform/gfx_mem.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/port.h"

namespace gb {

PlatformPort PlatformHooks{};
volatile std::sig_atomic_t PendingQuitSignal = 0;
int QuitStatus = 1;
int FailWriteAfterBytes = -1;
int FailAllocationCountdown = 0;

GXImage* ScreenImage = nullptr;
std::array<GXColor, 256> MasterPalette{};
std::array<std::uint8_t, 256> Reserved{};
std::array<BlitEntry, 256> BlitList{};
int IBlit = 0;

namespace {

constexpr int TicksPerSecond = 91;
constexpr std::uint64_t MicrosecondsPerSecond = 1'000'000;
constexpr int BlitQueueSize = static_cast<int>(BlitList.size());

// The columns of an image a blit may touch: rows are BytesPerRow apart, so a
// row never reaches past BytesPerRow even where Width claims more.
long long usable_width(const GXImage& image) {
  return std::max<long long>(0, std::min(image.Width, image.BytesPerRow));
}

long long usable_height(const GXImage& image) {
  return std::max<long long>(0, image.Height);
}

// Cuts a run of `length` cells starting at `a` in one extent and at `b` in the
// other to the cells that lie inside both; `length` ends up <= 0 if none do.
void cut_run(long long& a, long long& b, long long& length, long long a_size, long long b_size) {
  if (a < 0) {
    b -= a;
    length += a;
    a = 0;
  }
  if (b < 0) {
    a -= b;
    length += b;
    b = 0;
  }
  length = std::min({length, a_size - a, b_size - b});
}

void run_copy(const BlitEntry& blit) {
  const GXImage* source = blit.Source;
  GXImage* dest = blit.Dest;
  if (source == nullptr || dest == nullptr || source->Pixels == nullptr || dest->Pixels == nullptr)
    return;
  long long sx = blit.SourceX, sy = blit.SourceY, dx = blit.DestX, dy = blit.DestY;
  long long width = blit.Width, height = blit.Height;
  cut_run(sx, dx, width, usable_width(*source), usable_width(*dest));
  cut_run(sy, dy, height, usable_height(*source), usable_height(*dest));
  if (width <= 0 || height <= 0) return;
  for (long long row = 0; row < height; ++row) {
    const std::uint8_t* from = source->Pixels + (sy + row) * source->BytesPerRow + sx;
    std::uint8_t* to = dest->Pixels + (dy + row) * dest->BytesPerRow + dx;
    if (!source->Transparent) {
      std::memmove(to, from, static_cast<std::size_t>(width));
      continue;
    }
    // A row is taken whole before it is written; within one image that means
    // walking backwards when the destination lies ahead of the source.
    const auto from_address = reinterpret_cast<std::uintptr_t>(from);
    const auto to_address = reinterpret_cast<std::uintptr_t>(to);
    if (to_address > from_address && to_address < from_address + width) {
      for (long long x = width - 1; x >= 0; --x)
        if (from[x] != 0) to[x] = from[x];
    } else {
      for (long long x = 0; x < width; ++x)
        if (from[x] != 0) to[x] = from[x];
    }
  }
}

void run_fill(const BlitEntry& blit) {
  GXImage* dest = blit.Dest;
  if (dest == nullptr || dest->Pixels == nullptr) return;
  long long dx = blit.DestX, dy = blit.DestY, width = blit.Width, height = blit.Height;
  long long unused_x = 0, unused_y = 0;
  cut_run(dx, unused_x, width, usable_width(*dest), LLONG_MAX);
  cut_run(dy, unused_y, height, usable_height(*dest), LLONG_MAX);
  if (width <= 0 || height <= 0) return;
  const auto colour = static_cast<std::uint8_t>(blit.Color & 0xFF);
  for (long long row = 0; row < height; ++row)
    std::memset(dest->Pixels + (dy + row) * dest->BytesPerRow + dx, colour,
                static_cast<std::size_t>(width));
}

// The palette and reservation calls work on colours first to 253 only: the
// pointer's two colours are never handed out.
bool cut_to_palette(int& first, int& count, int& skipped) {
  long long start = first, n = count;
  skipped = 0;
  if (start < 0) {
    n += start;
    skipped = static_cast<int>(std::min<long long>(-start, INT_MAX));
    start = 0;
  }
  n = std::min<long long>(n, FirstPointerColour - start);
  if (n <= 0) return false;
  first = static_cast<int>(start);
  count = static_cast<int>(n);
  return true;
}

}  // namespace

// ---------------------------------------------------------------- runtime

void GXInitiateHardware() {
  GXPrintf("Entry GXInitiateHardware()\n");
  GXCatchQuitSignals();
  if (ScreenImage == nullptr) ScreenImage = GXMakeImage(ScreenWidth, ScreenHeight);
  Reserved.fill(0);
  Reserved[FirstPointerColour] = 1;
  Reserved[FirstPointerColour + 1] = 1;
  IBlit = 0;
  // The host has said why when it has no display; there is nothing to run on.
  if (!OpenScreen()) GXQuitCode(nullptr);
  const std::array<GXColor, 2> pointer_colours{GXColor{0, 0, 0, 0}, GXColor{255, 255, 255, 0}};
  SetPalette(FirstPointerColour, 2, pointer_colours.data());
  SetupKeyboard();
  SetupMouse();
}

void* GXGetMem(int size, unsigned flags) {
  bool injected_failure = false;
  if (FailAllocationCountdown > 0) injected_failure = --FailAllocationCountdown == 0;
  void* block = nullptr;
  // malloc(0) may give null; every successful call hands out a real block.
  if (!injected_failure && size >= 0) block = std::malloc(size > 0 ? size : 1);
  if (block == nullptr) {
    if (flags & MemFatal) GXQuitCode("Ran out of memory\n");
    return nullptr;
  }
  if (flags & MemClear) std::memset(block, 0, static_cast<std::size_t>(size));
  return block;
}

void GXFreeMem(void* block) {
  std::free(block);
}

namespace {

// The whole file in a block of its length and `extra` bytes more.
std::uint8_t* load_file(const char* path, int* size, long extra) {
  if (path == nullptr) return nullptr;
  FileHandle file = GXOpenRegularFile(path);
  if (!file) return nullptr;
  if (std::fseek(file.get(), 0, SEEK_END) != 0) return nullptr;
  const long length = std::ftell(file.get());
  if (length < 0 || length > MaxLoadFileBytes) return nullptr;
  auto* block = static_cast<std::uint8_t*>(GXGetMem(static_cast<int>(length + extra), 0));
  if (block == nullptr) return nullptr;
  if (std::fseek(file.get(), 0, SEEK_SET) != 0 ||
      std::fread(block, 1, static_cast<std::size_t>(length), file.get()) !=
          static_cast<std::size_t>(length)) {
    GXFreeMem(block);
    return nullptr;
  }
  if (size != nullptr) *size = static_cast<int>(length);
  return block;
}

}  // namespace

// Anything but a regular file is refused before it can block or report a size
// that is not one; O_NONBLOCK keeps the open itself from waiting on a FIFO.
FileHandle GXOpenRegularFile(const char* path) {
  if (path == nullptr) return nullptr;
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  std::FILE* file = ::fdopen(fd, "rb");
  if (file == nullptr) ::close(fd);
  return FileHandle(file);
}

std::uint8_t* GXLoadFileToMemory(const char* path, int* size) {
  return load_file(path, size, 0);
}

char* GXLoadTextFile(const char* path) {
  int size = 0;
  auto* text = reinterpret_cast<char*>(load_file(path, &size, 1));
  if (text != nullptr) text[size] = '\0';
  return text;
}

namespace {

bool in_program = false;  // inside GXLeaveOnQuit
bool quit_ran = false;    // the port's Quit has been called: a quit inside it cannot call it again

extern "C" void note_quit_signal(int number) {
  PendingQuitSignal = number;
}

void write_message(const QuitRequest& quit) {
  // The formatted text is written as bytes, never handed to a format again,
  // so a per-cent sign from a file name comes out as it is.
  if (!quit.HasMessage) return;
  std::fwrite(quit.Message.data(), 1, std::strlen(quit.Message.data()), stdout);
  std::fflush(stdout);
}

}  // namespace

void GXRunQuitPart(void (*part)()) {
  try {
    part();
  } catch (const QuitRequest& quit) {
    write_message(quit);
  }
}

namespace {

void run_quit_hook() {
  if (quit_ran || PlatformHooks.Quit == nullptr) return;
  quit_ran = true;
  GXRunQuitPart(PlatformHooks.Quit);
}

}  // namespace

int GXPrintf(const char* format, ...) {
  static const bool tracing = [] {
    const char* value = std::getenv("GB_TRACE");
    return value != nullptr && std::strcmp(value, "1") == 0;
  }();
  if (!tracing || format == nullptr) return 1;
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  return 1;
}

void GXQuitCode(const char* format, ...) {
  QuitRequest quit;
  if (format != nullptr) {
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(quit.Message.data(), quit.Message.size(), format, args);
    va_end(args);
    quit.HasMessage = length > 0;
  }
  if (in_program) {
    write_message(quit);
    quit.HasMessage = false;  // said
    run_quit_hook();
  }
  throw quit;
}

void GXLeaveOnQuit(const std::function<void()>& body) {
  in_program = true;
  try {
    body();
  } catch (const QuitRequest& quit) {
    GXLeave(quit);
  }
  in_program = false;
}

void GXLeave(const QuitRequest& quit) {
  write_message(quit);
  run_quit_hook();
  CloseScreen();
  KillKeyboard();
  KillMouse();
  std::fflush(stdout);
  std::exit(QuitStatus);
}

void GXCatchQuitSignals() {
  struct sigaction action {};
  action.sa_handler = note_quit_signal;
  sigemptyset(&action.sa_mask);
  for (const int number : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) ::sigaction(number, &action, nullptr);
}

void GXQuitOnSignal() {
  const int number = PendingQuitSignal;
  if (number == 0) return;
  PendingQuitSignal = 0;
  GXQuitCode("Exiting gb: %s\n", ::strsignal(number));
}

void GXRunQuitHookAtExit() {
  std::atexit(run_quit_hook);
}

void GXSetTitle(const char* title) {
  HostSetTitle(title);
}

int GXTakeDrop(char* path, int bytes) {
  const int length = HostTakeDrop(path, bytes);
  if (length > 0 && length >= bytes) {
    std::printf("Dropped file not opened: its name is longer than %d characters\n", bytes - 1);
    std::fflush(stdout);
    return 0;
  }
  return length > 0 ? 1 : 0;
}

int GXTimer() {
  static const std::uint64_t origin = HostMicroseconds();
  const std::uint64_t ticks =
      (HostMicroseconds() - origin) * TicksPerSecond / MicrosecondsPerSecond;
  return static_cast<int>(std::min<std::uint64_t>(ticks, INT_MAX));
}

int GXTicksPerSecond() {
  return TicksPerSecond;
}

// ---------------------------------------------------------------- images

GXImage* GXMakeImage(int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  const long long bytes = static_cast<long long>(width) * height;
  if (bytes > INT_MAX) GXQuitCode("Ran out of memory\n");
  auto* image = static_cast<GXImage*>(GXGetMem(sizeof(GXImage), MemClear | MemFatal));
  image->Width = width;
  image->Height = height;
  image->BytesPerRow = width;
  image->Pixels =
      static_cast<std::uint8_t*>(GXGetMem(static_cast<int>(bytes), MemClear | MemFatal));
  image->Transparent = 0;
  return image;
}

void GXKillImage(GXImage* image) {
  if (image == nullptr) return;
  // A blit still queued may read or write this image (the pointer's restore
  // always waits in the queue): it runs now, before the memory goes.
  const int queued = std::clamp(IBlit, 0, BlitQueueSize);
  for (int i = 0; i < queued; ++i) {
    if (BlitList[i].Source == image || BlitList[i].Dest == image) {
      GXDoBlit();
      break;
    }
  }
  GXFreeMem(image->Pixels);
  GXFreeMem(image);
}

int GXImageWidth(const GXImage* image) {
  return image != nullptr ? image->Width : 0;
}

int GXImageHeight(const GXImage* image) {
  return image != nullptr ? image->Height : 0;
}

GXImage* GXStartDrawing(int /*unused*/) {
  return ScreenImage;
}

std::uint8_t* ScreenPointer() {
  return ScreenImage != nullptr ? ScreenImage->Pixels : nullptr;
}

void GXCopyOut(const GXImage* image, const GXRect& rect, std::uint8_t* pixels) {
  if (image == nullptr || image->Pixels == nullptr || pixels == nullptr) return;
  // Only the part of the rectangle on the image is copied.
  for (long long row = 0; row < rect.Height; ++row) {
    long long sx = rect.X, sy = rect.Y + row, px = 0, py = 0, width = rect.Width, one = 1;
    cut_run(sx, px, width, usable_width(*image), rect.Width);
    cut_run(sy, py, one, usable_height(*image), 1);
    if (width <= 0 || one <= 0) continue;
    std::memcpy(pixels + row * rect.Width + px, image->Pixels + sy * image->BytesPerRow + sx,
                static_cast<std::size_t>(width));
  }
}

// ---------------------------------------------------------------- palette

void GXSetPaletteRange(const GXColor* colours, int first, int count) {
  int skipped = 0;
  if (colours == nullptr || !cut_to_palette(first, count, skipped)) return;
  std::copy_n(colours + skipped, count, MasterPalette.begin() + first);
  SetPalette(first, count, colours + skipped);
}

int GXGetPaletteRange(GXColor* colours, int first, int count) {
  if (colours == nullptr) return 1;
  // The count is not cut short of the pointer's colours, only kept inside
  // the palette.
  const long long begin = std::max<long long>(0, -static_cast<long long>(first));
  const long long end =
      std::min<long long>(count, NumScreenColours - static_cast<long long>(first));
  for (long long i = begin; i < end; ++i) colours[i] = MasterPalette[first + i];
  return 1;
}

void GXReserveColors(int first, int count, std::uint8_t flag) {
  int skipped = 0;
  if (!cut_to_palette(first, count, skipped)) return;
  std::fill_n(Reserved.begin() + first, count, flag);
}

int GXMapColor(const GXColor* colour) {
  if (colour == nullptr) return -1;
  int best = -1;
  int best_distance = INT_MAX;
  for (int i = 0; i < NumScreenColours; ++i) {
    if (Reserved[i] != 0) continue;
    const GXColor& entry = MasterPalette[i];
    const int distance = std::abs(colour->Red - entry.Red) + std::abs(colour->Green - entry.Green) +
                         std::abs(colour->Blue - entry.Blue);
    if (distance < best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  return best;
}

// ---------------------------------------------------------------- blits

BlitEntry* GXNextBlit() {
  if (IBlit >= BlitQueueSize) GXDoBlit();
  return &BlitList[IBlit++];
}

void QueueCopy(GXImage* source, const GXRect& from, GXImage* dest, int x, int y) {
  BlitEntry* blit = GXNextBlit();
  blit->Type = BlitCopy;
  blit->Color = 0;
  blit->Source = source;
  blit->Dest = dest;
  blit->SourceX = from.X;
  blit->SourceY = from.Y;
  blit->Width = from.Width;
  blit->Height = from.Height;
  blit->DestX = x;
  blit->DestY = y;
}

void QueueFill(GXImage* dest, int colour, const GXRect& area) {
  BlitEntry* blit = GXNextBlit();
  blit->Type = BlitFill;
  blit->Color = colour;
  blit->Source = nullptr;
  blit->Dest = dest;
  blit->SourceX = 0;
  blit->SourceY = 0;
  blit->Width = area.Width;
  blit->Height = area.Height;
  blit->DestX = area.X;
  blit->DestY = area.Y;
}

void GXDoBlit() {
  const int queued = std::clamp(IBlit, 0, BlitQueueSize);
  for (int i = 0; i < queued; ++i) {
    const BlitEntry& blit = BlitList[i];
    switch (blit.Type) {
      case BlitCopy:
        run_copy(blit);
        break;
      case BlitFill:
        run_fill(blit);
        break;
      default:
        GXQuitCode("Error in GXDoBlit()\n");
    }
  }
  IBlit = 0;
}

void GXSystemUpdate() {
  GXQuitOnSignal();
  HostPumpEvents();
  UpdateMouse();
  // Without the pointer's artwork there is no pointer to draw or save.
  const bool pointer = SaveImage != nullptr && ScreenImage != nullptr && PointerHidden == 0;
  const int x = MouseInfo.X;
  const int y = MouseInfo.Y;
  const int width = static_cast<int>(std::min<long long>(MouseWidth, ScreenWidth - 1LL * x));
  const int height = static_cast<int>(std::min<long long>(MouseHeight, ScreenHeight - 1LL * y));
  if (pointer) QueueCopy(ScreenImage, GXRect{x, y, width, height}, SaveImage, 0, 0);
  GXDoBlit();
  if (pointer) DrawMouse();
  WaitBlanking();
  CopyBitmap(ScreenPointer());
  // Runs first at the next GXDoBlit, whoever calls it, so the pointer is off
  // the screen image before anything else draws there or copies it.
  if (pointer) QueueCopy(SaveImage, GXRect{0, 0, width, height}, ScreenImage, x, y);
  if (GXKeyDown(KeyEscape)) GXQuitCode("Exiting gb\n");
}

void ResetGfxMem() {
  IBlit = 0;
  BlitList.fill(BlitEntry{});
  if (ScreenImage != nullptr) GXKillImage(ScreenImage);
  ScreenImage = nullptr;
  MasterPalette.fill(GXColor{});
  Reserved.fill(0);
  PlatformHooks = PlatformPort{};
  quit_ran = false;
  PendingQuitSignal = 0;
  QuitStatus = 1;
  FailWriteAfterBytes = -1;
  FailAllocationCountdown = 0;
}

}  // namespace gb
