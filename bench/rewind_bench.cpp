// What keeping the recent past costs: a game with 8 KB of cartridge RAM
// (frame_bench's game, bench/bench_game.h, and a V-blank routine that also
// rewrites 512 bytes of work RAM and 256 of cartridge RAM every frame, at a
// place that moves) played frame by frame, with a state kept at every frame
// end as the window keeps them, or without.
//
// BM_RewindPlay/plain plays only: what a frame costs (plain_frame_skip with
// the default frame skip). BM_RewindPlay/blocks
// keeps each state as the rewind buffer does (the blocks that differ);
// BM_RewindPlay/xor_zlib instead as the exclusive-or with the state before,
// compressed by zlib at its fastest level, the scheme the buffer was
// measured against. Each runs a fixed number of frames, so that callgrind's
// counts divide by them (bench/callgrind.sh); the counters give the bytes a
// state costs. BM_RewindMinute plays a minute of the console's frames with
// a state every RewindFramePeriod frames and reports what the buffer holds.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/rewind_play.h"
#include "bench/bench_game.h"
#include "cpu/z80.h"
#include "machine/gb.h"
#include "machine/port.h"
#include "machine/rewind.h"
#include "machine/savegame.h"

namespace gb {
namespace {

// The V-blank routine: sprite DMA and scrolling, as in frame_bench, and the
// RAM rewritten, with cartridge RAM switched on first.
constexpr const char* RewindVBlank = R"(
vblank:
  push af
  push bc
  push de
  push hl
  ld a, $0A          ; cartridge RAM on
  ld ($0000), a
  ld a, $C1
  ldh ($46), a
  ldh a, ($43)
  inc a
  ldh ($43), a
  ld d, a            ; the frame's mark
  and $0F            ; work RAM: 512 bytes at C200 + 256 x (frame mod 16)
  add a, $C2
  ld h, a
  ld l, 0
  ld bc, $0200
.work:
  ld a, d
  ld (hl+), a
  dec bc
  ld a, b
  or c
  jr nz, .work
  ld a, d            ; cartridge RAM: 256 bytes at A000 + 256 x (frame mod 32)
  and $1F
  add a, $A0
  ld h, a
  ld l, 0
  ld b, 0
.cart:
  ld a, d
  ld (hl+), a
  dec b
  jr nz, .cart
  pop hl
  pop de
  pop bc
  pop af
  reti

  org $40
  jp vblank
)";

constexpr std::uint8_t CartTypeWithRAM = 2;  // MBC1 + RAM
constexpr std::uint8_t RAMCode8KB = 2;
constexpr int FramesPerRun = 600;
constexpr int FramesPerMinute = 3584;  // 60 s at 59.7275 frames a second

enum class Scheme { Plain, Blocks, XorZlib };

struct Play {
  benchmark::State* State = nullptr;
  Scheme Kept = Scheme::Plain;
  RewindPlay Rewind;
  // The exclusive-or scheme's own past: the state before, and the bytes
  // compressed so far.
  std::vector<std::uint8_t> Last, Now, Mixed, Packed;
  std::size_t PackedBytes = 0;
  std::size_t States = 0;
  bool FrameEnded = false;
};
Play play;

const std::string& cartridge_path() {
  static const std::string path = bench::WriteGameCartridge(
      std::string(bench::GameMain) + RewindVBlank, CartTypeWithRAM, RAMCode8KB);
  return path;
}

// The exclusive-or with the state before, then zlib at level 1; out of
// line, so that callgrind counts it apart.
[[gnu::noinline]] void keep_xor_zlib() {
  if (SaveRewindState(&play.Now) == 0) return;
  if (play.Last.size() == play.Now.size()) {
    play.Mixed.resize(play.Now.size());
    for (std::size_t i = 0; i < play.Now.size(); ++i) play.Mixed[i] = play.Now[i] ^ play.Last[i];
    uLongf packed = compressBound(static_cast<uLong>(play.Mixed.size()));
    play.Packed.resize(packed);
    compress2(play.Packed.data(), &packed, play.Mixed.data(), static_cast<uLong>(play.Mixed.size()),
              1);
    play.PackedBytes += packed;
    ++play.States;
  }
  play.Last.swap(play.Now);
}

void on_frame_end(bool /*drawn*/) {
  play.FrameEnded = true;
  if (!play.State->KeepRunning()) GB->CPU.CPURunning = 0;
}

void on_line_end(std::uint8_t /*ly*/) {
  if (!play.FrameEnded) return;
  play.FrameEnded = false;
  if (play.Kept == Scheme::Blocks) play.Rewind.PlayOn();
  if (play.Kept == Scheme::XorZlib) keep_xor_zlib();
}

void run_game(benchmark::State& state, Scheme kept, int period, std::uint8_t frames_skipped) {
  play = Play{};
  play.State = &state;
  play.Kept = kept;
  play.Rewind.Period = period;
  if (!bench::PlayGame(state, cartridge_path(), frames_skipped, on_frame_end, on_line_end)) return;
  const RewindBuffer& buffer = play.Rewind.Buffer;
  if (kept == Scheme::Blocks && buffer.States() > 1) {
    state.counters["bytes/state"] = static_cast<double>(buffer.Bytes - buffer.Newest.size()) /
                                    static_cast<double>(buffer.States() - 1);
    state.counters["MB kept"] = static_cast<double>(buffer.Bytes) / (1 << 20);
    state.counters["states"] = static_cast<double>(buffer.States());
  }
  if (kept == Scheme::XorZlib && play.States > 0) {
    state.counters["bytes/state"] =
        static_cast<double>(play.PackedBytes) / static_cast<double>(play.States);
  }
}

// Every frame drawn unless said otherwise; plain_frame_skip draws one in
// three, as the program does by default.
void BM_RewindPlay(benchmark::State& state, Scheme kept, std::uint8_t frames_skipped) {
  run_game(state, kept, 1, frames_skipped);
}
BENCHMARK_CAPTURE(BM_RewindPlay, plain, Scheme::Plain, 0)->Iterations(FramesPerRun);
BENCHMARK_CAPTURE(BM_RewindPlay, plain_frame_skip, Scheme::Plain, 2)->Iterations(FramesPerRun);
BENCHMARK_CAPTURE(BM_RewindPlay, blocks, Scheme::Blocks, 0)->Iterations(FramesPerRun);
BENCHMARK_CAPTURE(BM_RewindPlay, xor_zlib, Scheme::XorZlib, 0)->Iterations(FramesPerRun);

void BM_RewindMinute(benchmark::State& state) {
  run_game(state, Scheme::Blocks, RewindFramePeriod, 0);
}
BENCHMARK(BM_RewindMinute)->Iterations(FramesPerMinute)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gb
