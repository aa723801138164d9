// Under the console's rules, the display registers' writes of the line in
// play, each at its dot, and what the picture unit carries from line to line
// of a frame.
//
// The line event draws a line at once from the registers as they stand, but
// the console reads them while it draws: a write that lands inside mode 3
// changes the line from its dot on. So each write of LCDC, SCY, SCX, BGP,
// OBP0, OBP1, WY or WX on a visible line is kept with its dot, and with the
// registers as they stood before the line's first write (which are those of
// the line's start); the line event then draws a line whose writes fell in
// its mode 3 dot by dot (video/dot_picture.h). The window's state counts
// across the frame's lines, for the lines drawn so.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace gb {

// The registers the log keeps, in Start's order.
constexpr std::array<std::uint16_t, 8> PictureRegisters = {0xFF40, 0xFF42, 0xFF43, 0xFF47,
                                                           0xFF48, 0xFF49, 0xFF4A, 0xFF4B};

struct PictureWrite {
  std::uint16_t Dot = 0;      // 0-455: the dot of the line the write lands before
  std::uint8_t Register = 0;  // its index in PictureRegisters
  std::uint8_t Value = 0;
};

struct PictureLog {
  // A write of the I/O page takes two machine cycles at the least, so a
  // line of 114 holds no more than 57 of them.
  static constexpr int MaxWrites = 64;
  static constexpr int Lines = 144;
  static constexpr std::uint64_t NoLine = ~std::uint64_t{0};
  // Save's fixed layout: a byte saying whether the log holds the line in
  // play, LY, Start, the write count, the writes (dot as two bytes
  // little-endian, register, value), WYMatched, WindowLine.
  static constexpr int StateBytes = 1 + 1 + 8 + 1 + 4 * MaxWrites + 1 + 1;

  // The line the log holds, by the line events' count while it plays
  // (LineState::LineEvents); NoLine when it holds none.
  std::uint64_t Line = NoLine;
  std::uint8_t LY = 0;
  std::array<std::uint8_t, 8> Start{};  // the registers at the line's start
  std::array<PictureWrite, MaxWrites> Writes{};
  int Count = 0;

  // The frame's window so far: WY met LY at the start of one of its lines
  // (kept by the console's line start, drawn or not: mode 3's length takes
  // it too), and the window's own line, counting the lines it was drawn on.
  bool WYMatched = false;
  std::uint8_t WindowLine = 0;

  // The line drawn before its end, by the line events' count while it
  // played (a write after its mode 3 drew it); NoLine when none.
  std::uint64_t DrawnEarly = NoLine;

  // The picture drawn so far, not part of the console's state: the rows the
  // picture unit drew in this frame, kept to put back after the frame-end
  // sprite pass, which must not draw over them (they hold their sprites).
  std::array<bool, Lines> ByDots{};
  bool AnyByDots = false;
  std::array<std::array<std::uint8_t, 160>, Lines> Rows{};

  void Reset() { *this = PictureLog{}; }

  // The index of a logged register in PictureRegisters, or -1.
  static int RegisterIndex(std::uint16_t address);

  // A write of the register at `index`, at `dot` of the line `line` (the
  // line events' count), LY `ly`; `ram` is the image before the write.
  void Record(std::uint64_t line, std::uint8_t ly, int dot, int index, std::uint8_t value,
              const std::uint8_t* ram);

  // `in_play` says whether the log's line is the line in play.
  void Save(std::span<std::uint8_t, StateBytes> out, bool in_play) const;
  // Damaged bytes are refused with the reason and change nothing; `line`
  // is the line in play, which a saved line becomes.
  const char* Load(std::span<const std::uint8_t, StateBytes> in, std::uint64_t line);
};

}  // namespace gb
