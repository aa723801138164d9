// The window's real-time pacing, on the headless host's clock and sound
// device: the line events of play are simulated as the machine makes them
// (LineEvents counted, the port's LineEnd called, a frame end every 154 with
// its two presentations), and time moves only while the pacing sleeps.
#include "app/pacing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "machine/gb.h"
#include "machine/port.h"
#include "platform/host.h"
#include "platform/host_headless.h"
#include "platform/vga.h"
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
    SoundReset();
    // A steady square on channel 1 (NR13/NR14 = 1750), so that the sound
    // never rests at 0 and a dry queue is a gap the device counts.
    for (const auto& [reg, value] : {std::pair<std::uint8_t, std::uint8_t>{0x26, 0x80},
                                     {0x24, 0x77},
                                     {0x25, 0x11},
                                     {0x11, 0x80},
                                     {0x12, 0xF0},
                                     {0x13, 0xD6},
                                     {0x14, 0x86}})
      SoundWrite(reg, value);
  }
  void TearDown() override {
    RemovePacing();
    method = saved_method;
    SoundSetRate(DefaultSoundRate);
    SoundReset();
    HeadlessReset();
  }

  // Emulated play: `lines` line events with a drawn frame every 154, each
  // presented twice as the game screen does. Returns the most sample frames
  // the device's queue held after a line.
  std::size_t Play(std::uint64_t lines) {
    std::size_t most_queued = 0;
    for (std::uint64_t i = 0; i < lines; ++i) {
      ++LineEvents;
      if (++line_in_frame == LinesPerFrame) {
        line_in_frame = 0;
        slots.FrameEnd(true);
        for (int p = 0; p < PresentationsPerFrame; ++p) skipped_waits += SkipRetraceWait() ? 1 : 0;
      }
      slots.LineEnd(0);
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
};

// The device's clock is the master: over ten emulated seconds the host's
// clock moves ten seconds (less the queue's target), the device gets exactly
// the sound of those seconds at its own rate, the queue stays at most 50 ms
// and never runs dry, and play's presentations skip the display's wait.
TEST_F(Pacing, TheSoundDevicePacesPlayAtItsOwnRate) {
  for (const int rate : {48000, 44100, 22050}) {
    SCOPED_TRACE(rate);
    HeadlessSetAudio(rate);
    slots = InstallPacing();
    const std::uint64_t start_us = HostMicroseconds();
    const std::uint64_t lines = 10 * LinesPerSecond;
    const std::size_t most_queued = Play(lines);

    EXPECT_EQ(PacingAudioRate(), rate);
    const HeadlessAudioCounts audio = HeadlessAudio();
    EXPECT_TRUE(audio.Open);
    EXPECT_EQ(audio.DryMicroseconds, 0u);
    const double made = static_cast<double>(lines) * ClocksPerLine * rate / ClocksPerSecond;
    EXPECT_NEAR(static_cast<double>(audio.FramesQueued), made, rate / 100.0);
    EXPECT_LE(most_queued, static_cast<std::size_t>(rate) * 50 / 1000);
    const double elapsed_us = static_cast<double>(HostMicroseconds() - start_us);
    EXPECT_NEAR(elapsed_us, EmulatedMicroseconds(lines) - AudioTargetMilliseconds * 1000.0, 5000);
    EXPECT_EQ(skipped_waits, static_cast<int>(lines / LinesPerFrame) * PresentationsPerFrame);
    RemovePacing();
    EXPECT_FALSE(HeadlessAudio().Open);
    skipped_waits = 0;
  }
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
  for (const bool with_device : {true, false}) {
    SCOPED_TRACE(with_device);
    HeadlessSetAudio(with_device ? 48000 : 0);
    slots = InstallPacing();
    testing::internal::CaptureStdout();
    Play(LinesPerSecond);
    testing::internal::GetCapturedStdout();
    const std::uint64_t queued_before = HeadlessAudio().FramesQueued;

    EXPECT_FALSE(SkipRetraceWait());  // the menu's first presentation
    const HeadlessAudioCounts stopped = HeadlessAudio();
    if (with_device) {
      EXPECT_NE(stopped.FramesQueued, queued_before);  // the ease to rest
      EXPECT_EQ(stopped.LastLeft, 0);
      EXPECT_EQ(stopped.LastRight, 0);
    }
    HeadlessAdvanceClock(5000000);  // five seconds in the menu
    EXPECT_FALSE(SkipRetraceWait());
    EXPECT_EQ(HostQueuedAudioFrames(), 0u);

    const std::uint64_t resume_us = HostMicroseconds();
    Play(2 * LinesPerSecond);
    EXPECT_NEAR(static_cast<double>(HostMicroseconds() - resume_us),
                EmulatedMicroseconds(2 * LinesPerSecond) - (with_device ? 40000.0 : 0.0), 5000);
    if (with_device) {
      const HeadlessAudioCounts audio = HeadlessAudio();
      EXPECT_EQ(audio.DryMicroseconds, 0u);
      EXPECT_NEAR(static_cast<double>(audio.FramesQueued - stopped.FramesQueued), 2 * 48000.0,
                  480.0);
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

// The pacing gives all three driver slots and its retrace hook at once, and
// takes the hook away again.
TEST_F(Pacing, InstallGivesEverySlotAndRemoveTakesTheHook) {
  const DriverSlots given = InstallPacing();
  EXPECT_NE(given.LineEnd, nullptr);
  EXPECT_NE(given.FrameEnd, nullptr);
  EXPECT_NE(given.StalledFrame, nullptr);
  ASSERT_NE(SkipRetraceWait, nullptr);
  RemovePacing();
  EXPECT_EQ(SkipRetraceWait, nullptr);
}

}  // namespace
}  // namespace gb
