// The sound synthesis: register writes in at given clocks, properties of the
// signal out (pitch, duty, wave shape and levels, envelopes, lengths, sweep,
// noise, panning, power, the output filter and the band limit).
#include "sound/sound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cpu/z80.h"
#include "machine/gb.h"

namespace gb {
namespace {

constexpr double Rate = DefaultSoundRate;
constexpr double ClockRate = 4194304.0;
constexpr double Pi = 3.14159265358979323846;
// The output's delay: half the synthesis's 32-tap kernel.
constexpr double KernelDelaySeconds = 16 / Rate;
// One step of a channel's output at master volume 7 (8/8), one side.
constexpr double FullStep = 64.0 * 8;

struct Write {
  double Seconds;  // emulated time of the write
  std::uint8_t Reg;
  std::uint8_t Value;
};

std::uint64_t clock_at(double seconds) {
  return static_cast<std::uint64_t>(seconds * ClockRate);
}

struct Signal {
  std::vector<double> Left, Right;
};

// Renders `seconds` of sound after the after-boot state, the writes applied
// at their times; the output as it comes out, per side.
Signal render(const std::vector<Write>& writes, double seconds, int rate = DefaultSoundRate,
              SoundRules rules = SoundRules::Own) {
  SoundSetRate(GB->Sound, rate);
  SoundResetAt(GB->Sound, 0, rules);
  for (const Write& w : writes) SoundWriteAt(GB->Sound, clock_at(w.Seconds), w.Reg, w.Value);
  SoundRunTo(GB->Sound, clock_at(seconds));
  std::vector<std::int16_t> frames(2 * SoundPending(GB->Sound));
  const std::size_t taken = SoundTake(GB->Sound, frames);
  Signal s;
  for (std::size_t i = 0; i < taken; ++i) {
    s.Left.push_back(frames[2 * i]);
    s.Right.push_back(frames[2 * i + 1]);
  }
  SoundSetRate(GB->Sound, DefaultSoundRate);
  return s;
}

// The output before the console's high-pass: the filter keeps 0.999958 of its
// charge per clock (out = in - charge; charge = in - out * kept), so the
// charge is rebuilt from the outputs alone.
std::vector<double> before_high_pass(const std::vector<double>& out, double rate = Rate) {
  const double kept = std::pow(0.999958, ClockRate / rate);
  std::vector<double> in(out.size());
  double charge = 0;
  for (std::size_t n = 0; n < out.size(); ++n) {
    in[n] = out[n] + charge;
    charge = in[n] - out[n] * kept;
  }
  return in;
}

std::size_t at(double seconds) {
  return static_cast<std::size_t>(seconds * Rate);
}

// Frequency from the upward crossings of the signal's mean between two times,
// the crossing times interpolated between samples.
double frequency(const std::vector<double>& x, double from, double to) {
  const std::size_t a = at(from), b = std::min(at(to), x.size());
  double mean = 0;
  for (std::size_t n = a; n < b; ++n) mean += x[n];
  mean /= static_cast<double>(b - a);
  double first = -1, last = -1;
  int crossings = 0;
  for (std::size_t n = a + 1; n < b; ++n) {
    if (x[n - 1] < mean && x[n] >= mean) {
      const double t = static_cast<double>(n - 1) + (mean - x[n - 1]) / (x[n] - x[n - 1]);
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
  }
  if (crossings < 2) return 0;
  return (crossings - 1) / ((last - first) / Rate);
}

double peak(const std::vector<double>& x, double from, double to) {
  double m = 0;
  for (std::size_t n = at(from); n < std::min(at(to), x.size()); ++n)
    m = std::max(m, std::abs(x[n]));
  return m;
}

double rms(const std::vector<double>& x, double from, double to) {
  double sum = 0;
  std::size_t count = 0;
  for (std::size_t n = at(from); n < std::min(at(to), x.size()); ++n, ++count) sum += x[n] * x[n];
  return count ? std::sqrt(sum / static_cast<double>(count)) : 0;
}

// The last time the signal (before the high-pass) is above a quarter step.
double last_sound(const std::vector<double>& x) {
  for (std::size_t n = x.size(); n-- > 0;) {
    if (std::abs(x[n]) > FullStep / 4) return static_cast<double>(n) / Rate;
  }
  return 0;
}

// A square at full volume, 50% duty, of the 11-bit frequency x on channel 1
// or 2 (register base NR11 or NR21), started at time `when`.
std::vector<Write> square(std::uint8_t base, int x, double when = 0, std::uint8_t envelope = 0xF0,
                          std::uint8_t duty_length = 0x80, std::uint8_t control = 0x80) {
  return {{when, base, duty_length},
          {when, static_cast<std::uint8_t>(base + 1), envelope},
          {when, static_cast<std::uint8_t>(base + 2), static_cast<std::uint8_t>(x & 0xFF)},
          {when, static_cast<std::uint8_t>(base + 3),
           static_cast<std::uint8_t>(control | ((x >> 8) & 7))}};
}

std::vector<Write> operator+(std::vector<Write> a, const std::vector<Write>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class Sound : public ::testing::Test {
 protected:
  void TearDown() override {
    SoundSetRate(GB->Sound, DefaultSoundRate);
    SoundResetAt(GB->Sound, 0);
  }
};

TEST(SoundClock, LineEventsAndTheBudgetUsedGiveTheClock) {
  struct Case {
    std::uint64_t Lines;
    std::int32_t Period, Count;
    std::uint64_t Clock;
  } cases[] = {
      {0, 64, 64, 0},                      // a line begins
      {10, 64, 64, 4560},                  // 456 clocks a line event
      {10, 64, 31, 4560 + 33 * 456 / 65},  // 33 of the line's 65 instructions run
      {10, 64, -1, 4560 + 64 * 456 / 65},  // the budget spent: still inside the line
      {154, 9999, 9999, 70224},            // a frame is 70,224 clocks whatever the budget
      {1, 0, 0, 456},                      // a budget of one instruction has no inside
      {1, -5, 3, 456},                     // nor has a hostile one
  };
  const std::uint64_t lines = GB->Line.LineEvents, start = GB->Line.PlayStartLineEvents;
  const std::int32_t period = GB->CPU.IPeriod, count = GB->CPU.ICount;
  GB->Line.PlayStartLineEvents = 1000;
  for (const Case& c : cases) {
    GB->Line.LineEvents = 1000 + c.Lines;
    GB->CPU.IPeriod = c.Period;
    GB->CPU.ICount = c.Count;
    EXPECT_EQ(EmulatedClock(), c.Clock) << c.Lines << " " << c.Period << " " << c.Count;
  }
  GB->Line.LineEvents = lines;
  GB->Line.PlayStartLineEvents = start;
  GB->CPU.IPeriod = period;
  GB->CPU.ICount = count;
}

TEST_F(Sound, FramesMadeFollowTheClockAtTheRate) {
  for (int rate : {48000, 44100, 32768}) {
    SoundSetRate(GB->Sound, rate);
    SoundResetAt(GB->Sound, 0);
    // 1,000 line events in uneven pieces.
    for (std::uint64_t line = 1; line <= 1000; line += 7) SoundRunTo(GB->Sound, line * 456);
    SoundRunTo(GB->Sound, 1000 * 456);
    const double expected = 1000.0 * 456 * rate / ClockRate;
    EXPECT_NEAR(static_cast<double>(SoundPending(GB->Sound)), expected, 1.0) << rate;
  }
}

TEST_F(Sound, AfterBootIsSilentAndPowered) {
  // Nothing plays after the boot program, and a game that only triggers a
  // channel is heard (the sound is on, NR50 and NR51 route it).
  Signal quiet = render({}, 0.2);
  EXPECT_EQ(peak(quiet.Left, 0, 0.2), 0);
  Signal tone = render(square(RegNR21, 1750), 0.2);
  EXPECT_GT(peak(tone.Left, 0.05, 0.2), FullStep * 15 / 4);
  EXPECT_GT(peak(tone.Right, 0.05, 0.2), FullStep * 15 / 4);
}

TEST_F(Sound, PitchOfEachChannel) {
  std::vector<Write> wave = {
      {0, RegNR30, 0x80}, {0, RegNR32, 0x20}, {0, RegNR33, 0xC0}, {0, RegNR34, 0x87}};  // x = 1984
  for (int i = 0; i < WaveBytes; ++i) {
    wave.insert(wave.begin(), {0, static_cast<std::uint8_t>(RegWave + i),
                               static_cast<std::uint8_t>(i < 8 ? 0xFF : 0x00)});
  }
  struct Case {
    const char* Name;
    std::vector<Write> Writes;
    double Hz;
  } cases[] = {
      {"square 1 at 1750", square(RegNR11, 1750), 131072.0 / 298},  // 439.84 Hz
      {"square 2 at 1750", square(RegNR21, 1750), 131072.0 / 298},
      {"square 2 at 1024", square(RegNR21, 1024), 128},
      {"square 2 at 2000", square(RegNR21, 2000), 131072.0 / 48},
      {"wave at 1984", wave, 65536.0 / 64},
  };
  for (const Case& c : cases) {
    Signal s = render(c.Writes, 1.0);
    EXPECT_NEAR(frequency(s.Left, 0.1, 1.0), c.Hz, c.Hz * 1e-4) << c.Name;
  }
}

TEST_F(Sound, DutyIsTheShareOfTheCycleAtTheHighLevel) {
  struct Case {
    std::uint8_t Duty;
    double Share;
  } cases[] = {{0x00, 0.125}, {0x40, 0.25}, {0x80, 0.5}, {0xC0, 0.75}};
  for (const Case& c : cases) {
    Signal s = render(square(RegNR21, 1536, 0, 0xF0, c.Duty), 0.5);  // 256 Hz
    const std::vector<double> x = before_high_pass(s.Left);
    std::size_t high = 0, total = 0;
    for (std::size_t n = at(0.1); n < at(0.5); ++n, ++total) high += x[n] > FullStep * 15 / 2;
    EXPECT_NEAR(static_cast<double>(high) / static_cast<double>(total), c.Share, 0.01)
        << int{c.Duty};
    std::vector<double> highs;
    for (std::size_t n = at(0.1); n < at(0.5); ++n) {
      if (x[n] > FullStep * 15 / 2) highs.push_back(x[n]);
    }
    std::nth_element(highs.begin(), highs.begin() + highs.size() / 2, highs.end());
    EXPECT_NEAR(highs[highs.size() / 2], FullStep * 15, FullStep / 4) << "the level of volume 15";
  }
}

// A wave table of 32 different-enough samples, played slowly: each sample is
// a plateau of about 47 output samples.
TEST_F(Sound, WaveTablePlaysInOrderAtItsLevel) {
  const std::uint8_t table[WaveBytes] = {0x0F, 0x1E, 0x2D, 0x3C, 0x4B, 0x5A, 0x69, 0x78,
                                         0x87, 0x96, 0xA5, 0xB4, 0xC3, 0xD2, 0xE1, 0xF0};
  struct Case {
    std::uint8_t Level;
    int Shift;  // 4 mutes
  } cases[] = {{0x20, 0}, {0x40, 1}, {0x60, 2}, {0x00, 4}};
  for (const Case& c : cases) {
    std::vector<Write> writes;
    writes.reserve(WaveBytes);
    for (int i = 0; i < WaveBytes; ++i) {
      writes.push_back({0, static_cast<std::uint8_t>(RegWave + i), table[i]});
    }
    writes = writes + std::vector<Write>{{0, RegNR30, 0x80},
                                         {0, RegNR32, c.Level},
                                         {0, RegNR33, 0x00},
                                         {0.01, RegNR34, 0x80}};  // x = 0: 4,096 clocks a sample
    Signal s = render(writes, 0.2);
    const std::vector<double> x = before_high_pass(s.Left);
    const double step_seconds = 4096 / ClockRate;
    // After the trigger the table plays from its second sample on, the first
    // coming last.
    for (int k = 1; k <= 40; ++k) {
      const int index = k % 32;
      const int nibble = (index & 1) ? table[index / 2] & 0x0F : table[index / 2] >> 4;
      const double middle = 0.01 + (k + 0.5) * step_seconds;
      EXPECT_NEAR(x[at(middle)], (nibble >> c.Shift) * FullStep, FullStep / 8)
          << "level " << int{c.Level} << " sample " << k;
    }
  }
}

// The level of a 50% square's high half-cycles, sampled once per cycle. The
// duty steps after a trigger go 1, 2, ... 7, 0: high from 5/8 to 9/8 of a cycle.
std::vector<double> envelope_levels(const std::vector<double>& x, double from, int cycles,
                                    double hz) {
  std::vector<double> levels;
  for (int k = 0; k < cycles; ++k) {
    const double t = from + k / hz + 0.875 / hz;
    levels.push_back(std::round(x[at(t)] / FullStep));
  }
  return levels;
}

TEST_F(Sound, EnvelopeStepsAt64HzTimesItsPeriod) {
  struct Case {
    std::uint8_t Envelope;
    int Start, Direction, Period;  // the period in 1/64 s
  } cases[] = {
      {0xF1, 15, -1, 1}, {0xF3, 15, -1, 3}, {0x0F, 0, 1, 7}, {0x8A, 8, 1, 2}, {0xA0, 10, 0, 0}};
  for (const Case& c : cases) {
    Signal s = render(square(RegNR21, 1024, 0, c.Envelope), 2.0);  // 128 Hz: two cycles a step
    const std::vector<double> x = before_high_pass(s.Left);
    const std::vector<double> levels = envelope_levels(x, 0, 250, 128);
    // The first step comes at the envelope's next 64 Hz tick, within one tick.
    for (int k = 0; k < 250; ++k) {
      const double t = k / 128.0 + 0.875 / 128;
      const double ticks_min = c.Period ? std::floor(t * 64 / c.Period - 1) : 0;
      const double ticks_max = c.Period ? std::floor(t * 64 / c.Period) : 0;
      const double lo =
          std::clamp(c.Start + c.Direction * (c.Direction < 0 ? ticks_max : ticks_min), 0.0, 15.0);
      const double hi =
          std::clamp(c.Start + c.Direction * (c.Direction < 0 ? ticks_min : ticks_max), 0.0, 15.0);
      EXPECT_GE(levels[k], std::max(0.0, lo)) << "envelope " << int{c.Envelope} << " at " << t;
      EXPECT_LE(levels[k], hi) << "envelope " << int{c.Envelope} << " at " << t;
    }
  }
}

TEST_F(Sound, LengthEndsTheChannel) {
  std::vector<Write> wave = {{0, RegNR30, 0x80},
                             {0, RegNR31, 0x00},
                             {0, RegNR32, 0x20},
                             {0, RegNR33, 0x00},
                             {0, RegNR34, 0xC7}};
  for (int i = 0; i < WaveBytes; ++i) {
    wave.insert(wave.begin(), {0, static_cast<std::uint8_t>(RegWave + i), 0xF0});
  }
  std::vector<Write> noise = {
      {0, RegNR41, 32}, {0, RegNR42, 0xF0}, {0, RegNR43, 0x44}, {0, RegNR44, 0xC0}};
  struct Case {
    const char* Name;
    std::vector<Write> Writes;
    double Seconds;  // the length's time; the first count comes within 1/256 s
  } cases[] = {
      {"square 1, 64", square(RegNR11, 1024, 0, 0xF0, 0x80, 0xC0), 64 / 256.0},
      {"square 2, 1", square(RegNR21, 1024, 0, 0xF0, 0xBF, 0xC0), 1 / 256.0},
      {"square 2, 16", square(RegNR21, 1024, 0, 0xF0, 0xB0, 0xC0), 16 / 256.0},
      {"wave, 256", wave, 256 / 256.0},
      {"noise, 32", noise, 32 / 256.0},
  };
  for (const Case& c : cases) {
    Signal s = render(c.Writes, 1.5);
    const double end = last_sound(before_high_pass(s.Left));
    EXPECT_GE(end, c.Seconds - 1 / 256.0 - 0.002) << c.Name;
    EXPECT_LE(end, c.Seconds + 0.001) << c.Name;
  }
  // Without the length enabled the tone goes on.
  Signal s = render(square(RegNR21, 1024, 0, 0xF0, 0xBF, 0x80), 0.5);
  EXPECT_GT(last_sound(before_high_pass(s.Left)), 0.49);
}

TEST_F(Sound, SweepStepsTheFrequencyAndOverflowEndsIt) {
  // Period 7 (7/128 s), down, shift 3, from x = 1792: 1792, 1568, 1372 ...
  {
    Signal s = render(std::vector<Write>{{0, RegNR10, 0x7B}} + square(RegNR11, 1792), 0.4);
    const double step = 7 / 128.0;
    int x = 1792;
    for (int k = 0; k < 4; ++k) {
      const double hz = 131072.0 / (2048 - x);
      EXPECT_NEAR(frequency(s.Left, k * step + 0.012, (k + 1) * step - 0.004), hz, hz * 0.01)
          << "sweep step " << k;
      x -= x >> 3;
    }
  }
  struct Case {
    const char* Name;
    std::uint8_t Sweep;
    int X;
    double Seconds;  // when the channel ends
  } cases[] = {
      // 1024 + 512 fits, then 1536 + 768 does not: the first step ends it.
      {"overflow at the first step", 0x71, 1024, 7 / 128.0},
      // 1400 + 700 does not fit: the trigger's check ends it at once.
      {"overflow at the trigger", 0x71, 1400, 0},
      // A period of 0 makes no steps, though the trigger checks the shift.
      {"no steps", 0x01, 1024, 0.5},
  };
  for (const Case& c : cases) {
    Signal s = render(std::vector<Write>{{0, RegNR10, c.Sweep}} + square(RegNR11, c.X), 0.5);
    const double end = last_sound(before_high_pass(s.Left));
    EXPECT_NEAR(end, c.Seconds, 1 / 128.0 + 0.002) << c.Name;
  }
}

TEST_F(Sound, LateLengthEnablesAndSweepDirectionChanges) {
  // Frame sequencer steps fall every 8,192 clocks from the start, step 0
  // first; lengths count on the even steps.
  auto at_clock = [](int clock) { return clock / ClockRate; };
  const std::vector<Write> tone = square(RegNR21, 1984, 0, 0xF0, 0xFF, 0x80);  // length 1, off
  struct Case {
    const char* Name;
    std::vector<Write> Writes;
    double Seconds;  // when the channel ends (the kernel's 1/3 ms delay added below)
  } cases[] = {
      // Enabled just after step 0, with step 1 (no count) next: counted at once.
      {"length enabled before a step that does not count",
       tone + std::vector<Write>{{at_clock(8192 + 100), RegNR24, 0x47}}, at_clock(8192 + 100)},
      // Enabled just after step 1: step 2 counts it.
      {"length enabled before a step that counts",
       tone + std::vector<Write>{{at_clock(16384 + 100), RegNR24, 0x47}}, at_clock(3 * 8192)},
      // The trigger's check worked out a step downwards: turning the direction
      // up ends the channel at once.
      {"direction up after a downward step",
       std::vector<Write>{{0, RegNR10, 0x19}} + square(RegNR11, 1984, 0, 0xF0, 0xC0) +
           std::vector<Write>{{0.002, RegNR10, 0x11}},
       0.002},
      // With shift 0 the trigger works nothing out; up (with no more steps)
      // is then harmless.
      {"direction up before any step",
       std::vector<Write>{{0, RegNR10, 0x18}} + square(RegNR11, 1984, 0, 0xF0, 0xC0) +
           std::vector<Write>{{0.002, RegNR10, 0x00}},
       0.3},
  };
  for (const Case& c : cases) {
    Signal s = render(c.Writes, 0.3);
    const double end = last_sound(before_high_pass(s.Left));
    if (c.Seconds >= 0.3) {
      EXPECT_GT(end, 0.299) << c.Name;
    } else {
      EXPECT_NEAR(end, c.Seconds + KernelDelaySeconds, 0.0003) << c.Name;
    }
  }
}

TEST_F(Sound, NoiseRepeatsEvery127StepsInSevenBitMode) {
  // At 32,768 samples a second and 128 clocks a step (divisor 8, shift 4) one
  // step is one sample, so the 7-bit sequence repeats every 127 samples.
  for (std::uint8_t mode : {std::uint8_t{0x48}, std::uint8_t{0x40}}) {
    SoundSetRate(GB->Sound, 32768);
    SoundResetAt(GB->Sound, 0);
    for (const Write& w :
         std::vector<Write>{{0, RegNR42, 0xF0}, {0, RegNR43, mode}, {0, RegNR44, 0x80}}) {
      SoundWriteAt(GB->Sound, clock_at(w.Seconds), w.Reg, w.Value);
    }
    SoundRunTo(GB->Sound, clock_at(0.5));
    std::vector<std::int16_t> frames(2 * SoundPending(GB->Sound));
    const std::size_t n = SoundTake(GB->Sound, frames);
    ASSERT_GT(n, 8000u);
    double difference = 0, energy = 0;
    for (std::size_t i = 4000; i < 8000; ++i) {
      difference += std::abs(frames[2 * i] - frames[2 * (i + 127)]);
      energy += std::abs(frames[2 * i]);
    }
    if (mode == 0x48) {
      EXPECT_LT(difference, energy * 0.01) << "7-bit mode repeats after 127 steps";
    } else {
      EXPECT_GT(difference, energy * 0.5) << "15-bit mode does not";
    }
  }
}

TEST_F(Sound, PanningAndMasterVolume) {
  struct Case {
    std::uint8_t NR50, NR51;
    double Left, Right;  // relative to 8/8 on both sides
  } cases[] = {
      {0x77, 0x22, 1, 1},       {0x77, 0x20, 1, 0},      {0x77, 0x02, 0, 1},
      {0x77, 0x00, 0, 0},       {0x77, 0xDD, 0, 0},  // channel 2 routed nowhere
      {0x70, 0x22, 1, 1 / 8.0}, {0x35, 0x22, 0.5, 0.75},
  };
  for (const Case& c : cases) {
    Signal s = render(
        std::vector<Write>{{0, RegNR50, c.NR50}, {0, RegNR51, c.NR51}} + square(RegNR21, 1536),
        0.3);
    const double full = 15 * FullStep / 2;  // a 50% square's RMS after the high-pass, about
    EXPECT_NEAR(rms(s.Left, 0.1, 0.3) / full, c.Left, 0.05) << int{c.NR50} << " " << int{c.NR51};
    EXPECT_NEAR(rms(s.Right, 0.1, 0.3) / full, c.Right, 0.05) << int{c.NR50} << " " << int{c.NR51};
  }
}

TEST_F(Sound, PowerOffSilencesClearsAndIgnoresWrites) {
  struct Case {
    const char* Name;
    std::vector<Write> Writes;
    double Heard;  // seconds of sound after 0.1 s, 0 for none
  } cases[] = {
      {"power off ends the tone", square(RegNR21, 1536) + std::vector<Write>{{0.1, RegNR52, 0}}, 0},
      {"the registers are cleared: a trigger after power on has no DAC",
       square(RegNR21, 1536) + std::vector<Write>{{0.1, RegNR52, 0},
                                                  {0.1, RegNR52, 0x80},
                                                  {0.1, RegNR51, 0xFF},
                                                  {0.1, RegNR50, 0x77},
                                                  {0.1, RegNR24, 0x86}},
       0},
      {"writes while off are ignored",
       std::vector<Write>{{0.1, RegNR52, 0},
                          {0.1, RegNR22, 0xF0},
                          {0.1, RegNR52, 0x80},
                          {0.1, RegNR51, 0xFF},
                          {0.1, RegNR50, 0x77},
                          {0.1, RegNR24, 0x86}},
       0},
      {"the length load is taken while off",
       std::vector<Write>{{0.1, RegNR52, 0},
                          {0.1, RegNR21, 0x30},
                          {0.1, RegNR52, 0x80},
                          {0.1, RegNR51, 0xFF},
                          {0.1, RegNR50, 0x77},
                          {0.1, RegNR22, 0xF0},
                          {0.1, RegNR24, 0xC6}},
       16 / 256.0},
      {"on again, written again, it plays",
       std::vector<Write>{
           {0.1, RegNR52, 0}, {0.1, RegNR52, 0x80}, {0.1, RegNR51, 0xFF}, {0.1, RegNR50, 0x77}} +
           square(RegNR21, 1536, 0.1),
       0.5},
  };
  for (const Case& c : cases) {
    Signal s = render(c.Writes, 0.6);
    const double end = last_sound(before_high_pass(s.Left));
    if (c.Heard == 0) {
      EXPECT_LT(end, 0.101) << c.Name;
    } else {
      EXPECT_NEAR(end - 0.1, c.Heard, 1 / 256.0 + 0.003) << c.Name;
    }
  }
}

TEST_F(Sound, DacOffEndsTheChannelAndATriggerNeedsIt) {
  struct Case {
    const char* Name;
    std::vector<Write> Writes;
    bool Heard;
  } cases[] = {
      {"NR22 with no volume and no direction turns the DAC off",
       square(RegNR21, 1536) + std::vector<Write>{{0.05, RegNR22, 0x00}}, false},
      {"volume 0 going up keeps the DAC on", square(RegNR21, 1536, 0, 0x08), false},
      {"NR30 bit 7 clear: the wave cannot start",
       std::vector<Write>{
           {0, RegWave, 0xF0}, {0, RegNR30, 0x00}, {0, RegNR32, 0x20}, {0, RegNR34, 0x80}},
       false},
  };
  for (const Case& c : cases) {
    Signal s = render(c.Writes, 0.3);
    EXPECT_EQ(last_sound(before_high_pass(s.Left)) > 0.2, c.Heard) << c.Name;
  }
}

TEST_F(Sound, HighPassTakesTheLevelAwayWithoutClicks) {
  // The output is DC-free: a held DAC level decays, and a 50% square sits
  // around 0.
  Signal s = render(square(RegNR21, 1536), 1.0);
  double mean = 0;
  for (std::size_t n = at(0.5); n < at(1.0); ++n) mean += s.Left[n];
  mean /= static_cast<double>(at(1.0) - at(0.5));
  EXPECT_LT(std::abs(mean), FullStep * 0.05);

  // A frequency write in the middle of a note changes nothing until the
  // current duty step ends: no restart of the wave, so no click.
  const std::vector<Write> tone = square(RegNR21, 1536);  // 256 Hz, a step every 488 us
  Signal plain = render(tone, 0.2);
  Signal changed =
      render(tone + std::vector<Write>{{0.1, RegNR23, 0x10}, {0.1, RegNR24, 0x06}}, 0.2);
  for (std::size_t n = 0; n < at(0.1); ++n) ASSERT_EQ(plain.Left[n], changed.Left[n]) << n;
  EXPECT_EQ(std::max(peak(plain.Left, 0.1, 0.2), peak(changed.Left, 0.1, 0.2)),
            peak(plain.Left, 0.1, 0.2))
      << "the change stays inside the tone's own range";
}

// An in-place radix-2 FFT of a power-of-two length.
void fft(std::vector<std::complex<double>>& a) {
  const std::size_t n = a.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> w = std::polar(1.0, -2 * Pi / static_cast<double>(len));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> wk = 1;
      for (std::size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * wk;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        wk *= w;
      }
    }
  }
}

// Energy away from the harmonics of `hz` relative to the energy on them, in
// dB: 1.3 s under a Hann window, bins within 4 Hz of a harmonic counted as
// harmonic, 20 Hz to 20 kHz.
double inharmonic_db(const std::vector<double>& x, std::size_t from, double hz) {
  const std::size_t length = static_cast<std::size_t>(1.3 * Rate);
  std::size_t size = 1;
  while (size < length) size <<= 1;
  std::vector<std::complex<double>> a(size);
  for (std::size_t n = 0; n < length; ++n) {
    const double w = 0.5 - 0.5 * std::cos(2 * Pi * static_cast<double>(n) / (length - 1));
    a[n] = x[from + n] * w;
  }
  fft(a);
  double harmonic = 0, other = 0;
  const double bin_hz = Rate / static_cast<double>(size);
  for (std::size_t k = 1; k < size / 2; ++k) {
    const double f = static_cast<double>(k) * bin_hz;
    if (f < 20 || f > 20000) continue;
    const double nearest = std::round(f / hz) * hz;
    (std::abs(f - nearest) <= 4 && nearest > 0 ? harmonic : other) += std::norm(a[k]);
  }
  return 10 * std::log10(other / harmonic);
}

TEST_F(Sound, SquareIsBandLimited) {
  // The 440 Hz square (1750) at three duties, and one of 1,049 Hz (1923),
  // whose harmonics fold back more.
  struct Case {
    int X;
    std::uint8_t Duty;
  } cases[] = {{1750, 0x80}, {1750, 0x00}, {1750, 0x40}, {1923, 0x80}};
  for (const Case& c : cases) {
    Signal s = render(square(RegNR21, c.X, 0, 0xF0, c.Duty), 1.6);
    const double hz = 131072.0 / (2048 - c.X);
    EXPECT_LT(inharmonic_db(s.Left, at(0.25), hz), -50) << c.X << " duty " << int{c.Duty};
  }
}

TEST_F(Sound, RegisterChangesAreBandLimitedToo) {
  // A steady wave channel (every sample 15) switched on and off by NR51 and
  // NR50 writes every 4,766 clocks: a 440 Hz square made of register changes
  // at clocks that fall anywhere inside a sample. Applied at whole samples,
  // the changes would click and fold back like a naive square.
  for (const std::uint8_t reg : {RegNR51, RegNR50}) {
    std::vector<Write> writes;
    writes.reserve(WaveBytes);
    for (int i = 0; i < WaveBytes; ++i) {
      writes.push_back({0, static_cast<std::uint8_t>(RegWave + i), 0xFF});
    }
    writes = writes +
             std::vector<Write>{
                 {0, RegNR30, 0x80}, {0, RegNR32, 0x20}, {0, RegNR33, 0x00}, {0, RegNR34, 0x87}};
    constexpr int HalfPeriodClocks = 4766;
    SoundSetRate(GB->Sound, DefaultSoundRate);
    SoundResetAt(GB->Sound, 0);
    for (const Write& w : writes) SoundWriteAt(GB->Sound, 0, w.Reg, w.Value);
    const std::uint8_t on = reg == RegNR51 ? 0x44 : 0x77;
    const std::uint8_t off = reg == RegNR51 ? 0x00 : 0x33;
    const std::uint64_t end = clock_at(1.6);
    for (std::uint64_t t = 0, k = 0; t < end; t += HalfPeriodClocks, ++k) {
      SoundWriteAt(GB->Sound, t, reg, k % 2 ? off : on);
    }
    SoundRunTo(GB->Sound, end);
    std::vector<std::int16_t> frames(2 * SoundPending(GB->Sound));
    const std::size_t n = SoundTake(GB->Sound, frames);
    std::vector<double> left(n);
    for (std::size_t i = 0; i < n; ++i) left[i] = frames[2 * i];
    EXPECT_LT(inharmonic_db(left, at(0.25), ClockRate / (2 * HalfPeriodClocks)), -50)
        << "register " << int{reg};
  }
}

TEST_F(Sound, RestoreRebuildsRegistersSilently) {
  std::array<std::uint8_t, SoundImageBytes> image{};
  auto reg = [&](std::uint8_t r) -> std::uint8_t& { return image[r - RegNR10]; };
  reg(RegNR52) = 0x80;
  reg(RegNR50) = 0x77;
  reg(RegNR51) = 0x22;
  reg(RegNR21) = 0x80;
  reg(RegNR22) = 0xF0;
  reg(RegNR23) = 0x00;
  reg(RegNR24) = 0x86;  // its trigger bit is history, not a new note
  SoundRestoreAt(GB->Sound, 0, image);
  SoundRunTo(GB->Sound, clock_at(0.2));
  std::vector<std::int16_t> frames(2 * SoundPending(GB->Sound));
  const std::size_t n = SoundTake(GB->Sound, frames);
  EXPECT_TRUE(std::all_of(frames.begin(), frames.begin() + 2 * n, [](std::int16_t v) {
    return v == 0;
  })) << "silent until the next trigger";
  // The registers were taken: a trigger alone plays the restored tone.
  SoundWriteAt(GB->Sound, clock_at(0.2), RegNR24, 0x86);
  SoundRunTo(GB->Sound, clock_at(0.6));
  std::vector<std::int16_t> more(2 * SoundPending(GB->Sound));
  const std::size_t m = SoundTake(GB->Sound, more);
  std::vector<double> left;
  for (std::size_t i = 0; i < m; ++i) left.push_back(more[2 * i]);
  EXPECT_NEAR(frequency(left, 0.05, 0.4), 131072.0 / (2048 - 1536), 0.5);

  // An image that never saw a sound write (a game relying on the boot state)
  // gives the powered state after the boot program.
  std::array<std::uint8_t, SoundImageBytes> blank{};
  SoundRestoreAt(GB->Sound, 0, blank);
  for (const Write& w : square(RegNR21, 1536)) SoundWriteAt(GB->Sound, 0, w.Reg, w.Value);
  SoundRunTo(GB->Sound, clock_at(0.2));
  EXPECT_GT(SoundPending(GB->Sound), 0u);
  std::vector<std::int16_t> boot(2 * SoundPending(GB->Sound));
  SoundTake(GB->Sound, boot);
  EXPECT_GT(*std::max_element(boot.begin(), boot.end()), 1000);
}

// The samples made from now on, one side.
std::vector<double> take_left() {
  std::vector<std::int16_t> frames(2 * SoundPending(GB->Sound));
  const std::size_t n = SoundTake(GB->Sound, frames);
  std::vector<double> left(n);
  for (std::size_t i = 0; i < n; ++i) left[i] = frames[2 * i];
  return left;
}

// A note in mid-play, its envelope falling slowly, saved and taken back at
// another clock: the state is the same, and the note plays on at its pitch.
TEST_F(Sound, StateTakenBackAtAnotherClockPlaysOn) {
  SoundResetAt(GB->Sound, 0);
  for (const Write& w : square(RegNR21, 1536, 0, 0xF7)) SoundWriteAt(GB->Sound, 0, w.Reg, w.Value);
  SoundRunTo(GB->Sound, clock_at(0.3));
  std::array<std::uint8_t, SoundStateBytes> saved{};
  SoundSaveState(GB->Sound, saved);

  ASSERT_TRUE(SoundLoadState(GB->Sound, saved, clock_at(7)));
  std::array<std::uint8_t, SoundStateBytes> again{};
  SoundSaveState(GB->Sound, again);
  EXPECT_EQ(again, saved);
  SoundRunTo(GB->Sound, clock_at(7.4));
  const std::vector<double> left = take_left();
  EXPECT_NEAR(frequency(left, 0.05, 0.35), 131072.0 / (2048 - 1536), 0.5);
  EXPECT_GT(*std::max_element(left.begin() + at(0.3), left.end()), 1000) << "still sounding";
}

// Bytes no synthesis holds (each byte in turn made 0xFF: a duty, a volume, a
// clock beyond any timer) are refused with nothing changed; whatever is
// taken plays without harm.
TEST_F(Sound, StateOutOfRangeIsRefusedWithNothingChanged) {
  SoundResetAt(GB->Sound, 0);
  for (const Write& w : square(RegNR11, 1700) + square(RegNR21, 1536)) {
    SoundWriteAt(GB->Sound, 0, w.Reg, w.Value);
  }
  SoundRunTo(GB->Sound, clock_at(0.1));
  std::array<std::uint8_t, SoundStateBytes> saved{};
  SoundSaveState(GB->Sound, saved);
  // The first channel's duty (byte 21) and the high byte of its frequency
  // (byte 20) index and time the synthesis: neither may be taken.
  std::vector<std::size_t> refused;
  for (std::size_t i = 0; i < saved.size(); ++i) {
    std::array<std::uint8_t, SoundStateBytes> damaged = saved;
    damaged[i] = 0xFF;
    ASSERT_TRUE(SoundLoadState(GB->Sound, saved, 0));
    if (!SoundLoadState(GB->Sound, damaged, clock_at(1))) {
      refused.push_back(i);
      std::array<std::uint8_t, SoundStateBytes> now{};
      SoundSaveState(GB->Sound, now);
      EXPECT_EQ(now, saved) << "byte " << i;
    }
    SoundRunTo(GB->Sound, clock_at(1.05));
    SoundDiscard(GB->Sound);
  }
  EXPECT_NE(std::find(refused.begin(), refused.end(), 20), refused.end());
  EXPECT_NE(std::find(refused.begin(), refused.end(), 21), refused.end());
}

TEST_F(Sound, QueueTakesDiscardsAndKeepsTheNewest) {
  SoundResetAt(GB->Sound, 0);
  SoundRunTo(GB->Sound, clock_at(0.1));
  const std::size_t made = SoundPending(GB->Sound);
  EXPECT_NEAR(static_cast<double>(made), 4800, 1);
  std::vector<std::int16_t> some(200);
  EXPECT_EQ(SoundTake(GB->Sound, some), 100u);
  EXPECT_EQ(SoundPending(GB->Sound), made - 100);
  SoundDiscard(GB->Sound);
  EXPECT_EQ(SoundPending(GB->Sound), 0u);
  // Nobody takes for five seconds: the queue holds its limit, the newest.
  SoundRunTo(GB->Sound, clock_at(5.1));
  EXPECT_EQ(SoundPending(GB->Sound), MaxPendingFrames);
}

// ---- The console's rules: what the game reads back, cycle by cycle ----

// Writes at clocks, in order.
struct ClockWrite {
  std::uint64_t Clock;
  std::uint8_t Reg;
  std::uint8_t Value;
};

void apply(const std::vector<ClockWrite>& writes) {
  for (const ClockWrite& w : writes) SoundWriteAt(GB->Sound, w.Clock, w.Reg, w.Value);
}

std::vector<ClockWrite> operator+(std::vector<ClockWrite> a, const std::vector<ClockWrite>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// NR52's status bits.
constexpr std::uint8_t Ch1 = 0x01, Ch2 = 0x02, Ch3 = 0x04, Ch4 = 0x08;
// Reset at clock 0 the timer's counter is 0 there: sequencer steps fall at
// 8,192 clocks and every 8,192 after, step 0 first. Lengths count on the even
// steps (8192 + 16384 k), the sweep on steps 2 and 6 (24576 + 32768 k).
constexpr std::uint64_t LengthStep = 8192, LengthPeriod = 16384;
constexpr std::uint64_t SweepStep = 24576, SweepPeriod = 32768;
constexpr std::uint64_t Forever = 4194304;  // one second: as good as never here

// Square 2 with its DAC on at volume 0, length `length`, started at `clock`
// with NR24 = `control` (the trigger added).
std::vector<ClockWrite> square2(std::uint64_t clock, int length, std::uint8_t control = 0x40) {
  return {{clock, RegNR22, 0x08},
          {clock, RegNR21, static_cast<std::uint8_t>(64 - length)},
          {clock, RegNR24, static_cast<std::uint8_t>(control | 0x80)}};
}

// The wave channel at frequency 0x7E0 (a fetch every 64 clocks, the first 64
// after the trigger), its table 00 11 22 ... FF, started at `clock`.
std::vector<ClockWrite> wave_at_64(std::uint64_t clock) {
  std::vector<ClockWrite> w;
  w.reserve(WaveBytes + 4);
  for (int i = 0; i < WaveBytes; ++i) {
    w.push_back(
        {clock, static_cast<std::uint8_t>(RegWave + i), static_cast<std::uint8_t>(i * 0x11)});
  }
  return w + std::vector<ClockWrite>{{clock, RegNR30, 0x80},
                                     {clock, RegNR32, 0x20},
                                     {clock, RegNR33, 0xE0},
                                     {clock, RegNR34, 0x87}};
}

class SoundConsole : public ::testing::Test {
 protected:
  void SetUp() override { SoundResetAt(GB->Sound, 0, SoundRules::Console); }
  void TearDown() override {
    SoundSetHeard(GB->Sound, true);
    SoundResetAt(GB->Sound, 0);
  }

  // After the last write at `from`, the channel (its NR52 bit) plays up to
  // `off` and has stopped there.
  static void ExpectEndsAt(std::uint8_t bit, std::uint64_t from, std::uint64_t off,
                           const std::string& name) {
    if (off >= Forever) {
      EXPECT_NE(SoundReadAt(GB->Sound, Forever, RegNR52) & bit, 0) << name << ": plays on";
      return;
    }
    if (off > from) {
      EXPECT_NE(SoundReadAt(GB->Sound, off - 1, RegNR52) & bit, 0)
          << name << ": plays until " << off;
    }
    EXPECT_EQ(SoundReadAt(GB->Sound, off, RegNR52) & bit, 0) << name << ": stopped at " << off;
  }
};

TEST_F(SoundConsole, RegistersReadThroughTheirMasks) {
  EXPECT_EQ(SoundRulesInForce(GB->Sound), SoundRules::Console);
  // After the boot program: its tune's registers, channel 1 still on.
  const std::pair<std::uint8_t, std::uint8_t> boot[] = {
      {RegNR10, 0x80}, {RegNR11, 0xBF}, {RegNR12, 0xF3}, {RegNR13, 0xFF}, {RegNR14, 0xBF},
      {RegNR21, 0x3F}, {RegNR22, 0x00}, {RegNR30, 0x7F}, {RegNR32, 0x9F}, {RegNR44, 0xBF},
      {RegNR50, 0x77}, {RegNR51, 0xF3}, {RegNR52, 0xF1}};
  for (auto [reg, value] : boot)
    EXPECT_EQ(SoundReadAt(GB->Sound, 0, reg), value) << std::hex << int{reg};

  // Every byte written reads back ORed with the register's mask.
  const std::uint8_t masks[] = {
      0x80, 0x3F, 0x00, 0xFF, 0xBF,                          // NR10-NR14
      0xFF, 0x3F, 0x00, 0xFF, 0xBF,                          // FF15, NR21-NR24
      0x7F, 0xFF, 0x9F, 0xFF, 0xBF,                          // NR30-NR34
      0xFF, 0xFF, 0x00, 0x00, 0xBF,                          // FF1F, NR41-NR44
      0x00, 0x00, 0x70,                                      // NR50-NR52
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // FF27-FF2F
  };
  std::uint64_t clock = 100;
  for (int value : {0x00, 0xFF, 0x5A, 0xA5}) {
    for (int reg = RegNR10; reg < RegWave; ++reg) {
      if (reg == RegNR52) continue;
      const auto r = static_cast<std::uint8_t>(reg);
      SoundWriteAt(GB->Sound, clock, r, static_cast<std::uint8_t>(value));
      EXPECT_EQ(SoundReadAt(GB->Sound, clock, r), masks[reg - RegNR10] | value)
          << std::hex << reg << " " << value;
      // A trigger of the wave channel would hide its table.
      SoundWriteAt(GB->Sound, clock, RegNR30, 0);
      clock += 4;
    }
  }
  // The wave table, with its channel off, reads as written.
  for (int i = 0; i < WaveBytes; ++i) {
    const auto r = static_cast<std::uint8_t>(RegWave + i);
    SoundWriteAt(GB->Sound, clock, r, static_cast<std::uint8_t>(0x3C + i));
    EXPECT_EQ(SoundReadAt(GB->Sound, clock, r), 0x3C + i);
  }
  // Outside the sound unit's range nothing answers.
  EXPECT_EQ(SoundReadAt(GB->Sound, clock, 0x0F), 0xFF);
  EXPECT_EQ(SoundReadAt(GB->Sound, clock, 0x40), 0xFF);

  // A restored image keeps the rules and reads back through the masks.
  std::array<std::uint8_t, SoundImageBytes> image{};
  image[RegNR52 - RegNR10] = 0x80;
  image[RegNR11 - RegNR10] = 0x80;
  image[RegNR50 - RegNR10] = 0x35;
  image[RegWave - RegNR10] = 0x42;
  SoundRestoreAt(GB->Sound, clock, image);
  EXPECT_EQ(SoundRulesInForce(GB->Sound), SoundRules::Console);
  EXPECT_EQ(SoundReadAt(GB->Sound, clock, RegNR11), 0xBF);
  EXPECT_EQ(SoundReadAt(GB->Sound, clock, RegNR50), 0x35);
  EXPECT_EQ(SoundReadAt(GB->Sound, clock, RegNR52), 0xF0);
  EXPECT_EQ(SoundReadAt(GB->Sound, clock, RegWave), 0x42);
}

TEST_F(SoundConsole, StatusShowsPowerAndThePlayingChannels) {
  // The boot tune left channel 1 on; its DAC off ends it.
  apply({{10, RegNR12, 0x00}});
  EXPECT_EQ(SoundReadAt(GB->Sound, 10, RegNR52), 0xF0);
  // Writes reach no status bit.
  apply({{20, RegNR52, 0x8F}});
  EXPECT_EQ(SoundReadAt(GB->Sound, 20, RegNR52), 0xF0);
  // Square 2 with length 4, enabled before step 0 (which counts it): it
  // plays four length steps and its bit clears at the fourth.
  apply(square2(100, 4));
  EXPECT_EQ(SoundReadAt(GB->Sound, 100, RegNR52), 0xF2);
  ExpectEndsAt(Ch2, 100, LengthStep + 3 * LengthPeriod, "length 4");
  EXPECT_EQ(SoundReadAt(GB->Sound, Forever, RegNR52), 0xF0);
  // Power off: the power bit clears, the unused bits still read 1.
  apply({{Forever, RegNR52, 0x00}});
  EXPECT_EQ(SoundReadAt(GB->Sound, Forever, RegNR52), 0x70);
}

TEST_F(SoundConsole, LengthCountsWithTheExtraClockOfAnEarlyEnable) {
  constexpr std::uint64_t FirstHalf = LengthStep + 100;          // step 1 (no count) next
  constexpr std::uint64_t SecondHalf = LengthStep + 8192 + 100;  // step 2 (a count) next
  struct Case {
    const char* Name;
    std::vector<ClockWrite> Writes;
    std::uint8_t Bit;
    std::uint64_t Off;  // when the channel stops
  } cases[] = {
      {"enabled in the first half: counted at once",
       square2(50, 2, 0x00) + std::vector<ClockWrite>{{FirstHalf, RegNR24, 0x40}}, Ch2,
       LengthStep + LengthPeriod},
      {"enabled in the second half: not",
       square2(50, 2, 0x00) + std::vector<ClockWrite>{{SecondHalf, RegNR24, 0x40}}, Ch2,
       LengthStep + 2 * LengthPeriod},
      {"the extra clock that reaches 0 ends the channel",
       square2(50, 1, 0x00) + std::vector<ClockWrite>{{FirstHalf, RegNR24, 0x40}}, Ch2, FirstHalf},
      {"enabled again: no extra clock",
       square2(50, 2, 0x40) + std::vector<ClockWrite>{{FirstHalf, RegNR24, 0x40}}, Ch2,
       LengthStep + LengthPeriod},
      // Enable and trigger at once on length 1: the enable counts it to 0,
      // the trigger loads the full 64 and, enabled early, counts it again.
      {"a trigger that enables length 1 early", square2(FirstHalf, 1, 0x40), Ch2,
       LengthStep + 63 * LengthPeriod},
      {"a trigger of a zero length loads the full length",
       square2(50, 1, 0x40) + std::vector<ClockWrite>{{SecondHalf, RegNR24, 0xC0}}, Ch2,
       LengthStep + 64 * LengthPeriod},
      {"a trigger with a length left keeps it",
       square2(50, 3, 0x40) + std::vector<ClockWrite>{{SecondHalf, RegNR24, 0xC0}}, Ch2,
       LengthStep + 2 * LengthPeriod},
      {"a length runs while its channel is off",
       square2(50, 1, 0x40) +
           std::vector<ClockWrite>{{SecondHalf, RegNR21, 64 - 8},
                                   {SecondHalf + 4 * LengthPeriod, RegNR24, 0xC0}},
       Ch2, LengthStep + 8 * LengthPeriod},
      {"the wave channel's full length is 256",
       {{SecondHalf, RegNR30, 0x80}, {SecondHalf, RegNR31, 0}, {SecondHalf, RegNR34, 0xC0}},
       Ch3,
       LengthStep + 256 * LengthPeriod},
      {"and 255 triggered early",
       {{FirstHalf, RegNR30, 0x80}, {FirstHalf, RegNR31, 0}, {FirstHalf, RegNR34, 0xC0}},
       Ch3,
       LengthStep + 255 * LengthPeriod},
      {"the noise's is 64",
       {{50, RegNR42, 0x08}, {50, RegNR41, 0}, {50, RegNR44, 0xC0}},
       Ch4,
       LengthStep + 63 * LengthPeriod},
  };
  for (const Case& c : cases) {
    SoundResetAt(GB->Sound, 0, SoundRules::Console);
    apply(c.Writes);
    ExpectEndsAt(c.Bit, c.Writes.back().Clock, c.Off, c.Name);
  }
}

TEST_F(SoundConsole, TriggerAndSweepEndChannelOne) {
  // Channel 1 at volume 0 with its DAC on, length off, the sweep and the
  // frequency given, triggered at clock 100.
  auto sweep = [](std::uint8_t nr10, int frequency) {
    return std::vector<ClockWrite>{
        {100, RegNR12, 0x08},
        {100, RegNR10, nr10},
        {100, RegNR13, static_cast<std::uint8_t>(frequency & 0xFF)},
        {100, RegNR14, static_cast<std::uint8_t>(0x80 | (frequency >> 8))}};
  };
  struct Case {
    const char* Name;
    std::vector<ClockWrite> Writes;
    std::uint64_t Off;
  } cases[] = {
      {"shift 1: the trigger's check overflows", sweep(0x01, 0x7FF), 100},
      {"shift 2 from 0x667: 0x667 + 0x199 overflows", sweep(0x02, 0x667), 100},
      {"from 0x666 it does not", sweep(0x02, 0x666), Forever},
      {"shift 0: no check at the trigger, the first step overflows", sweep(0x10, 0x7FF), SweepStep},
      {"pace 0: no steps at all", sweep(0x00, 0x7FF), Forever},
      // 0x500 steps to 0x780, and the check that follows (0x780 + 0x3C0) ends it.
      {"a step checks twice", sweep(0x11, 0x500), SweepStep},
      // Pace 0 loads the timer with 8: the pace written next waits for it.
      {"pace 0 counts as 8", sweep(0x01, 0x400) + std::vector<ClockWrite>{{200, RegNR10, 0x11}},
       SweepStep + 7 * SweepPeriod},
      {"going down never overflows", sweep(0x19, 0x7FF), Forever},
      {"leaving negate mode after a downward check ends it",
       sweep(0x19, 0x400) + std::vector<ClockWrite>{{200, RegNR10, 0x11}}, 200},
      {"leaving it before any check does not",
       sweep(0x18, 0x400) + std::vector<ClockWrite>{{200, RegNR10, 0x00}}, Forever},
      // The sweep works on its copy: a frequency written later is lost at the
      // step (from 0x7F0 the first step would overflow; from 0x400 by quarters
      // the third does).
      {"the sweep keeps its own copy of the frequency",
       sweep(0x12, 0x400) + std::vector<ClockWrite>{{200, RegNR13, 0xF0}, {200, RegNR14, 0x07}},
       SweepStep + 2 * SweepPeriod},
  };
  for (const Case& c : cases) {
    SoundResetAt(GB->Sound, 0, SoundRules::Console);
    apply(c.Writes);
    ExpectEndsAt(Ch1, c.Writes.back().Clock, c.Off, c.Name);
  }
}

TEST_F(SoundConsole, PowerOffClearsTheRegistersButNotLengthsOrTheTable) {
  for (int reg = RegNR10; reg < RegNR52; ++reg) {
    SoundWriteAt(GB->Sound, 10, static_cast<std::uint8_t>(reg), 0xFF);
  }
  SoundWriteAt(GB->Sound, 15, RegNR30, 0);  // the table reads as written
  for (int i = 0; i < WaveBytes; ++i) {
    SoundWriteAt(GB->Sound, 20, static_cast<std::uint8_t>(RegWave + i),
                 static_cast<std::uint8_t>(i * 0x11));
  }
  apply({{40, RegNR21, 64 - 5}});
  apply({{50, RegNR52, 0x00}});
  EXPECT_EQ(SoundReadAt(GB->Sound, 50, RegNR52), 0x70);
  // While off every register reads its mask and writes other than the
  // length loads are ignored; the table reads and takes writes.
  apply({{60, RegNR12, 0xF0}, {60, RegNR50, 0x77}, {60, RegNR41, 64 - 3}, {60, RegWave + 1, 0xAB}});
  EXPECT_EQ(SoundReadAt(GB->Sound, 60, RegNR10), 0x80);
  EXPECT_EQ(SoundReadAt(GB->Sound, 60, RegNR11), 0x3F);
  EXPECT_EQ(SoundReadAt(GB->Sound, 60, RegNR12), 0x00);
  EXPECT_EQ(SoundReadAt(GB->Sound, 60, RegNR14), 0xBF);
  EXPECT_EQ(SoundReadAt(GB->Sound, 60, RegNR50), 0x00);
  EXPECT_EQ(SoundReadAt(GB->Sound, 60, RegNR51), 0x00);
  EXPECT_EQ(SoundReadAt(GB->Sound, 60, RegWave), 0x00);
  EXPECT_EQ(SoundReadAt(GB->Sound, 60, RegWave + 1), 0xAB);
  EXPECT_EQ(SoundReadAt(GB->Sound, 60, RegWave + 15), 0xFF);
  // Off for many length steps: nothing counts. On again, the lengths loaded
  // before and during the power-off are there (enabled before step 0, which
  // counts them).
  constexpr std::uint64_t On = 40 * LengthPeriod + 100;
  apply({{On, RegNR52, 0x80}});
  EXPECT_EQ(SoundReadAt(GB->Sound, On, RegNR52), 0xF0);
  EXPECT_EQ(SoundReadAt(GB->Sound, On, RegNR12), 0x00);
  apply({{On, RegNR22, 0x08}, {On, RegNR24, 0xC0}, {On, RegNR42, 0x08}, {On, RegNR44, 0xC0}});
  // The sequencer starts again at step 0 with its phase kept (the next
  // falling edge at 41 * 16384 - 8192).
  constexpr std::uint64_t FirstStep = 41 * LengthPeriod - LengthStep;
  ExpectEndsAt(Ch4, On, FirstStep + 2 * LengthPeriod, "noise, length 3 loaded while off");
  ExpectEndsAt(Ch2, On, FirstStep + 4 * LengthPeriod, "square 2, length 5 kept through power-off");
}

TEST_F(SoundConsole, WaveTableWhilePlayingAnswersOnlyInTheFetchCycle) {
  // Fetches at 1064 (step 1, byte 0), 1128 (step 2, byte 1), 1192 (byte 1),
  // 1256 (byte 2): a read meets a fetch inside its 4 clocks.
  apply(wave_at_64(1000));
  struct Case {
    std::uint64_t Clock;
    std::uint8_t Reg;
    std::uint8_t Read;
  } cases[] = {
      {1060, RegWave, 0xFF},       // the fetch comes after the read's cycle
      {1061, RegWave + 9, 0x00},   // meets the fetch of byte 0, whatever the address
      {1064, RegWave + 5, 0x00},   // in its very clock
      {1065, RegWave, 0xFF},       // just after
      {1126, RegWave, 0x11},       // step 2's fetch of byte 1
      {1256, RegWave + 15, 0x22},  // step 4's of byte 2
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SoundReadAt(GB->Sound, c.Clock, c.Reg), c.Read) << c.Clock;
  }
  // Writes land in the fetched byte in its cycle and nowhere otherwise.
  apply({{1300, RegWave + 7, 0x99}, {1318, RegWave + 7, 0x5A}});  // 1320 fetches byte 2
  apply({{1400, RegNR30, 0x00}});  // the channel stops: the table reads as it is
  for (int i = 0; i < WaveBytes; ++i) {
    EXPECT_EQ(SoundReadAt(GB->Sound, 1400, static_cast<std::uint8_t>(RegWave + i)),
              i == 2 ? 0x5A : i * 0x11)
        << i;
  }
}

TEST_F(SoundConsole, RetriggerWhileFetchingRewritesTheTableStart) {
  // The wave from 1000 fetches at 1000 + 64 k, byte (k mod 32) / 2.
  struct Case {
    const char* Name;
    std::uint64_t Retrigger;
    std::array<std::uint8_t, 4> Start;  // the first four bytes afterwards
  } cases[] = {
      {"between fetches: untouched", 1000 + 64 * 3 + 8, {0x00, 0x11, 0x22, 0x33}},
      {"fetching byte 1: byte 0 takes it", 1000 + 64 * 3 - 2, {0x11, 0x11, 0x22, 0x33}},
      {"fetching byte 3: byte 0 takes it", 1000 + 64 * 6 - 1, {0x33, 0x11, 0x22, 0x33}},
      {"fetching byte 9: the first four take 8 to 11",
       1000 + 64 * 19 - 3,
       {0x88, 0x99, 0xAA, 0xBB}},
      {"fetching byte 15: they take 12 to 15", 1000 + 64 * 31, {0xCC, 0xDD, 0xEE, 0xFF}},
  };
  for (const Case& c : cases) {
    SoundResetAt(GB->Sound, 0, SoundRules::Console);
    apply(wave_at_64(1000) +
          std::vector<ClockWrite>{{c.Retrigger, RegNR34, 0x87}, {c.Retrigger + 4, RegNR30, 0x00}});
    for (int i = 0; i < WaveBytes; ++i) {
      const std::uint8_t want = i < 4 ? c.Start[static_cast<std::size_t>(i)] : i * 0x11;
      EXPECT_EQ(SoundReadAt(GB->Sound, c.Retrigger + 4, static_cast<std::uint8_t>(RegWave + i)),
                want)
          << c.Name << ", byte " << i;
    }
  }
  // Under the own rules the table is the game's alone: a retrigger
  // leaves it and a write while playing lands.
  SoundResetAt(GB->Sound, 0);
  apply(wave_at_64(1000) + std::vector<ClockWrite>{{1000 + 64 * 19 - 3, RegNR34, 0x87},
                                                   {1300, RegWave + 7, 0x99},
                                                   {1400, RegNR30, 0x00}});
  for (int i = 0; i < WaveBytes; ++i) {
    EXPECT_EQ(SoundReadAt(GB->Sound, 1400, static_cast<std::uint8_t>(RegWave + i)),
              i == 7 ? 0x99 : i * 0x11)
        << "own rules, byte " << i;
  }
}

TEST_F(SoundConsole, TriggerBeforeAnEnvelopeStepWaitsOneStepMore) {
  // Square 2 at 256 Hz (16,384 clocks a cycle), volume 15 falling every 64th
  // of a second, triggered before step 7 (an envelope step, at 65,536
  // clocks) or before step 6. The first starts its envelope a step late,
  // under console rules only: between the steps at 65,536 and 131,072 it
  // plays 15 where the other plays 14 (measured over three whole cycles).
  auto level = [](double trigger, SoundRules rules) {
    const Signal s = render(square(RegNR21, 1536, trigger, 0xF1), 0.05, DefaultSoundRate, rules);
    return rms(before_high_pass(s.Left), 76000 / ClockRate, (76000 + 3 * 16384) / ClockRate);
  };
  const double before_step7 = 65436 / ClockRate, before_step6 = 57244 / ClockRate;
  EXPECT_NEAR(level(before_step7, SoundRules::Console) / level(before_step6, SoundRules::Console),
              15.0 / 14, 0.005);
  EXPECT_NEAR(level(before_step7, SoundRules::Own) / level(before_step6, SoundRules::Own), 1,
              0.005);
}

TEST_F(SoundConsole, UnheardTheGameReadsTheSameAndNoSamplesAreMade) {
  // Square 2 ends by its length, channel 1 by its sweep, the wave plays on;
  // NR52 and the wave table are read at every 4,096 clocks for a second.
  const std::vector<ClockWrite> writes = wave_at_64(1000) + square2(2000, 20) +
                                         std::vector<ClockWrite>{{3000, RegNR12, 0xF0},
                                                                 {3000, RegNR10, 0x21},
                                                                 {3000, RegNR13, 0x00},
                                                                 {3000, RegNR14, 0x85}};
  auto reads = [&writes](bool heard) {
    SoundResetAt(GB->Sound, 0, SoundRules::Console);
    SoundSetHeard(GB->Sound, heard);
    apply(writes);
    std::vector<int> got;
    for (std::uint64_t clock = 4096; clock < Forever; clock += 4096) {
      got.push_back(SoundReadAt(GB->Sound, clock, RegNR52));
      got.push_back(SoundReadAt(GB->Sound, clock + 1, RegWave + 3));
    }
    EXPECT_EQ(SoundPending(GB->Sound) > 0, heard);
    return got;
  };
  const std::vector<int> heard = reads(true);
  const std::vector<int> unheard = reads(false);
  EXPECT_EQ(heard, unheard);
  EXPECT_EQ(SoundPending(GB->Sound), 0u);
  EXPECT_EQ(heard.front(), 0xF7);            // all but the noise play at first
  EXPECT_EQ(heard[heard.size() - 2], 0xF4);  // the wave alone at the end

  // Heard again, a square triggered while unheard sounds from there on.
  apply({{Forever, RegNR21, 0x80},
         {Forever, RegNR22, 0xF0},
         {Forever, RegNR23, 0x00},
         {Forever, RegNR24, 0x86}});
  SoundSetHeard(GB->Sound, true);
  SoundRunTo(GB->Sound, Forever + 4194304 / 10);
  std::vector<std::int16_t> frames(2 * SoundPending(GB->Sound));
  EXPECT_NEAR(static_cast<double>(SoundTake(GB->Sound, frames)), 4800, 1);
  EXPECT_GT(*std::max_element(frames.begin(), frames.end()), 1000);
}

TEST_F(SoundConsole, SequencerFollowsTheTimersCounter) {
  // Square 2 with length 1, enabled before step 0: the sequencer's first
  // step ends it. When that step falls depends on the counter.
  struct Case {
    const char* Name;
    SoundRules Rules;
    void (*Divider)();
    std::uint64_t At;  // of the divider's news
    std::uint64_t Off;
  } cases[] = {
      {"counter 0 at the reset", SoundRules::Console, [] {}, 50, LengthStep},
      {"cleared with bit 12 set: a step at once", SoundRules::Console,
       [] { SoundDividerClearAt(GB->Sound, 5000); }, 5000, 5000},
      {"cleared with bit 12 clear: the period starts again", SoundRules::Console,
       [] { SoundDividerClearAt(GB->Sound, 3000); }, 3000, 3000 + 8192},
      {"counter 1F00 at 100", SoundRules::Console, [] { SoundDividerAt(GB->Sound, 100, 0x1F00); },
       100, 356},
      {"counter ABCC at 100 (the boot state's DIV)", SoundRules::Console,
       [] { SoundDividerAt(GB->Sound, 100, 0xABCC); }, 100, 100 + 0x2000 - 0xBCC},
      {"ignored under the own rules", SoundRules::Own, [] { SoundDividerClearAt(GB->Sound, 5000); },
       5000, LengthStep},
  };
  for (const Case& c : cases) {
    SoundResetAt(GB->Sound, 0, c.Rules);
    apply(square2(50, 1));
    c.Divider();
    ExpectEndsAt(Ch2, c.At, c.Off, c.Name);
  }
}

}  // namespace
}  // namespace gb
