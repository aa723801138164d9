// Runtime services (memory, whole files, clock, trace, the quit path) and the
// graphics half of the platform layer: images, the screen palette, the blit
// queue and the presentation of the screen.
// (Declarations shared with the rest of the system; the owner of this module
// extends this header, keeping these names and types.)
#pragma once

#include <array>
#include <cstdint>

namespace gb {

struct Picture;  // media/picture.h

struct GXColor {
  std::uint8_t Red, Green, Blue, Spare;
};

struct GXImage {
  std::int32_t Width;
  std::int32_t Height;
  std::int32_t BytesPerRow;
  std::uint8_t* Pixels;       // BytesPerRow x Height screen colour numbers, owned
  std::int32_t Transparent;   // non-zero: source pixels 0 are not copied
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

// Allocation flags of GXGetMem.
constexpr unsigned MemClear = 1;  // fill the block with zeros
constexpr unsigned MemFatal = 2;  // running out of memory ends the program

// Runtime services.
void GXInitiateHardware();
void* GXGetMem(int size, unsigned flags);
void GXFreeMem(void* block);
std::uint8_t* GXLoadFileToMemory(const char* path, int* size);
int GXSaveMemoryToFile(const void* block, int size, const char* path);
int GXPrintf(const char* format, ...);
[[noreturn]] void GXQuitCode(const char* format, ...);
const char* GXGetLastErrorMessage();
// Runs in GXQuitCode after the message and before the devices are restored,
// so that a game in play keeps its battery RAM on every way out.
extern void (*QuitHook)();
// The process exit status of GXQuitCode: 1, as every way out of the program
// reports; the headless runner sets 0 for a run that ended at its frame limit.
extern int QuitStatus;
int GXTimer();
int GXTicksPerSecond();

// Screen, images, palette and blits.
extern GXImage* ScreenImage;                  // 320 x 200, what the display shows
extern std::array<GXColor, 256> MasterPalette;
extern std::array<std::uint8_t, 256> Reserved;  // non-zero: GXMapColor never picks it
extern std::array<BlitEntry, 256> BlitList;
extern int IBlit;                             // queued blits, 0 to 256

GXImage* GXMakeImage(int width, int height);
void GXKillImage(GXImage* image);
GXImage* GXStartDrawing(int unused);
std::uint8_t* ScreenPointer();
GXImage* GXPictureToImage(const Picture* picture, int transparent, int transparent_colour);
Picture* GXGetPicture(const GXImage* image, const GXRect* rect);
void GXSetPaletteRange(const GXColor* colours, int first, int count);
int GXGetPaletteRange(GXColor* colours, int first, int count);
void GXReserveColors(int first, int count, std::uint8_t flag);
int GXMapColor(const GXColor* colour);
BlitEntry* GXNextBlit();
void GXDoBlit();
void GXSystemUpdate();

// The display operations, on the host seam (vga).
int OpenScreen();
void CloseScreen();
void SetPalette(int first, int count, const GXColor* colours);
void CopyBitmap(const std::uint8_t* pixels);
void WaitBlanking();

}  // namespace gb
