// Real-time play in the window (see the header for the whole picture).
//
// The line hook counts line events and, every LinesPerPacingStep of them,
// runs one pacing step: fast-forward and resumption first, then either the
// sound (made up to the emulated clock, queued on the device, a sleep while
// the queue is above its target) or the host's clock (a sleep while emulated
// time is ahead of it). The frame-end hook marks the presentations that
// belong to the frame of play, and the retrace hook lets exactly those skip
// the display's wait; a presentation it was not told of means the play has
// stopped for a menu or a dialog, and the sound stops there: what is queued
// (at most 150 ms) plays out and eases to rest.
#include "app/pacing.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

#include "app/queue_target.h"
#include "app/rewind_play.h"
#include "frontend/game_screen.h"
#include "frontend/play_window.h"
#include "machine/gb.h"
#include "machine/port.h"
#include "platform/gfx_mem.h"
#include "platform/host.h"
#include "sound/sound.h"
#include "video/display.h"

namespace gb {

namespace {

constexpr std::uint64_t MicrosecondsPerSecond = 1000000;
// Further behind the clock than this (a slow host, a debugger), the clock
// pacing starts again from now instead of racing to catch up.
constexpr std::uint64_t MostBehindMicroseconds = 100000;
// Shorter sleeps cost more in waking up than they give in precision.
constexpr std::uint64_t ShortestSleepMicroseconds = 1000;
// Sound that starts again (after a menu, fast-forward or the start) fades in
// over this many sample frames, so it does not start with a click.
constexpr int FadeInFrames = 96;
// After rewinding the game's own sound comes back more gently: a twentieth
// of a second.
constexpr int RewindFadeDivisor = 20;
constexpr std::size_t TakeFrames = 512;

struct Pacing {
  bool started = false;
  bool paced = false;  // method 3: the game follows the sound or the clock
  int rate = 0;        // sample frames a second; 0 without a device
  QueueTarget queue;
  // The queue as last seen (0 frames when it was cleared or has not been
  // fed since the start, a menu or fast-forward), and the last step's time.
  std::uint64_t seen_us = 0;
  std::size_t seen_frames = 0;
  std::uint64_t stepped_us = 0;
  int lines_to_step = LinesPerPacingStep;
  std::uint64_t lines = 0;  // line events since the pacing started
  std::uint64_t anchor_lines = 0;
  std::uint64_t anchor_us = 0;
  bool paused = false;       // a menu or dialog presented since the last step
  bool fast = false;         // fast-forward seen held at the last step
  bool rewinding = false;    // the rewind key seen held at the last frame end
  bool frame_ended = false;  // a frame end since the last line end
  int fade_frames = FadeInFrames;
  int fade_done = FadeInFrames;
  std::int16_t last_left = 0;  // the last sample frame queued
  std::int16_t last_right = 0;
  int play_presentations = 0;  // presentations still owed to the frame of play
};

Pacing pacing;
RewindPlay rewind;
std::array<std::int16_t, TakeFrames * 2> samples{};

std::uint64_t emulated_microseconds(std::uint64_t lines) {
  return lines * ClocksPerLine * MicrosecondsPerSecond / ClocksPerSecond;
}

// Sound nobody will hear: made up to now all the same, so that the synthesis
// keeps up with the game and never has a stretch of the past to make later.
void drop_sound() {
  SoundRunTo(GB->Sound, EmulatedClock());
  SoundDiscard(GB->Sound);
}

void anchor_clock() {
  pacing.anchor_lines = pacing.lines;
  pacing.anchor_us = HostMicroseconds();
}

// A device that takes its sound a chunk at a time takes the first one as
// soon as there is any, before the emulation has made a chunk's worth, and
// plays silence for the rest of it: a gap just after the sound starts, and a
// queue found empty at once. A chunk of silence in front is taken instead.
void lead_in() {
  std::size_t frames = HostAudioChunkFrames();
  while (frames > 0) {
    const std::size_t piece = std::min(frames, TakeFrames);
    std::fill_n(samples.begin(), piece * 2, std::int16_t{0});
    HostQueueAudio(std::span<const std::int16_t>(samples.data(), piece * 2));
    frames -= piece;
  }
}

// A game that holds its frame back still gets the front end's update, which
// presents once: that presentation belongs to play too.
void on_stalled_frame() {
  if (pacing.started) pacing.play_presentations = PresentationsPerFrame;
  IngameUpdate();
}

void start() {
  pacing.started = true;
  pacing.paced = method == PacedMethod;
  if (!pacing.paced) return;
  pacing.rate = HostOpenAudio(WantedAudioRate);
  if (pacing.rate > 0) {
    SoundSetRate(GB->Sound, pacing.rate);
    pacing.fade_done = 0;
  } else {
    std::printf("No sound device: the game plays silent, paced by the clock\n");
    std::fflush(stdout);
    ShowMessage(NoSoundMessage);
  }
  drop_sound();
  lead_in();
  anchor_clock();
}

// Play goes on after a menu, a dialog or fast-forward: what was made before
// is stale, and the clock counts from now.
void restart() {
  drop_sound();
  lead_in();
  pacing.seen_frames = 0;
  pacing.fade_frames = FadeInFrames;
  pacing.fade_done = 0;
  anchor_clock();
}

void fade_in(std::span<std::int16_t> stereo) {
  const int frames = pacing.fade_frames;
  for (std::size_t f = 0; f * 2 < stereo.size() && pacing.fade_done < frames; ++f) {
    const int gain = pacing.fade_done++;
    stereo[2 * f] = static_cast<std::int16_t>(stereo[2 * f] * gain / frames);
    stereo[2 * f + 1] = static_cast<std::int16_t>(stereo[2 * f + 1] * gain / frames);
  }
}

// The sound stops: what is queued plays out, then the wave eases from its
// last sample to rest, so that the stop does not click.
void fade_out() {
  const std::size_t frames = std::min<std::size_t>(FadeInFrames, TakeFrames);
  for (std::size_t f = 0; f < frames; ++f) {
    const auto left_of = static_cast<int>(frames - 1 - f);
    samples[2 * f] = static_cast<std::int16_t>(pacing.last_left * left_of / FadeInFrames);
    samples[2 * f + 1] = static_cast<std::int16_t>(pacing.last_right * left_of / FadeInFrames);
  }
  HostQueueAudio(std::span<const std::int16_t>(samples.data(), frames * 2));
  pacing.last_left = 0;
  pacing.last_right = 0;
}

// A queue found empty where sound was left means the device heard silence:
// the target rises, and feed_device runs the emulation ahead to fill it.
void watch_queue() {
  const std::uint64_t now = HostMicroseconds();
  if (pacing.seen_frames > 0) {
    if (HostQueuedAudioFrames() == 0) {
      QueueRanDry(pacing.queue, SilenceSince(pacing.seen_us, pacing.seen_frames, pacing.rate, now));
      GXPrintf("Sound queue ran dry: target %d ms\n",
               static_cast<int>(pacing.queue.Microseconds / 1000));
    } else {
      QueueHeld(pacing.queue, now - pacing.stepped_us);
    }
  }
  pacing.stepped_us = now;
  pacing.seen_us = now;
}

void feed_device() {
  watch_queue();
  SoundRunTo(GB->Sound, EmulatedClock());
  for (;;) {
    const std::size_t frames = SoundTake(GB->Sound, samples);
    if (frames == 0) break;
    const std::span<std::int16_t> made(samples.data(), frames * 2);
    // The game played backwards is heard as silence, paced as sound.
    if (pacing.rewinding) std::fill(made.begin(), made.end(), std::int16_t{0});
    fade_in(made);
    HostQueueAudio(made);
    pacing.last_left = made[made.size() - 2];
    pacing.last_right = made[made.size() - 1];
    if (frames < TakeFrames) break;
  }
  // The device takes a chunk from the queue at once, so the target counts
  // beyond one. The queue drains in those chunks; sleeping at least a
  // millisecond at a time waits for one without spinning.
  const std::size_t target_frames =
      QueueTargetFrames(pacing.queue, pacing.rate) + HostAudioChunkFrames();
  for (;;) {
    const std::size_t queued = HostQueuedAudioFrames();
    if (queued <= target_frames) {
      pacing.seen_frames = queued;
      return;
    }
    const std::uint64_t ahead_us =
        (queued - target_frames) * MicrosecondsPerSecond / static_cast<std::uint64_t>(pacing.rate);
    HostSleep(std::max(ahead_us, ShortestSleepMicroseconds));
    pacing.seen_us = HostMicroseconds();
  }
}

void follow_clock() {
  drop_sound();
  const std::uint64_t due_us =
      pacing.anchor_us + emulated_microseconds(pacing.lines - pacing.anchor_lines);
  const std::uint64_t now = HostMicroseconds();
  if (now > due_us + MostBehindMicroseconds) {
    anchor_clock();
  } else if (due_us >= now + ShortestSleepMicroseconds) {
    HostSleep(due_us - now);
  }
}

void step() {
  const bool fast = HostFastForward();
  if (fast != pacing.fast) {
    pacing.fast = fast;
    if (fast) {
      HostClearAudio();
      pacing.seen_frames = 0;
      pacing.last_left = 0;
      pacing.last_right = 0;
    }
    if (!fast) restart();
  }
  if (pacing.paused) {
    pacing.paused = false;
    restart();
  }
  if (fast) {
    drop_sound();
    return;
  }
  if (pacing.rate > 0) {
    feed_device();
  } else {
    follow_clock();
  }
}

// The frame's whole line event is done: keep a state of it, or go back.
void rewind_frame() {
  const bool back = HostRewind();
  if (back != pacing.rewinding && pacing.rate > 0) {
    if (back) {
      fade_out();
    } else {
      pacing.fade_frames = std::max(1, pacing.rate / RewindFadeDivisor);
      pacing.fade_done = 0;
    }
  }
  pacing.rewinding = back;
  if (back) {
    rewind.StepBack();
  } else {
    rewind.PlayOn();
  }
}

void on_line(std::uint8_t /*ly*/) {
  if (!pacing.started) start();
  if (pacing.frame_ended) {
    pacing.frame_ended = false;
    rewind_frame();
  }
  if (!pacing.paced && !pacing.fast && !HostFastForward()) return;
  ++pacing.lines;
  if (--pacing.lines_to_step > 0) return;
  pacing.lines_to_step = LinesPerPacingStep;
  step();
}

void on_frame_end(bool drawn) {
  if (drawn) pacing.play_presentations = PresentationsPerFrame;
  pacing.frame_ended = true;
}

// Another game's past is no way back for this one.
void on_run_start(bool /*restored*/) {
  rewind.Reset();
}

bool skip_retrace() {
  if (pacing.play_presentations > 0) {
    --pacing.play_presentations;
    return pacing.paced || HostFastForward();
  }
  if (pacing.paced && !pacing.paused) {
    pacing.paused = true;
    if (pacing.rate > 0) fade_out();
  }
  return false;
}

}  // namespace

DriverSlots InstallPacing() {
  RemovePacing();
  return {.RunStart = on_run_start,
          .LineEnd = on_line,
          .FrameEnd = on_frame_end,
          .StalledFrame = on_stalled_frame,
          .SkipRetraceWait = skip_retrace};
}

void RemovePacing() {
  if (pacing.rate > 0) HostCloseAudio();
  pacing = Pacing{};
  rewind.Reset();
}

int PacingAudioRate() {
  return pacing.rate;
}

}  // namespace gb
