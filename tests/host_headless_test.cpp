// The headless host: scripted input reaches the program at the pump, in order.
#include "platform/host_headless.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/frame_rows.h"

namespace gb {
namespace {

std::vector<std::uint8_t> received;
std::vector<int> pumps;

void record_byte(std::uint8_t byte) {
  received.push_back(byte);
}

class HostHeadless : public ::testing::Test {
 protected:
  void SetUp() override {
    HeadlessReset();
    HostSetScancodeSink(nullptr);
    received.clear();
    pumps.clear();
  }
  void TearDown() override {
    HostSetScancodeSink(nullptr);
    HeadlessReset();
  }
};

TEST_F(HostHeadless, QueuedInputArrivesAtThePumpInOrder) {
  const std::array<std::uint8_t, 4> bytes{0x1E, 0x9E, 0xE0, 0x48};
  HeadlessQueueScancodes(bytes);  // no sink yet: the bytes wait
  HeadlessSetMouse(HostMouseState{700, -3, true, false});
  HostPumpEvents();
  EXPECT_TRUE(received.empty());
  HostSetScancodeSink(record_byte);
  EXPECT_EQ(HostReadMouse().X, 700);  // passed on as given
  EXPECT_EQ(HostReadMouse().Y, -3);

  HeadlessSetMouse(HostMouseState{5, 6, false, true});
  EXPECT_EQ(HostReadMouse().X, 700);  // not before the next pump
  HostPumpEvents();
  EXPECT_EQ(received, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  EXPECT_EQ(HostReadMouse().X, 5);
  EXPECT_TRUE(HostReadMouse().Right);
  HostPumpEvents();
  EXPECT_EQ(received.size(), bytes.size());
}

// A button pressed and let go before one pump is kept as the window keeps
// it: a left press held at the next poll, a right press at the next two.
TEST_F(HostHeadless, QuickClicksAreNotLost) {
  HeadlessSetMouse(HostMouseState{1, 2, true, true});
  HeadlessSetMouse(HostMouseState{1, 2, false, false});
  HostPumpEvents();
  const HostMouseState first = HostReadMouse();
  EXPECT_TRUE(first.Left);
  EXPECT_TRUE(first.Right);
  const HostMouseState second = HostReadMouse();
  EXPECT_FALSE(second.Left);
  EXPECT_TRUE(second.Right);
  EXPECT_FALSE(HostReadMouse().Right);
  // Held across pumps, a button is simply held; let go, it is up at once.
  HeadlessSetMouse(HostMouseState{1, 2, true, false});
  HostPumpEvents();
  HostReadMouse();
  HostPumpEvents();
  EXPECT_TRUE(HostReadMouse().Left);
  HeadlessSetMouse(HostMouseState{1, 2, false, false});
  HostPumpEvents();
  EXPECT_FALSE(HostReadMouse().Left);
}

// The runner keys its script by presentation: what the hook queues for
// presentation n reaches the poll of presentation n.
TEST_F(HostHeadless, PumpHookSeesTheIndexOfTheComingPresentation) {
  HostSetScancodeSink(record_byte);
  HeadlessSetPumpHook([](int presentation) {
    pumps.push_back(presentation);
    const std::array<std::uint8_t, 1> byte{static_cast<std::uint8_t>(presentation)};
    HeadlessQueueScancodes(byte);
    HeadlessSetMouse(HostMouseState{presentation, 0, false, false});
  });
  const std::array<std::uint8_t, HostFrameBytes> frame{};
  for (int i = 0; i < 3; ++i) {
    HostPumpEvents();
    EXPECT_EQ(HostReadMouse().X, i + 1);
    HostShowFrame(frame);
  }
  HostPumpEvents();  // twice before one presentation: the same index
  HostPumpEvents();
  EXPECT_EQ(pumps, (std::vector<int>{1, 2, 3, 4, 4}));
  EXPECT_EQ(received, (std::vector<std::uint8_t>{1, 2, 3, 4, 4}));
  EXPECT_EQ(HeadlessFramesShown(), 3);
}

TEST_F(HostHeadless, KeepsTheLastFrameAndPaletteWithoutAnOpenFrame) {
  EXPECT_FALSE(HeadlessFrameOpen());
  std::vector<std::uint8_t> frame(HostFrameBytes, 9);
  frame.back() = 200;
  HostShowFrame(frame);
  EXPECT_EQ(HeadlessFrame()[0], 9);
  EXPECT_EQ(HeadlessFrame()[HostFrameBytes - 1], 200);
  const std::array<HostColour, 3> colours{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}};
  HostSetPalette(254, colours);  // the entry past 255 is dropped
  EXPECT_EQ(HeadlessPalette()[254].R, 1);
  EXPECT_EQ(HeadlessPalette()[255].B, 6);
  HostWaitRetrace();  // returns at once

  EXPECT_TRUE(HostOpenFrame());
  EXPECT_TRUE(HostOpenFrame());
  HostCloseFrame();
  HeadlessRefuseFrame(true);
  EXPECT_FALSE(HostOpenFrame());
  EXPECT_FALSE(HeadlessFrameOpen());
}

TEST_F(HostHeadless, ManualClockMovesOnlyWhenAdvancedAndNeverBack) {
  HeadlessSetManualClock(true);
  const std::uint64_t start = HostMicroseconds();
  EXPECT_EQ(HostMicroseconds(), start);
  HeadlessAdvanceClock(250);
  EXPECT_EQ(HostMicroseconds(), start + 250);
  HeadlessAdvanceClock(10'000'000'000);  // far ahead of the real clock
  const std::uint64_t ahead = HostMicroseconds();
  HeadlessSetManualClock(false);
  EXPECT_GE(HostMicroseconds(), ahead);
  // A reset gives back a real clock that moves, not one held at `ahead`
  // until the steady clock catches up hours later, and it never goes back.
  HeadlessReset();
  const std::uint64_t after_reset = HostMicroseconds();
  EXPECT_GE(after_reset, ahead);
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_GT(HostMicroseconds(), after_reset);
}

// The test sound device plays its queue at its rate, frame by frame or a
// chunk at a time as SDL's audio thread takes it, and counts as a gap the
// silence it plays after loud sound, not after sound that ended at rest.
TEST_F(HostHeadless, TheSoundDevicePlaysItsQueueWholeOrInChunks) {
  struct Case {
    std::size_t chunk_frames;
    std::int16_t last_sample;
    std::uint64_t advance_us;
    std::size_t queued_after;
    std::uint64_t dry_us;
  };
  const Case cases[] = {
      {0, 1000, 10000, 4320 - 480, 0},      // 480 frames played
      {0, 1000, 100000, 0, 10000},          // 90 ms played, then 10 ms of nothing
      {0, 0, 100000, 0, 0},                 // ended at rest: not heard
      {2048, 1000, 21, 4320 - 2048, 0},     // the first chunk taken at once
      {2048, 1000, 42688, 4320 - 4096, 0},  // the second once the first has played
      {2048, 1000, 100000, 0, 10000},       // the third 224 frames, then silence
      {2048, 0, 100000, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.chunk_frames << " " << c.advance_us);
    HeadlessReset();
    HeadlessSetManualClock(true);
    HeadlessSetAudio(48000);
    HeadlessSetAudioChunk(c.chunk_frames);
    ASSERT_EQ(HostOpenAudio(48000), 48000);
    EXPECT_EQ(HostAudioChunkFrames(), c.chunk_frames);
    std::vector<std::int16_t> sound(2 * 4320, 1000);  // 90 ms
    sound[sound.size() - 2] = c.last_sample;
    sound[sound.size() - 1] = c.last_sample;
    HostQueueAudio(sound);
    HeadlessAdvanceClock(c.advance_us);
    EXPECT_EQ(HostQueuedAudioFrames(), c.queued_after);
    EXPECT_EQ(HeadlessAudio().DryMicroseconds, c.dry_us);
    HostCloseAudio();
    EXPECT_EQ(HostAudioChunkFrames(), 0u);
  }
}

TEST(FrameRows, CopiesTheRowsThatDifferAndNamesTheFirstAndLast) {
  struct Case {
    const char* what;
    std::vector<int> bytes;  // offsets in the frame that change
    int first, last;
  };
  const Case cases[] = {
      {"nothing", {}, 0, -1},
      {"the first byte", {0}, 0, 0},
      {"the last byte", {HostFrameBytes - 1}, 199, 199},
      {"a row's last byte and the next row's first", {319, 320}, 0, 1},
      {"two rows apart", {3 * 320 + 5, 150 * 320 + 17}, 3, 150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::array<std::uint8_t, HostFrameBytes> shown{};
    shown.fill(7);
    std::array<std::uint8_t, HostFrameBytes> pixels = shown;
    for (const int at : c.bytes) pixels[static_cast<std::size_t>(at)] = 42;
    const HostRows rows = CopyChangedRows(shown, pixels);
    EXPECT_EQ(rows.First, c.first);
    EXPECT_EQ(rows.Last, c.last);
    EXPECT_EQ(shown, pixels);
  }
}

TEST_F(HostHeadless, FramesNotKeptAreCountedAlone) {
  HostShowFrame(std::vector<std::uint8_t>(HostFrameBytes, 1));
  HeadlessKeepFrames(false);
  HostShowFrame(std::vector<std::uint8_t>(HostFrameBytes, 2));
  EXPECT_EQ(HeadlessFrame()[0], 1) << "the last frame kept";
  EXPECT_EQ(HeadlessFramesShown(), 2);
  HeadlessKeepFrames(true);
  HostShowFrame(std::vector<std::uint8_t>(HostFrameBytes, 3));
  EXPECT_EQ(HeadlessFrame()[HostFrameBytes - 1], 3);
  HeadlessReset();
  HostShowFrame(std::vector<std::uint8_t>(HostFrameBytes, 4));
  EXPECT_EQ(HeadlessFrame()[0], 4) << "kept again after a reset";
}

}  // namespace
}  // namespace gb
