// The picture unit by the dot: mode lengths, the picture against display
// method 1 where no register changes in mode 3, register writes inside mode 3
// against rows of photographed DMG pictures, and its saved state.

#include "machine/dot_line.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cpu/bus.h"
#include "cpu/hardware.h"
#include "machine/gb.h"
#include "video/pc1.h"

namespace gb {
namespace {

using Frame = std::array<std::array<std::uint8_t, DotLine::Width>, DotLine::VisibleLines>;

// A 64 KB image with the unit looking at its VRAM and OAM, the registers as
// a game would leave them: LCD and background on, tiles from 0x8000.
struct Console {
  std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(0x10000, 0);
  DotLine unit;

  Console() {
    unit.Vram = ram.data() + 0x8000;
    unit.Oam = ram.data() + OAMStart;
    unit.Regs.LCDC = 0x93;
    unit.Regs.BGP = 0xE4;
    unit.Regs.OBP0 = 0xE4;
    unit.Regs.OBP1 = 0x1B;
    unit.Reset();
  }

  void tile_row(std::uint16_t tile_at, int row, std::uint8_t low, std::uint8_t high) {
    ram[tile_at + 2u * row] = low;
    ram[tile_at + 2u * row + 1] = high;
  }
  void sprite(int n, std::uint8_t y, std::uint8_t x, std::uint8_t tile, std::uint8_t attr = 0) {
    std::uint8_t* e = ram.data() + OAMStart + 4 * n;
    e[0] = y;
    e[1] = x;
    e[2] = tile;
    e[3] = attr;
  }

  // Runs to the end of the given line's mode 3 from wherever the unit is.
  void run_to(int line, int dot) {
    while (unit.Regs.LY != line || unit.Dot() < dot) unit.Step(1);
  }

  // One whole frame from line 0, dot 0: each line's pixels as mode 0 has them.
  Frame frame() {
    Frame f{};
    unit.Reset();
    for (int y = 0; y < DotLine::VisibleLines; ++y) {
      unit.Step(DotLine::LineDots - 1);
      f[static_cast<std::size_t>(y)] = unit.Pixels();
      unit.Step(1);
    }
    unit.Step((DotLine::FrameLines - DotLine::VisibleLines) * DotLine::LineDots);
    return f;
  }
};

// Mode 3 of line 0, from the frame's start.
int mode3_length(Console& c) {
  c.unit.Reset();
  c.unit.Step(DotLine::OAMScanDots);
  EXPECT_EQ(c.unit.Mode(), 3);
  while (c.unit.Mode() == 3) c.unit.Step(1);
  return c.unit.Mode3EndDot() - DotLine::OAMScanDots;
}

TEST(DotLine, ModesFollowTheDot) {
  Console c;
  EXPECT_EQ(c.unit.Mode(), 2);
  c.unit.Step(79);
  EXPECT_EQ(c.unit.Mode(), 2);
  c.unit.Step(1);
  EXPECT_EQ(c.unit.Mode(), 3);
  EXPECT_EQ(c.unit.Mode3EndDot(), 0);
  c.unit.Step(172);
  EXPECT_EQ(c.unit.Mode(), 0);
  EXPECT_EQ(c.unit.Mode3EndDot(), 252);
  c.unit.Step(DotLine::LineDots - 252);
  EXPECT_EQ(c.unit.Regs.LY, 1);
  EXPECT_EQ(c.unit.Mode(), 2);
  c.unit.Step(143 * DotLine::LineDots);
  EXPECT_EQ(c.unit.Regs.LY, 144);
  EXPECT_EQ(c.unit.Mode(), 1);
  c.unit.Step(10 * DotLine::LineDots);
  EXPECT_EQ(c.unit.Regs.LY, 0);
  EXPECT_EQ(c.unit.Mode(), 2);
}

// Mode 3's length on line 0: 172 dots, the fine scroll's discarded pixels,
// 6 for the window's start, and per sprite 6 plus what is left of the
// background fetch under its first pixel (the first sprite on a tile only),
// 11 for one at OAM x 0.
TEST(DotLine, Mode3Lengths) {
  struct Case {
    const char* name;
    std::uint8_t scx;
    std::uint8_t wx;  // 0: window off
    std::vector<std::uint8_t> sprite_x;
    int dots;
  };
  const std::vector<Case> cases = {
      {"nothing", 0, 0, {}, 172},
      {"SCX 3", 3, 0, {}, 175},
      {"SCX 7", 0xFF, 0, {}, 179},
      {"window at column 80", 0, 87, {}, 178},
      {"window from column 0", 0, 7, {}, 178},
      {"window and SCX 5", 5, 87, {}, 183},
      {"sprite on a tile's first pixel", 0, 0, {8}, 183},
      {"sprite on a tile's fifth pixel", 0, 0, {12}, 179},
      {"sprite on a tile's last pixel", 0, 0, {15}, 178},
      {"sprite at OAM x 0", 0, 0, {0}, 183},
      {"sprite at OAM x 0 under SCX 3", 3, 0, {0}, 186},
      {"two sprites on one tile wait once", 0, 0, {8, 10}, 189},
      {"two sprites on two tiles", 0, 0, {8, 16}, 194},
      {"sprite past the right edge", 0, 0, {168}, 172},
      {"ten sprites at x 8", 0, 0, std::vector<std::uint8_t>(10, 8), 172 + 11 + 9 * 6},
      {"the eleventh sprite is not fetched", 0, 0, std::vector<std::uint8_t>(11, 8),
       172 + 11 + 9 * 6},
  };
  for (const Case& k : cases) {
    Console c;
    c.unit.Regs.SCX = k.scx;
    if (k.wx != 0) {
      c.unit.Regs.LCDC |= LCDCWindowOn;
      c.unit.Regs.WX = k.wx;
    }
    for (std::size_t n = 0; n < k.sprite_x.size(); ++n)
      c.sprite(static_cast<int>(n), 16, k.sprite_x[n], 0);
    EXPECT_EQ(mode3_length(c), k.dots) << k.name;
  }
}

// --- The picture against display method 1 ---------------------------------

// Display method 1 over the same image: the machine's RAM and LCD buffer
// pointed at the test's, its lines and sprite pass run, each pixel back as a
// colour number.
class Method1Frame {
 public:
  Method1Frame()
      : saved_ram_(GB->CPU.RAM),
        saved_xbuf_(GB->XBuf),
        saved_xpal_(XPal),
        saved_video_(GB->Video) {}
  ~Method1Frame() {
    GB->CPU.RAM = saved_ram_;
    GB->XBuf = saved_xbuf_;
    XPal = saved_xpal_;
    GB->Video = saved_video_;
  }
  Method1Frame(const Method1Frame&) = delete;
  Method1Frame& operator=(const Method1Frame&) = delete;

  Frame draw(Console& c) {
    GB->CPU.RAM = c.ram.data();
    GB->XBuf = xbuf_.data();
    for (int i = 0; i < 16; ++i)
      XPal[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(16 + i);
    const DotRegisters& r = c.unit.Regs;
    c.ram[RegLCDC] = r.LCDC;
    c.ram[RegSCX] = r.SCX;
    c.ram[RegSCY] = r.SCY;
    c.ram[RegWX] = r.WX;
    c.ram[RegWY] = r.WY;
    GB->Video.ChrGen = GB->CPU.RAM + ((r.LCDC & LCDCTileData) ? TileData8000 : TileData8800);
    GB->Video.BgdTab = GB->CPU.RAM + ((r.LCDC & LCDCBackgroundMap) ? TileMap9C00 : TileMap9800);
    GB->Video.WndTab = GB->CPU.RAM + ((r.LCDC & LCDCWindowMap) ? TileMap9C00 : TileMap9800);
    decode(GB->Video.BPal, r.BGP);
    decode(GB->Video.SPal0, r.OBP0);
    decode(GB->Video.SPal1, r.OBP1);
    for (int y = 0; y < DotLine::VisibleLines; ++y) RefreshLine1(static_cast<std::uint8_t>(y));
    RefreshSprites1();
    Frame f{};
    for (std::size_t y = 0; y < f.size(); ++y) {
      for (std::size_t x = 0; x < f[y].size(); ++x)
        f[y][x] = static_cast<std::uint8_t>(xbuf_[y * XBufRowBytes + XBufVisibleX + x] - 16);
    }
    return f;
  }

 private:
  static void decode(std::array<std::uint8_t, 4>& pal, std::uint8_t value) {
    for (int i = 0; i < 4; ++i) pal[static_cast<std::size_t>(i)] = (value >> (2 * i)) & 3;
  }
  std::uint8_t* saved_ram_;
  std::uint8_t* saved_xbuf_;
  std::array<std::uint8_t, 16> saved_xpal_;
  VideoState saved_video_;
  std::vector<std::uint8_t> xbuf_ = std::vector<std::uint8_t>(XBufBytes, 0);
};

// A pixel where the console draws differently from method 1 on purpose, and
// what the console shows there.
struct Differs {
  int line, x;
  std::uint8_t colour;
};

struct Fixture {
  const char* name;
  void (*setup)(Console&);
  std::vector<Differs> differs;
};

// Every byte of VRAM at random, so that every tile and map entry differs.
void random_vram(Console& c, unsigned seed) {
  std::mt19937 random(seed);
  for (int a = 0x8000; a < 0xA000; ++a)
    c.ram[static_cast<std::size_t>(a)] = static_cast<std::uint8_t>(random());
}

// Sprite tiles 1 to 3 in four colours: columns 0-1 colour 1, 2-3 colour 2,
// 4-5 colour 3, 6-7 colour 0. Tiles 2 and 3, the lower halves of tall
// sprites, have column 7 colour 2 and rows 4-7 of each tile column 6 colour
// 1, so that both flips and the halves show.
void sprite_tiles(Console& c) {
  for (int t = 1; t <= 3; ++t) {
    for (int r = 0; r < 8; ++r) {
      const std::uint16_t at = static_cast<std::uint16_t>(0x8000 + 16 * t);
      c.tile_row(at, r, static_cast<std::uint8_t>(0xCC | (r >= 4 ? 0x02 : 0)),
                 static_cast<std::uint8_t>(0x3C | (t >= 2 ? 0x01 : 0)));
    }
  }
}

// Map 0x9800 all tile 0, whose rows are this low plane and a clear high one.
void blank_background(Console& c, std::uint8_t low) {
  std::memset(c.ram.data() + TileMap9800, 0, 1024);
  for (int r = 0; r < 8; ++r) c.tile_row(0x8000, r, low, 0);
}

using Columns = std::vector<std::pair<int, std::uint8_t>>;
Columns columns(int from, int to, std::uint8_t colour) {
  Columns cs;
  for (int x = from; x < to; ++x) cs.emplace_back(x, colour);
  return cs;
}

// The same columns on lines first to first + count - 1.
std::vector<Differs> over_lines(int first, int count, const Columns& a, const Columns& b = {}) {
  std::vector<Differs> ds;
  for (int line = first; line < first + count; ++line) {
    for (const Columns* cs : {&a, &b}) {
      for (const auto& [x, colour] : *cs) ds.push_back({line, x, colour});
    }
  }
  return ds;
}

// Method 1's window always numbers its tiles signed around 0x9000 and its
// sprites ignore the 10-a-line limit, x order and the behind-background bit;
// the fixtures keep LCDC bit 4 clear under a window and list each pixel where
// the sprite rules part.
const std::vector<Fixture>& fixtures() {
  static const std::vector<Fixture> list = {
      {"background, no scroll", [](Console&) {}, {}},
      {"background, SCX 1 SCY 3", [](Console& c) { c.unit.Regs.SCX = 1, c.unit.Regs.SCY = 3; }, {}},
      {"background, SCX 2 SCY 6",
       [](Console& c) { c.unit.Regs.SCX = 0x42, c.unit.Regs.SCY = 6; },
       {}},
      {"background, SCX 3 SCY 1",
       [](Console& c) { c.unit.Regs.SCX = 0x83, c.unit.Regs.SCY = 0x21; },
       {}},
      {"background, SCX 4 SCY 7",
       [](Console& c) { c.unit.Regs.SCX = 4, c.unit.Regs.SCY = 0xFF; },
       {}},
      {"background, SCX 5 SCY 2",
       [](Console& c) { c.unit.Regs.SCX = 0xED, c.unit.Regs.SCY = 0x72; },
       {}},
      {"background, SCX 6 SCY 5",
       [](Console& c) { c.unit.Regs.SCX = 0xF6, c.unit.Regs.SCY = 0xC5; },
       {}},
      {"background, SCX 7 SCY 4, wrapping",
       [](Console& c) { c.unit.Regs.SCX = 0xFF, c.unit.Regs.SCY = 0xF4; },
       {}},
      {"background, signed tiles, map 9C00, BGP 1B",
       [](Console& c) {
         c.unit.Regs.LCDC = 0x89;
         c.unit.Regs.SCX = 0x35;
         c.unit.Regs.BGP = 0x1B;
       },
       {}},
      {"background off", [](Console& c) { c.unit.Regs.LCDC = 0x90; }, {}},
      {"window over the whole screen",
       [](Console& c) {
         c.unit.Regs.LCDC = 0xE1;
         c.unit.Regs.WX = 7;
         c.unit.Regs.SCX = 3;
       },
       {}},
      {"window from column 80, line 40",
       [](Console& c) {
         c.unit.Regs.LCDC = 0xA1;
         c.unit.Regs.WX = 87;
         c.unit.Regs.WY = 40;
         c.unit.Regs.SCX = 0x15;
         c.unit.Regs.SCY = 9;
       },
       {}},
      {"window's last columns, line 143",
       [](Console& c) {
         c.unit.Regs.LCDC = 0xE9;
         c.unit.Regs.WX = 160;
         c.unit.Regs.WY = 143;
         c.unit.Regs.SCX = 6;
       },
       {}},
      {"window at an odd column under fine scroll",
       [](Console& c) {
         c.unit.Regs.LCDC = 0xA1;
         c.unit.Regs.WX = 50;
         c.unit.Regs.WY = 3;
         c.unit.Regs.SCX = 7;
       },
       {}},
      {"8x8 sprites: both palettes, both flips, cut at every edge",
       [](Console& c) {
         sprite_tiles(c);
         c.sprite(0, 30, 40, 1);
         c.sprite(1, 50, 60, 1, 0x10);
         c.sprite(2, 70, 80, 1, 0x20);
         c.sprite(3, 90, 100, 1, 0x40);
         c.sprite(4, 110, 120, 1, 0x70);
         c.sprite(5, 4, 3, 1);      // above the top and left of the screen
         c.sprite(6, 155, 165, 1);  // below the bottom, right of the screen
         c.sprite(7, 60, 1, 1, 0x20);
       },
       {}},
      {"8x16 sprites: the tile's low bit is ignored, flips swap the halves",
       [](Console& c) {
         sprite_tiles(c);
         c.unit.Regs.LCDC |= LCDCTallSprites;
         c.sprite(0, 20, 20, 1);
         c.sprite(1, 40, 50, 0, 0x40);
         c.sprite(2, 60, 70, 3, 0x60);
         c.sprite(3, 8, 100, 1);
         c.sprite(4, 152, 140, 1, 0x10);
       },
       {}},
      {"sprites at the same x: the first in OAM wins",
       [](Console& c) {
         sprite_tiles(c);
         c.sprite(0, 40, 40, 1, 0x20);
         c.sprite(1, 40, 40, 1, 0x10);
         c.sprite(2, 80, 90, 1, 0x10);
         c.sprite(3, 80, 90, 1, 0x40);
       },
       {}},
      // Sprite 0 at x 44 and sprite 1 at x 40 overlap at screen 36-39: the
      // console shows the one further left where it is opaque (columns 4-5,
      // colour 3, OBP1 shade 0; column 6 of rows 4-7, colour 1, shade 2),
      // method 1 the one first in OAM.
      {"sprites overlapping at different x: the one further left wins",
       [](Console& c) {
         sprite_tiles(c);
         c.sprite(0, 40, 44, 1);
         c.sprite(1, 40, 40, 1, 0x10);
       },
       [] {
         std::vector<Differs> ds = over_lines(24, 8, {{36, 12}, {37, 12}});
         for (const Differs& d : over_lines(28, 4, {{38, 14}})) ds.push_back(d);
         return ds;
       }()},
      // Twelve sprites on lines 50-57 over a blank background: the console
      // draws the first ten in OAM, and the background where the last two are.
      {"ten sprites a line",
       [](Console& c) {
         blank_background(c, 0x00);
         sprite_tiles(c);
         for (int n = 0; n < 12; ++n) c.sprite(n, 66, static_cast<std::uint8_t>(8 + 12 * n), 1);
       },
       over_lines(50, 8, columns(120, 128, 0), columns(132, 140, 0))},
      // Behind-background sprites show only over background colour 0: the
      // background's columns 0-3 of each tile are colour 1, so there the
      // console shows the background.
      {"sprites behind the background",
       [](Console& c) {
         blank_background(c, 0xF0);
         sprite_tiles(c);
         c.sprite(0, 16, 8, 1, 0x80);
         c.sprite(1, 16, 40, 1, 0x90);
       },
       over_lines(0, 8, columns(0, 4, 1), columns(32, 36, 1))},
  };
  return list;
}

TEST(DotLine, PictureEqualsMethod1WhereNothingChangesInMode3) {
  unsigned seed = 1;
  for (const Fixture& fx : fixtures()) {
    Console c;
    random_vram(c, seed++);
    fx.setup(c);
    Frame dots = c.frame();
    Method1Frame method1;
    Frame lines = method1.draw(c);
    for (const Differs& d : fx.differs) {
      EXPECT_EQ(dots[static_cast<std::size_t>(d.line)][static_cast<std::size_t>(d.x)], d.colour)
          << fx.name << ": line " << d.line << " x " << d.x;
      lines[static_cast<std::size_t>(d.line)][static_cast<std::size_t>(d.x)] = d.colour;
    }
    int wrong = 0;
    for (int y = 0; y < DotLine::VisibleLines && wrong < 5; ++y) {
      for (int x = 0; x < DotLine::Width && wrong < 5; ++x) {
        const auto got = dots[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
        const auto want = lines[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
        if (got != want) {
          ADD_FAILURE() << fx.name << ": line " << y << " x " << x << ": " << int{got}
                        << ", method 1 " << int{want};
          ++wrong;
        }
      }
    }
  }
}

// Mode 3's length worked out without running the line equals the unit's,
// over lines of random sprites (crowded on few columns, so that they share
// tiles and meet the window), fine scroll and window.
TEST(DotLine, Mode3DotsEqualsTheRunLinesLength) {
  unsigned seed = 7;
  const auto next = [&seed](unsigned below) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % below;
  };
  int wrong = 0;
  for (int round = 0; round < 3000 && wrong < 5; ++round) {
    Console c;
    const int line = static_cast<int>(next(144));
    c.unit.Regs.LCDC = static_cast<std::uint8_t>(0x81 | (next(2) ? 0x02 : 0) |
                                                 (next(2) ? 0x04 : 0) | (next(3) ? 0x20 : 0));
    c.unit.Regs.SCX = static_cast<std::uint8_t>(next(256));
    c.unit.Regs.WX = static_cast<std::uint8_t>(next(4) ? next(24) + 7 * next(24) : next(200));
    c.unit.Regs.WY = static_cast<std::uint8_t>(next(160));
    const int height = (c.unit.Regs.LCDC & 0x04) ? 16 : 8;
    const int sprites = static_cast<int>(next(13));
    for (int n = 0; n < sprites; ++n) {
      const int x = next(3) ? static_cast<int>(next(40)) : static_cast<int>(next(176));
      c.sprite(static_cast<int>(next(40)),
               static_cast<std::uint8_t>(line + 16 - static_cast<int>(next(height))),
               static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(next(256)));
    }
    c.unit.Reset();
    c.run_to(line, DotLine::LineDots - 1);
    DotRegisters regs = c.unit.Regs;
    regs.LY = static_cast<std::uint8_t>(line);
    const int want = c.unit.Mode3EndDot() - DotLine::OAMScanDots;
    const int got = DotLine::Mode3Dots(regs, c.ram.data() + OAMStart, c.unit.Regs.WY < line);
    if (got != want) {
      ADD_FAILURE() << "round " << round << ": line " << line << " LCDC " << int{regs.LCDC}
                    << " SCX " << int{regs.SCX} << " WX " << int{regs.WX} << " WY " << int{regs.WY}
                    << ": " << got << ", the unit " << want;
      ++wrong;
    }
  }
}

// --- Register writes inside mode 3, against photographed DMG pictures -----

// A row of a photograph as runs of {first x, shade, length}.
struct PhotoRun {
  int x, shade, length;
};

std::array<std::uint8_t, DotLine::Width> expand(const std::vector<PhotoRun>& runs) {
  std::array<std::uint8_t, DotLine::Width> row{};
  row.fill(0xFF);
  for (const PhotoRun& r : runs) {
    for (int x = r.x; x < r.x + r.length; ++x)
      row[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(r.shade);
  }
  return row;
}

// A row of shades, leftmost first, as digits from pixel `from` on; the
// others shade 0.
std::array<std::uint8_t, DotLine::Width> shades(const std::string& digits, int from) {
  std::array<std::uint8_t, DotLine::Width> row{};
  for (std::size_t i = 0; i < digits.size(); ++i)
    row[static_cast<std::size_t>(from) + i] = static_cast<std::uint8_t>(digits[i] - '0');
  return row;
}

// Each photographed picture's mode 2 interrupt handler makes its writes on
// machine cycles counted from its dispatch; the BGP picture below ties
// cycle m to dot 93 + 4 (m - 25) of the line, and the others agree.
constexpr int handler_dot(int cycle) {
  return 93 + 4 * (cycle - 25);
}

// A row of a photograph: its line and its first pixels' shades as digits.
struct PhotoRow {
  int line;
  const char* left;
};

struct Write {
  int dot;
  std::uint16_t reg;
  std::uint8_t value;
};

// Runs the line with these writes at their dots to its end: its shades.
std::array<std::uint8_t, DotLine::Width> shades_of_line(Console& c, int line,
                                                        const std::vector<Write>& writes) {
  for (const Write& w : writes) {
    c.run_to(line, w.dot);
    c.unit.WriteRegister(w.reg, w.value);
  }
  c.run_to(line, DotLine::LineDots - 1);
  std::array<std::uint8_t, DotLine::Width> got = c.unit.Pixels();
  for (std::uint8_t& p : got) p &= 3;
  return got;
}

// The start-up's registered mark as tile 0x19, colour 1 wherever it is set,
// and OAM off the screen but for sprite n (0 to last) at OAM y first_y + 8n
// and x n, of the given tile: one sprite a band of eight lines.
void sprite_bands(Console& c, int first_y, int last, std::uint8_t tile) {
  const std::array<std::uint8_t, 8> mark = {0x3C, 0x42, 0xB9, 0xA5, 0xB9, 0xA5, 0x42, 0x3C};
  for (int r = 0; r < 8; ++r)
    c.tile_row(0x8000 + 16 * 0x19, r, mark[static_cast<std::size_t>(r)], 0);
  std::memset(c.ram.data() + OAMStart, 0xFF, OAMBytes);
  for (int n = 0; n <= last; ++n)
    c.sprite(n, static_cast<std::uint8_t>(first_y + 8 * n), static_cast<std::uint8_t>(n), tile);
}

// The letters A to H of the photographed cartridges' font as tiles 41 to
// 48 (their codes), rows 0-7 as the cartridges have them (low, high).
void letters(Console& c) {
  const std::array<std::array<std::uint8_t, 16>, 8> font = {{
      {0x3c, 0x3c, 0x7e, 0x66, 0x7e, 0x42, 0xff, 0xdb, 0xff, 0x81, 0xff, 0x99, 0xff, 0xff, 0, 0},
      {0xfe, 0xfe, 0xff, 0x83, 0xff, 0x99, 0xff, 0x83, 0xff, 0x99, 0xff, 0x83, 0xfe, 0xfe, 0, 0},
      {0x7e, 0x7e, 0xff, 0xc3, 0xff, 0x99, 0xff, 0x9f, 0xff, 0x99, 0xff, 0xc3, 0x7e, 0x7e, 0, 0},
      {0xfe, 0xfe, 0xff, 0x83, 0xff, 0x99, 0xff, 0x99, 0xff, 0x99, 0xff, 0x83, 0xfe, 0xfe, 0, 0},
      {0xff, 0xff, 0xff, 0x81, 0xff, 0x9f, 0xfe, 0x82, 0xff, 0x9f, 0xff, 0x81, 0xff, 0xff, 0, 0},
      {0xff, 0xff, 0xff, 0x81, 0xff, 0x9f, 0xfe, 0x82, 0xfe, 0x9e, 0xf0, 0x90, 0xf0, 0xf0, 0, 0},
      {0x7e, 0x7e, 0xfe, 0xc2, 0xff, 0x9f, 0xff, 0x91, 0xff, 0x99, 0xff, 0xc1, 0x7f, 0x7f, 0, 0},
      {0xff, 0xff, 0xff, 0x99, 0xff, 0x99, 0xff, 0x81, 0xff, 0x99, 0xff, 0x99, 0xff, 0xff, 0, 0},
  }};
  for (std::size_t t = 0; t < font.size(); ++t)
    std::copy(font[t].begin(), font[t].end(),
              c.ram.begin() + 0x8410 + 16 * static_cast<std::ptrdiff_t>(t));
}

// The photographed m3_bgp_change picture: a blank background, colour 0 on
// every pixel, BGP set to LY with its nibbles swapped at the line's start
// and then, from the mode 2 interrupt, rewritten by a handler whose writes
// fall on its machine cycles 25 (BGP + 1), 28 (back), 43 (+ 2), 46 (back),
// 61 (- 1) and 64 (back). The first of them shows on pixel 1, drawn on dot
// 93 of the line, which ties the handler's cycles to the line's dots: cycle
// m lands on dot 93 + 4 (m - 25). The rows below are the photograph's; each
// write's first pixel shows the old and new shades ORed.
TEST(DotLine, BgpWritesLandWhereThePhotographShows) {
  struct Row {
    int line;
    std::vector<PhotoRun> photo;
  };
  const std::vector<Row> rows = {
      {0,
       {{0, 0, 1}, {1, 1, 13}, {14, 0, 59}, {73, 2, 13}, {86, 0, 59}, {145, 3, 13}, {158, 0, 2}}},
      {16,
       {{0, 1, 1},
        {1, 3, 1},
        {2, 2, 11},
        {13, 3, 1},
        {14, 1, 59},
        {73, 3, 13},
        {86, 1, 60},
        {146, 0, 11},
        {157, 1, 3}}},
      {32,
       {{0, 2, 1},
        {1, 3, 13},
        {14, 2, 60},
        {74, 0, 11},
        {85, 2, 60},
        {145, 3, 1},
        {146, 1, 11},
        {157, 3, 1},
        {158, 2, 2}}},
      {48,
       {{0, 3, 2}, {2, 0, 11}, {13, 3, 61}, {74, 1, 11}, {85, 3, 61}, {146, 2, 11}, {157, 3, 3}}},
  };
  for (const Row& row : rows) {
    Console c;
    const int base = (row.line << 4 | row.line >> 4) & 0xFF;
    std::vector<Write> writes = {{0, RegBGP, static_cast<std::uint8_t>(base)}};
    for (const auto& [cycle, value] : std::vector<std::pair<int, int>>{
             {25, base + 1}, {28, base}, {43, base + 2}, {46, base}, {61, base - 1}, {64, base}})
      writes.push_back({handler_dot(cycle), RegBGP, static_cast<std::uint8_t>(value)});
    EXPECT_EQ(shades_of_line(c, row.line, writes), expand(row.photo)) << "line " << row.line;
  }
}

// The photographed m3_scx_low_3_bits picture: one tile in map column 19,
// BGP FC, SCX 0 at the line's start, and SCX 2 written by the mode 2
// interrupt's handler on its machine cycle 23 on lines 0-71 and 22 on lines
// 72-143, where its JR C is not taken (dots 85 and 81, by the same count as
// BGP's). Only the earlier write moves the line: the fine scroll is taken
// between dots 81 and 85.
// Rows 0-7 of the photograph give the tile, rows 72-79 the same two pixels
// further left.
TEST(DotLine, ScxFineScrollIsTakenWhereThePhotographShows) {
  const std::array<std::string, 8> unmoved = {
      "0000000000333300", "0000000003000030", "0000000030333003", "0000000030300303",
      "0000000030333003", "0000000030300303", "0000000003000030", "0000000000333300"};
  const std::array<std::string, 8> moved = {
      "0000000033330000", "0000000300003000", "0000003033300300", "0000003030030300",
      "0000003033300300", "0000003030030300", "0000000300003000", "0000000033330000"};
  Console c;
  c.unit.Regs.LCDC = 0x91;
  c.unit.Regs.BGP = 0xFC;
  for (int r = 0; r < 8; ++r) {
    std::uint8_t bits = 0;
    for (int j = 0; j < 8; ++j) {
      if (unmoved[static_cast<std::size_t>(r)][8 + static_cast<std::size_t>(j)] == '3')
        bits |= static_cast<std::uint8_t>(0x80 >> j);
    }
    c.tile_row(0x8000 + 16 * 0x19, r, bits, bits);
  }
  for (int row = 0; row < 18; ++row) c.ram[TileMap9800 + 32u * row + 19] = 0x19;
  for (int line : {0, 3, 7, 72, 75, 79}) {
    const std::string& want = (line < 72 ? unmoved : moved)[static_cast<std::size_t>(line & 7)];
    EXPECT_EQ(
        shades_of_line(c, line, {{0, RegSCX, 0}, {handler_dot(line < 72 ? 23 : 22), RegSCX, 2}}),
        shades(want, 144))
        << "line " << line;
  }
}

// The photographed m3_window_timing picture: background tiles colour 1,
// window tiles colour 3, the window on from line 0, BGP FF. The mode 2
// interrupt's handler writes WX = LY on its machine cycle 22, BGP 00 on 24
// and FF again on 27 (dots 81, 89 and 101; one cycle shorter on line 0,
// where the interrupt comes a cycle later). So the pixels drawn between dots
// 90 and 100 are shade 0, and how many they are shows where the window's
// start stalls them: the first pixel on dot 98 for WX up to 10 (column 3),
// one more pixel per WX up to WX 16, and from WX 16 on (column 9) nine, the
// first on dot 92 and none stalled before dot 101.
TEST(DotLine, WindowStartStallsWhereThePhotographShows) {
  struct Row {
    int line;  // and WX
    int dark;  // leading shade-0 pixels in the photograph; the rest is shade 3
  };
  const std::vector<Row> rows = {{0, 3},  {3, 3},  {6, 3},  {7, 3},  {8, 3},
                                 {10, 3}, {11, 4}, {12, 5}, {13, 6}, {14, 7},
                                 {15, 8}, {16, 9}, {17, 9}, {60, 9}, {143, 9}};
  Console c;
  c.unit.Regs.LCDC = 0xE1;
  c.unit.Regs.BGP = 0xFF;
  for (int r = 0; r < 8; ++r) {
    c.tile_row(0x9000, r, 0xFF, 0x00);
    c.tile_row(0x9010, r, 0xFF, 0xFF);
  }
  std::memset(c.ram.data() + TileMap9C00, 1, 1024);
  for (const Row& row : rows) {
    std::array<std::uint8_t, DotLine::Width> want{};
    want.fill(3);
    for (int x = 0; x < row.dark; ++x) want[static_cast<std::size_t>(x)] = 0;
    EXPECT_EQ(shades_of_line(c, row.line,
                             {{handler_dot(22), RegWX, static_cast<std::uint8_t>(row.line)},
                              {handler_dot(24), RegBGP, 0x00},
                              {handler_dot(27), RegBGP, 0xFF}}),
              want)
        << "line " << row.line;
  }
}

// The photographed m3_obp0_change picture: sprite n (1 to 18) at OAM y
// 8 + 8n and x n, each on its own eight lines, all of the start-up's
// registered mark (colour 1 wherever it is drawn, over a blank background).
// The mode 2 interrupt's handler writes OBP0 04 on its machine cycle 14 and
// 0C on 28 (dots 49 and 105, by BGP's count), so each sprite pixel shows
// shade 1 when drawn before dot 105 and shade 3 from it on; where the change
// falls in each sprite is where its fetch stalled the line. The first 16
// pixels of some rows of the photograph; the rest of every row is shade 0.
TEST(DotLine, SpriteFetchStallsWhereThePhotographShows) {
  const std::vector<PhotoRow> rows = {
      {2, "1000000000000000"},   {9, "1000000000000000"},   {10, "0100000000000000"},
      {19, "1010000000000000"},  {26, "1001000000000000"},  {42, "1110010000000000"},
      {50, "0111001000000000"},  {56, "0033330000000000"},  {57, "0100003000000000"},
      {58, "1033300300000000"},  {65, "0010000300000000"},  {66, "0103330030000000"},
      {73, "0001000030000000"},  {74, "0010333003000000"},  {82, "0001033300300000"},
      {89, "0000010000300000"},  {90, "0000103330030000"},  {97, "0000001000030000"},
      {98, "0000010333003000"},  {106, "0000001033300300"}, {114, "0000000303330030"},
      {121, "0000000003000030"}, {143, "0000000000003333"},
  };
  Console c;
  c.unit.Regs.LCDC = 0x83;
  sprite_bands(c, 8, 18, 0x19);
  for (const PhotoRow& row : rows) {
    EXPECT_EQ(shades_of_line(c, row.line,
                             {{handler_dot(14), RegOBP0, 0x04}, {handler_dot(28), RegOBP0, 0x0C}}),
              shades(row.left, 0))
        << "line " << row.line;
  }
}

// The photographed m3_lcdc_bg_en_change picture: every map row the letters
// A, B, C, ... of the cartridge's font, and blank sprite n (0 to 17) at OAM
// y 16 + 8n and x n, unseen but stalling its eight lines. The mode 2
// interrupt's handler writes LCDC 92 (background off) on its machine cycle
// 27, 93 on 30, 92 on 32 and 93 on 34 (dots 101, 113, 121, 129, by BGP's
// count). The pixel drawn on a write's dot still has the old bit, but for
// the line's first (lines 19-22, whose sprite at x 2 puts it on dot 101);
// each sprite's stall moves the blank columns. The first 40 pixels of some
// rows.
TEST(DotLine, BackgroundEnableLandsWhereThePhotographShows) {
  const std::vector<PhotoRow> rows = {
      {0, "0000000000033330033000000003333033333333"},
      {1, "0000000000011133331000000001113331111113"},
      {8, "0000000000003330033300000000333033333333"},
      {16, "0000000000000330033330000000033033333333"},
      {17, "0000000000000133331110000000013331111113"},
      {19, "0000000000000133311330000000011331111130"},
      {22, "0000000000000330033330000000033033333333"},
      {24, "0000000000000030033333000000003033333333"},
      {40, "0033000000000000033333300000000033333333"},
      {64, "0000000000033330033000000003333033333333"},
      {100, "3111000000000003311331100000000331133333"},
      {136, "0033330030003330033300000000333033333333"},
  };
  Console c;
  c.unit.Regs.LCDC = 0x93;
  letters(c);
  for (int row = 0; row < 32; ++row) {
    for (int column = 0; column < 5; ++column)
      c.ram[TileMap9800 + 32u * row + column] = static_cast<std::uint8_t>(0x41 + column);
  }
  sprite_bands(c, 16, 17, 0);
  for (const PhotoRow& row : rows) {
    std::array<std::uint8_t, DotLine::Width> got =
        shades_of_line(c, row.line,
                       {{handler_dot(27), RegLCDC, 0x92},
                        {handler_dot(30), RegLCDC, 0x93},
                        {handler_dot(32), RegLCDC, 0x92},
                        {handler_dot(34), RegLCDC, 0x93}});
    std::fill(got.begin() + 40, got.end(), std::uint8_t{0});
    EXPECT_EQ(got, shades(row.left, 0)) << "line " << row.line;
  }
}

// The photographed m3_lcdc_tile_sel_change picture: every map entry tile 0,
// blank (colour 0) at 0x9000 and solid colour 3 at 0x8000, LCDC 83 (tiles
// from 0x8800) at the line's start, and sprite n (0 to 18) at OAM y 16 + 8n
// and x n, the start-up's registered mark in OBP0 FF. The mode 2
// interrupt's handler writes LCDC 93 (tiles from 0x8000) on its machine
// cycle 27 and 83 again on 29 (dots 101 and 109, by BGP's count). A tile
// fetched wholly between them is solid; one whose low byte came before and
// high byte after is colour 2, one the other way colour 1: the rows show
// when the fetcher reads each byte, and how each sprite's fetch holds it up.
TEST(DotLine, TileDataSelectLandsWhereThePhotographShows) {
  const std::vector<PhotoRow> rows = {
      {0, "000000003333333300000000"},   {10, "300000003333333300000000"},
      {18, "030000003333333300000000"},  {26, "003000003333333300000000"},
      {34, "300300003333333300000000"},  {40, "333000002222222211111111"},
      {42, "330030002222222211111111"},  {50, "333003002222222211111111"},
      {58, "033300302222222211111111"},  {64, "003333000000000000000000"},
      {66, "303330030000000000000000"},  {74, "030333003000000000000000"},
      {82, "003033300300000000000000"},  {90, "000303330030000000000000"},
      {98, "000030333003000000000000"},  {104, "000000033330000011111111"},
      {106, "000003033300300011111111"}, {114, "000000303330030011111111"},
      {122, "000000030333003011111111"}, {128, "000000000033330033333333"},
      {130, "000000003033300333333333"}, {138, "000000000303330033333333"},
      {143, "000000000003333033333333"},
  };
  Console c;
  c.unit.Regs.LCDC = 0x83;
  c.unit.Regs.OBP0 = 0xFF;
  for (int r = 0; r < 8; ++r) c.tile_row(0x8000, r, 0xFF, 0xFF);
  sprite_bands(c, 16, 18, 0x19);
  for (const PhotoRow& row : rows) {
    EXPECT_EQ(shades_of_line(c, row.line,
                             {{handler_dot(27), RegLCDC, 0x93}, {handler_dot(29), RegLCDC, 0x83}}),
              shades(row.left, 0))
        << "line " << row.line;
  }
}

// The photographed m3_lcdc_obj_en_change picture: sprite n (0 to 18) at OAM
// y 16 + 8n and x n, the start-up's registered mark in OBP0 FF, over a blank
// background. The mode 2 interrupt's handler turns sprites off (LCDC 81) on
// its machine cycle 27 and on again (83) on 51, a cycle later from line 64
// on (dots 101 and 197, or 105 and 201, by BGP's count): a sprite pixel shows
// only when drawn outside them, and a sprite the line reaches while they are
// off is passed by. On lines 17 and 22 the sprite at x 2 has its one pixel,
// the line's first, drawn on the dot of the write, and hidden; lines 122 to
// 125 show the sprite at x 15 with its first pixel drawn on that dot, by
// the old bit.
TEST(DotLine, SpriteEnableLandsWhereThePhotographShows) {
  const std::vector<PhotoRow> rows = {
      {17, "0000000000000000"},  {22, "0000000000000000"},  {24, "3000000000000000"},
      {25, "0300000000000000"},  {30, "0300000000000000"},  {122, "0000000300000000"},
      {31, "3000000000000000"},  {33, "0030000000000000"},  {38, "0030000000000000"},
      {41, "0003000000000000"},  {46, "0003000000000000"},  {49, "0000000000000000"},
      {54, "0000000000000000"},  {57, "3000000000000000"},  {62, "3000000000000000"},
      {63, "0333000000000000"},  {65, "0300000000000000"},  {70, "0300000000000000"},
      {73, "0030000000000000"},  {78, "0030000000000000"},  {81, "0003000000000000"},
      {86, "0003000000000000"},  {89, "0000300000000000"},  {94, "0000300000000000"},
      {97, "0000030000000000"},  {102, "0000030000000000"}, {105, "0000003000000000"},
      {110, "0000003000000000"}, {113, "0000000300000000"}, {118, "0000000300000000"},
      {121, "0000000000000000"}, {126, "0000000000000000"}, {129, "0000000000000000"},
      {134, "0000000000000000"}, {137, "0000000000000000"}, {142, "0000000000000000"},
  };
  Console c;
  c.unit.Regs.LCDC = 0x83;
  c.unit.Regs.OBP0 = 0xFF;
  sprite_bands(c, 16, 18, 0x19);
  for (const PhotoRow& row : rows) {
    const int late = row.line >= 64 ? 1 : 0;
    EXPECT_EQ(shades_of_line(c, row.line,
                             {{handler_dot(27 + late), RegLCDC, 0x81},
                              {handler_dot(51 + late), RegLCDC, 0x83}}),
              shades(row.left, 0))
        << "line " << row.line;
  }
}

// The photographed m3_lcdc_obj_size_change picture: a blank background (BGP
// 00), OBP0 E4, and three columns of 8x16 sprites of tile 4C, one every 16
// lines from line 0: sprite n (0 to 8) at x n, 9 + n at x 16 + n, 18 + n at
// x 32 + n flipped upside down. LCDC 87 (8x16) for the OAM scan; the mode
// 2 interrupt's handler writes 83 (8x8) on its machine cycle 26, 87 on 32,
// 83 on 35 and 87 on 38 (dots 97, 121, 133, 145, by BGP's count). A
// fetch's two bytes each take the size of their dot (an 8-high sprite's row
// counts within its 8): on line 8 the sprite at x 16 has its low byte from
// tile 4C's row 0 and its high byte from 4D's; the sprites fetched before
// the line's first push read both before dot 97. The first 40 pixels.
TEST(DotLine, SpriteSizeLandsWhereThePhotographShows) {
  const std::vector<PhotoRow> rows = {
      {8, "0000000033330222000000000000000000000000"},
      {9, "0000000031132202000000003333333300000000"},
      {10, "0000000031112002000000003111111300000000"},
      {20, "3000000003113333300000000311302020000000"},
      {21, "3000000003111111300000000311120020000000"},
      {24, "3000000003333000000000000000000000000000"},
      {40, "3300000000333300000000000000000000000000"},
      {41, "1300000000311300000000000033333333000000"},
      {43, "1300000000311300000000000031133333000000"},
  };
  Console c;
  c.unit.Regs.LCDC = 0x87;
  c.unit.Regs.BGP = 0x00;
  const std::array<std::uint8_t, 32> tiles = {
      0xF0, 0xF0, 0xF0, 0x90, 0xF0, 0x90, 0xF0, 0x90, 0xFF, 0x9F, 0xFF, 0x81, 0xFF, 0xFF, 0, 0,
      0xF7, 0xF7, 0xFF, 0x9D, 0xFF, 0x89, 0xFF, 0x95, 0xFF, 0x95, 0xFF, 0x95, 0xFF, 0xFF, 0, 0};
  std::copy(tiles.begin(), tiles.end(), c.ram.begin() + 0x8000 + 16 * 0x4C);
  for (int n = 0; n < 9; ++n) {
    const auto y = static_cast<std::uint8_t>(16 + 16 * n);
    c.sprite(n, y, static_cast<std::uint8_t>(n), 0x4C);
    c.sprite(9 + n, y, static_cast<std::uint8_t>(16 + n), 0x4C);
    c.sprite(18 + n, y, static_cast<std::uint8_t>(32 + n), 0x4C, 0x40);
  }
  for (const PhotoRow& row : rows) {
    std::array<std::uint8_t, DotLine::Width> got =
        shades_of_line(c, row.line,
                       {{handler_dot(26), RegLCDC, 0x83},
                        {handler_dot(32), RegLCDC, 0x87},
                        {handler_dot(35), RegLCDC, 0x83},
                        {handler_dot(38), RegLCDC, 0x87}});
    std::fill(got.begin() + 40, got.end(), std::uint8_t{0});
    EXPECT_EQ(got, shades(row.left, 0)) << "line " << row.line;
  }
}

// The photographed m3_scy_change picture: map row r, column c holds the
// letter A + r + c, and blank sprite n (0 to 17) at OAM y 16 + 8n and x n
// stalls its eight lines. SCY is 1 at the line's start, and the mode 2
// interrupt's handler writes it every two machine cycles from its cycle 21
// (dot 77, by BGP's count): 0, 1, 2, 3, 4, 3, 2, 1. On the last row of each
// band the first tile crosses into the next map row: its number is the
// one read at mode 3's first dot (SCY 0, the band's own row), its bytes
// those of SCY 1 (the next row's first). The first 16 pixels.
TEST(DotLine, ScyLandsWhereThePhotographShows) {
  const std::vector<PhotoRow> rows = {
      {6, "0000000033111133"},  {7, "0033330031133113"},  {15, "3333333031133113"},
      {23, "0333333031133333"}, {31, "3333333031133333"}, {47, "3333333331133113"},
  };
  Console c;
  c.unit.Regs.LCDC = 0x93;
  c.unit.Regs.OBP0 = 0xFF;
  c.unit.Regs.SCY = 1;
  letters(c);
  for (int row = 0; row < 8; ++row) {
    for (int column = 0; column < 8; ++column) {
      if (row + column < 8)
        c.ram[TileMap9800 + 32u * row + column] = static_cast<std::uint8_t>(0x41 + row + column);
    }
  }
  sprite_bands(c, 16, 17, 0);
  std::vector<Write> writes;
  const std::array<std::uint8_t, 8> values = {0, 1, 2, 3, 4, 3, 2, 1};
  for (std::size_t i = 0; i < values.size(); ++i)
    writes.push_back({handler_dot(21 + 2 * static_cast<int>(i)), RegSCY, values[i]});
  for (const PhotoRow& row : rows) {
    std::array<std::uint8_t, DotLine::Width> got = shades_of_line(c, row.line, writes);
    std::fill(got.begin() + 16, got.end(), std::uint8_t{0});
    EXPECT_EQ(got, shades(row.left, 0)) << "line " << row.line;
  }
}

// The photographed m2_win_en_toggle picture: the window (map 9800, map row r
// the letters from A + r on) from column 0 and line 0 over a blank
// background (map 9C00), its enable bit toggled in every line's mode 2, so
// that it is drawn on every other line. Its own line counter counts only
// those: the window's rows follow one another two screen lines apart, the
// second map row from line 16 on. The first 32 pixels of some rows.
TEST(DotLine, WindowLineCountsDrawnLinesAsThePhotographShows) {
  const std::vector<PhotoRow> rows = {
      {0, "00333300333333300333333033333330"},  {1, "00000000000000000000000000000000"},
      {2, "03311330311111333311113331111133"},  {6, "33133133311111333113333331133113"},
      {10, "31133113311111333311113331111133"}, {12, "33333333333333300333333033333330"},
      {13, "00000000000000000000000000000000"}, {14, "00000000000000000000000000000000"},
      {16, "33333330033333303333333033333333"}, {17, "00000000000000000000000000000000"},
      {18, "31111133331111333111113331111113"}, {22, "31111133311333333113311331111130"},
      {26, "31111133331111333111113331111113"}, {28, "33333330033333303333333033333333"},
      {30, "00000000000000000000000000000000"},
  };
  Console c;
  c.unit.Regs.WX = 7;
  letters(c);
  for (int row = 0; row < 2; ++row) {
    for (int column = 0; column < 4; ++column)
      c.ram[TileMap9800 + 32u * row + column] = static_cast<std::uint8_t>(0x41 + row + column);
  }
  std::memset(c.ram.data() + TileMap9C00, 0x20, 1024);
  // Every line toggles the bit, on the handler's machine cycle 17, in mode 2.
  std::size_t next = 0;
  for (int line = 0; next < rows.size(); ++line) {
    const std::uint8_t lcdc = line % 2 == 0 ? 0xB9 : 0x99;
    std::array<std::uint8_t, DotLine::Width> got =
        shades_of_line(c, line, {{handler_dot(17), RegLCDC, lcdc}});
    if (line != rows[next].line) continue;
    std::fill(got.begin() + 32, got.end(), std::uint8_t{0});
    EXPECT_EQ(got, shades(rows[next].left, 0)) << "line " << line;
    ++next;
  }
}

// --- Saved state ------------------------------------------------------------

// A scene where every part of the pipeline is busy on line 40: fine scroll,
// the window from column 60, sprites of both palettes on and off tiles.
void busy_scene(Console& c) {
  random_vram(c, 99);
  sprite_tiles(c);
  c.unit.Regs.LCDC = 0xA3;
  c.unit.Regs.SCX = 0x2D;
  c.unit.Regs.SCY = 0x11;
  c.unit.Regs.WX = 67;
  c.unit.Regs.WY = 30;
  for (int n = 0; n < 10; ++n)
    c.sprite(n, 52, static_cast<std::uint8_t>(5 + 15 * n), 1, n % 2 == 0 ? 0x10 : 0x20);
}

TEST(DotLine, StateSavedInMode3RestoresTheSamePicture) {
  // Every dot of line 40's mode 3 (and a few around it), with a BGP write
  // after the save, so that the rest of the line is drawn from the restored
  // state alone.
  for (int dot = 76; dot < 300; dot += 3) {
    Console a;
    busy_scene(a);
    a.run_to(40, dot);
    std::array<std::uint8_t, DotLine::StateBytes> saved{};
    a.unit.Save(saved);

    Console b;
    busy_scene(b);
    b.run_to(12, 200);  // somewhere else altogether
    ASSERT_EQ(b.unit.Load(saved), nullptr) << "dot " << dot;
    for (Console* c : {&a, &b}) {
      c->unit.Step(17);
      c->unit.WriteRegister(RegBGP, 0x1B);
      c->unit.Step(DotLine::LineDots - 1 - c->unit.Dot());
    }
    EXPECT_EQ(b.unit.Pixels(), a.unit.Pixels()) << "dot " << dot;
    EXPECT_EQ(b.unit.Mode3EndDot(), a.unit.Mode3EndDot()) << "dot " << dot;
    // And on to the next line, where the window's own line counter shows.
    for (Console* c : {&a, &b}) c->unit.Step(DotLine::LineDots);
    EXPECT_EQ(b.unit.Pixels(), a.unit.Pixels()) << "line 41 after dot " << dot;
  }
}

TEST(DotLine, DamagedStateIsRefusedAndChangesNothing) {
  Console c;
  busy_scene(c);
  c.run_to(40, 150);
  std::array<std::uint8_t, DotLine::StateBytes> good{};
  c.unit.Save(good);

  struct Damage {
    const char* name;
    std::size_t at;  // byte of Save's layout
    std::uint8_t value;
  };
  const std::vector<Damage> damages = {
      {"LY past the frame", 3, 154},
      {"dot past the line", 10, 0x02},     // high byte of the dot: 512 and more
      {"mode 3 in mode 2's dots", 9, 10},  // dot 10 while mode 3
      {"eleven sprites", 16, 11},
      {"next sprite past the count", 17, 11},
      {"fine scroll of 8", 60, 8},
      {"FIFO of nine", 71, 9},
      {"a pixel colour 16", 86 + 5, 16},
  };
  for (const Damage& d : damages) {
    std::array<std::uint8_t, DotLine::StateBytes> bad = good;
    bad[d.at] = d.value;
    Console other;
    other.run_to(3, 7);
    EXPECT_NE(other.unit.Load(bad), nullptr) << d.name;
    EXPECT_EQ(other.unit.Regs.LY, 3) << d.name;
    EXPECT_EQ(other.unit.Dot(), 7) << d.name;
  }
  Console other;
  EXPECT_NE(other.unit.Load(std::span(good).first(DotLine::StateBytes - 1)), nullptr);
}

}  // namespace
}  // namespace gb
