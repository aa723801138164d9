// The sound synthesis: the cost of one emulated second (4,194,304 clocks) of
// a busy tune, and of the worst the noise channel can ask for.
//
// The tune: both squares change note every frame (an arpeggio at 59.7 notes a
// second each, with the frequency, envelope and trigger writes a music driver
// makes), the wave channel plays a 32-sample table, and the noise plays a hiss
// of 21,845 steps a second with its own note every eighth frame. The time per
// iteration is the synthesis's share of one core at real time.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "sound/sound.h"

namespace gb {
namespace {

constexpr std::uint64_t ClocksPerFrame = 70224;
constexpr int FramesPerSecond = 60;  // 59.73; whole frames of the tune

SoundUnit Unit;  // the unit measured

void take_all() {
  std::array<std::int16_t, 4096> out;
  while (SoundTake(Unit, out) == out.size() / 2) {
  }
}

// One frame's worth of synthesis, its output taken as the host would.
void play_frame(std::uint64_t& clock) {
  clock += ClocksPerFrame;
  SoundRunTo(Unit, clock);
  take_all();
}

void start_tune(std::uint64_t clock) {
  SoundWriteAt(Unit, clock, RegNR52, 0x80);
  SoundWriteAt(Unit, clock, RegNR50, 0x77);
  SoundWriteAt(Unit, clock, RegNR51, 0xFF);
  for (int i = 0; i < WaveBytes; ++i) {
    SoundWriteAt(Unit, clock, static_cast<std::uint8_t>(RegWave + i),
                 static_cast<std::uint8_t>(i * 17));
  }
  SoundWriteAt(Unit, clock, RegNR30, 0x80);
  SoundWriteAt(Unit, clock, RegNR32, 0x20);
  SoundWriteAt(Unit, clock, RegNR33, 0x00);
  SoundWriteAt(Unit, clock, RegNR34, 0x86);
}

void frame_of_tune(std::uint64_t clock, int frame_index) {
  static constexpr std::array<int, 4> notes = {1546, 1602, 1650, 1714};
  const int x1 = notes[static_cast<std::size_t>(frame_index & 3)];
  const int x2 = notes[static_cast<std::size_t>((frame_index + 2) & 3)] - 400;
  SoundWriteAt(Unit, clock, RegNR11, 0x80);
  SoundWriteAt(Unit, clock, RegNR12, 0xF3);
  SoundWriteAt(Unit, clock, RegNR13, static_cast<std::uint8_t>(x1));
  SoundWriteAt(Unit, clock, RegNR14, static_cast<std::uint8_t>(0x80 | (x1 >> 8)));
  SoundWriteAt(Unit, clock + 1000, RegNR21, 0x40);
  SoundWriteAt(Unit, clock + 1000, RegNR22, 0xA2);
  SoundWriteAt(Unit, clock + 1000, RegNR23, static_cast<std::uint8_t>(x2));
  SoundWriteAt(Unit, clock + 1000, RegNR24, static_cast<std::uint8_t>(0x80 | (x2 >> 8)));
  if (frame_index % 8 == 0) {
    SoundWriteAt(Unit, clock + 2000, RegNR42, 0xC2);
    SoundWriteAt(Unit, clock + 2000, RegNR43, 0x23);  // divisor 48, shift 2: 21,845 steps a second
    SoundWriteAt(Unit, clock + 2000, RegNR44, 0x80);
  }
}

void BM_SoundSecondOfTune(benchmark::State& state) {
  SoundResetAt(Unit, 0);
  std::uint64_t clock = 0;
  start_tune(clock);
  int frame_index = 0;
  for (auto _ : state) {
    for (int f = 0; f < FramesPerSecond; ++f, ++frame_index) {
      frame_of_tune(clock, frame_index);
      play_frame(clock);
    }
  }
}
BENCHMARK(BM_SoundSecondOfTune)->Unit(benchmark::kMillisecond);

// The noise at its fastest (divisor 8, shift 0: 524,288 steps a second) on
// both sides, the most output changes a channel can make.
void BM_SoundSecondOfFastestNoise(benchmark::State& state) {
  SoundResetAt(Unit, 0);
  SoundWriteAt(Unit, 0, RegNR51, 0xFF);
  SoundWriteAt(Unit, 0, RegNR42, 0xF0);
  SoundWriteAt(Unit, 0, RegNR43, 0x00);
  SoundWriteAt(Unit, 0, RegNR44, 0x80);
  std::uint64_t clock = 0;
  for (auto _ : state) {
    for (int f = 0; f < FramesPerSecond; ++f) play_frame(clock);
  }
}
BENCHMARK(BM_SoundSecondOfFastestNoise)->Unit(benchmark::kMillisecond);

// Silence: the sound on, nothing playing; the cost of the output stage alone.
void BM_SoundSecondOfSilence(benchmark::State& state) {
  SoundResetAt(Unit, 0);
  std::uint64_t clock = 0;
  for (auto _ : state) {
    for (int f = 0; f < FramesPerSecond; ++f) play_frame(clock);
  }
}
BENCHMARK(BM_SoundSecondOfSilence)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gb
