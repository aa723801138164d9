// The picture unit by the dot.
//
// A visible line runs, from dot 0:
//   - mode 2, 80 dots: entry n of OAM is looked at on dot 2n; the first ten
//     whose rows cover the line are kept, then ordered by x (ties by their
//     place in OAM), the order in which the pixels reach them;
//   - mode 3: the fetcher first makes one fetch whose pixels are dropped
//     (6 dots), then fetches tile after tile (tile number, low byte, high
//     byte: 2 dots each) and pushes eight pixels when the background FIFO
//     is empty. The first tile's number is the one the dropped fetch read:
//     its bytes are read again, its number is not. Each dot it can, the
//     FIFO gives one pixel: the first SCX mod 8 are dropped, the others
//     mixed with the sprite FIFO and drawn. When the next pixel is where
//     WX - 7 puts the window (WY met earlier in the frame) the FIFO is
//     emptied and the fetcher starts over on the window's map, on the
//     window's next row; a WX below 7 is met before column 0, its columns
//     left of the screen dropped. With the window switched off the fetcher
//     goes back to the background at its next tile; switched on again, the
//     window takes over anew where WX is met. WX moved while the window is
//     drawn, and met again at a tile's edge, puts one pixel of colour 0
//     there. When the next pixel is where a sprite begins, the pixels stop
//     while the sprite is fetched: 6 dots, and before them what is left of
//     the background fetch under the sprite's first pixel (the first sprite
//     on a tile only). Mode 3 ends after pixel 159: 172 dots, plus SCX mod
//     8, plus 6 for the window, plus the sprites';
//   - mode 0 to dot 456.
// Lines 144 to 153 are mode 1; the frame starts over at line 0.
//
// Each register write lands before the dot it is made on: the fetcher reads
// SCX, SCY and the LCDC map and tile bits at its steps, a sprite fetch the
// sprite size at each of its row's two bytes, the window's start compares
// WX at each pixel, and the palettes and LCDC bits 0 and 1 are read at the
// pixel's mixing. The pixel drawn on the dot of a write still mixes by the
// old LCDC, and a palette written on a dot colours that dot's pixel with the
// old and new values ORed, as the DMG does; the line's first pixel takes
// the new values.
//
// Every VRAM address is formed inside the 8 KB view and every OAM one inside
// the 160 bytes, and Load checks each field's range, so no state reaches
// outside them.

#include "machine/dot_line.h"

#include <algorithm>
#include <cstring>

#include "cpu/hardware.h"

namespace gb {

namespace {

namespace attr {
constexpr std::uint8_t Behind = 0x80;
constexpr std::uint8_t FlipY = 0x40;
constexpr std::uint8_t FlipX = 0x20;
constexpr std::uint8_t Palette1 = 0x10;
}  // namespace attr

constexpr int FetchDots = 6;        // tile number, low byte, high byte
constexpr int FineScrollLatch = 2;  // dots of the line's discarded fetch left
constexpr int SpriteFetchDots = 6;  // a sprite's own fetch, after the wait
// Where a sprite fetch reads its row's two bytes, each with the LCDC of its
// dot (the photographed sprite size changes show them): mid-line with 3
// dots of the fetch left and on its last; for the sprites fetched before
// the line's first push, on their fetch's 3rd and 5th dots.
constexpr int SpriteLowDotsLeft = 3;
constexpr int EdgeSpriteLowDot = 3;
constexpr int EdgeSpriteHighDot = 5;
constexpr int EdgeSpritePenalty = 11;  // a sprite at OAM x 0, whatever the scroll
constexpr int MapColumns = 32;
constexpr int TileBytes = 16;
constexpr std::uint16_t VramBase = 0x8000;
constexpr std::uint8_t WindowGroup = 4;
constexpr std::uint8_t WindowOffset = 7;      // WX of the window's column 0
constexpr std::uint8_t NoEarlyWindow = 0xFF;  // the start-up's WX was 7 or more
constexpr std::uint8_t Sprite0Group = 8;
constexpr std::uint8_t Sprite1Group = 12;

inline std::uint8_t shade(std::uint8_t palette, int colour) {
  return (palette >> (2 * colour)) & 3;
}

inline std::uint8_t reverse_bits(std::uint8_t b) {
  b = static_cast<std::uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<std::uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return static_cast<std::uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

inline int sprite_height(std::uint8_t lcdc) {
  return (lcdc & LCDCTallSprites) ? 16 : 8;
}

// Whether the OAM entry's rows cover line `ly`.
inline bool covers(const std::uint8_t* entry, int ly, int height) {
  const int top = entry[0] - 16;
  return ly >= top && ly < top + height;
}

// Pixels reach the sprites from left to right; of two at the same x the
// one first in OAM is fetched first and so wins.
void order_by_x(std::span<DotSprite> sprites) {
  std::stable_sort(sprites.begin(), sprites.end(),
                   [](const DotSprite& a, const DotSprite& b) { return a.X < b.X; });
}

// The dots a sprite at OAM x `x` holds the pixels for, with the line's tiles
// starting at `origin`: its own fetch, after the wait for the background
// fetch of the tile under its first pixel, unless an earlier sprite on that
// tile (`penalty_tile`, the last waited for) already waited.
int sprite_fetch_dots(int x, int origin, int* penalty_tile) {
  if (x == 0) return EdgeSpritePenalty;
  const int at = x - 8 - origin;
  const int tile = (at + 8) / 8 - 1;  // floor of at / 8, at >= -8
  int wait = 0;
  if (tile != *penalty_tile) {
    *penalty_tile = tile;
    const int right = 7 - (at - 8 * tile);
    wait = std::max(0, right - 2);
  }
  return wait + SpriteFetchDots;
}

// Fixed-layout writer and reader of the saved state, little-endian.
class Writer {
 public:
  explicit Writer(std::span<std::uint8_t> out) : out_(out) {}
  void u8(int v) { out_[at_++] = static_cast<std::uint8_t>(v); }
  void u16(int v) {
    u8(v & 0xFF);
    u8((v >> 8) & 0xFF);
  }
  void bytes(std::span<const std::uint8_t> b) {
    std::copy(b.begin(), b.end(), out_.begin() + static_cast<std::ptrdiff_t>(at_));
    at_ += b.size();
  }
  std::size_t at() const { return at_; }

 private:
  std::span<std::uint8_t> out_;
  std::size_t at_ = 0;
};

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> in) : in_(in) {}
  int u8() { return in_[at_++]; }
  int u16() {
    const int low = u8();
    return low | (u8() << 8);
  }
  // A signed 16-bit field.
  int s16() { return static_cast<std::int16_t>(static_cast<std::uint16_t>(u16())); }
  void bytes(std::span<std::uint8_t> b) {
    std::copy_n(in_.begin() + static_cast<std::ptrdiff_t>(at_), b.size(), b.begin());
    at_ += b.size();
  }

 private:
  std::span<const std::uint8_t> in_;
  std::size_t at_ = 0;
};

}  // namespace

void DotLine::Reset() {
  const DotRegisters regs = Regs;
  const std::uint8_t* vram = Vram;
  const std::uint8_t* oam = Oam;
  *this = DotLine{};
  Regs = regs;
  Regs.LY = 0;
  Vram = vram;
  Oam = oam;
  start_line();
}

void DotLine::start_line() {
  dot_ = 0;
  mode3_end_ = 0;
  sprite_count_ = 0;
  next_sprite_ = 0;
  window_ = false;
  window_drawn_ = false;
  window_restarts_ = 0;
  write_dot_ = -1;
  if (Regs.LY == 0) {
    wy_matched_ = false;
    window_line_ = 0;
  }
  if (Regs.LY == Regs.WY) wy_matched_ = true;
  mode_ = Regs.LY < VisibleLines ? 2 : 1;
}

void DotLine::StartLine(std::uint8_t ly, bool wy_matched, std::uint8_t window_line) {
  Regs.LY = ly;
  start_line();
  wy_matched_ = wy_matched_ || wy_matched;
  window_line_ = window_line;
}

void DotLine::scan_entry(int entry) {
  if (sprite_count_ == MaxLineSprites) return;
  const std::uint8_t* e = Oam + 4 * entry;
  if (!covers(e, Regs.LY, sprite_height(Regs.LCDC))) return;
  sprites_[static_cast<std::size_t>(sprite_count_++)] = {e[0], e[1], e[2], e[3]};
}

void DotLine::start_mode3() {
  mode_ = 3;
  order_by_x(std::span(sprites_).first(static_cast<std::size_t>(sprite_count_)));
  x_ = 0;
  fine_ = 0;
  discard_ = 0;
  startup_ = FetchDots;
  fetch_step_ = 0;
  fetch_x_ = 0;
  bg_count_ = 0;
  bg_window_ = false;
  early_wx_ = NoEarlyWindow;
  window_drop_ = 0;
  obj_low_ = obj_high_ = obj_palette_ = obj_behind_ = 0;
  sprite_wait_ = 0;
  sprite_pending_ = -1;
  penalty_tile_ = -100;
}

std::uint8_t DotLine::fetch_y() const {
  if (window_) return static_cast<std::uint8_t>(window_line_ + window_restarts_);
  return static_cast<std::uint8_t>(Regs.LY + Regs.SCY);
}

std::uint8_t DotLine::pattern_byte(int plane) const {
  // From 0x8800 tile numbers are signed around 0x9000: tile t lies at
  // (t + 128) mod 256 from 0x8800, which is t with bit 7 flipped.
  const unsigned base = (Regs.LCDC & LCDCTileData) ? 0x0000 : 0x0800;
  const unsigned t = (Regs.LCDC & LCDCTileData) ? tile_ : (tile_ ^ 0x80u);
  return Vram[base + t * TileBytes + (fetch_y() & 7) * 2 + static_cast<unsigned>(plane)];
}

void DotLine::read_tile_number() {
  const bool high_map = window_ ? (Regs.LCDC & LCDCWindowMap) : (Regs.LCDC & LCDCBackgroundMap);
  const unsigned map = (high_map ? TileMap9C00 : TileMap9800) - VramBase;
  const unsigned column =
      window_ ? (fetch_x_ & (MapColumns - 1)) : ((Regs.SCX >> 3) + fetch_x_) & (MapColumns - 1);
  tile_ = Vram[map + (fetch_y() >> 3) * MapColumns + column];
}

void DotLine::fetcher_dot() {
  if (startup_ > 0) {
    // The fine scroll is taken as the discarded fetch reads its high byte:
    // a write up to this dot still moves the whole line. So is a WX below
    // 7, whose window starts at column 0 even when WX changes before then.
    if (startup_ == FetchDots) read_tile_number();
    if (startup_-- == FineScrollLatch) {
      fine_ = Regs.SCX & 7;
      discard_ = fine_;
      if (Regs.WX < WindowOffset) early_wx_ = Regs.WX;
    }
    return;
  }
  // A push starts the next fetch on the same dot; each step reads on its
  // first dot: the tile number, the low byte, the high byte.
  if (fetch_step_ == FetchDots) {
    if (bg_count_ != 0) return;  // waits, pushing as soon as the FIFO is empty
    // WX moved while the window is drawn and met again at a tile's edge:
    // the DMG pushes one pixel of colour 0 first, which moves the rest of
    // the line right.
    if (window_ && fetch_x_ > 0 && x_ + WindowOffset == Regs.WX) {
      bg_low_ = bg_high_ = 0;
      bg_count_ = 1;
      return;
    }
    bg_low_ = low_;
    bg_high_ = high_;
    bg_count_ = 8;
    bg_window_ = window_;
    ++fetch_x_;
    fetch_step_ = 0;
  }
  switch (fetch_step_) {
    case 0:
      // The window switched off: the fetcher goes back to the background
      // at its tile-number step, its tile count going on; the pixels
      // already in the FIFO stay the window's.
      if (window_ && !(Regs.LCDC & LCDCWindowOn)) window_ = false;
      // The line's first tile keeps the number its discarded fetch read.
      if (fetch_x_ != 0 || window_) read_tile_number();
      break;
    case 2:
      low_ = pattern_byte(0);
      break;
    case 4:
      high_ = pattern_byte(1);
      break;
    default:
      break;
  }
  ++fetch_step_;
}

void DotLine::start_sprite(const DotSprite& sprite) {
  const int origin = window_ ? window_start_ - window_drop_ : -fine_;
  sprite_wait_ = sprite_fetch_dots(sprite.X, origin, &penalty_tile_);
}

void DotLine::fetch_sprite(bool before_first_push) {
  // This dot is the fetch's first.
  const DotSprite& s = sprites_[static_cast<std::size_t>(next_sprite_)];
  sprite_pending_ = next_sprite_++;
  start_sprite(s);
  sprite_elapsed_ = 0;
  sprite_edge_ = before_first_push;
  --sprite_wait_;
  sprite_fetch_dot(s);
  if (sprite_wait_ == 0) sprite_pending_ = -1;
}

std::uint8_t DotLine::sprite_byte(const DotSprite& sprite, int plane) const {
  const int height = sprite_height(Regs.LCDC);
  int row = Regs.LY + 16 - sprite.Y;
  if (sprite.Attr & attr::FlipY) row = height - 1 - row;
  unsigned tile = sprite.Tile;
  if (height == 16) tile &= 0xFE;
  const unsigned at = tile * TileBytes + static_cast<unsigned>(row & (height - 1)) * 2;
  return Vram[(at + static_cast<unsigned>(plane)) & 0x0FFF];
}

void DotLine::sprite_fetch_dot(const DotSprite& sprite) {
  ++sprite_elapsed_;
  const bool low =
      sprite_edge_ ? sprite_elapsed_ == EdgeSpriteLowDot : sprite_wait_ == SpriteLowDotsLeft;
  const bool high = sprite_edge_ ? sprite_elapsed_ == EdgeSpriteHighDot : sprite_wait_ == 0;
  if (low) sprite_low_ = sprite_byte(sprite, 0);
  if (high) sprite_high_ = sprite_byte(sprite, 1);
  if (sprite_wait_ == 0) merge_sprite(sprite);
}

void DotLine::merge_sprite(const DotSprite& sprite) {
  std::uint8_t low = sprite_low_;
  std::uint8_t high = sprite_high_;
  if (sprite.Attr & attr::FlipX) {
    low = reverse_bits(low);
    high = reverse_bits(high);
  }
  // A sprite starting left of the screen has its first columns cut off.
  if (sprite.X < 8) {
    low = static_cast<std::uint8_t>(low << (8 - sprite.X));
    high = static_cast<std::uint8_t>(high << (8 - sprite.X));
  }
  // Only pixels still transparent in the FIFO take the new sprite's.
  const std::uint8_t take = static_cast<std::uint8_t>(~(obj_low_ | obj_high_) & (low | high));
  obj_low_ = static_cast<std::uint8_t>((obj_low_ & ~take) | (low & take));
  obj_high_ = static_cast<std::uint8_t>((obj_high_ & ~take) | (high & take));
  const std::uint8_t palette = (sprite.Attr & attr::Palette1) ? 0xFF : 0;
  const std::uint8_t behind = (sprite.Attr & attr::Behind) ? 0xFF : 0;
  obj_palette_ = static_cast<std::uint8_t>((obj_palette_ & ~take) | (palette & take));
  obj_behind_ = static_cast<std::uint8_t>((obj_behind_ & ~take) | (behind & take));
}

bool DotLine::window_shows() const {
  return (Regs.LCDC & LCDCWindowOn) && wy_matched_;
}

void DotLine::start_window(int drop) {
  if (window_drawn_) ++window_restarts_;
  window_ = true;
  window_drawn_ = true;
  window_start_ = x_;
  // A WX below 7 puts the window's first 7 - WX columns left of the screen,
  // and so do the fine scroll's pixels still to drop.
  discard_ += drop;
  window_drop_ = discard_;
  bg_count_ = 0;
  fetch_step_ = 0;
  fetch_x_ = 0;
  penalty_tile_ = -100;
  // The window's fetch starts on this very dot.
  fetcher_dot();
}

void DotLine::run_mode3_dot() {
  // A sprite fetch: the background fetch goes on while the sprite waits for
  // it, and stands still during the sprite's own six dots. Before the first
  // push it has nothing to go on with: its tile waits, fetched.
  if (sprite_wait_ > 0) {
    if (sprite_wait_ > SpriteFetchDots && fetch_x_ > 0) fetcher_dot();
    --sprite_wait_;
    sprite_fetch_dot(sprites_[static_cast<std::size_t>(sprite_pending_)]);
    if (sprite_wait_ == 0) sprite_pending_ = -1;
    return;
  }
  // Without a fine scroll, a WX below 7 is met as the line's first fetch
  // counts the seven pixels before column 0, one a dot from the start-up's
  // last: the window's fetch starts there, and its columns left of the
  // screen go by while the first pixel's dot comes, costing no time. WX 0
  // is met so even with a fine scroll, whose pixels then come off the
  // window too.
  if (early_wx_ != NoEarlyWindow && (fine_ == 0 || early_wx_ == 0) && !window_drawn_ &&
      fetch_x_ == 0 && window_shows() &&
      (startup_ == 1   ? 0
       : startup_ == 0 ? fetch_step_ + 1
                       : -1) == early_wx_) {
    startup_ = 0;
    start_window(WindowOffset - early_wx_);
    return;
  }
  // Sprites starting left of the screen are fetched before the line's first
  // tile is pushed, which waits for them.
  if (fetch_x_ == 0 && fetch_step_ == FetchDots && startup_ == 0 && !window_ &&
      next_sprite_ < sprite_count_ && (Regs.LCDC & LCDCSprites) &&
      sprites_[static_cast<std::size_t>(next_sprite_)].X < 8) {
    fetch_sprite(true);
    return;
  }
  fetcher_dot();

  // The window takes over where the pixel count reaches WX - 7; a WX below
  // 7 starts it at column 0, and 0 even before the fine scroll's discarded
  // pixels, which then come off the window instead. Switched off and on
  // again it takes over anew where WX is met, on its next row.
  if (!window_ && fetch_x_ > 0 && window_shows()) {
    const std::uint8_t wx = early_wx_ != NoEarlyWindow ? early_wx_ : Regs.WX;
    const bool column0 = wx < WindowOffset && x_ == 0 && (discard_ == 0 || wx == 0);
    if (column0 || (Regs.WX >= WindowOffset && discard_ == 0 && x_ + WindowOffset == Regs.WX)) {
      start_window(column0 ? WindowOffset - wx : 0);
      return;
    }
  }
  if (bg_count_ == 0) return;

  while (discard_ == 0 && next_sprite_ < sprite_count_ &&
         sprites_[static_cast<std::size_t>(next_sprite_)].X <= x_ + 8) {
    // With sprites off the pixels pass them by, and they stay passed.
    if (!(Regs.LCDC & LCDCSprites)) {
      ++next_sprite_;
      continue;
    }
    fetch_sprite(false);
    return;
  }

  const int bg = ((bg_high_ >> 6) & 2) | (bg_low_ >> 7);
  bg_low_ = static_cast<std::uint8_t>(bg_low_ << 1);
  bg_high_ = static_cast<std::uint8_t>(bg_high_ << 1);
  --bg_count_;
  if (discard_ > 0) {
    --discard_;
    return;
  }

  const int obj = ((obj_high_ >> 6) & 2) | (obj_low_ >> 7);
  const bool obj_palette1 = (obj_palette_ & 0x80) != 0;
  const bool obj_behind = (obj_behind_ & 0x80) != 0;
  obj_low_ = static_cast<std::uint8_t>(obj_low_ << 1);
  obj_high_ = static_cast<std::uint8_t>(obj_high_ << 1);
  obj_palette_ = static_cast<std::uint8_t>(obj_palette_ << 1);
  obj_behind_ = static_cast<std::uint8_t>(obj_behind_ << 1);

  // The line's first pixel takes a write made on its dot at once.
  const bool glitch = write_dot_ == dot_ && x_ != 0;
  const std::uint8_t lcdc = glitch ? lcdc_before_ : Regs.LCDC;
  const int colour = (lcdc & LCDCBackgroundOn) ? bg : 0;
  std::uint8_t out;
  if (obj != 0 && (lcdc & LCDCSprites) && !(obj_behind && colour != 0)) {
    const std::uint8_t palette =
        obj_palette1 ? (glitch ? obp1_glitch_ : Regs.OBP1) : (glitch ? obp0_glitch_ : Regs.OBP0);
    out = static_cast<std::uint8_t>((obj_palette1 ? Sprite1Group : Sprite0Group) +
                                    shade(palette, obj));
  } else {
    const std::uint8_t group = (bg_window_ && (lcdc & LCDCBackgroundOn)) ? WindowGroup : 0;
    out = static_cast<std::uint8_t>(group + shade(glitch ? bgp_glitch_ : Regs.BGP, colour));
  }
  pixels_[static_cast<std::size_t>(x_)] = out;
  if (++x_ == Width) {
    mode_ = 0;
    mode3_end_ = dot_ + 1;
  }
}

int DotLine::Mode3Dots(const DotRegisters& regs, const std::uint8_t* oam, bool wy_matched) {
  constexpr int BaseDots = 172;
  constexpr int WindowLastWX = 166;
  constexpr int UnreachedX = Width + 8;  // a sprite from here on is never met
  const int fine = regs.SCX & 7;
  int dots = BaseDots + fine;
  // The window's start costs a fetch; it comes before a sprite met there.
  // Its tiles start at `window_origin`, left of the screen for a WX below
  // 7, whose columns there cost their dots when the fine scroll keeps the
  // window from starting before column 0 (WX 1 to 6).
  int window_x = Width;
  int window_origin = Width;
  bool early_window = false;  // started before the line's first push
  if ((regs.LCDC & LCDCWindowOn) && (wy_matched || regs.LY == regs.WY) && regs.WX <= WindowLastWX) {
    early_window = regs.WX < WindowOffset && (fine == 0 || regs.WX == 0);
    window_x = std::max(0, regs.WX - WindowOffset);
    window_origin = regs.WX - WindowOffset - (regs.WX == 0 ? fine : 0);
    dots += FetchDots;
    if (regs.WX > 0 && regs.WX < WindowOffset && fine > 0) dots += WindowOffset - regs.WX;
  }
  if (!(regs.LCDC & LCDCSprites)) return dots;

  std::array<DotSprite, MaxLineSprites> line{};
  int count = 0;
  const int height = sprite_height(regs.LCDC);
  for (int entry = 0; entry < OAMScanDots / 2 && count < MaxLineSprites; ++entry) {
    const std::uint8_t* e = oam + 4 * entry;
    if (covers(e, regs.LY, height))
      line[static_cast<std::size_t>(count++)] = {e[0], e[1], e[2], e[3]};
  }
  order_by_x(std::span(line).first(static_cast<std::size_t>(count)));
  int penalty_tile = -100;
  bool in_window = false;
  for (int i = 0; i < count; ++i) {
    const int x = line[static_cast<std::size_t>(i)].X;
    if (x >= UnreachedX) break;
    // Sprites left of the screen are fetched before the first push, and so
    // before the window unless it started earlier still.
    if (x != 0 && !in_window && (early_window || (x >= 8 && window_x <= x - 8))) {
      in_window = true;
      penalty_tile = -100;
    }
    dots += sprite_fetch_dots(x, in_window ? window_origin : -fine, &penalty_tile);
  }
  return dots;
}

void DotLine::end_line() {
  window_line_ = static_cast<std::uint8_t>(window_line_ + WindowRows());
  Regs.LY = static_cast<std::uint8_t>((Regs.LY + 1) % FrameLines);
  start_line();
}

void DotLine::Step(int dots) {
  while (dots > 0) {
    switch (mode_) {
      case 2: {
        const int run = std::min(dots, OAMScanDots - dot_);
        for (int d = dot_; d < dot_ + run; ++d) {
          if ((d & 1) == 0) scan_entry(d / 2);
        }
        dot_ += run;
        dots -= run;
        if (dot_ == OAMScanDots) start_mode3();
        break;
      }
      case 3:
        do {
          run_mode3_dot();
          ++dot_;
        } while (--dots > 0 && mode_ == 3);
        break;
      default: {
        const int run = std::min(dots, LineDots - dot_);
        dot_ += run;
        dots -= run;
        if (dot_ == LineDots) end_line();
        break;
      }
    }
  }
}

void DotLine::WriteRegister(std::uint16_t address, std::uint8_t value) {
  if (write_dot_ != dot_) {
    write_dot_ = dot_;
    bgp_glitch_ = Regs.BGP;
    obp0_glitch_ = Regs.OBP0;
    obp1_glitch_ = Regs.OBP1;
    lcdc_before_ = Regs.LCDC;
  }
  switch (address) {
    case RegLCDC:
      Regs.LCDC = value;
      break;
    case RegSCY:
      Regs.SCY = value;
      break;
    case RegSCX:
      Regs.SCX = value;
      break;
    case RegBGP:
      bgp_glitch_ = Regs.BGP | value;
      Regs.BGP = value;
      break;
    case RegOBP0:
      obp0_glitch_ = Regs.OBP0 | value;
      Regs.OBP0 = value;
      break;
    case RegOBP1:
      obp1_glitch_ = Regs.OBP1 | value;
      Regs.OBP1 = value;
      break;
    case RegWY:
      Regs.WY = value;
      break;
    case RegWX:
      Regs.WX = value;
      break;
    default:
      break;
  }
}

void DotLine::Save(std::span<std::uint8_t, StateBytes> out) const {
  std::fill(out.begin(), out.end(), std::uint8_t{0});
  Writer w(out);
  w.u8(Regs.LCDC);
  w.u8(Regs.SCY);
  w.u8(Regs.SCX);
  w.u8(Regs.LY);
  w.u8(Regs.BGP);
  w.u8(Regs.OBP0);
  w.u8(Regs.OBP1);
  w.u8(Regs.WY);
  w.u8(Regs.WX);
  w.u16(dot_);
  w.u8(mode_);
  w.u16(mode3_end_);
  w.u8(wy_matched_ ? 1 : 0);
  w.u8(window_line_);
  w.u8(sprite_count_);
  w.u8(next_sprite_);
  for (const DotSprite& s : sprites_) {
    w.u8(s.Y);
    w.u8(s.X);
    w.u8(s.Tile);
    w.u8(s.Attr);
  }
  w.u8(x_);
  w.u8(discard_);
  w.u8(fine_);
  w.u8(startup_);
  w.u8((window_ ? 1 : 0) | (window_drawn_ ? 2 : 0));
  w.u8(window_start_);
  w.u8(fetch_step_);
  w.u8(fetch_x_);
  w.u8(tile_);
  w.u8(low_);
  w.u8(high_);
  w.u8(bg_low_);
  w.u8(bg_high_);
  w.u8(bg_count_);
  w.u8(obj_low_);
  w.u8(obj_high_);
  w.u8(obj_palette_);
  w.u8(obj_behind_);
  w.u8(sprite_wait_);
  w.u8(sprite_pending_ + 1);
  w.u16(penalty_tile_ & 0xFFFF);
  w.u16(write_dot_ & 0xFFFF);
  w.u8(bgp_glitch_);
  w.u8(obp0_glitch_);
  w.u8(obp1_glitch_);
  w.u8(lcdc_before_);
  w.bytes(pixels_);
  w.u8(sprite_low_);
  w.u8(sprite_high_);
  w.u8(sprite_elapsed_);
  w.u8(sprite_edge_ ? 1 : 0);
  // Added after those, where older states hold zeros: each field's 0
  // is what those states meant.
  w.u8(window_restarts_);
  w.u8(early_wx_ == NoEarlyWindow ? 0 : early_wx_ + 1);
  w.u8(window_drop_);
  w.u8(bg_window_ != window_ ? 1 : 0);
}

const char* DotLine::Load(std::span<const std::uint8_t> in) {
  if (in.size() != StateBytes) return "the picture unit's state has the wrong size";
  Reader r(in);
  DotLine s;
  s.Vram = Vram;
  s.Oam = Oam;
  s.Regs.LCDC = static_cast<std::uint8_t>(r.u8());
  s.Regs.SCY = static_cast<std::uint8_t>(r.u8());
  s.Regs.SCX = static_cast<std::uint8_t>(r.u8());
  s.Regs.LY = static_cast<std::uint8_t>(r.u8());
  s.Regs.BGP = static_cast<std::uint8_t>(r.u8());
  s.Regs.OBP0 = static_cast<std::uint8_t>(r.u8());
  s.Regs.OBP1 = static_cast<std::uint8_t>(r.u8());
  s.Regs.WY = static_cast<std::uint8_t>(r.u8());
  s.Regs.WX = static_cast<std::uint8_t>(r.u8());
  s.dot_ = r.u16();
  s.mode_ = static_cast<std::uint8_t>(r.u8());
  s.mode3_end_ = r.u16();
  s.wy_matched_ = r.u8() != 0;
  s.window_line_ = static_cast<std::uint8_t>(r.u8());
  s.sprite_count_ = r.u8();
  s.next_sprite_ = r.u8();
  for (DotSprite& sp : s.sprites_) {
    sp.Y = static_cast<std::uint8_t>(r.u8());
    sp.X = static_cast<std::uint8_t>(r.u8());
    sp.Tile = static_cast<std::uint8_t>(r.u8());
    sp.Attr = static_cast<std::uint8_t>(r.u8());
  }
  s.x_ = r.u8();
  s.discard_ = r.u8();
  s.fine_ = static_cast<std::uint8_t>(r.u8());
  s.startup_ = r.u8();
  const int window = r.u8();
  s.window_ = (window & 1) != 0;
  s.window_drawn_ = (window & 2) != 0;
  s.window_start_ = r.u8();
  s.fetch_step_ = r.u8();
  s.fetch_x_ = static_cast<std::uint8_t>(r.u8());
  s.tile_ = static_cast<std::uint8_t>(r.u8());
  s.low_ = static_cast<std::uint8_t>(r.u8());
  s.high_ = static_cast<std::uint8_t>(r.u8());
  s.bg_low_ = static_cast<std::uint8_t>(r.u8());
  s.bg_high_ = static_cast<std::uint8_t>(r.u8());
  s.bg_count_ = r.u8();
  s.obj_low_ = static_cast<std::uint8_t>(r.u8());
  s.obj_high_ = static_cast<std::uint8_t>(r.u8());
  s.obj_palette_ = static_cast<std::uint8_t>(r.u8());
  s.obj_behind_ = static_cast<std::uint8_t>(r.u8());
  s.sprite_wait_ = r.u8();
  s.sprite_pending_ = r.u8() - 1;
  s.penalty_tile_ = r.s16();
  s.write_dot_ = r.s16();
  s.bgp_glitch_ = static_cast<std::uint8_t>(r.u8());
  s.obp0_glitch_ = static_cast<std::uint8_t>(r.u8());
  s.obp1_glitch_ = static_cast<std::uint8_t>(r.u8());
  s.lcdc_before_ = static_cast<std::uint8_t>(r.u8());
  r.bytes(s.pixels_);
  s.sprite_low_ = static_cast<std::uint8_t>(r.u8());
  s.sprite_high_ = static_cast<std::uint8_t>(r.u8());
  s.sprite_elapsed_ = r.u8();
  s.sprite_edge_ = r.u8() != 0;
  s.window_restarts_ = r.u8();
  const int early_wx = r.u8();
  s.early_wx_ = early_wx == 0 ? NoEarlyWindow : static_cast<std::uint8_t>(early_wx - 1);
  s.window_drop_ = r.u8();
  const int bg_window = r.u8();
  s.bg_window_ = (bg_window != 0) != s.window_;

  const bool visible = s.Regs.LY < VisibleLines;
  const bool mode_fits = visible ? (s.mode_ == 2 && s.dot_ < OAMScanDots) ||
                                       (s.mode_ == 3 && s.dot_ >= OAMScanDots && s.x_ < Width) ||
                                       (s.mode_ == 0 && s.x_ == Width &&
                                        s.mode3_end_ > OAMScanDots && s.mode3_end_ <= s.dot_)
                                 : s.mode_ == 1;
  if (s.Regs.LY >= FrameLines || s.dot_ >= LineDots || !mode_fits)
    return "the picture unit's line position is out of range";
  if (s.sprite_count_ > MaxLineSprites || s.next_sprite_ > s.sprite_count_ ||
      s.sprite_pending_ >= s.sprite_count_ || (s.sprite_wait_ > 0) != (s.sprite_pending_ >= 0) ||
      s.sprite_wait_ > EdgeSpritePenalty + SpriteFetchDots ||
      s.sprite_elapsed_ > EdgeSpritePenalty + SpriteFetchDots)
    return "the picture unit's sprites are out of range";
  if (s.discard_ > 7 + WindowOffset || s.fine_ > 7 || s.startup_ > FetchDots ||
      s.fetch_step_ > FetchDots || s.bg_count_ > 8 || s.window_start_ >= Width ||
      s.window_restarts_ >= Width || early_wx > WindowOffset || s.window_drop_ > 7 + WindowOffset ||
      bg_window > 1)
    return "the picture unit's fetcher is out of range";
  if (std::any_of(s.pixels_.begin(), s.pixels_.end(), [](std::uint8_t p) { return p > 15; }))
    return "the picture unit's pixels are out of range";
  *this = s;
  return nullptr;
}

}  // namespace gb
