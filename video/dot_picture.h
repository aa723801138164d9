// Under the console's rules, the lines whose display writes fell in their
// mode 3, drawn by the picture unit (machine/dot_line.h) from the machine's
// log of those writes (machine/picture_log.h) into method 1's XBuf row, so
// that the rest of the display path is method 1's.
#pragma once

#include <cstdint>

namespace gb {

// The window on a line the line renderer draws under the console's rules:
// whether it shows, and its own line counter's row, which counts only the
// lines it was drawn on.
struct LineWindow {
  bool Drawn = false;
  std::uint8_t Row = 0;
};

// At the line event that draws visible line `line`: draws it dot by dot
// when a logged write landed after its OAM scan (every line, under
// MachineConfig::EveryLineByDots), and keeps the frame's window state. False
// when the line is method 1's to draw, with `window` its window.
bool DrawLineByDots(std::uint8_t line, LineWindow* window);

// After the frame-end sprite pass: the rows the picture unit drew, which
// hold their sprites already, as it drew them.
void KeepRowsDrawnByDots();

}  // namespace gb
