// The presentation and the blit queue on the headless host: the whole screen
// goes to the display at every presentation, and the front end draws through
// batches of up to 256 queued rectangles.
#include <benchmark/benchmark.h>

#include "platform/gfx_mem.h"
#include "platform/host_headless.h"
#include "platform/mouse.h"

namespace gb {
namespace {

void ensure_screen() {
  if (ScreenImage == nullptr) ScreenImage = GXMakeImage(ScreenWidth, ScreenHeight);
}

// One presentation with a 16 x 16 pointer moving across the screen.
void BM_SystemUpdate(benchmark::State& state) {
  HeadlessReset();
  ensure_screen();
  constexpr int Size = 16;
  MouseWidth = MouseHeight = Size;
  MouseData = static_cast<std::uint8_t*>(GXGetMem(Size * Size, MemFatal));
  for (int i = 0; i < Size * Size; ++i) MouseData[i] = static_cast<std::uint8_t>(i % 3 ? 254 : 0);
  SaveImage = GXMakeImage(Size, Size);
  int x = 0;
  for (auto _ : state) {
    HeadlessSetMouse(HostMouseState{x, x % ScreenHeight, false, false});
    x = (x + 7) % ScreenWidth;
    GXSystemUpdate();
  }
  GXDoBlit();
  GXKillImage(SaveImage);
  SaveImage = nullptr;
  GXFreeMem(MouseData);
  MouseData = nullptr;
  MouseWidth = MouseHeight = 0;
  HeadlessReset();
}
BENCHMARK(BM_SystemUpdate);

// A full queue of 16 x 16 copies from a transparent image, as text drawing
// queues glyphs.
void BM_FullQueueOfTransparentCopies(benchmark::State& state) {
  ensure_screen();
  GXImage* glyphs = GXMakeImage(256, 16);
  for (int i = 0; i < 256 * 16; ++i) glyphs->Pixels[i] = static_cast<std::uint8_t>(i % 5 ? 1 : 0);
  glyphs->Transparent = 1;
  for (auto _ : state) {
    for (int i = 0; i < 256; ++i) {
      BlitEntry* blit = GXNextBlit();
      *blit = BlitEntry{BlitCopy,
                        0,
                        glyphs,
                        ScreenImage,
                        (i * 16) % 256,
                        0,
                        16,
                        16,
                        (i * 16) % ScreenWidth,
                        (i / 20) * 16 % ScreenHeight};
    }
    GXDoBlit();
    benchmark::ClobberMemory();
  }
  GXKillImage(glyphs);
}
BENCHMARK(BM_FullQueueOfTransparentCopies);

}  // namespace
}  // namespace gb
