#include "app/rewind_play.h"

namespace gb {

void RewindPlay::Reset() {
  Buffer.Reset();
  FramesToCapture = 0;
  NewestRestored = false;
}

void RewindPlay::PlayOn() {
  if (--FramesToCapture > 0) return;
  FramesToCapture = Period;
  if (CaptureMachine(&Buffer) != 0) NewestRestored = false;
}

bool RewindPlay::StepBack() {
  // At the oldest state the game stays there, playing its one frame again.
  if (NewestRestored) Buffer.StepBack();
  NewestRestored = RestoreNewest(Buffer) != 0;
  FramesToCapture = Period;
  return NewestRestored;
}

}  // namespace gb
