// The rewind buffer (see the header for the whole picture).
//
// A difference is a 32-bit little-endian size of the state it gives, then
// runs, each a 32-bit offset, a 32-bit length and that many bytes of the
// older state. States of one game all have one size; one of another size is
// kept whole, as a single run over all of it.
#include "machine/rewind.h"

#include <algorithm>
#include <cstring>

#include "machine/gb.h"
#include "machine/savegame.h"

namespace gb {

namespace {

constexpr std::size_t WordBytes = 4;
constexpr std::size_t RunHeaderBytes = 2 * WordBytes;
constexpr std::size_t StateTrailerBytes = 1;  // after the snapshot's bytes: UCount

void put_word(std::vector<std::uint8_t>* out, std::size_t value) {
  for (std::size_t i = 0; i < WordBytes; ++i) {
    out->push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
}

std::size_t get_word(const std::uint8_t* in) {
  std::size_t value = 0;
  for (std::size_t i = 0; i < WordBytes; ++i) value |= std::size_t{in[i]} << (8 * i);
  return value;
}

void put_run(std::vector<std::uint8_t>* out, std::span<const std::uint8_t> older,
             std::size_t offset, std::size_t length) {
  put_word(out, offset);
  put_word(out, length);
  out->insert(out->end(), older.begin() + static_cast<std::ptrdiff_t>(offset),
              older.begin() + static_cast<std::ptrdiff_t>(offset + length));
}

struct Run {
  std::size_t Offset, Length;
  const std::uint8_t* Bytes;
};

// The runs of a difference that fit the state it gives, or false.
bool read_runs(std::span<const std::uint8_t> delta, std::size_t* size, std::vector<Run>* runs) {
  runs->clear();
  if (delta.size() < WordBytes) return false;
  *size = get_word(delta.data());
  std::size_t at = WordBytes;
  while (at < delta.size()) {
    if (delta.size() - at < RunHeaderBytes) return false;
    const std::size_t offset = get_word(delta.data() + at);
    const std::size_t length = get_word(delta.data() + at + WordBytes);
    at += RunHeaderBytes;
    if (length > delta.size() - at || offset > *size || length > *size - offset) return false;
    runs->push_back({offset, length, delta.data() + at});
    at += length;
  }
  return true;
}

}  // namespace

void EncodeRewindDelta(std::span<const std::uint8_t> older, std::span<const std::uint8_t> newer,
                       std::vector<std::uint8_t>* out) {
  out->clear();
  put_word(out, older.size());
  if (older.size() != newer.size()) {
    put_run(out, older, 0, older.size());
    return;
  }
  // Most of a state is the same frame after frame (the cartridge's ROM, the
  // patterns), so it is compared a stretch at a time, and only a stretch
  // that differs block by block.
  const std::size_t size = older.size();
  std::size_t run_start = 0;
  bool in_run = false;
  for (std::size_t stretch = 0; stretch < size; stretch += RewindStretchBytes) {
    const std::size_t stretch_end = std::min(size, stretch + RewindStretchBytes);
    if (!in_run &&
        std::memcmp(older.data() + stretch, newer.data() + stretch, stretch_end - stretch) == 0) {
      continue;
    }
    for (std::size_t at = stretch; at < stretch_end; at += RewindBlockBytes) {
      const std::size_t block = std::min(RewindBlockBytes, size - at);
      const bool differs = std::memcmp(older.data() + at, newer.data() + at, block) != 0;
      if (differs && !in_run) run_start = at;
      if (!differs && in_run) put_run(out, older, run_start, at - run_start);
      in_run = differs;
    }
  }
  if (in_run) put_run(out, older, run_start, size - run_start);
}

bool ApplyRewindDelta(std::span<const std::uint8_t> delta, std::vector<std::uint8_t>* state) {
  std::size_t size = 0;
  std::vector<Run> runs;
  if (!read_runs(delta, &size, &runs)) return false;
  // A state of another size comes whole; anything else would keep bytes of
  // the newer state that belong to no state at all.
  if (size != state->size() &&
      (runs.size() != 1 || runs[0].Offset != 0 || runs[0].Length != size)) {
    return false;
  }
  state->resize(size);
  for (const Run& run : runs) std::memcpy(state->data() + run.Offset, run.Bytes, run.Length);
  return true;
}

void RewindBuffer::Reset() {
  Newest.clear();
  Deltas.clear();
  Bytes = 0;
}

void RewindBuffer::Push(std::span<const std::uint8_t> state) {
  if (!Newest.empty()) {
    EncodeRewindDelta(Newest, state, &Work);
    Deltas.emplace_back(Work.begin(), Work.end());
    Bytes += Work.size() + RewindEntryBytes;
  }
  Bytes -= Newest.size();
  if (state.data() == Spare.data()) {
    Newest.swap(Spare);
  } else {
    Newest.assign(state.begin(), state.end());
  }
  Bytes += Newest.size();
  while (Bytes > CapBytes && !Deltas.empty()) {
    Bytes -= Deltas.front().size() + RewindEntryBytes;
    Deltas.pop_front();
  }
}

bool RewindBuffer::StepBack() {
  if (Deltas.empty()) return false;
  const std::size_t before = Newest.size();
  if (!ApplyRewindDelta(Deltas.back(), &Newest)) {
    for (const std::vector<std::uint8_t>& delta : Deltas) Bytes -= delta.size() + RewindEntryBytes;
    Deltas.clear();
    return false;
  }
  Bytes = Bytes - before + Newest.size() - Deltas.back().size() - RewindEntryBytes;
  Deltas.pop_back();
  return true;
}

std::size_t RewindBuffer::States() const {
  return Newest.empty() ? 0 : Deltas.size() + 1;
}

int SaveRewindState(std::vector<std::uint8_t>* out) {
  if (SaveMachine(out) == 0) return 0;
  out->push_back(GB->Line.UCount);
  return 1;
}

int CaptureMachine(RewindBuffer* buffer) {
  if (SaveRewindState(&buffer->Spare) == 0) return 0;
  buffer->Push(buffer->Spare);
  return 1;
}

int RestoreNewest(const RewindBuffer& buffer) {
  const std::span<const std::uint8_t> state = buffer.Newest;
  if (state.size() < StateTrailerBytes) return 0;
  if (RestoreMachine(state.first(state.size() - StateTrailerBytes)) == 0) return 0;
  GB->Line.UCount = state.back();
  return 1;
}

}  // namespace gb
