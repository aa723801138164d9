// Whole emulated frames: CPU, line events, rendering and presentation on the
// headless host, for a small game-like cartridge (background, window and 40
// sprites on, a V-blank routine with sprite DMA and scrolling, game logic
// moving the sprites every frame).
//
// One iteration is one frame: the frame-end hook asks the benchmark for the
// next iteration and ends the play when it is done, so the loop runs inside
// the machine exactly as in the program. BM_SaveAndRestore saves the same
// game's machine to memory and restores it, all in its first frame end.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_game.h"
#include "cpu/z80.h"
#include "frontend/game_screen.h"
#include "machine/gb.h"
#include "machine/joypad.h"
#include "machine/port.h"
#include "machine/savegame.h"

namespace gb {
namespace {

// frame_bench's V-blank routine: sprite DMA and scrolling.
constexpr const char* FrameVBlank = R"(
vblank:
  push af
  ld a, $C1
  ldh ($46), a
  ldh a, ($43)
  inc a
  ldh ($43), a
  pop af
  reti

  org $40
  jp vblank
)";

constexpr double InstructionsPerFrame = 154 * 65;

benchmark::State* running = nullptr;

void next_frame(bool /*drawn*/) {
  if (!running->KeepRunning()) GB->CPU.CPURunning = 0;
}

const std::string& cartridge_path() {
  static const std::string path =
      bench::WriteGameCartridge(std::string(bench::GameMain) + FrameVBlank);
  return path;
}

void play_frames(benchmark::State& state, std::uint8_t frames_skipped) {
  running = &state;
  if (!bench::PlayGame(state, cartridge_path(), frames_skipped, next_frame)) return;
  state.counters["instructions/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * InstructionsPerFrame, benchmark::Counter::kIsRate);
}

// Every frame drawn, and the default of one frame drawn in three.
BENCHMARK_CAPTURE(play_frames, every_frame_drawn, 0);
BENCHMARK_CAPTURE(play_frames, default_frame_skip, 2);

std::vector<std::uint8_t> saved_machine;

// At the first frame end: the whole benchmark, then the play ends.
void save_and_restore(bool /*drawn*/) {
  for (auto _ : *running) {
    if (SaveMachine(&saved_machine) == 0 || RestoreMachine(saved_machine) == 0) {
      running->SkipWithError("the machine did not save and restore");
      break;
    }
  }
  GB->CPU.CPURunning = 0;
}

// One save of the machine of a 32 KB cartridge to memory and its restore.
void BM_SaveAndRestore(benchmark::State& state) {
  running = &state;
  if (!bench::PlayGame(state, cartridge_path(), DefaultUPeriod, save_and_restore)) return;
  state.counters["bytes"] = static_cast<double>(saved_machine.size());
}
BENCHMARK(BM_SaveAndRestore)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace gb
