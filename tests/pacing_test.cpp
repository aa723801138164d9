// The window's real-time pacing, on the headless host's clock and sound
// device: the line events of play are simulated as the machine makes them
// (LineEvents counted, the port's LineEnd called, a frame end every 154 with
// its two presentations), and time moves only while the pacing sleeps.
#include "app/pacing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

#include "machine/gb.h"
#include "machine/port.h"
#include "platform/host.h"
#include "platform/host_headless.h"
#include "platform/port.h"
#include "sound/sound.h"
#include "video/display.h"

namespace gb {
namespace {

constexpr int LinesPerFrame = 154;
constexpr std::uint64_t LinesPerSecond = ClocksPerSecond / ClocksPerLine;  // 9,198 (and a bit)

class Pacing : public ::testing::Test {
 protected:
  void SetUp() override {
    HeadlessReset();
    HeadlessSetManualClock(true);
    saved_method = method;
    method = PacedMethod;
    SoundResetAt(GB->Sound, EmulatedClock());
    // A steady square on channel 1 (NR13/NR14 = 1750), so that the sound
    // never rests at 0 and a dry queue is a gap the device counts.
    for (const auto& [reg, value] : {std::pair<std::uint8_t, std::uint8_t>{0x26, 0x80},
                                     {0x24, 0x77},
                                     {0x25, 0x11},
                                     {0x11, 0x80},
                                     {0x12, 0xF0},
                                     {0x13, 0xD6},
                                     {0x14, 0x86}})
      SoundWriteAt(GB->Sound, EmulatedClock(), reg, value);
  }
  void TearDown() override {
    RemovePacing();
    method = saved_method;
    SoundSetRate(GB->Sound, DefaultSoundRate);
    SoundResetAt(GB->Sound, EmulatedClock());
    HeadlessReset();
  }

  // Emulated play: `lines` line events with a drawn frame every 154, each
  // presented twice as the game screen does. Returns the most sample frames
  // the device's queue held after a line.
  std::size_t Play(std::uint64_t lines) {
    std::size_t most_queued = 0;
    for (std::uint64_t i = 0; i < lines; ++i) {
      ++GB->Line.LineEvents;
      if (++line_in_frame == LinesPerFrame) {
        line_in_frame = 0;
        slots.FrameEnd(true);
        for (int p = 0; p < PresentationsPerFrame; ++p)
          skipped_waits += slots.SkipRetraceWait() ? 1 : 0;
      }
      slots.LineEnd(0);
      if (line_cost_us > 0) HeadlessAdvanceClock(line_cost_us);
      most_queued = std::max(most_queued, HostQueuedAudioFrames());
    }
    return most_queued;
  }

  static std::uint64_t EmulatedMicroseconds(std::uint64_t lines) {
    return lines * ClocksPerLine * 1000000 / ClocksPerSecond;
  }

  DriverSlots slots;  // InstallPacing's
  int saved_method = 0;
  int line_in_frame = 0;
  int skipped_waits = 0;
  std::uint64_t line_cost_us = 0;  // host time a line event takes to emulate
};

// The device's clock is the master: over ten emulated seconds the host's
// clock moves ten seconds (less what is queued and in the device's hands),
// the device gets exactly the sound of those seconds at its own rate, the
// queue stays at most 50 ms beyond what the device takes at once and never
// runs dry, and play's presentations skip the display's wait. A device that
// takes its sound in chunks (as SDL's audio thread does, 2048 frames at a
// time) finds the target left after each one, also when it takes its first
// chunk while the queue is still filling at the start.
TEST_F(Pacing, TheSoundDevicePacesPlayAtItsOwnRate) {
  line_cost_us = 1;
  struct Device {
    int rate;
    std::size_t chunk_frames;
  };
  for (const Device device : {Device{48000, 0}, Device{44100, 0}, Device{22050, 0},
                              Device{48000, 2048}, Device{44100, 4096}}) {
    SCOPED_TRACE(testing::Message() << device.rate << " " << device.chunk_frames);
    HeadlessSetAudio(device.rate);
    HeadlessSetAudioChunk(device.chunk_frames);
    slots = InstallPacing();
    line_in_frame = 0;
    skipped_waits = 0;
    const std::uint64_t start_us = HostMicroseconds();
    const std::uint64_t lines = 10 * LinesPerSecond;
    const std::size_t most_queued = Play(lines);

    const int rate = device.rate;
    EXPECT_EQ(PacingAudioRate(), rate);
    const HeadlessAudioCounts audio = HeadlessAudio();
    EXPECT_TRUE(audio.Open);
    EXPECT_EQ(audio.DryMicroseconds, 0u);
    const double made = static_cast<double>(lines) * ClocksPerLine * rate / ClocksPerSecond;
    // A chunked device gets a chunk of silence in front of the sound.
    EXPECT_NEAR(static_cast<double>(audio.FramesQueued - device.chunk_frames), made, rate / 100.0);
    EXPECT_LE(most_queued, static_cast<std::size_t>(rate) * 50 / 1000 + device.chunk_frames);
    const double chunk_us = 1e6 * static_cast<double>(device.chunk_frames) / rate;
    const double elapsed_us = static_cast<double>(HostMicroseconds() - start_us);
    EXPECT_NEAR(elapsed_us,
                EmulatedMicroseconds(lines) - AudioTargetMilliseconds * 1000.0 - 0.5 * chunk_us,
                5000 + chunk_us / 2);
    EXPECT_EQ(skipped_waits, static_cast<int>(lines / LinesPerFrame) * PresentationsPerFrame);
    RemovePacing();
    EXPECT_FALSE(HeadlessAudio().Open);
  }
}

// A busy host keeps the program from running now and then (70 ms every
// half second here). The first stalls empty the queue and are heard; the
// target rises until a stall no longer empties it, the emulation running
// ahead to make up the silence, so that ten seconds of play take ten
// seconds. Once the host is quiet the target eases back to 40 ms.
TEST_F(Pacing, ABusyHostRaisesTheQueueUntilItHoldsThenItEasesBack) {
  HeadlessSetAudio(48000);
  slots = InstallPacing();
  Play(LinesPerSecond);
  const std::uint64_t start_us = HostMicroseconds();
  std::uint64_t dry_early_us = 0;
  std::size_t most_queued = 0;
  for (int stall = 0; stall < 20; ++stall) {
    most_queued = std::max(most_queued, Play(LinesPerSecond / 2));
    HeadlessAdvanceClock(70000);
    if (stall == 4) dry_early_us = HeadlessAudio().DryMicroseconds;
  }
  EXPECT_GT(dry_early_us, 0u);
  EXPECT_EQ(HeadlessAudio().DryMicroseconds, dry_early_us);
  EXPECT_LE(most_queued, 48000u * 150 / 1000);
  const double played_us = static_cast<double>(EmulatedMicroseconds(20 * (LinesPerSecond / 2)));
  EXPECT_NEAR(static_cast<double>(HostMicroseconds() - start_us), played_us, played_us / 100);

  Play(60 * LinesPerSecond);
  EXPECT_LE(Play(LinesPerSecond), 48000u * 50 / 1000);
  EXPECT_EQ(HeadlessAudio().DryMicroseconds, dry_early_us);
}

// No device: one line says so, and the host's clock paces the same rate.
TEST_F(Pacing, WithoutADeviceTheClockPacesAfterOneLine) {
  HeadlessSetAudio(0);
  slots = InstallPacing();
  const std::uint64_t start_us = HostMicroseconds();
  testing::internal::CaptureStdout();
  Play(10 * LinesPerSecond);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "No sound device: the game plays silent, paced by the clock\n");
  EXPECT_EQ(PacingAudioRate(), 0);
  EXPECT_NEAR(static_cast<double>(HostMicroseconds() - start_us),
              EmulatedMicroseconds(10 * LinesPerSecond), 2000);
}

// A presentation that is not play's is a menu or a dialog: it waits for the
// display, the sound stops there (what is queued plays out and eases to
// rest, so the device is never cut off loud), and play resumes where it
// was, with no burst to catch up the time the menu was open.
TEST_F(Pacing, AMenuSilencesTheSoundAndPlayResumesAtRealTime) {
  line_cost_us = 1;
  struct Device {
    int rate;  // 0: none
    std::size_t chunk_frames;
  };
  for (const Device device : {Device{48000, 0}, Device{0, 0}, Device{48000, 2048}}) {
    SCOPED_TRACE(testing::Message() << device.rate << " " << device.chunk_frames);
    const bool with_device = device.rate > 0;
    HeadlessSetAudio(device.rate);
    HeadlessSetAudioChunk(device.chunk_frames);
    slots = InstallPacing();
    testing::internal::CaptureStdout();
    Play(LinesPerSecond);
    testing::internal::GetCapturedStdout();
    const std::uint64_t queued_before = HeadlessAudio().FramesQueued;

    EXPECT_FALSE(slots.SkipRetraceWait());  // the menu's first presentation
    const HeadlessAudioCounts stopped = HeadlessAudio();
    if (with_device) {
      EXPECT_NE(stopped.FramesQueued, queued_before);  // the ease to rest
      EXPECT_EQ(stopped.LastLeft, 0);
      EXPECT_EQ(stopped.LastRight, 0);
    }
    HeadlessAdvanceClock(5000000);  // five seconds in the menu
    EXPECT_FALSE(slots.SkipRetraceWait());
    EXPECT_EQ(HostQueuedAudioFrames(), 0u);

    // Back in play, a chunked device first takes a chunk of silence, then
    // the sound whole; the host's clock moves the two seconds less the
    // target and what the device holds.
    const std::uint64_t resume_us = HostMicroseconds();
    Play(2 * LinesPerSecond);
    const double chunk_us = 1e6 * static_cast<double>(device.chunk_frames) / 48000;
    EXPECT_NEAR(
        static_cast<double>(HostMicroseconds() - resume_us),
        EmulatedMicroseconds(2 * LinesPerSecond) - (with_device ? 40000.0 : 0.0) - chunk_us / 2,
        5000 + chunk_us / 2);
    if (with_device) {
      const HeadlessAudioCounts audio = HeadlessAudio();
      EXPECT_EQ(audio.DryMicroseconds, 0u);
      EXPECT_NEAR(static_cast<double>(audio.FramesQueued - stopped.FramesQueued),
                  2 * 48000.0 + static_cast<double>(device.chunk_frames), 480.0);
    }
    RemovePacing();
  }
}

// Fast-forward runs free, its sound dropped, under method 3 and method 1;
// on release method 3 is back at real time within a frame, and the device
// gets only the sound made after the release.
TEST_F(Pacing, FastForwardRunsFreeAndReturnsToRealTimeWithinAFrame) {
  HeadlessSetAudio(48000);
  slots = InstallPacing();
  Play(LinesPerSecond);
  const std::uint64_t queued_before = HeadlessAudio().FramesQueued;

  HeadlessSetFastForward(true);
  const std::uint64_t fast_start_us = HostMicroseconds();
  skipped_waits = 0;
  Play(10 * LinesPerSecond);
  EXPECT_EQ(HostMicroseconds(), fast_start_us);  // never waited
  EXPECT_EQ(HeadlessAudio().FramesQueued, queued_before);
  EXPECT_EQ(HostQueuedAudioFrames(), 0u);
  EXPECT_GT(skipped_waits, 0);

  // Released: the queue fills to its target (40 ms, under three frames) at
  // once, and from there on the device holds the game to real time.
  HeadlessSetFastForward(false);
  const std::uint64_t lines = 3 * LinesPerFrame;
  Play(lines);
  const double step_us = static_cast<double>(EmulatedMicroseconds(LinesPerPacingStep));
  EXPECT_NEAR(static_cast<double>(HostMicroseconds() - fast_start_us),
              EmulatedMicroseconds(lines) - AudioTargetMilliseconds * 1000.0, step_us);
  const std::uint64_t fresh = HeadlessAudio().FramesQueued - queued_before;
  EXPECT_NEAR(static_cast<double>(fresh), lines * ClocksPerLine * 48000.0 / ClocksPerSecond,
              48000.0 * step_us / 1e6);
  EXPECT_EQ(HeadlessAudio().DryMicroseconds, 0u);
}

// Rewinding keeps real time, the device fed with silence so that it never
// runs dry; let go, the game's sound comes back over a twentieth of a
// second, not at once.
TEST_F(Pacing, RewindingIsPacedAndSilentThenFadesBackIn) {
  HeadlessSetAudio(48000);
  slots = InstallPacing();
  Play(LinesPerSecond / 2);
  const int level = std::abs(HeadlessAudio().LastLeft);
  ASSERT_GT(level, 1000);

  HeadlessSetRewind(true);
  const std::uint64_t start_us = HostMicroseconds();
  const std::uint64_t queued_before = HeadlessAudio().FramesQueued;
  Play(LinesPerSecond);
  EXPECT_NEAR(static_cast<double>(HostMicroseconds() - start_us), 1e6, 60e3);
  EXPECT_NEAR(static_cast<double>(HeadlessAudio().FramesQueued - queued_before), 48000.0, 3000.0);
  EXPECT_EQ(HeadlessAudio().LastLeft, 0);
  EXPECT_EQ(HeadlessAudio().LastRight, 0);
  EXPECT_EQ(HeadlessAudio().DryMicroseconds, 0u);

  HeadlessSetRewind(false);
  Play(LinesPerFrame);  // 17 ms into the fade
  const int fading = std::abs(HeadlessAudio().LastLeft);
  EXPECT_GT(fading, 0);
  EXPECT_LT(fading, level / 2);
  Play(LinesPerSecond / 4);
  EXPECT_GT(std::abs(HeadlessAudio().LastLeft), level * 4 / 5);
}

TEST_F(Pacing, OtherMethodsKeepTheDisplaysPaceButFastForward) {
  method = DefaultMethod;
  HeadlessSetAudio(48000);
  slots = InstallPacing();
  const std::uint64_t start_us = HostMicroseconds();
  Play(LinesPerSecond);
  EXPECT_FALSE(HeadlessAudio().Open);
  EXPECT_EQ(skipped_waits, 0);
  EXPECT_EQ(HostMicroseconds(), start_us);

  HeadlessSetFastForward(true);
  Play(LinesPerSecond);
  EXPECT_GT(skipped_waits, 0);
  EXPECT_EQ(HostMicroseconds(), start_us);
}

// The pacing gives all three machine slots and its retrace test at once,
// and installs none of them itself: the program's InstallPorts does.
TEST_F(Pacing, InstallGivesEverySlotAndInstallsNone) {
  const DriverSlots given = InstallPacing();
  EXPECT_NE(given.LineEnd, nullptr);
  EXPECT_NE(given.FrameEnd, nullptr);
  EXPECT_NE(given.StalledFrame, nullptr);
  EXPECT_NE(given.SkipRetraceWait, nullptr);
  EXPECT_EQ(PlatformHooks.SkipRetraceWait, nullptr);
}

}  // namespace
}  // namespace gb
