// The picture unit stepped through whole lines, beside display method 1's
// line on a scene like the line renderer's benchmark: every tile different,
// fine scroll, the window over the right half. Items are visible pixels.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <random>

#include "cpu/hardware.h"
#include "machine/dot_line.h"

namespace gb {
namespace {

// The argument is WX (7, 87, or 167 for the background alone); with a
// second argument of 1 ten sprites lie on every line, one per tile pair.
void BM_DotLineLine(benchmark::State& state) {
  std::array<std::uint8_t, 0x10000> ram{};
  std::mt19937 random(1234);
  for (int a = 0x8000; a < 0xA000; ++a)
    ram[static_cast<std::size_t>(a)] = static_cast<std::uint8_t>(random());
  DotLine unit;
  unit.Vram = ram.data() + 0x8000;
  unit.Oam = ram.data() + OAMStart;
  unit.Regs = {.LCDC = 0xF7,
               .SCY = 5,
               .SCX = 3,
               .BGP = 0xE4,
               .OBP0 = 0xE4,
               .OBP1 = 0x1B,
               .WY = 0,
               .WX = static_cast<std::uint8_t>(state.range(0))};
  if (state.range(1) != 0) {
    // Ten tall sprites that cover lines 0-143 between them, every one of
    // them on every line: the most a line can fetch.
    for (int n = 0; n < 10; ++n) {
      std::uint8_t* e = ram.data() + OAMStart + 4 * n;
      e[0] = 16;
      e[1] = static_cast<std::uint8_t>(8 + 16 * n);
      e[2] = static_cast<std::uint8_t>(2 * n);
      e[3] = static_cast<std::uint8_t>((n * 0x10) & 0x70);
    }
    unit.Regs.LCDC &= static_cast<std::uint8_t>(~LCDCTallSprites);
  }
  unit.Reset();
  int line = 0;
  for (auto _ : state) {
    unit.Step(DotLine::LineDots);
    // The visible lines only: the blank ones cost next to nothing.
    if (++line == DotLine::VisibleLines) {
      unit.Step((DotLine::FrameLines - DotLine::VisibleLines) * DotLine::LineDots);
      line = 0;
    }
    // With sprites, keep them on the line the unit is on.
    if (state.range(1) != 0) {
      for (int n = 0; n < 10; ++n) ram[OAMStart + 4u * n] = static_cast<std::uint8_t>(16 + line);
    }
  }
  benchmark::DoNotOptimize(unit.Pixels().data());
  state.SetItemsProcessed(state.iterations() * DotLine::Width);
}
BENCHMARK(BM_DotLineLine)->Args({7, 0})->Args({87, 0})->Args({167, 0})->Args({87, 1});

}  // namespace
}  // namespace gb
