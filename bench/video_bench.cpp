// The line renderer and the sprite renderer on a busy scene: every tile of the
// maps different, fine scroll in both directions, the window over half the
// screen, and 8 x 16 sprites. Items are visible pixels for lines and frames,
// and drawn sprite rows for the sprite pass.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <random>

#include "machine/gb.h"
#include "video/pc1.h"

namespace gb {
namespace {

// Owns the scene and restores the globals the renderers read.
class Scene {
 public:
  Scene() : saved_ram_(GB->CPU.RAM), saved_xbuf_(GB->XBuf), saved_chr_(GB->Video.ChrGen) {
    GB->CPU.RAM = ram_.data();
    GB->XBuf = xbuf_.data();
    std::mt19937 random(1234);
    for (int a = 0x8000; a < 0xA000; ++a) ram_[a] = static_cast<std::uint8_t>(random());
    ram_[RegLCDC] = 0xF7;  // LCD, window (map 0x9C00), background, 8 x 16 sprites, signed tiles
    ram_[RegSCX] = 3;
    ram_[RegSCY] = 5;
    ram_[RegWX] = 87;  // the window covers the right half
    ram_[RegWY] = 0;
    GB->Video.ChrGen = GB->CPU.RAM + 0x8800;
    GB->Video.BgdTab = GB->CPU.RAM + 0x9800;
    GB->Video.WndTab = GB->CPU.RAM + 0x9C00;
    GB->Video.BPal = {0, 1, 2, 3};
    GB->Video.SPal0 = {0, 1, 2, 3};
    GB->Video.SPal1 = {3, 2, 1, 0};
    for (int i = 0; i < 16; ++i) XPal[i] = static_cast<std::uint8_t>(16 + i);
    for (int n = 0; n < 40; ++n) place_sprite(n, 0, 0);
  }
  ~Scene() {
    GB->CPU.RAM = saved_ram_;
    GB->XBuf = saved_xbuf_;
    GB->Video.ChrGen = saved_chr_;
  }
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  void place_sprite(int n, int y, int x) {
    std::uint8_t* e = ram_.data() + 0xFE00 + 4 * n;
    e[0] = static_cast<std::uint8_t>(y);
    e[1] = static_cast<std::uint8_t>(x);
    e[2] = static_cast<std::uint8_t>(2 * n + 1);
    e[3] = static_cast<std::uint8_t>((n * 0x10) & 0x70);  // mixed palettes and flips
  }

 private:
  std::array<std::uint8_t, 65536> ram_{};
  std::array<std::uint8_t, 65536> xbuf_{};
  std::uint8_t* saved_ram_;
  std::uint8_t* saved_xbuf_;
  std::uint8_t* saved_chr_;
};

// The argument is WX: 7 puts the window over the whole line, 87 over its
// right half, 167 shows the background alone.
void BM_BackgroundAndWindowLine(benchmark::State& state) {
  Scene scene;
  GB->CPU.RAM[RegWX] = static_cast<std::uint8_t>(state.range(0));
  std::uint8_t line = 0;
  for (auto _ : state) {
    RefreshLine1(line);
    line = line == 143 ? 0 : static_cast<std::uint8_t>(line + 1);
  }
  benchmark::ClobberMemory();
  state.SetItemsProcessed(state.iterations() * LcdWidth);
}
BENCHMARK(BM_BackgroundAndWindowLine)->Arg(7)->Arg(87)->Arg(167);

// Ten 16-row sprites side by side on the same lines; the other 30 entries are
// off screen and skipped.
void BM_TenSpritesOnALine(benchmark::State& state) {
  Scene scene;
  for (int n = 0; n < 10; ++n) scene.place_sprite(n, 40, 8 + 16 * n);
  for (auto _ : state) RefreshSprites1();
  benchmark::ClobberMemory();
  state.SetItemsProcessed(state.iterations() * 10 * 16);
}
BENCHMARK(BM_TenSpritesOnALine);

// A whole drawn frame: 144 lines, then all 40 sprites spread over the screen.
void BM_Frame(benchmark::State& state) {
  Scene scene;
  for (int n = 0; n < 40; ++n) scene.place_sprite(n, 16 + (n % 8) * 16, 8 + (n / 8) * 32);
  for (auto _ : state) {
    for (int line = 0; line < LcdHeight; ++line) RefreshLine1(static_cast<std::uint8_t>(line));
    RefreshSprites1();
  }
  benchmark::ClobberMemory();
  state.SetItemsProcessed(state.iterations() * LcdWidth * LcdHeight);
}
BENCHMARK(BM_Frame);

}  // namespace
}  // namespace gb
