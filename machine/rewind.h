// Rewind: the machine's recent past, kept in memory so that play can step
// back through it.
//
// A RewindBuffer holds the newest state whole (the bytes SaveMachineState
// makes: the machine without its ROM, which never changes) and each older
// one as a difference from the state after it: the runs of 64-byte blocks
// in which the older state differs, with the older bytes. A frame of play
// changes little of the machine (work RAM, the picture's tables, the
// stack), so a state costs a few kilobytes where the machine is 40 KB or
// more. A new state comes in pieces, most of them the machine's memory where
// it lies, and is compared with the newest in place: only the blocks that
// changed are copied, into the newest state and, with the older bytes, into
// the difference, so a frame that changed little costs little more than
// the comparison, far less than compressing would (bench/README.md has
// both). Stepping back applies the
// newest difference to the newest state, which gives exactly the bytes saved
// before it; the buffer then forgets that difference. Past its cap the
// buffer drops its oldest differences first, and nothing newer depends on
// them.
//
// The buffer is a component of its own: it knows bytes, not the machine.
// CaptureMachine and RewindMachine are the one place where it meets the
// machine's save and restore.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace gb {

// 60 seconds of an 8 KB-RAM game fit with room to spare (a state every
// RewindFramePeriod frames; bench/README.md).
constexpr std::size_t RewindCapBytes = std::size_t{64} << 20;
// Frames of play between two states kept while playing in the window: a
// state costs at most a quarter of a frame to keep (bench/README.md), so one
// every fourth frame stays within a tenth. Each frame of rewinding restores
// the state before the last one restored, so the game plays backwards at
// this many times its speed.
constexpr int RewindFramePeriod = 4;
constexpr std::size_t RewindBlockBytes = 64;      // the unit in which states differ
constexpr std::size_t RewindStretchBytes = 2048;  // compared whole first
// What one kept difference costs beside its bytes: its place in the list.
constexpr std::size_t RewindEntryBytes = sizeof(std::vector<std::uint8_t>);

// One state as the pieces it is made of, in order.
using RewindPieces = std::span<const std::span<const std::uint8_t>>;

// Makes `state` the state made of `newer`, and puts into `out` (its memory
// serves again) the difference that turns it back. When the sizes differ
// the difference holds the older state whole.
void EncodeRewindDelta(std::vector<std::uint8_t>* state, RewindPieces newer,
                       std::vector<std::uint8_t>* out);
// Turns `state` (the newer state) into the older one `delta` was made
// from: true, or false with `state` untouched when the delta is damaged
// (cut short, or a run outside the state it gives).
bool ApplyRewindDelta(std::span<const std::uint8_t> delta, std::vector<std::uint8_t>* state);

struct RewindBuffer {
  std::size_t CapBytes = RewindCapBytes;
  std::vector<std::uint8_t> Newest;              // the newest state, whole; empty with none
  std::deque<std::vector<std::uint8_t>> Deltas;  // oldest first; the last turns Newest back
  std::size_t Bytes = 0;                         // Newest, the deltas and their entries
  // Memory for the next state's own bytes and its pieces, and for the next
  // difference; not counted.
  std::vector<std::uint8_t> Spare;
  std::vector<std::span<const std::uint8_t>> Pieces;
  std::vector<std::uint8_t> Work;

  // Nothing kept; the cap stays.
  void Reset();
  // Keeps `state` as the newest, the one before as a difference from it,
  // then drops the oldest differences until the buffer is within its cap.
  void Push(RewindPieces state);
  void Push(std::span<const std::uint8_t> state);
  // Makes the state before the newest the newest: true, or false with
  // nothing changed when there is none. A damaged difference ends the past
  // there: it and everything older are dropped, and false is returned.
  bool StepBack();
  // States kept, the newest included.
  std::size_t States() const;
};

// A state of the machine in play as the buffer keeps it, into `out`: the
// bytes of SaveMachineState, then what a snapshot leaves to the program
// but play backwards must put back too (the frames still to skip before the
// next drawn one, so that the same frames are drawn again). 1, or 0 with
// `out` empty when no game is in play.
int SaveRewindState(std::vector<std::uint8_t>* out);
// The machine in play saved into the buffer as its newest state: 1, or 0
// with the buffer unchanged when no game is in play.
int CaptureMachine(RewindBuffer* buffer);
// The machine put back to the buffer's newest state: 1, or 0 with the
// machine untouched when the buffer is empty or the machine refuses the
// bytes (another game's shape).
int RestoreNewest(const RewindBuffer& buffer);

}  // namespace gb
