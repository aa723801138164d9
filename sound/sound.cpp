// The sound synthesis.
//
// Data flow. A register write at emulated clock t first runs every channel up
// to t with the registers as they were, then changes the registers. Running a
// channel means stepping its frequency timer from tick to tick; between ticks
// its output is constant, so work is done only where the output changes. The
// frame sequencer's steps (512 Hz: lengths, sweep, envelopes) cut the run into
// pieces of 8,192 clocks, since a step may change every channel at once.
//
// Band-limited steps. Each channel's contribution to the left and the right
// output is a staircase. A change of the staircase by d at clock t adds d times
// a band-limited step to the output: the difference buffers take d times the
// step's derivative, a 32-tap low-pass kernel picked for the sub-sample
// position of t (256 positions a sample), and the output is their running
// sum. Every kernel's taps sum to exactly KernelUnit, so the running sum
// lands exactly on the staircase's value after every change, and nothing
// drifts however long the game plays. The kernel's delay (half its length) is
// the only latency: a sample frame is complete as soon as the synthesis has
// passed its time, so the frames made up to clock t are exactly those whose
// time lies before t.
//
// The output stage: the running sum passes the console's DC-blocking
// high-pass (a capacitor that keeps 0.999958 of its charge per clock), is
// clamped to 16 bits and joins the queue that SoundTake drains.
//
// Silence costs nothing: a channel that is off, or that can only output 0
// until the game writes to it, has no ticks.
//
// Under the console's rules a read at clock t runs the synthesis up to t as a
// write does, then answers from the registers as written (through their read
// masks), the channels' status and the wave channel's position; the frame
// sequencer's next step is moved by what the timer says of its counter.
#include "sound/sound.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "cpu/read_masks.h"

namespace gb {

namespace {

constexpr int ClockShift = 22;                   // 4,194,304 clocks a second
constexpr std::uint64_t FrameStepClocks = 8192;  // the frame sequencer's 512 Hz
// Under console rules the sequencer steps on each falling edge of bit 12 of
// the timer's 16-bit counter: every FrameStepClocks, its phase the counter's.
constexpr std::uint16_t FrameStepBit = 0x1000;
constexpr std::uint64_t MachineCycleClocks = 4;  // one bus access of the CPU
constexpr std::uint64_t Never = std::numeric_limits<std::uint64_t>::max();

constexpr int KernelTaps = 32;
constexpr int KernelPhaseBits = 8;
constexpr int KernelPhases = 1 << KernelPhaseBits;
constexpr int KernelUnitBits = 14;
constexpr std::int32_t KernelUnit = 1 << KernelUnitBits;  // every kernel's taps sum to this
// The kernel's cut-off in cycles per sample and its Kaiser window's shape:
// harmonics above about 0.53 of the rate are at least 80 dB down before they
// fold back, and those that fold between 0.47 and 0.53 land above 20 kHz at
// 48 kHz.
constexpr double KernelCutoff = 0.45;
constexpr double KernelBeta = 8.0;

// Output amplitude of one step of a channel's 0-15 output at master volume
// 8/8: four channels at full volume stay inside 16 bits.
constexpr std::int32_t LevelUnit = 64;
constexpr double ChargeKeptPerClock = 0.999958;

constexpr int BufferSamples = 4096;  // samples made before they join the queue
constexpr int DiffSamples = BufferSamples + KernelTaps + 1;

constexpr int LengthSquare = 64;
constexpr int LengthWave = 256;
constexpr int MaxFrequency = 2047;
constexpr std::uint16_t NoiseAllOnes = 0x7FFF;
constexpr int NoiseTickless = 14;  // a noise shift of 14 or 15 stops the register

// Duty patterns: bit n is step n of the eight (12.5%, 25%, 50%, 75%).
constexpr std::array<std::uint8_t, 4> DutyPatterns = {0x80, 0x81, 0xE1, 0x7E};
// Right shift of a wave sample by NR32's output level (0 mutes).
constexpr std::array<int, 4> WaveShifts = {4, 0, 1, 2};

// NR52 bits.
constexpr std::uint8_t PowerOn = 0x80;
// NRx4 bits.
constexpr std::uint8_t Trigger = 0x80;
constexpr std::uint8_t LengthOn = 0x40;

// FF10 to FF2F, the registers the unit holds; a read adds the bits that
// read as 1 through the I/O page's masks (cpu/read_masks.h).
constexpr int RegisterBytes = 0x20;

enum ChannelIndex { Square1 = 0, Square2 = 1, WaveChannel = 2, NoiseChannel = 3, NumChannels = 4 };

struct Channel {
  bool on = false;   // the channel plays (NR52's status bit)
  bool dac = false;  // its DAC is on
  int output = 0;    // the digital output now, 0 to 15
  std::uint64_t next_tick = Never;
  int length = 0;
  bool length_enable = false;
  // Squares and noise: the envelope.
  int volume = 0;
  int env_start = 0;
  bool env_up = false;
  int env_period = 0;
  int env_timer = 0;
  // Squares and wave: 11-bit frequency; the duty or wave step.
  int frequency = 0;
  int duty = 0;
  int step = 0;
  // What the mixer last added for this channel, left and right.
  std::int32_t out_left = 0;
  std::int32_t out_right = 0;
};

struct Sweep {
  int period = 0;
  bool down = false;
  int shift = 0;
  int timer = 0;
  bool enabled = false;
  int shadow = 0;
  bool subtracted = false;  // a step was worked out downwards since the trigger
};

struct Synth {
  SoundRules rules = SoundRules::Own;
  // FF10 to FF2F as written since the power came on (NR52 aside): what a
  // read gives through the I/O page's masks.
  std::array<std::uint8_t, RegisterBytes> regs{};
  std::array<Channel, NumChannels> ch{};
  Sweep sweep{};
  std::array<std::uint8_t, WaveBytes> wave{};
  int wave_level = 0;
  int wave_sample = 0;  // the sample last read from the table
  std::uint16_t lfsr = NoiseAllOnes;
  int noise_shift = 0;
  bool noise_narrow = false;
  int noise_divisor = 0;
  bool power = false;
  int left_volume = 0;  // NR50, 0-7
  int right_volume = 0;
  std::uint8_t panning = 0;  // NR51
  int frame_step = 0;        // the frame sequencer's next step, 0-7
  std::uint64_t start = 0;   // clock of sample 0
  std::uint64_t now = 0;     // synthesized up to this clock
  std::uint64_t next_frame_step = 0;
};

// The band-limited steps' derivatives, by sub-sample phase: the same for
// every unit, made once at the first reset.
std::array<std::array<std::int16_t, KernelTaps>, KernelPhases> kernels{};
bool kernels_made = false;

double bessel_i0(double x) {
  double sum = 1;
  double term = 1;
  for (int k = 1; k < 40; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
  }
  return sum;
}

void make_kernels() {
  if (kernels_made) return;
  constexpr double pi = 3.14159265358979323846;
  constexpr double half = KernelTaps / 2.0;
  for (int p = 0; p < KernelPhases; ++p) {
    const double phase = static_cast<double>(p) / KernelPhases;
    std::array<double, KernelTaps> taps{};
    double total = 0;
    for (int j = 0; j < KernelTaps; ++j) {
      // The tap's centre, in samples from the step.
      const double x = j + 0.5 - half - phase;
      const double u = x / half;
      const double window = std::abs(u) < 1 ? bessel_i0(KernelBeta * std::sqrt(1 - u * u)) : 0;
      const double arg = 2 * pi * KernelCutoff * x;
      const double sinc = std::abs(arg) < 1e-12 ? 1 : std::sin(arg) / arg;
      taps[j] = sinc * window;
      total += taps[j];
    }
    std::int32_t sum = 0;
    int largest = 0;
    for (int j = 0; j < KernelTaps; ++j) {
      kernels[p][j] = static_cast<std::int16_t>(std::lround(taps[j] / total * KernelUnit));
      sum += kernels[p][j];
      if (kernels[p][j] > kernels[p][largest]) largest = j;
    }
    // Rounding leaves the sum a few units off; the largest tap takes the rest.
    kernels[p][largest] = static_cast<std::int16_t>(kernels[p][largest] + KernelUnit - sum);
  }
  kernels_made = true;
}

}  // namespace

// Every unit of the synthesis: its state and what works on it, one per
// SoundUnit.
struct SoundUnit::Impl {
  Synth S;
  int rate = DefaultSoundRate;
  double charge_kept = 0;  // of the high-pass, per sample
  // Whether anybody hears the output (SoundSetHeard): when not, only what the
  // game can read moves on.
  bool heard = true;

  // Set once the unit has been reset: a unit used first without a reset
  // starts from one at clock 0.
  bool ready = false;

  alignas(64) std::array<std::int32_t, DiffSamples> diff_left{};
  alignas(64) std::array<std::int32_t, DiffSamples> diff_right{};
  std::uint64_t diff_start = 0;  // sample index of diff_*[0]
  std::int64_t sum_left = 0;     // the running sums, in KernelUnit
  std::int64_t sum_right = 0;
  double charge_left = 0;
  double charge_right = 0;

  // The queue of finished frames, a ring of MaxPendingFrames.
  std::vector<std::int16_t> queue;
  std::size_t queue_head = 0;  // frame index of the oldest frame
  std::size_t queue_count = 0;

  // Sample position of a clock, in 1 / 2^22 samples from sample 0.
  std::uint64_t position(std::uint64_t clock) const {
    return (clock - S.start) * static_cast<std::uint64_t>(rate);
  }

  inline void add_step(std::array<std::int32_t, DiffSamples>& diff, std::uint64_t clock,
                       std::int32_t delta) {
    const std::uint64_t pos = position(clock);
    const std::size_t index = static_cast<std::size_t>((pos >> ClockShift) - diff_start);
    const auto& taps = kernels[(pos >> (ClockShift - KernelPhaseBits)) & (KernelPhases - 1)];
    std::int32_t* out = diff.data() + index;
    for (int j = 0; j < KernelTaps; ++j) out[j] += delta * taps[j];
  }

  // The mixer: hands on a change of a channel's output, panning or the master
  // volume at that clock.
  void mix(int index, std::uint64_t clock) {
    Channel& c = S.ch[index];
    const std::int32_t level = (c.on && c.dac) ? c.output * LevelUnit : 0;
    const std::int32_t left = (S.panning >> (index + 4)) & 1 ? level * (S.left_volume + 1) : 0;
    const std::int32_t right = (S.panning >> index) & 1 ? level * (S.right_volume + 1) : 0;
    if (left != c.out_left) {
      add_step(diff_left, clock, left - c.out_left);
      c.out_left = left;
    }
    if (right != c.out_right) {
      add_step(diff_right, clock, right - c.out_right);
      c.out_right = right;
    }
  }

  void mix_all(std::uint64_t clock) {
    for (int i = 0; i < NumChannels; ++i) mix(i, clock);
  }

  int square_period(int frequency) { return (2048 - frequency) * 4; }
  int wave_period(int frequency) { return (2048 - frequency) * 2; }
  int noise_period() {
    const int divisor = S.noise_divisor == 0 ? 8 : 16 * S.noise_divisor;
    return divisor << S.noise_shift;
  }

  int square_output(const Channel& c) {
    return (DutyPatterns[c.duty] >> c.step) & 1 ? c.volume : 0;
  }
  int wave_output() { return S.wave_sample >> WaveShifts[S.wave_level]; }
  int noise_output(const Channel& c) { return (S.lfsr & 1) == 0 ? c.volume : 0; }

  int output_of(int index) {
    const Channel& c = S.ch[index];
    if (index == WaveChannel) return wave_output();
    if (index == NoiseChannel) return noise_output(c);
    return square_output(c);
  }

  // A square or the noise whose volume is 0 and cannot rise outputs 0 until the
  // next trigger: its ticks change nothing audible and are left out.
  bool envelope_silent(const Channel& c) {
    return c.volume == 0 && (!c.env_up || c.env_period == 0);
  }

  void turn_off(int index, std::uint64_t clock) {
    Channel& c = S.ch[index];
    c.on = false;
    c.next_tick = Never;
    mix(index, clock);
  }

  void run_square(int index, std::uint64_t end) {
    Channel& c = S.ch[index];
    const std::uint8_t pattern = DutyPatterns[c.duty];
    while (c.next_tick < end) {
      const std::uint64_t t = c.next_tick;
      c.step = (c.step + 1) & 7;
      const int out = (pattern >> c.step) & 1 ? c.volume : 0;
      if (out != c.output) {
        c.output = out;
        mix(index, t);
      }
      c.next_tick = t + static_cast<std::uint64_t>(square_period(c.frequency));
    }
  }

  // Inlined, as the sequencer's steps below: the synthesis loop is theirs, and
  // a second caller (the unheard loop, a DIV write) must not take them out of it.
  [[gnu::always_inline]] inline void run_wave(std::uint64_t end) {
    Channel& c = S.ch[WaveChannel];
    while (c.next_tick < end) {
      const std::uint64_t t = c.next_tick;
      c.step = (c.step + 1) & 31;
      const std::uint8_t byte = S.wave[static_cast<std::size_t>(c.step >> 1)];
      S.wave_sample = (c.step & 1) ? byte & 0x0F : byte >> 4;
      const int out = wave_output();
      if (out != c.output) {
        c.output = out;
        mix(WaveChannel, t);
      }
      c.next_tick = t + static_cast<std::uint64_t>(wave_period(c.frequency));
    }
  }

  void run_noise(std::uint64_t end) {
    Channel& c = S.ch[NoiseChannel];
    if (c.next_tick >= end) return;
    const std::uint64_t period = static_cast<std::uint64_t>(noise_period());
    while (c.next_tick < end) {
      const std::uint64_t t = c.next_tick;
      const unsigned bit = (S.lfsr ^ (S.lfsr >> 1)) & 1;
      S.lfsr = static_cast<std::uint16_t>((S.lfsr >> 1) | (bit << 14));
      if (S.noise_narrow) S.lfsr = static_cast<std::uint16_t>((S.lfsr & ~0x40u) | (bit << 6));
      const int out = (S.lfsr & 1) == 0 ? c.volume : 0;
      if (out != c.output) {
        c.output = out;
        mix(NoiseChannel, t);
      }
      c.next_tick = t + period;
    }
  }

  void run_channels(std::uint64_t end) {
    run_square(Square1, end);
    run_square(Square2, end);
    run_wave(end);
    run_noise(end);
  }

  // Restarts or parks a channel's timer after a change that may silence or wake it.
  void schedule(int index, std::uint64_t clock) {
    Channel& c = S.ch[index];
    const bool silent = !c.on || (index != WaveChannel && envelope_silent(c)) ||
                        (index == NoiseChannel && S.noise_shift >= NoiseTickless);
    if (silent) {
      c.next_tick = Never;
    } else if (c.next_tick == Never) {
      int period = 0;
      if (index == WaveChannel) {
        period = wave_period(c.frequency);
      } else if (index == NoiseChannel) {
        period = noise_period();
      } else {
        period = square_period(c.frequency);
      }
      c.next_tick = clock + static_cast<std::uint64_t>(period);
    }
  }

  int sweep_next() {
    const int change = S.sweep.shadow >> S.sweep.shift;
    if (S.sweep.down) S.sweep.subtracted = true;
    return S.sweep.down ? S.sweep.shadow - change : S.sweep.shadow + change;
  }

  // The frame sequencer's next step leaves the lengths alone (steps 1, 3, 5, 7).
  bool length_step_skipped() { return (S.frame_step & 1) != 0; }

  void clock_lengths(std::uint64_t clock) {
    for (int i = 0; i < NumChannels; ++i) {
      Channel& c = S.ch[i];
      if (c.length_enable && c.length > 0) {
        --c.length;
        if (c.length == 0 && c.on) turn_off(i, clock);
      }
    }
  }

  [[gnu::always_inline]] inline void clock_sweep(std::uint64_t clock) {
    Sweep& w = S.sweep;
    if (w.timer > 0) --w.timer;
    if (w.timer > 0) return;
    w.timer = w.period != 0 ? w.period : 8;
    if (!w.enabled || w.period == 0 || !S.ch[Square1].on) return;
    const int next = sweep_next();
    if (next > MaxFrequency) {
      turn_off(Square1, clock);
      return;
    }
    if (w.shift == 0) return;
    w.shadow = next;
    S.ch[Square1].frequency = next;
    if (sweep_next() > MaxFrequency) turn_off(Square1, clock);
  }

  [[gnu::always_inline]] inline void clock_envelopes(std::uint64_t clock) {
    for (int i : {Square1, Square2, NoiseChannel}) {
      Channel& c = S.ch[i];
      if (!c.on || c.env_period == 0) continue;
      if (--c.env_timer > 0) continue;
      c.env_timer = c.env_period;
      const int before = c.volume;
      if (c.env_up && c.volume < 15) ++c.volume;
      if (!c.env_up && c.volume > 0) --c.volume;
      if (c.volume == before) continue;
      c.output = output_of(i);
      mix(i, clock);
      schedule(i, clock);
    }
  }

  // Inlined into run_to, whose loop it belongs to.
  [[gnu::always_inline]] inline void frame_sequencer(std::uint64_t clock) {
    if (!S.power) return;
    const int step = S.frame_step;
    S.frame_step = (step + 1) & 7;
    if ((step & 1) == 0) clock_lengths(clock);
    if (step == 2 || step == 6) clock_sweep(clock);
    if (step == 7) clock_envelopes(clock);
  }

  // Rounds half away from zero into 16 bits, inline (lround is a library call).
  inline std::int16_t to_sample(double value) {
    const double v = std::clamp(value, -32768.0, 32767.0);
    return static_cast<std::int16_t>(v < 0 ? v - 0.5 : v + 0.5);
  }

  // Moves the finished samples (those before `clock`) through the output stage
  // into the queue.
  void flush(std::uint64_t clock) {
    const std::uint64_t end = position(clock) >> ClockShift;
    const std::size_t count = static_cast<std::size_t>(end - diff_start);
    if (count == 0) return;
    constexpr double to_output = 1.0 / KernelUnit;
    std::size_t slot = (queue_head + queue_count) % MaxPendingFrames;
    std::int16_t* frames = queue.data();
    for (std::size_t i = 0; i < count; ++i) {
      sum_left += diff_left[i];
      sum_right += diff_right[i];
      const double in_left = static_cast<double>(sum_left) * to_output;
      const double in_right = static_cast<double>(sum_right) * to_output;
      const double out_left = in_left - charge_left;
      const double out_right = in_right - charge_right;
      charge_left = in_left - out_left * charge_kept;
      charge_right = in_right - out_right * charge_kept;
      frames[2 * slot] = to_sample(out_left);
      frames[2 * slot + 1] = to_sample(out_right);
      if (++slot == MaxPendingFrames) slot = 0;
      // A full queue drops its oldest frame for the newest.
      if (queue_count < MaxPendingFrames) {
        ++queue_count;
      } else if (++queue_head == MaxPendingFrames) {
        queue_head = 0;
      }
    }
    // The kernels of the last steps reach up to KernelTaps samples further.
    std::memmove(diff_left.data(), diff_left.data() + count, KernelTaps * sizeof(std::int32_t));
    std::memmove(diff_right.data(), diff_right.data() + count, KernelTaps * sizeof(std::int32_t));
    std::fill(diff_left.begin() + KernelTaps, diff_left.begin() + KernelTaps + count, 0);
    std::fill(diff_right.begin() + KernelTaps, diff_right.begin() + KernelTaps + count, 0);
    diff_start = end;
  }

  // Unheard, the samples before `clock` are dropped, not made: the difference
  // buffers move on as flush moves them.
  void skip_samples(std::uint64_t clock) {
    const std::uint64_t end = position(clock) >> ClockShift;
    const std::size_t count = static_cast<std::size_t>(end - diff_start);
    if (count == 0) return;
    std::fill(diff_left.begin(), diff_left.begin() + KernelTaps + count, 0);
    std::fill(diff_right.begin(), diff_right.begin() + KernelTaps + count, 0);
    diff_start = end;
  }

  // The frame sequencer's step outside the synthesis loop (a DIV write, the
  // unheard loop), kept out of line so that the loop keeps its own inlined.
  [[gnu::noinline]] void sequencer_step_at(std::uint64_t clock) { frame_sequencer(clock); }

  // Unheard, only the wave channel's position is stepped (a read of its table
  // depends on it) besides the frame sequencer; the squares and the noise wait.
  [[gnu::noinline]] void run_unheard(std::uint64_t clock) {
    while (S.now < clock) {
      const std::uint64_t buffer_end = S.start + (((diff_start + BufferSamples) << ClockShift) /
                                                  static_cast<std::uint64_t>(rate));
      const std::uint64_t stop = std::min({clock, S.next_frame_step, buffer_end});
      run_wave(stop);
      S.now = stop;
      if (stop == S.next_frame_step) {
        sequencer_step_at(stop);
        S.next_frame_step += FrameStepClocks;
      }
      if (stop == buffer_end) skip_samples(stop);
    }
    skip_samples(S.now);
  }

  void run_to(std::uint64_t clock) {
    if (!heard) {
      run_unheard(clock);
      return;
    }
    while (S.now < clock) {
      // No step may land beyond the difference buffers.
      const std::uint64_t buffer_end = S.start + (((diff_start + BufferSamples) << ClockShift) /
                                                  static_cast<std::uint64_t>(rate));
      const std::uint64_t stop = std::min({clock, S.next_frame_step, buffer_end});
      run_channels(stop);
      S.now = stop;
      if (stop == S.next_frame_step) {
        frame_sequencer(stop);
        S.next_frame_step += FrameStepClocks;
      }
      if (stop == buffer_end) flush(stop);
    }
    flush(S.now);
  }

  // ---- Register writes ----

  bool console_rules() { return S.rules == SoundRules::Console; }

  // The wave table byte the playing wave channel fetches in the machine cycle
  // of an access at `clock` (the synthesis run up to it), or -1 when it fetches
  // none there. With the fastest frequencies it fetches twice in a cycle: the
  // first fetch is the one the access meets.
  int wave_fetch_in_cycle(std::uint64_t clock) {
    const Channel& c = S.ch[WaveChannel];
    if (!c.on || c.next_tick >= clock + MachineCycleClocks) return -1;
    return ((c.step + 1) & 31) >> 1;
  }

  // Triggering the DMG's wave channel in the cycle it fetches a byte rewrites
  // the start of the table: the first byte with the one fetched when that lies
  // in the first four, else the first four with the aligned four it lies in.
  void corrupt_wave_table(std::uint64_t clock) {
    const int index = wave_fetch_in_cycle(clock);
    if (index < 0) return;
    if (index < 4) {
      S.wave[0] = S.wave[static_cast<std::size_t>(index)];
    } else {
      std::copy_n(S.wave.begin() + (index & ~3), 4, S.wave.begin());
    }
  }

  void trigger_envelope(Channel& c) {
    c.volume = c.env_start;
    c.env_timer = c.env_period;
    // Triggered when the sequencer's next step is an envelope step, the DMG's
    // envelope waits one step longer.
    if (console_rules() && S.frame_step == 7) ++c.env_timer;
  }

  void write_envelope(int index, std::uint8_t value, std::uint64_t clock) {
    Channel& c = S.ch[index];
    c.env_start = value >> 4;
    c.env_up = (value & 0x08) != 0;
    c.env_period = value & 0x07;
    c.dac = (value & 0xF8) != 0;
    if (!c.dac && c.on) turn_off(index, clock);
  }

  void trigger_channel(int index, std::uint64_t clock) {
    Channel& c = S.ch[index];
    if (index == WaveChannel && console_rules()) corrupt_wave_table(clock);
    const int full = index == WaveChannel ? LengthWave : LengthSquare;
    if (c.length == 0) {
      // Loaded when the next step will not count it, an enabled length starts
      // one count down, as if that step had counted it.
      c.length = c.length_enable && length_step_skipped() ? full - 1 : full;
    }
    c.on = c.dac;
    c.next_tick = Never;
    if (index == WaveChannel) {
      c.step = 0;
    } else {
      trigger_envelope(c);
    }
    if (index == NoiseChannel) S.lfsr = NoiseAllOnes;
    if (index == Square1) {
      Sweep& w = S.sweep;
      w.shadow = c.frequency;
      w.timer = w.period != 0 ? w.period : 8;
      w.enabled = w.period != 0 || w.shift != 0;
      w.subtracted = false;
      if (w.shift != 0 && sweep_next() > MaxFrequency) c.on = false;
    }
    c.output = output_of(index);
    mix(index, clock);
    schedule(index, clock);
  }

  // NRx4's length enable and trigger. A length enabled when the next frame
  // sequencer step will not count it is counted once at once (it may end the
  // channel, unless the write also triggers it).
  void write_control(int index, std::uint8_t value, std::uint64_t clock) {
    Channel& c = S.ch[index];
    const bool was_enabled = c.length_enable;
    c.length_enable = (value & LengthOn) != 0;
    if (!was_enabled && c.length_enable && length_step_skipped() && c.length > 0) {
      --c.length;
      if (c.length == 0 && !(value & Trigger) && c.on) turn_off(index, clock);
    }
    if (value & Trigger) trigger_channel(index, clock);
  }

  void write_frequency_high(int index, std::uint8_t value, std::uint64_t clock) {
    Channel& c = S.ch[index];
    c.frequency = (c.frequency & 0xFF) | ((value & 0x07) << 8);
    write_control(index, value, clock);
  }

  void write_frequency_low(int index, std::uint8_t value) {
    Channel& c = S.ch[index];
    c.frequency = (c.frequency & 0x700) | value;
  }

  void power_off(std::uint64_t clock) {
    for (int i = 0; i < NumChannels; ++i) {
      Channel& c = S.ch[i];
      // The DMG keeps its length counters while the sound is off.
      const int length = c.length;
      const std::int32_t left = c.out_left;
      const std::int32_t right = c.out_right;
      c = Channel{};
      c.length = length;
      c.out_left = left;
      c.out_right = right;
    }
    S.sweep = Sweep{};
    S.wave_level = 0;
    S.wave_sample = 0;
    S.noise_shift = 0;
    S.noise_narrow = false;
    S.noise_divisor = 0;
    S.left_volume = S.right_volume = 0;
    S.panning = 0;
    S.power = false;
    S.regs.fill(0);
    mix_all(clock);
  }

  void write_register(std::uint8_t reg, std::uint8_t value, std::uint64_t clock) {
    if (reg < RegNR10 || reg >= RegWave + WaveBytes) return;
    if (reg >= RegWave) {
      int index = reg - RegWave;
      // While the wave channel plays, the DMG's table takes a write only in the
      // cycle the channel fetches, and into the byte it fetches.
      if (console_rules() && S.ch[WaveChannel].on) {
        index = wave_fetch_in_cycle(clock);
        if (index < 0) return;
      }
      S.wave[static_cast<std::size_t>(index)] = value;
      return;
    }
    if (reg == RegNR52) {
      if (!(value & PowerOn) && S.power) power_off(clock);
      if ((value & PowerOn) && !S.power) {
        S.power = true;
        S.frame_step = 0;
      }
      return;
    }
    if (!S.power) {
      // Only the length loads reach a sound that is off.
      if (reg == RegNR11) S.ch[Square1].length = LengthSquare - (value & 0x3F);
      if (reg == RegNR21) S.ch[Square2].length = LengthSquare - (value & 0x3F);
      if (reg == RegNR31) S.ch[WaveChannel].length = LengthWave - value;
      if (reg == RegNR41) S.ch[NoiseChannel].length = LengthSquare - (value & 0x3F);
      return;
    }
    S.regs[static_cast<std::size_t>(reg - RegNR10)] = value;
    switch (reg) {
      case RegNR10: {
        const bool was_down = S.sweep.down;
        S.sweep.period = (value >> 4) & 0x07;
        S.sweep.down = (value & 0x08) != 0;
        S.sweep.shift = value & 0x07;
        // Turning the direction up after a step was worked out downwards ends
        // the channel.
        if (was_down && !S.sweep.down && S.sweep.subtracted && S.ch[Square1].on) {
          turn_off(Square1, clock);
        }
        return;
      }
      case RegNR11:
      case RegNR21: {
        const int index = reg == RegNR11 ? Square1 : Square2;
        Channel& c = S.ch[index];
        c.duty = value >> 6;
        c.length = LengthSquare - (value & 0x3F);
        const int out = square_output(c);
        if (out != c.output) {
          c.output = out;
          mix(index, clock);
        }
        return;
      }
      case RegNR12:
        return write_envelope(Square1, value, clock);
      case RegNR22:
        return write_envelope(Square2, value, clock);
      case RegNR42:
        return write_envelope(NoiseChannel, value, clock);
      case RegNR13:
        return write_frequency_low(Square1, value);
      case RegNR23:
        return write_frequency_low(Square2, value);
      case RegNR33:
        return write_frequency_low(WaveChannel, value);
      case RegNR14:
        return write_frequency_high(Square1, value, clock);
      case RegNR24:
        return write_frequency_high(Square2, value, clock);
      case RegNR34:
        return write_frequency_high(WaveChannel, value, clock);
      case RegNR30: {
        Channel& c = S.ch[WaveChannel];
        c.dac = (value & 0x80) != 0;
        if (!c.dac && c.on) turn_off(WaveChannel, clock);
        return;
      }
      case RegNR31:
        S.ch[WaveChannel].length = LengthWave - value;
        return;
      case RegNR32: {
        S.wave_level = (value >> 5) & 0x03;
        Channel& c = S.ch[WaveChannel];
        c.output = wave_output();
        mix(WaveChannel, clock);
        return;
      }
      case RegNR41:
        S.ch[NoiseChannel].length = LengthSquare - (value & 0x3F);
        return;
      case RegNR43:
        S.noise_shift = value >> 4;
        S.noise_narrow = (value & 0x08) != 0;
        S.noise_divisor = value & 0x07;
        // A shift of 14 or 15 stops the register; a smaller one starts it again.
        if (S.noise_shift >= NoiseTickless) S.ch[NoiseChannel].next_tick = Never;
        schedule(NoiseChannel, clock);
        return;
      case RegNR44:
        return write_control(NoiseChannel, value, clock);
      case RegNR50:
        S.left_volume = (value >> 4) & 0x07;
        S.right_volume = value & 0x07;
        mix_all(clock);
        return;
      case RegNR51:
        S.panning = value;
        mix_all(clock);
        return;
      default:
        return;  // FF15, FF1F and FF27 to FF2F hold nothing
    }
  }

  // The registers the boot program leaves (its tune has ended: channel 1 is on
  // at volume 0), in the order a game would write them, triggers left out.
  struct BootValue {
    std::uint8_t Reg;
    std::uint8_t Value;
  };
  static constexpr std::array<BootValue, 19> BootValues = {{
      {RegNR52, 0xF1}, {RegNR10, 0x80}, {RegNR11, 0xBF}, {RegNR12, 0xF3}, {RegNR13, 0xFF},
      {RegNR14, 0xBF}, {RegNR21, 0x3F}, {RegNR22, 0x00}, {RegNR23, 0xFF}, {RegNR24, 0xBF},
      {RegNR30, 0x7F}, {RegNR31, 0xFF}, {RegNR32, 0x9F}, {RegNR33, 0xFF}, {RegNR34, 0xBF},
      {RegNR41, 0xFF}, {RegNR44, 0xBF}, {RegNR50, 0x77}, {RegNR51, 0xF3},
  }};

  // The sample machinery from sample 0 at `clock`, the registers kept.
  void clear_samples(std::uint64_t clock) {
    make_kernels();
    S.start = S.now = clock;
    diff_left.fill(0);
    diff_right.fill(0);
    diff_start = 0;
    sum_left = sum_right = 0;
    charge_left = charge_right = 0;
    charge_kept = std::pow(ChargeKeptPerClock, static_cast<double>(1 << ClockShift) / rate);
    queue.assign(2 * MaxPendingFrames, 0);
    queue_head = queue_count = 0;
    for (Channel& c : S.ch) c.out_left = c.out_right = 0;
  }

  // A control register's value with its trigger bit cleared: the note it
  // started has ended.
  std::uint8_t without_trigger(int reg, std::uint8_t value) {
    const bool control = reg == RegNR14 || reg == RegNR24 || reg == RegNR34 || reg == RegNR44;
    return control ? static_cast<std::uint8_t>(value & ~Trigger) : value;
  }

  void clear_output(std::uint64_t clock) {
    const SoundRules rules = S.rules;
    S = Synth{};
    S.rules = rules;
    S.next_frame_step = clock + FrameStepClocks;
    clear_samples(clock);
  }

  void boot_state(std::uint64_t clock) {
    for (const BootValue& v : BootValues)
      write_register(v.Reg, without_trigger(v.Reg, v.Value), clock);
    // NR52's status bit: channel 1 is still on after the boot tune, its envelope run down.
    Channel& c = S.ch[Square1];
    c.on = c.dac;
    c.volume = 0;
    c.output = 0;
  }

  // A read of the wave table at `clock`, the synthesis run up to it.
  std::uint8_t read_wave(int index, std::uint64_t clock) {
    if (S.ch[WaveChannel].on) {
      index = wave_fetch_in_cycle(clock);
      if (index < 0) return 0xFF;
    }
    return S.wave[static_cast<std::size_t>(index)];
  }

  std::uint8_t read_status() {
    std::uint8_t value = IOReadMasks[RegNR52];
    if (S.power) value |= PowerOn;
    for (int i = 0; i < NumChannels; ++i) {
      if (S.ch[i].on) value |= static_cast<std::uint8_t>(1 << i);
    }
    return value;
  }

  void SoundResetAt(std::uint64_t clock, SoundRules rules = SoundRules::Own) {
    ready = true;
    S.rules = rules;
    clear_output(clock);
    boot_state(clock);
  }

  SoundRules SoundRulesInForce() const { return S.rules; }

  void SoundSetRate(int samples_per_second) {
    const int wanted = std::clamp(samples_per_second, MinSoundRate, MaxSoundRate);
    if (wanted == rate && ready) return;
    if (!ready) SoundResetAt(0);
    // The registers stay; the sample count starts again at the clock reached.
    rate = wanted;
    clear_samples(S.now);
    mix_all(S.now);
  }

  void SoundSetHeard(bool on) {
    if (!ready) SoundResetAt(0);
    if (on == heard) return;
    heard = on;
    if (!on) {
      SoundDiscard();
      return;
    }
    // The squares' and the noise's ticks waited: they start again from here,
    // and the sample count starts again at the clock reached.
    for (int i = 0; i < NumChannels; ++i) {
      if (i == WaveChannel) continue;
      S.ch[i].next_tick = Never;
      schedule(i, S.now);
    }
    clear_samples(S.now);
    mix_all(S.now);
  }

  bool SoundHeard() const { return heard; }

  void SoundWriteAt(std::uint64_t clock, std::uint8_t reg, std::uint8_t value) {
    if (!ready) SoundResetAt(0);
    if (clock > S.now) run_to(clock);
    write_register(reg, value, S.now);
  }

  void SoundRunTo(std::uint64_t clock) {
    if (!ready) SoundResetAt(0);
    if (clock > S.now) run_to(clock);
  }

  std::uint8_t SoundReadAt(std::uint64_t clock, std::uint8_t reg) {
    SoundRunTo(clock);
    if (reg < RegNR10 || reg >= RegWave + WaveBytes) return 0xFF;
    if (reg >= RegWave) return read_wave(reg - RegWave, S.now);
    if (reg == RegNR52) return read_status();
    const auto at = static_cast<std::size_t>(reg - RegNR10);
    return S.regs[at] | IOReadMasks[reg];
  }

  void SoundDividerAt(std::uint64_t clock, std::uint16_t counter) {
    if (!console_rules()) return;
    SoundRunTo(clock);
    S.next_frame_step = S.now + (FrameStepClocks - (counter & (FrameStepClocks - 1)));
  }

  void SoundDividerClearAt(std::uint64_t clock) {
    if (!console_rules()) return;
    SoundRunTo(clock);
    // The clocks to the next falling edge tell the counter's low 13 bits: bit
    // 12 is set in the second half of the sequencer's period.
    if (S.next_frame_step - S.now <= FrameStepBit) sequencer_step_at(S.now);
    S.next_frame_step = S.now + FrameStepClocks;
  }

  std::size_t SoundTake(std::span<std::int16_t> stereo) {
    const std::size_t frames = std::min(stereo.size() / 2, queue_count);
    for (std::size_t i = 0; i < frames; ++i) {
      const std::size_t slot = (queue_head + i) % MaxPendingFrames;
      stereo[2 * i] = queue[2 * slot];
      stereo[2 * i + 1] = queue[2 * slot + 1];
    }
    queue_head = (queue_head + frames) % MaxPendingFrames;
    queue_count -= frames;
    return frames;
  }

  std::size_t SoundPending() const { return queue_count; }

  std::size_t SoundPendingBefore(std::uint64_t clock) const {
    if (clock >= S.now) return queue_count;
    const std::uint64_t first = clock <= S.start ? 0 : position(clock) >> ClockShift;
    const std::uint64_t after = (position(S.now) >> ClockShift) - first;
    return after >= queue_count ? 0 : queue_count - static_cast<std::size_t>(after);
  }

  void SoundDiscard() { queue_head = queue_count = 0; }

  // The state's bytes, in the order SoundSaveState writes them.
  class StateWriter {
   public:
    StateWriter(std::span<std::uint8_t, SoundStateBytes> out, std::uint64_t now)
        : out_(out), now_(now) {}
    void Byte(int value) { out_[at_++] = static_cast<std::uint8_t>(value); }
    void Word(int value) {
      Byte(value & 0xFF);
      Byte((value >> 8) & 0xFF);
    }
    // A clock as its distance from the synthesis's own; Never stays Never.
    void Clock(std::uint64_t clock) {
      const std::uint64_t after = clock == Never ? Never : clock - now_;
      for (int i = 0; i < 8; ++i) Byte(static_cast<int>((after >> (8 * i)) & 0xFF));
    }

   private:
    std::span<std::uint8_t, SoundStateBytes> out_;
    std::uint64_t now_;
    std::size_t at_ = 0;
  };

  // Reads what StateWriter wrote, each value checked against its range.
  class StateReader {
   public:
    StateReader(std::span<const std::uint8_t, SoundStateBytes> in, std::uint64_t clock)
        : in_(in), clock_(clock) {}
    int Byte(int low, int high) {
      const int value = in_[at_++];
      if (value < low || value > high) ok_ = false;
      return value;
    }
    bool Flag() { return Byte(0, 1) != 0; }
    int Word(int low, int high) {
      const int value = in_[at_] | in_[at_ + 1] << 8;
      at_ += 2;
      if (value < low || value > high) ok_ = false;
      return value;
    }
    std::uint64_t Clock(std::uint64_t most_after) {
      std::uint64_t after = 0;
      for (int i = 0; i < 8; ++i) after |= static_cast<std::uint64_t>(in_[at_++]) << (8 * i);
      if (after == Never) return Never;
      if (after > most_after) ok_ = false;
      return clock_ + after;
    }
    [[nodiscard]] bool Ok() const { return ok_; }

   private:
    std::span<const std::uint8_t, SoundStateBytes> in_;
    std::uint64_t clock_;
    std::size_t at_ = 0;
    bool ok_ = true;
  };

  // The longest a channel's timer waits: the noise's slowest period.
  static constexpr std::uint64_t LongestTick = std::uint64_t{16 * 7} << 15;

  void SoundSaveState(std::span<std::uint8_t, SoundStateBytes> out) {
    if (!ready) SoundResetAt(0);
    std::fill(out.begin(), out.end(), std::uint8_t{0});
    StateWriter w(out, S.now);
    for (const Channel& c : S.ch) {
      w.Byte(c.on);
      w.Byte(c.dac);
      w.Byte(c.output);
      w.Clock(c.next_tick);
      w.Word(c.length);
      w.Byte(c.length_enable);
      w.Byte(c.volume);
      w.Byte(c.env_start);
      w.Byte(c.env_up);
      w.Byte(c.env_period);
      w.Byte(c.env_timer);
      w.Word(c.frequency);
      w.Byte(c.duty);
      w.Byte(c.step);
    }
    w.Byte(S.sweep.period);
    w.Byte(S.sweep.down);
    w.Byte(S.sweep.shift);
    w.Byte(S.sweep.timer);
    w.Byte(S.sweep.enabled);
    w.Word(S.sweep.shadow);
    w.Byte(S.sweep.subtracted);
    for (const std::uint8_t b : S.wave) w.Byte(b);
    w.Byte(S.wave_level);
    w.Byte(S.wave_sample);
    w.Word(S.lfsr);
    w.Byte(S.noise_shift);
    w.Byte(S.noise_narrow);
    w.Byte(S.noise_divisor);
    w.Byte(S.power);
    w.Byte(S.left_volume);
    w.Byte(S.right_volume);
    w.Byte(S.panning);
    w.Byte(S.frame_step);
    w.Clock(S.next_frame_step);
  }

  bool SoundLoadState(std::span<const std::uint8_t, SoundStateBytes> in, std::uint64_t clock) {
    Synth loaded;
    StateReader r(in, clock);
    for (Channel& c : loaded.ch) {
      c.on = r.Flag();
      c.dac = r.Flag();
      c.output = r.Byte(0, 15);
      c.next_tick = r.Clock(LongestTick);
      c.length = r.Word(0, LengthWave);
      c.length_enable = r.Flag();
      c.volume = r.Byte(0, 15);
      c.env_start = r.Byte(0, 15);
      c.env_up = r.Flag();
      c.env_period = r.Byte(0, 7);
      c.env_timer = r.Byte(0, 8);
      c.frequency = r.Word(0, MaxFrequency);
      c.duty = r.Byte(0, 3);
      c.step = r.Byte(0, 31);
    }
    loaded.sweep.period = r.Byte(0, 7);
    loaded.sweep.down = r.Flag();
    loaded.sweep.shift = r.Byte(0, 7);
    loaded.sweep.timer = r.Byte(0, 8);
    loaded.sweep.enabled = r.Flag();
    loaded.sweep.shadow = r.Word(0, MaxFrequency);
    loaded.sweep.subtracted = r.Flag();
    for (std::uint8_t& b : loaded.wave) b = static_cast<std::uint8_t>(r.Byte(0, 0xFF));
    loaded.wave_level = r.Byte(0, 3);
    loaded.wave_sample = r.Byte(0, 15);
    loaded.lfsr = static_cast<std::uint16_t>(r.Word(0, NoiseAllOnes));
    loaded.noise_shift = r.Byte(0, 15);
    loaded.noise_narrow = r.Flag();
    loaded.noise_divisor = r.Byte(0, 7);
    loaded.power = r.Flag();
    loaded.left_volume = r.Byte(0, 7);
    loaded.right_volume = r.Byte(0, 7);
    loaded.panning = static_cast<std::uint8_t>(r.Byte(0, 0xFF));
    loaded.frame_step = r.Byte(0, 7);
    loaded.next_frame_step = r.Clock(FrameStepClocks);
    if (!r.Ok() || loaded.next_frame_step == Never) return false;
    S = loaded;
    clear_samples(clock);
    mix_all(clock);
    return true;
  }

  void SoundRestoreAt(std::uint64_t clock, std::span<const std::uint8_t, SoundImageBytes> image) {
    clear_output(clock);
    const bool untouched = std::all_of(image.begin(), image.begin() + (RegNR52 - RegNR10 + 1),
                                       [](std::uint8_t b) { return b == 0; });
    if (untouched) {
      boot_state(clock);
    } else {
      // Power first, so that the other registers are taken.
      write_register(RegNR52, image[RegNR52 - RegNR10], clock);
      for (int reg = RegNR10; reg < RegNR52; ++reg) {
        const std::uint8_t value = image[static_cast<std::size_t>(reg - RegNR10)];
        write_register(static_cast<std::uint8_t>(reg), without_trigger(reg, value), clock);
      }
    }
    for (int i = 0; i < WaveBytes; ++i) {
      constexpr std::size_t table = RegWave - RegNR10;  // where the wave table lies in the image
      S.wave[static_cast<std::size_t>(i)] = image[table + static_cast<std::size_t>(i)];
    }
    // Silent until the next trigger.
    for (int i = 0; i < NumChannels; ++i) turn_off(i, clock);
  }
};

SoundUnit::SoundUnit() : impl(std::make_unique<Impl>()) {}
SoundUnit::~SoundUnit() = default;
SoundUnit::SoundUnit(SoundUnit&&) noexcept = default;
SoundUnit& SoundUnit::operator=(SoundUnit&&) noexcept = default;

void SoundResetAt(SoundUnit& unit, std::uint64_t clock, SoundRules rules) {
  unit.impl->SoundResetAt(clock, rules);
}
SoundRules SoundRulesInForce(const SoundUnit& unit) {
  return unit.impl->SoundRulesInForce();
}
void SoundSetRate(SoundUnit& unit, int samples_per_second) {
  unit.impl->SoundSetRate(samples_per_second);
}
void SoundSetHeard(SoundUnit& unit, bool heard) {
  unit.impl->SoundSetHeard(heard);
}
bool SoundHeard(const SoundUnit& unit) {
  return unit.impl->SoundHeard();
}
void SoundWriteAt(SoundUnit& unit, std::uint64_t clock, std::uint8_t reg, std::uint8_t value) {
  unit.impl->SoundWriteAt(clock, reg, value);
}
std::uint8_t SoundReadAt(SoundUnit& unit, std::uint64_t clock, std::uint8_t reg) {
  return unit.impl->SoundReadAt(clock, reg);
}
void SoundDividerAt(SoundUnit& unit, std::uint64_t clock, std::uint16_t counter) {
  unit.impl->SoundDividerAt(clock, counter);
}
void SoundDividerClearAt(SoundUnit& unit, std::uint64_t clock) {
  unit.impl->SoundDividerClearAt(clock);
}
void SoundRunTo(SoundUnit& unit, std::uint64_t clock) {
  unit.impl->SoundRunTo(clock);
}
std::size_t SoundTake(SoundUnit& unit, std::span<std::int16_t> stereo) {
  return unit.impl->SoundTake(stereo);
}
std::size_t SoundPending(const SoundUnit& unit) {
  return unit.impl->SoundPending();
}
std::size_t SoundPendingBefore(const SoundUnit& unit, std::uint64_t clock) {
  return unit.impl->SoundPendingBefore(clock);
}
void SoundDiscard(SoundUnit& unit) {
  unit.impl->SoundDiscard();
}
void SoundRestoreAt(SoundUnit& unit, std::uint64_t clock,
                    std::span<const std::uint8_t, SoundImageBytes> image) {
  unit.impl->SoundRestoreAt(clock, image);
}
void SoundSaveState(SoundUnit& unit, std::span<std::uint8_t, SoundStateBytes> out) {
  unit.impl->SoundSaveState(out);
}
bool SoundLoadState(SoundUnit& unit, std::span<const std::uint8_t, SoundStateBytes> in,
                    std::uint64_t clock) {
  return unit.impl->SoundLoadState(in, clock);
}

}  // namespace gb
