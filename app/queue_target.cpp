// The sound queue's target (see the header for the rules).
#include "app/queue_target.h"

#include <algorithm>

namespace gb {

namespace {

constexpr std::uint64_t MicrosecondsPerSecond = 1000000;

}  // namespace

void QueueRanDry(QueueTarget& target, std::uint64_t silent_us) {
  const std::uint64_t raise = std::max(QueueRaiseMicroseconds, silent_us);
  // The inner limit keeps a huge silence from overflowing the sum. From 40000, a silence of 65000
  // gives 105000; a second one would give 170000 and stops at 150000.
  target.Microseconds =
      std::min(MostQueueMicroseconds, target.Microseconds + std::min(raise, MostQueueMicroseconds));
  target.HeldMicroseconds = 0;
}

void QueueHeld(QueueTarget& target, std::uint64_t elapsed_us) {
  target.HeldMicroseconds += elapsed_us;
  // A long stretch pays for several eases and the remainder carries over: 25 seconds at a target
  // of 70 ms ease it to 50 ms and leave 5 seconds held.
  while (target.HeldMicroseconds >= QueueHoldMicroseconds) {
    target.HeldMicroseconds -= QueueHoldMicroseconds;
    // The values are unsigned, so the inner limit stops the subtraction from wrapping.
    target.Microseconds =
        std::max(LeastQueueMicroseconds,
                 target.Microseconds - std::min(target.Microseconds, QueueEaseMicroseconds));
  }
}

std::size_t QueueTargetFrames(const QueueTarget& target, int rate) {
  if (rate <= 0) return 0;
  return static_cast<std::size_t>(target.Microseconds * static_cast<std::uint64_t>(rate) /
                                  MicrosecondsPerSecond);
}

std::uint64_t SilenceSince(std::uint64_t seen_us, std::size_t queued_frames, int rate,
                           std::uint64_t now_us) {
  if (rate <= 0 || now_us <= seen_us) return 0;
  // At 48000 a second, 480 frames last 10000 microseconds; seen 25000 ago, they leave 15000 of
  // silence.
  const std::uint64_t playing_us = static_cast<std::uint64_t>(queued_frames) *
                                   MicrosecondsPerSecond / static_cast<std::uint64_t>(rate);
  const std::uint64_t elapsed_us = now_us - seen_us;
  return elapsed_us > playing_us ? elapsed_us - playing_us : 0;
}

}  // namespace gb
