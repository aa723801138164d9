// The console's picture unit, dot by dot: the OAM scan, the background and
// window fetcher with its pixel FIFO, the sprite fetches and the sprite FIFO,
// stepped through the 456 dots of each of the 154 lines of a frame.
//
// It owns its state and reads nothing of the program's: the caller hands it
// a view of VRAM (8 KB, 0x8000-0x9FFF) and of OAM (160 bytes), keeps its
// display registers up to date through WriteRegister at the dot of each
// write, and steps it by dots (a machine cycle is 4). It reports the mode
// for STAT and, once mode 3 is over, the dot at which it ended; the line's
// 160 pixels are then in Pixels() as Game Boy colour numbers laid out as
// display method 1's XPal index: 0-3 the background's shades, 4-7 the
// window's, 8-11 sprite palette 0's, 12-15 sprite palette 1's.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace gb {

// The display registers the picture unit reads, as the game wrote them.
struct DotRegisters {
  std::uint8_t LCDC = 0;
  std::uint8_t SCY = 0;
  std::uint8_t SCX = 0;
  std::uint8_t LY = 0;  // the unit's own: the line it is on, 0-153
  std::uint8_t BGP = 0;
  std::uint8_t OBP0 = 0;
  std::uint8_t OBP1 = 0;
  std::uint8_t WY = 0;
  std::uint8_t WX = 0;
};

// One sprite of the line, as the OAM scan found it.
struct DotSprite {
  std::uint8_t Y = 0, X = 0, Tile = 0, Attr = 0;
};

struct DotLine {
  static constexpr int LineDots = 456;
  static constexpr int OAMScanDots = 80;  // mode 2, two dots an entry
  static constexpr int FrameLines = 154;
  static constexpr int VisibleLines = 144;
  static constexpr int Width = 160;
  static constexpr int MaxLineSprites = 10;
  // Save's fixed layout: every field below the views, one to two bytes each
  // (little-endian), the line's pixels, then the sprite fetch's bytes so
  // far, zero-padded to this size.
  static constexpr int StateBytes = 256;

  // The inputs: views of the console's memory, never owned.
  const std::uint8_t* Vram = nullptr;  // 8 KB
  const std::uint8_t* Oam = nullptr;   // 160 bytes

  DotRegisters Regs;

  // Back to the start of a frame (line 0, dot 0, mode 2); the views and
  // the registers other than LY stay.
  void Reset();
  // To dot 0 of line `ly`, the frame's window so far given: whether WY met
  // LY on an earlier line, and the window's own line.
  void StartLine(std::uint8_t ly, bool wy_matched, std::uint8_t window_line);
  // Runs this many dots, across lines and frames.
  void Step(int dots);
  // A write to LCDC, SCY, SCX, BGP, OBP0, OBP1, WY or WX (by its I/O
  // address) landing before the dot Dot() is run; other addresses are
  // ignored. A write to LY is the bus's business and is ignored too.
  void WriteRegister(std::uint16_t address, std::uint8_t value);

  // Mode 3's length in dots on line regs.LY when nothing changes during it:
  // what running the line gives, worked out from its sprites in `oam` and
  // the window (WY met on an earlier line of the frame: `wy_matched`)
  // without running it, for STAT's mode and mode 0's interrupt.
  static int Mode3Dots(const DotRegisters& regs, const std::uint8_t* oam, bool wy_matched);

  int Dot() const { return dot_; }
  std::uint8_t Mode() const { return mode_; }
  // The dot of the line at which mode 3 ended, 0 while it has not.
  int Mode3EndDot() const { return mode3_end_; }
  // Whether the window took over on this line, so far.
  bool WindowDrawn() const { return window_drawn_; }
  // The line's pixels: those drawn so far while in mode 3, all of them after.
  const std::array<std::uint8_t, Width>& Pixels() const { return pixels_; }

  // The state in Save's layout: restoring it mid-line goes on to the same
  // picture. Load refuses damaged bytes with the reason and changes nothing.
  void Save(std::span<std::uint8_t, StateBytes> out) const;
  const char* Load(std::span<const std::uint8_t> in);

 private:
  void start_line();
  void scan_entry(int entry);
  void start_mode3();
  void run_mode3_dot();
  void read_tile_number();
  void fetcher_dot();
  void fetch_sprite(bool before_first_push);
  void start_sprite(const DotSprite& sprite);
  std::uint8_t sprite_byte(const DotSprite& sprite, int plane) const;
  void sprite_fetch_dot(const DotSprite& sprite);
  void merge_sprite(const DotSprite& sprite);
  std::uint8_t fetch_y() const;
  std::uint8_t pattern_byte(int plane) const;
  void end_line();

  // Where the line is.
  int dot_ = 0;
  std::uint8_t mode_ = 2;
  int mode3_end_ = 0;

  // The frame's window state: WY met LY on a line of this frame, and the
  // window's own line, counting only the lines it was drawn on.
  bool wy_matched_ = false;
  std::uint8_t window_line_ = 0;

  // The OAM scan's result.
  std::array<DotSprite, MaxLineSprites> sprites_{};
  int sprite_count_ = 0;
  int next_sprite_ = 0;  // the first sprite not yet fetched, in x order

  // Mode 3: the pixel being made and the fine scroll still to discard.
  int x_ = 0;  // next pixel 0-159
  int discard_ = 0;
  std::uint8_t fine_ = 0;  // SCX mod 8 as taken at the start of mode 3
  int startup_ = 0;        // dots of the discarded first fetch still to run
  bool window_ = false;    // the fetcher is drawing the window on this line
  bool window_drawn_ = false;
  int window_start_ = 0;  // x at which the window took over

  // The fetcher: its step (0-5 fetching, 6 waiting to push), the tile column
  // it is on and what it has read.
  int fetch_step_ = 0;
  std::uint8_t fetch_x_ = 0;
  std::uint8_t tile_ = 0;
  std::uint8_t low_ = 0;
  std::uint8_t high_ = 0;

  // The background FIFO: pushes only land when it is empty, so it holds one
  // tile row at most, bit 7 of each plane the next pixel.
  std::uint8_t bg_low_ = 0;
  std::uint8_t bg_high_ = 0;
  int bg_count_ = 0;

  // The sprite FIFO in the same planes, bit 7 the pixel at x_.
  std::uint8_t obj_low_ = 0;
  std::uint8_t obj_high_ = 0;
  std::uint8_t obj_palette_ = 0;  // 1: OBP1
  std::uint8_t obj_behind_ = 0;   // 1: behind background colours 1-3

  // A sprite fetch under way: dots left and which sprite.
  int sprite_wait_ = 0;
  int sprite_pending_ = -1;
  std::uint8_t sprite_low_ = 0;  // the sprite's row as fetched so far
  std::uint8_t sprite_high_ = 0;
  int sprite_elapsed_ = 0;    // its dots so far
  bool sprite_edge_ = false;  // fetched before the line's first push
  int penalty_tile_ = -100;   // the last tile a sprite already waited for

  // The dot of the last register write: its pixel mixes by the LCDC before
  // it and shows a palette written then as old OR new.
  int write_dot_ = -1;
  std::uint8_t bgp_glitch_ = 0;
  std::uint8_t obp0_glitch_ = 0;
  std::uint8_t obp1_glitch_ = 0;
  std::uint8_t lcdc_before_ = 0;

  std::array<std::uint8_t, Width> pixels_{};
};

}  // namespace gb
