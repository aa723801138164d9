// Rewinding in play: the states the window keeps while a game plays, and the
// steps back while the rewind key is held.
//
// Both run at a frame's end, once its whole line event is done (the driver's
// LineEnd after its FrameEnd), where a state saved and a state put back meet
// the machine at the same point of its work. Playing, a state is kept every
// Period frames; rewinding, each frame end puts back the state before the
// one put back last, so one frame is played from each and the game goes
// backwards at Period times its speed. Letting go, play goes on from the
// state put back last, which is the newest the buffer then holds.
#pragma once

#include "machine/rewind.h"

namespace gb {

struct RewindPlay {
  RewindBuffer Buffer;
  int Period = RewindFramePeriod;  // frames between two states kept
  int FramesToCapture = 0;         // frame ends before the next state is kept
  bool NewestRestored = false;     // the buffer's newest state is the last put back

  // Nothing kept: a game starts.
  void Reset();
  // A frame end of play: keeps a state when Period frames have passed.
  void PlayOn();
  // A frame end while rewinding: puts back the state before the last one
  // put back (the newest, the first time), or the oldest once it is
  // reached. False when there is nothing to put back.
  bool StepBack();
};

}  // namespace gb
