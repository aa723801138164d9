// The display registers' writes of a line (machine/picture_log.h).
#include "machine/picture_log.h"

#include <algorithm>

namespace gb {

namespace {

constexpr int LineDots = 456;
constexpr int VisibleLines = 144;

}  // namespace

// The position found serves Start and Writes alike: FF47 gives 3, while FF41, which is not in the
// list, gives -1.
int PictureLog::RegisterIndex(std::uint16_t address) {
  const auto* at = std::find(PictureRegisters.begin(), PictureRegisters.end(), address);
  return at == PictureRegisters.end() ? -1 : static_cast<int>(at - PictureRegisters.begin());
}

// Writes are appended in the order of the calls, never sorted, so a line's dots must not fall from
// one call to the next; Load refuses a log where they do.
void PictureLog::Record(std::uint64_t line, std::uint8_t ly, int dot, int index, std::uint8_t value,
                        const std::uint8_t* ram) {
  if (line != Line) {
    // The line's first write: the image still holds its start's registers.
    Line = line;
    LY = ly;
    Count = 0;
    for (std::size_t i = 0; i < Start.size(); ++i) Start[i] = ram[PictureRegisters[i]];
  }
  // A full log drops the line's further writes and keeps the first 64.
  if (Count == MaxWrites) return;
  // Clamping keeps each dot inside the range Load accepts: 460 is stored as 455.
  Writes[static_cast<std::size_t>(Count++)] = {
      static_cast<std::uint16_t>(std::clamp(dot, 0, LineDots - 1)),
      static_cast<std::uint8_t>(index), value};
}

void PictureLog::Save(std::span<std::uint8_t, StateBytes> out, bool in_play) const {
  // Slots past the count stay zero, so equal logs give equal bytes whatever older lines left in
  // Writes.
  std::fill(out.begin(), out.end(), std::uint8_t{0});
  std::size_t at = 0;
  out[at++] = in_play ? 1 : 0;
  out[at++] = LY;
  for (const std::uint8_t r : Start) out[at++] = r;
  const int count = in_play ? Count : 0;
  out[at++] = static_cast<std::uint8_t>(count);
  for (int i = 0; i < count; ++i) {
    const PictureWrite& w = Writes[static_cast<std::size_t>(i)];
    out[at++] = static_cast<std::uint8_t>(w.Dot & 0xFF);
    out[at++] = static_cast<std::uint8_t>(w.Dot >> 8);
    out[at++] = w.Register;
    out[at++] = w.Value;
  }
  // The two last bytes have a fixed place, however few writes were put out before them.
  at = StateBytes - 2;
  out[at++] = WYMatched ? 1 : 0;
  out[at] = WindowLine;
}

const char* PictureLog::Load(std::span<const std::uint8_t, StateBytes> in, std::uint64_t line) {
  // Everything is read into a fresh log and copied over only after the last check. The copy also
  // clears DrawnEarly and the drawn rows, which are not in the saved bytes.
  PictureLog s;
  std::size_t at = 0;
  const std::uint8_t in_play = in[at++];
  s.LY = in[at++];
  for (std::uint8_t& r : s.Start) r = in[at++];
  s.Count = in[at++];
  int last_dot = 0;
  // All 64 slots are stepped over, used or not, so that `at` ends on WYMatched. The bound also
  // keeps a damaged count, up to 255, from indexing past Writes before it is refused below.
  for (int i = 0; i < MaxWrites; ++i) {
    PictureWrite& w = s.Writes[static_cast<std::size_t>(i)];
    w.Dot = static_cast<std::uint16_t>(in[at] | in[at + 1] << 8);
    w.Register = in[at + 2];
    w.Value = in[at + 3];
    at += 4;
    if (i >= s.Count) continue;
    if (w.Dot >= LineDots || w.Dot < last_dot) return "its display writes are out of order";
    if (w.Register >= PictureRegisters.size()) return "it logs a register no display has";
    last_dot = w.Dot;
  }
  const std::uint8_t matched = in[at++];
  s.WindowLine = in[at];
  if (in_play > 1 || matched > 1) return "its flags are neither 0 nor 1";
  if (s.Count > MaxWrites) return "it holds more display writes than a line can";
  if (in_play == 0 && s.Count != 0) return "it holds display writes of no line";
  if (s.LY >= VisibleLines) return "its line lies outside the visible lines";
  s.Line = in_play ? line : NoLine;
  s.WYMatched = matched != 0;
  *this = s;
  return nullptr;
}

}  // namespace gb
