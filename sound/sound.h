// STUB until the sound lands: the interface the real-time pacing uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace gb {

void SoundReset();
void SoundSetRate(int samples_per_second);
void SoundWrite(std::uint8_t reg, std::uint8_t value);
void SoundRunTo(std::uint64_t clock);
std::size_t SoundTake(std::span<std::int16_t> stereo);
std::size_t SoundPending();
void SoundDiscard();

std::uint64_t EmulatedClock();
extern std::uint64_t StubLineEvents;

}  // namespace gb
