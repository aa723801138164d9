// The lines drawn dot by dot (video/dot_picture.h).
//
// The log holds the line's writes only when one landed on it: a line
// without leaves at the first test. A line whose writes all came in its OAM
// scan is drawn by the line renderer, from the registers as they stand,
// which are those its mode 3 saw. Any other runs the picture unit from the
// registers of its start, each write landing at its dot, to the end of
// mode 3.
#include "video/dot_picture.h"

#include <cstring>

#include "machine/dot_line.h"
#include "machine/gb.h"
#include "video/pc1.h"

namespace gb {

namespace {

constexpr std::uint8_t WindowLastX = 166;  // WX beyond this shows no window column
constexpr std::size_t LCDCIndex = 0;       // in PictureRegisters and PictureLog::Start
constexpr std::size_t WYIndex = 6;
static_assert(PictureRegisters[LCDCIndex] == RegLCDC && PictureRegisters[WYIndex] == RegWY);
// Draws the line through the picture unit (`wy_matched`: WY has met LY in
// the frame), with `window_rows` set to the rows of the window it drew: one
// each time the window took over on it.
void run_unit(std::uint8_t line, bool logged, bool wy_matched, int* window_rows) {
  const PictureLog& log = GB->Picture;
  const std::uint8_t* ram = GB->CPU.RAM;
  DotLine unit;
  unit.Vram = ram + TileData8000;
  unit.Oam = ram + OAMStart;
  const auto start = [&](int i) {
    return logged ? log.Start[static_cast<std::size_t>(i)]
                  : ram[PictureRegisters[static_cast<std::size_t>(i)]];
  };
  unit.Regs = {start(0), start(1), start(2), line,    start(3),
               start(4), start(5), start(6), start(7)};
  unit.StartLine(line, wy_matched, log.WindowLine);
  for (int i = 0; logged && i < log.Count; ++i) {
    const PictureWrite& w = log.Writes[static_cast<std::size_t>(i)];
    if (w.Dot > unit.Dot()) unit.Step(w.Dot - unit.Dot());
    unit.WriteRegister(PictureRegisters[w.Register], w.Value);
  }
  // Mode 3 is over well before the line's last dot, where the unit stops
  // short of the next line.
  unit.Step(DotLine::LineDots - 1 - unit.Dot());
  *window_rows = unit.WindowRows();

  std::array<std::uint8_t, LcdWidth>& kept = GB->Picture.Rows[line];
  const std::array<std::uint8_t, DotLine::Width>& pixels = unit.Pixels();
  for (std::size_t x = 0; x < kept.size(); ++x) kept[x] = XPal[pixels[x]];
  std::memcpy(GB->XBuf + line * XBufRowBytes + XBufVisibleX, kept.data(), kept.size());
}

}  // namespace

bool DrawLineByDots(std::uint8_t line, LineWindow* window) {
  Machine& m = *GB;
  PictureLog& log = m.Picture;
  const std::uint8_t* const ram = m.CPU.RAM;
  *window = {};
  if (line >= LcdHeight) return false;
  if (line == 0) {
    log.WindowLine = 0;
    if (log.AnyByDots) log.ByDots.fill(false);
    log.AnyByDots = false;
  }
  // At the line event the line events' count has moved on to the next
  // line already; a line drawn early is drawn while it plays.
  const std::uint64_t playing =
      log.DrawnEarly == m.Line.LineEvents ? m.Line.LineEvents : m.Line.LineEvents - 1;
  const bool logged = log.Count > 0 && log.Line == playing && log.LY == line;
  // The console's line start has met WY for the frame (machine/console.cpp);
  // with LINEDELAY=0 the line is drawn as it starts, before that (and line
  // 0 before the frame's start forgets the last frame's).
  const bool matched =
      (line != 0 && log.WYMatched) || line == (logged ? log.Start[WYIndex] : ram[RegWY]);
  const std::uint8_t start_lcdc = logged ? log.Start[LCDCIndex] : ram[RegLCDC];
  bool drawn = false;
  int window_rows = 0;
  // The line renderer draws from the registers as they stand at the line's
  // end, which are those of its mode 3 only when every write came before it.
  if (((logged && log.WrittenFrom(DotLine::OAMScanDots)) || m.Config.EveryLineByDots) &&
      (start_lcdc & LCDCOn)) {
    run_unit(line, logged, matched, &window_rows);
    drawn = true;
  } else {
    // The line renderer's window: from the registers as they stand.
    const std::uint8_t lcdc = ram[RegLCDC];
    const bool window_drawn =
        (lcdc & LCDCOn) && (lcdc & LCDCWindowOn) && matched && ram[RegWX] <= WindowLastX;
    *window = {window_drawn, log.WindowLine};
    window_rows = window_drawn ? 1 : 0;
  }
  log.WindowLine = static_cast<std::uint8_t>(log.WindowLine + window_rows);
  if (drawn) {
    log.ByDots[line] = true;
    log.AnyByDots = true;
  }
  return drawn;
}

void KeepRowsDrawnByDots() {
  const PictureLog& log = GB->Picture;
  if (!log.AnyByDots || GB->XBuf == nullptr) return;
  for (std::size_t y = 0; y < log.Rows.size(); ++y) {
    if (log.ByDots[y]) {
      std::memcpy(GB->XBuf + y * XBufRowBytes + XBufVisibleX, log.Rows[y].data(),
                  log.Rows[y].size());
    }
  }
}

}  // namespace gb
