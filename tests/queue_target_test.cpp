// The sound queue's target: how it rises when the device runs dry and eases
// back while the queue holds.
#include "app/queue_target.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace gb {
namespace {

constexpr std::uint64_t Ms = 1000;
constexpr std::uint64_t Seconds = 1000000;

// A run of events: a positive number is a dry queue after that much silence
// (in microseconds), a negative one that much time held.
struct Case {
  const char* what;
  std::vector<std::int64_t> events;
  std::uint64_t target_us;
};

TEST(QueueTarget, RisesWhenDryAndEasesBackWhileItHolds) {
  const auto held = [](std::uint64_t us) { return -static_cast<std::int64_t>(us); };
  const Case cases[] = {
      {"starts at the least", {}, 40 * Ms},
      {"a short silence raises a step", {1 * Ms}, 60 * Ms},
      {"no silence heard yet still raises a step", {0}, 60 * Ms},
      {"a longer silence raises by itself, making up the time lost", {45 * Ms}, 85 * Ms},
      {"step by step", {1 * Ms, 1 * Ms, 1 * Ms}, 100 * Ms},
      {"never past the most", {1 * Ms, 1 * Ms, 1 * Ms, 1 * Ms, 1 * Ms, 1 * Ms, 1 * Ms}, 150 * Ms},
      {"a silence of minutes stops at the most", {600 * Seconds}, 150 * Ms},
      {"holding less than ten seconds keeps it", {1 * Ms, held(9 * Seconds)}, 60 * Ms},
      {"ten seconds held ease it a step", {1 * Ms, held(10 * Seconds)}, 50 * Ms},
      {"held in small pieces counts the same",
       {1 * Ms, held(4 * Seconds), held(4 * Seconds), held(2 * Seconds)},
       50 * Ms},
      {"a long hold eases many steps", {600 * Seconds, held(40 * Seconds)}, 110 * Ms},
      {"never below the least", {1 * Ms, held(600 * Seconds)}, 40 * Ms},
      {"a dry queue starts the hold afresh",
       {1 * Ms, held(9 * Seconds), 1 * Ms, held(9 * Seconds)},
       80 * Ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QueueTarget target;
    for (const std::int64_t event : c.events) {
      if (event >= 0) {
        QueueRanDry(target, static_cast<std::uint64_t>(event));
      } else {
        QueueHeld(target, static_cast<std::uint64_t>(-event));
      }
    }
    EXPECT_EQ(target.Microseconds, c.target_us);
  }
}

TEST(QueueTarget, FramesAndSilenceAtTheDevicesRate) {
  QueueTarget target;
  EXPECT_EQ(QueueTargetFrames(target, 48000), 1920u);
  EXPECT_EQ(QueueTargetFrames(target, 44100), 1764u);
  EXPECT_EQ(QueueTargetFrames(target, 0), 0u);
  target.Microseconds = MostQueueMicroseconds;
  EXPECT_EQ(QueueTargetFrames(target, 48000), 7200u);

  struct Silence {
    std::uint64_t seen_us;
    std::size_t queued_frames;
    int rate;
    std::uint64_t now_us;
    std::uint64_t silent_us;
  };
  const Silence silences[] = {
      {1000, 480, 48000, 11000, 0},      // exactly played out
      {1000, 480, 48000, 31000, 20000},  // 10 ms queued, 30 ms gone
      {1000, 0, 48000, 6000, 5000},      // nothing was left
      {1000, 4800, 48000, 51000, 0},     // still playing
      {1000, 441, 44100, 21000, 10000},  // another rate
      {9000, 480, 48000, 1000, 0},       // a clock that seems to go back
      {1000, 480, 0, 900000, 0},         // no device
  };
  for (const Silence& s : silences) {
    EXPECT_EQ(SilenceSince(s.seen_us, s.queued_frames, s.rate, s.now_us), s.silent_us)
        << s.seen_us << " " << s.queued_frames << " " << s.rate << " " << s.now_us;
  }
}

}  // namespace
}  // namespace gb
