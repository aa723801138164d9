// How much sound real-time play keeps queued ahead of the device.
//
// The pacing sleeps while the device's queue holds more than the target
// beyond the chunk the device takes at once, so the target is the time the
// program may be kept from running (by a busy machine, a slow display)
// before the device runs dry, and it adds to the sound's latency. It starts
// at the least, 40 ms. Each time the queue is found dry the target rises by
// a step, or by the silence heard when that was longer, up to the most: the
// emulation runs ahead at once to fill the larger queue, which makes up the
// time the silence lost, so that play keeps the console's pace. While the
// queue holds, the target eases back a step every hold, down to the least
// again.
//
// Pure rules on plain numbers; app/pacing.cpp feeds them the device and the
// clock.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gb {

constexpr std::uint64_t LeastQueueMicroseconds = 40000;
constexpr std::uint64_t MostQueueMicroseconds = 150000;
constexpr std::uint64_t QueueRaiseMicroseconds = 20000;
constexpr std::uint64_t QueueEaseMicroseconds = 10000;
constexpr std::uint64_t QueueHoldMicroseconds = 10000000;  // ten seconds without running dry

struct QueueTarget {
  std::uint64_t Microseconds = LeastQueueMicroseconds;  // LeastQueue.. to MostQueue..
  std::uint64_t HeldMicroseconds = 0;                   // since the last rise or ease
};

// The queue was found dry after `silent_us` of silence.
void QueueRanDry(QueueTarget& target, std::uint64_t silent_us);

// `elapsed_us` more passed with the queue holding sound.
void QueueHeld(QueueTarget& target, std::uint64_t elapsed_us);

// The target in sample frames at `rate` a second.
std::size_t QueueTargetFrames(const QueueTarget& target, int rate);

// The silence a device heard by `now_us` when it was last seen at `seen_us`
// with `queued_frames` left to play at `rate` a second (0 when that has
// not run out yet).
std::uint64_t SilenceSince(std::uint64_t seen_us, std::size_t queued_frames, int rate,
                           std::uint64_t now_us);

}  // namespace gb
