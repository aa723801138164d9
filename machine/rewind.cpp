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

// The run whose length word lies at `length_at` ends where `out` does.
void put_length(std::vector<std::uint8_t>* out, std::size_t length_at) {
  const std::size_t length = out->size() - length_at - WordBytes;
  for (std::size_t i = 0; i < WordBytes; ++i) {
    (*out)[length_at + i] = static_cast<std::uint8_t>(length >> (8 * i));
  }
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

void EncodeRewindDelta(std::vector<std::uint8_t>* state, RewindPieces newer,
                       std::vector<std::uint8_t>* out) {
  out->clear();
  put_word(out, state->size());
  std::size_t size = 0;
  for (std::span<const std::uint8_t> piece : newer) size += piece.size();
  if (size != state->size()) {
    put_run(out, *state, 0, state->size());
    state->clear();
    for (std::span<const std::uint8_t> piece : newer)
      state->insert(state->end(), piece.begin(), piece.end());
    return;
  }
  // Most of a state is the same frame after frame (the patterns, the maps),
  // so it is compared a stretch at a time, and only a stretch that differs
  // block by block. A block that differs goes into the run under way with
  // the older bytes, then the newer over them; a run goes on across the
  // pieces' edges.
  std::uint8_t* older = state->data();
  std::size_t run_length_at = 0;  // where the run under way keeps its length
  bool in_run = false;
  for (std::span<const std::uint8_t> piece : newer) {
    const std::uint8_t* now = piece.data();
    const std::size_t piece_size = piece.size();
    for (std::size_t stretch = 0; stretch < piece_size; stretch += RewindStretchBytes) {
      const std::size_t stretch_end = std::min(piece_size, stretch + RewindStretchBytes);
      if (!in_run && std::memcmp(older + stretch, now + stretch, stretch_end - stretch) == 0) {
        continue;
      }
      for (std::size_t at = stretch; at < stretch_end; at += RewindBlockBytes) {
        const std::size_t block = std::min(RewindBlockBytes, stretch_end - at);
        if (std::memcmp(older + at, now + at, block) == 0) {
          if (in_run) put_length(out, run_length_at);
          in_run = false;
          continue;
        }
        if (!in_run) {
          put_word(out, static_cast<std::size_t>(older + at - state->data()));
          run_length_at = out->size();
          put_word(out, 0);
          in_run = true;
        }
        out->insert(out->end(), older + at, older + at + block);
        std::memcpy(older + at, now + at, block);
      }
    }
    older += piece_size;
  }
  if (in_run) put_length(out, run_length_at);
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

void RewindBuffer::Push(RewindPieces state) {
  Bytes -= Newest.size();
  if (Newest.empty()) {
    for (std::span<const std::uint8_t> piece : state)
      Newest.insert(Newest.end(), piece.begin(), piece.end());
  } else {
    EncodeRewindDelta(&Newest, state, &Work);
    Deltas.emplace_back(Work.begin(), Work.end());
    Bytes += Work.size() + RewindEntryBytes;
  }
  Bytes += Newest.size();
  while (Bytes > CapBytes && !Deltas.empty()) {
    Bytes -= Deltas.front().size() + RewindEntryBytes;
    Deltas.pop_front();
  }
}

void RewindBuffer::Push(std::span<const std::uint8_t> state) {
  Push(RewindPieces(&state, 1));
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

namespace {

// The pieces of the state of the machine in play, the trailer last.
int save_pieces(std::vector<std::uint8_t>* own,
                std::vector<std::span<const std::uint8_t>>* pieces) {
  if (SaveMachineState(own, pieces) == 0) return 0;
  pieces->emplace_back(&GB->Line.UCount, StateTrailerBytes);
  return 1;
}

}  // namespace

int SaveRewindState(std::vector<std::uint8_t>* out) {
  out->clear();
  std::vector<std::uint8_t> own;
  std::vector<std::span<const std::uint8_t>> pieces;
  if (save_pieces(&own, &pieces) == 0) return 0;
  for (std::span<const std::uint8_t> piece : pieces)
    out->insert(out->end(), piece.begin(), piece.end());
  return 1;
}

int CaptureMachine(RewindBuffer* buffer) {
  if (save_pieces(&buffer->Spare, &buffer->Pieces) == 0) return 0;
  buffer->Push(buffer->Pieces);
  return 1;
}

int RestoreNewest(const RewindBuffer& buffer) {
  const std::span<const std::uint8_t> state = buffer.Newest;
  if (state.size() < StateTrailerBytes) return 0;
  if (RestoreMachineState(state.first(state.size() - StateTrailerBytes)) == 0) return 0;
  GB->Line.UCount = state.back();
  return 1;
}

}  // namespace gb
