// STUB until the sound lands: a quiet 440 Hz square at the set rate.
#include "sound/sound.h"

#include <algorithm>
#include <vector>

namespace gb {

std::uint64_t StubLineEvents = 0;

namespace {
int rate = 48000;
std::uint64_t made_to = 0;  // clocks
std::uint64_t frames_made = 0;
std::vector<std::int16_t> pending;
}  // namespace

std::uint64_t EmulatedClock() {
  return StubLineEvents * 456;
}
void SoundReset() {
  pending.clear();
  made_to = 0;
  frames_made = 0;
}
void SoundSetRate(int samples_per_second) {
  rate = samples_per_second;
}
void SoundWrite(std::uint8_t, std::uint8_t) {}
void SoundRunTo(std::uint64_t clock) {
  if (clock <= made_to) return;
  const std::uint64_t target = clock * static_cast<std::uint64_t>(rate) / 4194304;
  const std::uint64_t first = made_to * static_cast<std::uint64_t>(rate) / 4194304;
  for (std::uint64_t f = first; f < target; ++f) {
    const std::int16_t v = ((f * 440 * 2 / static_cast<std::uint64_t>(rate)) & 1) ? 2000 : -2000;
    pending.push_back(v);
    pending.push_back(v);
  }
  made_to = clock;
}
std::size_t SoundTake(std::span<std::int16_t> stereo) {
  const std::size_t frames = std::min(stereo.size() / 2, pending.size() / 2);
  std::copy_n(pending.begin(), frames * 2, stereo.begin());
  pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(frames * 2));
  return frames;
}
std::size_t SoundPending() {
  return pending.size() / 2;
}
void SoundDiscard() {
  pending.clear();
}

}  // namespace gb
