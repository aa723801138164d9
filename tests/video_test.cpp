// Display methods 1 and 2: the background and window line renderer, the
// sprite renderer and the frame presentation.
//
// Every scene runs against a 64 KB RAM image and an XBuf that both sit between
// inaccessible guard pages, so a read outside RAM or a write outside XBuf
// crashes the test instead of passing unnoticed.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/system.h"
#include "gtest/gtest.h"
#include "machine/gb.h"
#include "machine/joypad.h"
#include "machine/port.h"
#include "platform/gfx_mem.h"
#include "settings/prefs.h"
#include "video/display.h"
#include "video/pc1.h"

namespace gb {
namespace {

// 0xEE is 238, well outside the screen colours 16 to 31 that the palettes below lead to, so an
// undrawn pixel can't be mistaken for a drawn one.
constexpr std::uint8_t Untouched = 0xEE;  // what XBuf holds where nothing was drawn

// A block of memory with an inaccessible region of the same size on each side.
class GuardedBlock {
 public:
  // Reserves three equal regions with no access, then opens only the middle one. The two outer
  // ones are the guards.
  explicit GuardedBlock(std::size_t bytes) : bytes_(bytes) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Protection works on whole pages, so the region size is rounded up to one. With 4096-byte
    // pages, 65536 stays as it is and 5000 would become 8192.
    guard_ = (bytes + page - 1) / page * page;
    void* m = mmap(nullptr, 3 * guard_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // On failure base_ stays null: data() then returns null, the destructor unmaps nothing, and
    // the fixture's SetUp stops the test.
    if (m == MAP_FAILED) return;
    base_ = static_cast<std::uint8_t*>(m);
    mprotect(base_ + guard_, guard_, PROT_READ | PROT_WRITE);
  }
  ~GuardedBlock() {
    if (base_ != nullptr) munmap(base_, 3 * guard_);
  }
  // A copy would unmap the same range a second time.
  GuardedBlock(const GuardedBlock&) = delete;
  GuardedBlock& operator=(const GuardedBlock&) = delete;
  // The usable bytes end exactly where the trailing guard begins.
  std::uint8_t* data() const { return base_ == nullptr ? nullptr : base_ + 2 * guard_ - bytes_; }

 private:
  // The size asked for, not rounded. Any slack from rounding lies before the block: 5000 bytes in
  // an 8192-byte region start 3192 bytes into it, so an underrun has to cross the slack before it
  // faults, while an overrun faults at once.
  std::size_t bytes_;
  std::size_t guard_ = 0;
  std::uint8_t* base_ = nullptr;
};

// Eight rows of eight colour indices '0' to '3', leftmost pixel first.
using Tile = std::array<const char*, 8>;

// Any character but '1' to '3' gives the blank tile of index 0.
constexpr Tile solid(char c) {
  switch (c) {
    case '1':
      return {"11111111", "11111111", "11111111", "11111111",
              "11111111", "11111111", "11111111", "11111111"};
    case '2':
      return {"22222222", "22222222", "22222222", "22222222",
              "22222222", "22222222", "22222222", "22222222"};
    case '3':
      return {"33333333", "33333333", "33333333", "33333333",
              "33333333", "33333333", "33333333", "33333333"};
    default:
      return {"00000000", "00000000", "00000000", "00000000",
              "00000000", "00000000", "00000000", "00000000"};
  }
}
// The colour tells the pattern row modulo 4, so a probe shows which row was fetched: row 5, for
// example, has index 1.
constexpr Tile RowShades = {"00000000", "11111111", "22222222", "33333333",
                            "00000000", "11111111", "22222222", "33333333"};
// Holds the four indices side by side, so one line shows a whole palette.
constexpr Tile Ramp = {"01230000", "01230000", "01230000", "01230000",
                       "01230000", "01230000", "01230000", "01230000"};
// Begins with index 1 instead of 0, which suits sprites, where index 0 is transparent.
constexpr Tile RampRight = {"12300000", "12300000", "12300000", "12300000",
                            "12300000", "12300000", "12300000", "12300000"};
// Marks the column where a tile begins, and which side it ends up on after a flip.
constexpr Tile LeftDot = {"30000000", "30000000", "30000000", "30000000",
                          "30000000", "30000000", "30000000", "30000000"};
constexpr Tile Dot3 = {"00030000", "00030000", "00030000", "00030000",
                       "00030000", "00030000", "00030000", "00030000"};
// Sprite rows: pattern row r has colour index 1, 2, 2, 2, 2, 2, 3, 1, so that
// rows 0 and 1 read differently from rows 7 and 6.
constexpr Tile SpriteRows = {"11111111", "22222222", "22222222", "22222222",
                             "22222222", "22222222", "33333333", "11111111"};

// Packs each row into two bit planes, the low bit of the index in the first byte and the high bit
// in the second. The row "01230000" becomes 0x50 and 0x30: index 1 sets only 0x40 in the first,
// index 2 only 0x20 in the second, index 3 sets 0x10 in both.
void poke_tile(std::uint16_t at, const Tile& tile) {
  for (int r = 0; r < 8; ++r) {
    std::uint8_t b0 = 0, b1 = 0;
    for (int j = 0; j < 8; ++j) {
      const int index = tile[r][j] - '0';
      if (index & 1) b0 |= 0x80 >> j;
      if (index & 2) b1 |= 0x80 >> j;
    }
    GB->CPU.RAM[at + 2 * r] = b0;
    GB->CPU.RAM[at + 2 * r + 1] = b1;
  }
}

// Tile t as the window (and the background under LCDC bit 4 clear) numbers it.
std::uint16_t signed_tile(std::uint8_t t) {
  // The cast makes 128 to 255 negative: tile 128 is -128 and lies at 0x8800, 255 is -1 at 0x8FF0,
  // and 127 stays positive at 0x97F0.
  return static_cast<std::uint16_t>(0x9000 + 16 * static_cast<std::int8_t>(t));
}
std::uint16_t unsigned_tile(std::uint8_t t) {
  // Tiles 128 to 255 come to the same addresses as in signed_tile(); only 0 to 127 differ between
  // the two numberings.
  return static_cast<std::uint16_t>(0x8000 + 16 * t);
}

// LCDC as the register write leaves it: the byte and the decoded bases.
void set_lcdc(std::uint8_t value) {
  // The byte and the pointers must change together. Writing the register alone would leave the
  // pointers describing the previous value.
  GB->CPU.RAM[RegLCDC] = value;
  // With bit 4 clear the base is the lowest address of the signed range, 0x8800, although tile 0
  // itself is at 0x9000.
  GB->Video.ChrGen = GB->CPU.RAM + ((value & 0x10) ? 0x8000 : 0x8800);
  GB->Video.BgdTab = GB->CPU.RAM + ((value & 0x08) ? 0x9C00 : 0x9800);
  GB->Video.WndTab = GB->CPU.RAM + ((value & 0x40) ? 0x9C00 : 0x9800);
}

// A map is 32 rows of 32 tile numbers, hence 1024 bytes.
void fill_map(std::uint16_t map, std::uint8_t t) {
  std::memset(GB->CPU.RAM + map, t, 1024);
}
// Row and column must be 0 to 31; nothing wraps here, and column 32 would land in the next row.
void set_map(std::uint16_t map, int row, int column, std::uint8_t t) {
  GB->CPU.RAM[map + 32 * row + column] = t;
}

// Writes one four-byte sprite entry, n from 0 to 39. The position is stored with an offset: y is
// the top line plus 16 and x the left column plus 8, so 16 and 8 mean the top-left corner of the
// screen.
void sprite(int n, std::uint8_t y, std::uint8_t x, std::uint8_t tile, std::uint8_t attr) {
  std::uint8_t* e = GB->CPU.RAM + 0xFE00 + 4 * n;
  e[0] = y;
  e[1] = x;
  e[2] = tile;
  e[3] = attr;
}

// Draws background and window only. Sprites take a separate RefreshSprites1() call, which covers
// the whole frame at once.
void render_frame() {
  for (int line = 0; line < 144; ++line) RefreshLine1(static_cast<std::uint8_t>(line));
}

// An XBuf row is 256 bytes with the 160 visible pixels in the middle, 48 spare on each side. Lines
// past 143 may be asked for too, since the buffer has 256 rows; the sprite scenes use that to look
// below the screen.
std::uint8_t pixel(int line, int x) {
  return GB->XBuf[line * 256 + 48 + x];
}

// The line comes before x, the reverse of the usual x, y order.
struct Probe {
  int line;
  int x;
  std::uint8_t colour;
};

// The setup is a plain function pointer, so only lambdas without captures fit; they reach the
// machine through the global GB.
struct Scene {
  const char* name;
  void (*setup)();
  std::vector<Probe> probes;
};

// Uses EXPECT, so one run reports each wrong probe of a scene along with the scene's name.
void check_probes(const Scene& scene) {
  for (const Probe& p : scene.probes) {
    EXPECT_EQ(pixel(p.line, p.x), p.colour) << scene.name << ": line " << p.line << ", x " << p.x;
  }
}

// Lends the global machine a RAM image and an XBuf of the test's own, and gives the former
// pointers and palettes back afterwards. Tests that loop over scenes call reset() again before
// each one, as the two blocks are shared and keep what was last written.
class Video : public ::testing::Test {
 protected:
  // Static, so the blocks are mapped once for the whole run and not for each test.
  static inline GuardedBlock ram_block{65536};
  static inline GuardedBlock xbuf_block{65536};

  // The state is saved in the constructor because SetUp() already redirects the machine.
  Video()
      : saved_ram_(GB->CPU.RAM),
        saved_xbuf_(GB->XBuf),
        saved_xpal_(XPal),
        saved_chr_(GB->Video.ChrGen),
        saved_bgd_(GB->Video.BgdTab),
        saved_wnd_(GB->Video.WndTab),
        saved_bpal_(GB->Video.BPal),
        saved_spal0_(GB->Video.SPal0),
        saved_spal1_(GB->Video.SPal1) {}

  // Runs after a failed assertion as well, so later tests don't inherit pointers into these
  // blocks. Register bytes need no restoring: they were written to the borrowed RAM image.
  ~Video() override {
    GB->CPU.RAM = saved_ram_;
    GB->XBuf = saved_xbuf_;
    XPal = saved_xpal_;
    GB->Video.ChrGen = saved_chr_;
    GB->Video.BgdTab = saved_bgd_;
    GB->Video.WndTab = saved_wnd_;
    GB->Video.BPal = saved_bpal_;
    GB->Video.SPal0 = saved_spal0_;
    GB->Video.SPal1 = saved_spal1_;
  }

  // The null checks must come first, as reset() writes to both blocks. A fatal failure here keeps
  // the test body from running.
  void SetUp() override {
    ASSERT_NE(ram_block.data(), nullptr);
    ASSERT_NE(xbuf_block.data(), nullptr);
    reset();
  }

  // A blank machine: RAM all zero, XBuf all Untouched, identity palettes.
  static void reset() {
    // RAM has to be set before set_lcdc() below, which derives the video pointers from it.
    GB->CPU.RAM = ram_block.data();
    std::memset(GB->CPU.RAM, 0, 65536);
    GB->XBuf = xbuf_block.data();
    std::memset(GB->XBuf, Untouched, 65536);
    // With these entries the screen colour names the layer: shade s of the background is 16 + s,
    // of the window 20 + s, of sprite palette 0 24 + s and of sprite palette 1 28 + s.
    for (int i = 0; i < 16; ++i) XPal[i] = static_cast<std::uint8_t>(16 + i);
    GB->Video.BPal = GB->Video.SPal0 = GB->Video.SPal1 = {0, 1, 2, 3};
    set_lcdc(0x91);  // LCD on, background on, tiles from 0x8000, both maps 0x9800
  }

 private:
  std::uint8_t* saved_ram_;
  std::uint8_t* saved_xbuf_;
  std::array<std::uint8_t, 16> saved_xpal_;
  std::uint8_t* saved_chr_;
  std::uint8_t* saved_bgd_;
  std::uint8_t* saved_wnd_;
  std::array<std::uint8_t, 4> saved_bpal_, saved_spal0_, saved_spal1_;
};

TEST_F(Video, BackgroundScenes) {
  const std::vector<Scene> scenes = {
      {"SCX 3 starts at pixel 3 of column 0 and ends with column 20",
       [] {
         // Only pixel 3 of this tile is lit, so scrolling by 3 brings it to column 0. Map column
         // 20 then begins at 160 - 3 = 157, and its first three pixels, indices 1, 2 and 3, give
         // 17, 18 and 19.
         poke_tile(unsigned_tile(1), Dot3);
         poke_tile(unsigned_tile(2), RampRight);
         set_map(0x9800, 0, 0, 1);
         set_map(0x9800, 0, 20, 2);
         GB->CPU.RAM[RegSCX] = 3;
       },
       {{0, 0, 19}, {0, 1, 16}, {0, 156, 16}, {0, 157, 17}, {0, 158, 18}, {0, 159, 19}}},
      {"scrolling wraps to map row 0 and map column 0",
       [] {
         for (char c : {'1', '2', '3'}) poke_tile(unsigned_tile(c - '0'), solid(c));
         set_map(0x9800, 31, 31, 1);
         set_map(0x9800, 31, 0, 2);
         set_map(0x9800, 0, 31, 3);
         GB->CPU.RAM[RegSCY] = 0xFF;
         GB->CPU.RAM[RegSCX] = 0xF8;
       },
       {{0, 0, 17}, {0, 8, 18}, {1, 0, 19}, {1, 8, 16}}},
      {"SCY picks the pattern row within the tile",
       [] {
         poke_tile(unsigned_tile(1), RowShades);
         set_map(0x9800, 0, 0, 1);
         GB->CPU.RAM[RegSCY] = 5;
       },
       {{0, 0, 17}, {2, 0, 19}, {3, 0, 16}}},
      {"LCDC bit 4 set numbers tiles unsigned from 0x8000",
       [] {
         // Each candidate address gets a shade of its own, so the colour tells which one was read:
         // tile 0 at 0x8000 gives 17, where the signed numbering would give 18 from 0x9000.
         poke_tile(0x8000, solid('1'));
         poke_tile(0x8800, solid('3'));
         poke_tile(0x9000, solid('2'));
         set_map(0x9800, 0, 1, 128);
       },
       {{0, 0, 17}, {0, 8, 19}}},
      {"LCDC bit 4 clear numbers tiles signed around 0x9000",
       [] {
         // Numbers 0, 128, 255 and 127 are the middle and the edges of the signed range, at
         // 0x9000, 0x8800, 0x8FF0 and 0x97F0.
         set_lcdc(0x81);
         poke_tile(0x8000, solid('1'));
         poke_tile(0x8800, solid('3'));
         poke_tile(0x9000, solid('2'));
         poke_tile(0x8FF0, solid('1'));
         poke_tile(0x97F0, solid('3'));
         set_map(0x9800, 0, 1, 128);
         set_map(0x9800, 0, 2, 255);
         set_map(0x9800, 0, 3, 127);
       },
       {{0, 0, 18}, {0, 8, 19}, {0, 16, 17}, {0, 24, 19}}},
      {"LCDC bit 3 takes the background map from 0x9C00",
       [] {
         set_lcdc(0x99);
         poke_tile(unsigned_tile(1), solid('1'));
         // A decoy: column 0 would turn 17 if the map at 0x9800 were still used.
         set_map(0x9800, 0, 0, 1);
         set_map(0x9C00, 0, 1, 1);
       },
       {{0, 0, 16}, {0, 8, 17}}},
      {"video pointers outside RAM fall back to the bases LCDC selects",
       [] {
         set_lcdc(0x99);
         poke_tile(unsigned_tile(1), solid('1'));
         set_map(0x9C00, 0, 1, 1);
         // Spoils the pointers after set_lcdc(), which would overwrite them: one null, one just
         // past the end of RAM. The expected picture is that of the scene before.
         GB->Video.ChrGen = nullptr;
         GB->Video.BgdTab = GB->CPU.RAM + 0x10000;
       },
       {{0, 0, 16}, {0, 8, 17}}},
      {"BGP maps colour indices to shades",
       [] {
         // A reversed palette: index 0 becomes shade 3, colour 19, which also shows in the blank
         // tile at column 8.
         GB->Video.BPal = {3, 2, 1, 0};
         poke_tile(unsigned_tile(1), Ramp);
         set_map(0x9800, 0, 0, 1);
       },
       {{0, 0, 19}, {0, 1, 18}, {0, 2, 17}, {0, 3, 16}, {0, 8, 19}}},
      {"LCD off paints colour 16 and no window",
       [] {
         set_lcdc(0x31);
         GB->Video.BPal = {3, 2, 1, 0};
         poke_tile(unsigned_tile(1), solid('3'));
         fill_map(0x9800, 1);
         // The window bit is set and WX 7 is column 0, so a window drawn in spite of the LCD being
         // off would show as colour 23, index 0 through the reversed palette.
         GB->CPU.RAM[RegWX] = 7;
       },
       {{0, 0, 16}, {0, 80, 16}, {143, 159, 16}}},
      {"background off leaves colour 16 under the window",
       [] {
         set_lcdc(0xF0);
         GB->Video.BPal = {3, 2, 1, 0};
         poke_tile(unsigned_tile(1), solid('3'));
         fill_map(0x9800, 1);
         poke_tile(signed_tile(1), solid('1'));
         fill_map(0x9C00, 1);
         // Column 80 is 87 - 7. The window's index 1 goes through the reversed palette to shade 2,
         // hence 20 + 2 = 22.
         GB->CPU.RAM[RegWX] = 87;
       },
       {{0, 0, 16}, {0, 79, 16}, {0, 80, 22}, {143, 159, 22}}},
  };
  for (const Scene& scene : scenes) {
    reset();
    scene.setup();
    render_frame();
    check_probes(scene);
  }
}

// Window scenes: background all colour 16 from map 0x9800, window map 0x9C00
// full of tile 1 (shade 1, screen colour 21) unless the scene says otherwise.
void window_base() {
  set_lcdc(0xF1);
  // Bit 4 of LCDC is set here, yet the window still numbers its tiles signed, so its tile 1 is at
  // 0x9010 and not at 0x8010.
  poke_tile(signed_tile(1), solid('1'));
  fill_map(0x9C00, 1);
}

TEST_F(Video, WindowScenes) {
  const std::vector<Scene> scenes = {
      {"WX 7 puts the window at column 0",
       [] {
         window_base();
         GB->CPU.RAM[RegWX] = 7;
       },
       {{0, 0, 21}, {143, 159, 21}}},
      {"WX 0 puts the window's first pixel at column 0",
       [] {
         window_base();
         // The dot marks where each window tile begins. Dots at columns 0 and 8 show that a WX
         // below 7 cuts nothing off the window's left side.
         poke_tile(signed_tile(1), LeftDot);
         GB->CPU.RAM[RegWX] = 0;
       },
       {{0, 0, 23}, {0, 1, 20}, {0, 8, 23}}},
      {"WX 6 puts the window's first pixel at column 0",
       [] {
         window_base();
         poke_tile(signed_tile(1), LeftDot);
         GB->CPU.RAM[RegWX] = 6;
       },
       {{0, 0, 23}, {0, 1, 20}, {0, 152, 23}}},
      {"WX 166 shows one window pixel at column 159",
       [] {
         window_base();
         // 166 - 7 = 159, the last visible column; one more, as in the next scene, is off the
         // screen.
         GB->CPU.RAM[RegWX] = 166;
       },
       {{0, 158, 16}, {0, 159, 21}}},
      {"WX 167 shows no window",
       [] {
         window_base();
         GB->CPU.RAM[RegWX] = 167;
       },
       {{0, 0, 16}, {0, 159, 16}}},
      {"WX 255 shows no window",
       [] {
         window_base();
         GB->CPU.RAM[RegWX] = 255;
       },
       {{0, 0, 16}, {0, 159, 16}}},
      {"lines above WY show no window; window rows count from WY",
       [] {
         window_base();
         poke_tile(signed_tile(2), RowShades);
         std::memset(GB->CPU.RAM + 0x9C00, 2, 32);
         GB->CPU.RAM[RegWX] = 7;
         GB->CPU.RAM[RegWY] = 10;
       },
       {{9, 0, 16}, {10, 0, 20}, {13, 0, 23}, {17, 0, 23}, {18, 0, 21}}},
      {"the window starts at WX - 7 over the scrolled background",
       [] {
         window_base();
         poke_tile(unsigned_tile(3), solid('3'));
         fill_map(0x9800, 3);
         poke_tile(signed_tile(1), Ramp);
         // The window begins at 20 - 7 = 13 and ignores SCX: its ramp starts exactly there with
         // colour 20, and its second tile at column 21.
         GB->CPU.RAM[RegWX] = 20;
         GB->CPU.RAM[RegSCX] = 5;
       },
       {{0, 0, 19},
        {0, 11, 19},
        {0, 12, 19},
        {0, 13, 20},
        {0, 14, 21},
        {0, 16, 23},
        {0, 17, 20},
        {0, 21, 20}}},
      {"LCDC bit 6 clear takes the window map from 0x9800",
       [] {
         window_base();
         // Both layers now read tile 0 from the same map but from different addresses: the
         // background from 0x8000, shade 2, and the window from 0x9000, which is blank. Colour 21
         // at column 80 would mean that the map at 0x9C00 was still in use.
         set_lcdc(0xB1);
         poke_tile(unsigned_tile(0), solid('2'));
         GB->CPU.RAM[RegWX] = 87;
       },
       {{0, 0, 18}, {0, 80, 20}}},
      {"the window takes tile 0 from 0x9000 even with LCDC bit 4 set",
       [] {
         window_base();
         fill_map(0x9C00, 0);
         poke_tile(0x8000, solid('3'));
         poke_tile(0x9000, solid('2'));
         GB->CPU.RAM[RegWX] = 87;
       },
       {{0, 0, 19}, {0, 80, 22}}},
      {"the window's own colour group follows BGP",
       [] {
         window_base();
         GB->Video.BPal = {3, 2, 1, 0};
         poke_tile(signed_tile(1), Ramp);
         GB->CPU.RAM[RegWX] = 7;
       },
       {{0, 0, 23}, {0, 1, 22}, {0, 2, 21}, {0, 3, 20}}},
      {"window bit clear shows no window",
       [] {
         window_base();
         // 0xD1 is window_base()'s 0xF1 without bit 5, the window bit.
         set_lcdc(0xD1);
         GB->CPU.RAM[RegWX] = 7;
       },
       {{0, 0, 16}, {143, 159, 16}}},
  };
  for (const Scene& scene : scenes) {
    reset();
    scene.setup();
    render_frame();
    check_probes(scene);
  }
}

TEST_F(Video, WindowSwitchedOnMidFrameShowsItsRowForThatLine) {
  // Given a window at WY 0 whose map rows are tiles of one shade per row.
  window_base();
  // Keeps what window_base() set up but turns the window off for the first lines.
  set_lcdc(0xD1);
  poke_tile(signed_tile(2), RowShades);
  poke_tile(signed_tile(3), solid('3'));
  std::memset(GB->CPU.RAM + 0x9C00, 2, 32);
  std::memset(GB->CPU.RAM + 0x9C00 + 32, 3, 32);
  GB->CPU.RAM[RegWX] = 7;
  // When lines 0 to 4 are drawn with the window off and line 5 with it on, and
  // line 9 after that.
  for (int line = 0; line < 5; ++line) RefreshLine1(static_cast<std::uint8_t>(line));
  set_lcdc(0xF1);
  RefreshLine1(5);
  RefreshLine1(9);
  // Then line 5 shows window row 5 and line 9 window row 9, not rows 0 and 1.
  EXPECT_EQ(pixel(4, 0), 16);
  // Window row 5 of the striped tile has index 1, colour 21. Counting from the line where the
  // window came on would give row 0 and colour 20.
  EXPECT_EQ(pixel(5, 0), 21);
  EXPECT_EQ(pixel(9, 0), 23);
}

TEST_F(Video, ScrollRegistersAreReadForEachLine) {
  poke_tile(unsigned_tile(1), solid('2'));
  set_map(0x9800, 0, 1, 1);
  RefreshLine1(0);
  GB->CPU.RAM[RegSCX] = 8;
  // Only map column 1 is filled, so it reaches screen column 0 just for the line drawn after SCX
  // became 8.
  RefreshLine1(1);
  EXPECT_EQ(pixel(0, 0), 16);
  EXPECT_EQ(pixel(1, 0), 18);
}

// Sprite scenes: LCD on, sprites on, 8-row sprites, identity palettes; sprite
// tile 1 is shade 1 everywhere, tile 2 has the rows of SpriteRows.
void sprite_base() {
  // 0x83 leaves bit 4 clear on purpose of no sprite scene in particular: sprite tiles are still
  // expected from 0x8000, where the tiles below go.
  set_lcdc(0x83);
  poke_tile(unsigned_tile(1), solid('1'));
  poke_tile(unsigned_tile(2), SpriteRows);
  poke_tile(unsigned_tile(3), LeftDot);
  poke_tile(unsigned_tile(4), solid('3'));
  poke_tile(unsigned_tile(5), RampRight);
  // Tiles 0x40 and 0x41 make up a 16-row sprite, shade 1 above and shade 2 below, so the colour
  // tells the half.
  poke_tile(unsigned_tile(0x40), solid('1'));
  poke_tile(unsigned_tile(0x41), solid('2'));
}

TEST_F(Video, SpriteScenes) {
  const std::vector<Scene> scenes = {
      {"Y 16 X 8 puts the top-left pixel at line 0 column 0",
       [] { sprite(0, 16, 8, 1, 0); },
       {{0, 0, 25}, {7, 7, 25}, {8, 0, Untouched}, {0, 8, Untouched}}},
      {"Y 10 draws pattern rows 6 and 7 on lines 0 and 1",
       [] { sprite(0, 10, 20, 2, 0); },
       {{0, 12, 27}, {1, 12, 25}, {2, 12, Untouched}}},
      {"Y 10 flipped vertically draws rows 1 and 0",
       [] { sprite(0, 10, 20, 2, 0x40); },
       {{0, 12, 26}, {1, 12, 25}, {2, 12, Untouched}}},
      {"Y 8 draws nothing",
       [] { sprite(0, 8, 20, 1, 0); },
       {{0, 12, Untouched}, {1, 12, Untouched}}},
      {"Y 153 draws lines 137 to 143",
       [] { sprite(0, 153, 20, 1, 0); },
       {{136, 12, Untouched}, {137, 12, 25}, {143, 12, 25}, {144, 12, Untouched}}},
      {"Y 159 draws its first row on line 143",
       [] { sprite(0, 159, 20, 2, 0); },
       {{142, 12, Untouched}, {143, 12, 25}, {144, 12, Untouched}}},
      {"X 1 shows only the rightmost column, at column 0",
       [] { sprite(0, 16, 1, 1, 0); },
       {{0, 0, 25}, {0, 1, Untouched}}},
      {"X 167 shows only the leftmost column, at column 159",
       [] { sprite(0, 16, 167, 1, 0); },
       {{0, 158, Untouched}, {0, 159, 25}}},
      {"16-row sprites use the tile pair with bit 0 cleared",
       [] {
         // 0x87 adds bit 2, the 16-row size. Tile 0x41 is asked for, yet tile 0x40 supplies the
         // top half.
         set_lcdc(0x87);
         sprite(0, 16, 8, 0x41, 0);
       },
       {{0, 0, 25}, {7, 0, 25}, {8, 0, 26}, {15, 0, 26}, {16, 0, Untouched}}},
      {"16-row sprites flipped vertically put row 15 on top",
       [] {
         // The flip runs over the whole 16 rows, so the two tiles change places as well.
         set_lcdc(0x87);
         sprite(0, 16, 8, 0x40, 0x40);
       },
       {{0, 0, 26}, {7, 0, 26}, {8, 0, 25}, {15, 0, 25}}},
      {"16-row sprite at Y 10 shows rows 6 to 15",
       [] {
         set_lcdc(0x87);
         sprite(0, 10, 8, 0x40, 0);
       },
       {{0, 0, 25}, {1, 0, 25}, {2, 0, 26}, {9, 0, 26}, {10, 0, Untouched}}},
      {"index 0 is transparent and bit 7 is the leftmost pixel",
       [] { sprite(0, 16, 8, 3, 0); },
       {{0, 0, 27}, {0, 1, Untouched}, {0, 7, Untouched}}},
      {"horizontal flip puts bit 7 on the right",
       [] { sprite(0, 16, 8, 3, 0x20); },
       {{0, 0, Untouched}, {0, 6, Untouched}, {0, 7, 27}}},
      {"entry 0 covers entry 1 where they overlap (entry 0 further right)",
       [] {
         // This scene and the next swap the x positions but expect the same winner, so priority
         // goes by entry number and not by position.
         sprite(0, 16, 9, 1, 0);
         sprite(1, 16, 8, 4, 0);
       },
       {{0, 0, 27}, {0, 1, 25}, {0, 8, 25}}},
      {"entry 0 covers entry 1 where they overlap (entry 0 further left)",
       [] {
         sprite(0, 16, 8, 1, 0);
         sprite(1, 16, 9, 4, 0);
       },
       {{0, 0, 25}, {0, 7, 25}, {0, 8, 27}}},
      {"eleven sprites on one line are all drawn",
       [] {
         // The left edges are at columns 0, 12 and so on up to 120. The console's own limit of ten
         // sprites on a line is not applied here.
         for (int k = 0; k < 11; ++k) sprite(k, 16, static_cast<std::uint8_t>(8 + 12 * k), 1, 0);
       },
       {{0, 0, 25}, {0, 108, 25}, {0, 120, 25}, {0, 127, 25}, {0, 128, Untouched}}},
      {"palette 0 draws index 2 in colour 26, palette 1 index 1 in colour 29",
       [] {
         sprite(0, 16, 8, 5, 0);
         sprite(1, 32, 8, 5, 0x10);
       },
       {{0, 0, 25}, {0, 1, 26}, {0, 2, 27}, {16, 0, 29}, {16, 1, 30}, {16, 2, 31}}},
      {"OBP0 and OBP1 map indices to shades",
       [] {
         // Index 1 becomes shade 3 in the first palette, 24 + 3 = 27, and shade 2 in the second,
         // 28 + 2 = 30.
         GB->Video.SPal0 = {0, 3, 2, 1};
         GB->Video.SPal1 = {3, 2, 1, 0};
         sprite(0, 16, 8, 1, 0);
         sprite(1, 32, 8, 1, 0x10);
       },
       {{0, 0, 27}, {16, 0, 30}}},
      {"attribute bit 7 still covers the background",
       [] { sprite(0, 16, 8, 1, 0x80); },
       {{0, 0, 25}}},
      {"LCDC bit 4 clear still takes sprite tile 0 from 0x8000",
       [] {
         poke_tile(0x8000, solid('2'));
         poke_tile(0x9000, solid('3'));
         sprite(0, 16, 8, 0, 0);
       },
       {{0, 0, 26}}},
  };
  for (const Scene& scene : scenes) {
    reset();
    // Goes after reset(), which clears the tiles, and before the scene's setup, which may replace
    // the LCDC value or palettes. The background isn't drawn, so pixels without a sprite stay
    // Untouched.
    sprite_base();
    scene.setup();
    RefreshSprites1();
    check_probes(scene);
  }
}

TEST_F(Video, SpritesOutsideTheScreenAreSkipped) {
  struct Case {
    std::uint8_t y, x;
  };
  for (const Case c : {Case{0, 20}, Case{160, 20}, Case{40, 0}, Case{40, 168}, Case{255, 255}}) {
    reset();
    sprite_base();
    sprite(0, c.y, c.x, 1, 0);
    RefreshSprites1();
    // Looks at the whole buffer, so a sprite spilling into the 48 spare columns at either side
    // fails too.
    EXPECT_TRUE(
        std::all_of(GB->XBuf, GB->XBuf + 65536, [](std::uint8_t b) { return b == Untouched; }))
        << "Y " << int{c.y} << ", X " << int{c.x};
  }
}

TEST_F(Video, SpritesAtAnyPositionStayOnLines0To143) {
  // Given every Y and X with both heights and all flips, drawn one after the other.
  sprite_base();
  // No reset is needed between draws: pixels may pile up on the visible lines, as only the rows
  // below them are checked.
  for (std::uint8_t lcdc : {0x83, 0x87}) {
    set_lcdc(lcdc);
    for (int attr = 0; attr < 0x80; attr += 0x20) {
      for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
          // Tiles 0x40 and 0x41 have no transparent pixels, so a stray row would leave a mark.
          sprite(0, static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(x), 0x41,
                 static_cast<std::uint8_t>(attr));
          RefreshSprites1();
        }
      }
    }
  }
  // Then nothing landed below line 143 (the guard pages catch anything outside XBuf).
  EXPECT_TRUE(std::all_of(GB->XBuf + 144 * 256, GB->XBuf + 65536,
                          [](std::uint8_t b) { return b == Untouched; }));
}

TEST_F(Video, HostileVideoStateStaysInsideRamAndDrawsGameBoyColours) {
  // Video pointers a restored snapshot could hold: at the very end of RAM,
  // null, or outside the image altogether.
  struct Pointers {
    const char* name;
    std::uint8_t* chr;
    std::uint8_t* bgd;
    std::uint8_t* wnd;
  };
  // These pointers remain valid through the reset() in the loop, because it selects the same RAM
  // block each time.
  const std::vector<Pointers> cases = {
      {"end of RAM", GB->CPU.RAM + 0xFFFF, GB->CPU.RAM + 0xFFF0, GB->CPU.RAM + 0xFFFF},
      {"odd offsets", GB->CPU.RAM + 0xF00F, GB->CPU.RAM + 0xFC21, GB->CPU.RAM + 0xFFE1},
      {"null", nullptr, nullptr, nullptr},
      {"outside RAM", GB->CPU.RAM + 0x10000, GB->CPU.RAM - 1, GB->CPU.RAM + 0x18000},
  };
  for (const Pointers& p : cases) {
    reset();
    // This fills the registers as well, so those for scrolling and the window are set again below.
    std::memset(GB->CPU.RAM, 0xA5, 65536);
    // Shades beyond 0 to 3, and every sprite on screen.
    GB->Video.BPal = {4, 200, 255, 7};
    GB->Video.SPal0 = GB->Video.SPal1 = {0xFF, 0x80, 0x7F, 0x04};
    for (int n = 0; n < 40; ++n) sprite(n, static_cast<std::uint8_t>(16 + 3 * n), 80, 0xFF, 0x70);
    // Writes the LCDC byte directly, since set_lcdc() would replace the pointers under test with
    // good ones.
    for (int lcdc = 0; lcdc < 256; ++lcdc) {
      GB->CPU.RAM[RegLCDC] = static_cast<std::uint8_t>(lcdc);
      GB->CPU.RAM[RegSCX] = 0xFD;
      GB->CPU.RAM[RegSCY] = 0xFB;
      // WX runs from 0 to 7, values that put the window at column 0.
      GB->CPU.RAM[RegWX] = static_cast<std::uint8_t>(lcdc & 7);
      GB->CPU.RAM[RegWY] = 0;
      GB->Video.ChrGen = p.chr;
      GB->Video.BgdTab = p.bgd;
      GB->Video.WndTab = p.wnd;
      render_frame();
      RefreshSprites1();
    }
    // Reads the picture left by the last LCDC value, 255, while the guard pages watch each render
    // before it. Untouched is outside 16 to 31, so a pixel that was never drawn fails as well.
    for (int line = 0; line < 144; ++line) {
      for (int x = 0; x < 160; ++x) {
        const std::uint8_t c = pixel(line, x);
        ASSERT_TRUE(c >= 16 && c <= 31) << p.name << ": line " << line << ", x " << x;
      }
    }
  }
}

// Only queues the fill; nothing is painted until the queue is run.
void queue_fill(GXImage* dest, int x, int y, int width, int height, int colour) {
  BlitEntry* b = GXNextBlit();
  b->Type = BlitFill;
  b->Color = colour;
  b->Dest = dest;
  b->DestX = x;
  b->DestY = y;
  b->Width = width;
  b->Height = height;
}

TEST_F(Video, RefreshScreenRunsTheQueueThenCopiesTheVisibleRows) {
  // Given a screen image full of colour 5, fills of colour 9 queued over a
  // corner and over the Game Boy area, and an XBuf whose bytes tell their place.
  GXImage* saved_screen = ScreenImage;
  // Stays null when a screen image already existed, so that the cleanup frees only an image made
  // here.
  GXImage* own_screen = nullptr;
  if (ScreenImage == nullptr) ScreenImage = own_screen = GXMakeImage(320, 200);
  ASSERT_NE(ScreenPointer(), nullptr);
  std::uint8_t* screen = ScreenPointer();
  std::memset(screen, 5, 320 * 200);
  queue_fill(ScreenImage, 0, 0, 8, 8, 9);
  // Covers exactly the area of the Game Boy picture. If the queue ran after the copy, colour 9
  // would hide the picture.
  queue_fill(ScreenImage, 96, 33, 160, 144, 9);
  // Each byte is its column plus its row, modulo 256, so a copy shifted by one row or one column
  // shows up.
  for (int i = 0; i < 65536; ++i) GB->XBuf[i] = static_cast<std::uint8_t>(i % 256 + i / 256);

  RefreshScreen1();
  GXDoBlit();  // takes the mouse pointer off the screen image again

  // Then the queue ran before the copy: line y, column x of the picture is at
  // screen (96 + x, 33 + y), the corner is filled and the rest is unchanged.
  struct Spot {
    int x, y;
    std::uint8_t colour;
  };
  const auto from_xbuf = [](int line, int x) { return static_cast<std::uint8_t>(48 + x + line); };
  // Takes the four corners of the picture and one point inside it, then the pixels just beyond its
  // edges, which must keep colour 5. The bottom-right corner, for example, is 48 + 159 + 143 =
  // 350, stored as 94.
  for (const Spot s : {Spot{96, 33, from_xbuf(0, 0)}, Spot{255, 33, from_xbuf(0, 159)},
                       Spot{96, 176, from_xbuf(143, 0)}, Spot{255, 176, from_xbuf(143, 159)},
                       Spot{170, 100, from_xbuf(67, 74)}, Spot{95, 33, 5}, Spot{256, 33, 5},
                       Spot{96, 32, 5}, Spot{96, 177, 5}, Spot{0, 0, 9}, Spot{319, 199, 5}}) {
    EXPECT_EQ(screen[s.y * 320 + s.x], s.colour) << "screen " << s.x << ", " << s.y;
  }
  if (own_screen != nullptr) GXKillImage(own_screen);
  ScreenImage = saved_screen;
}

TEST_F(Video, InitMachineLoadsTheGameBoyColoursAndAClearBuffer) {
  // Given distinct Game Boy colours and no buffer yet.
  const std::array<GXColor, 16> saved_palette = GameBoyPalette;
  const std::array<GXColor, 256> saved_master = MasterPalette;
  for (int i = 0; i < 16; ++i) {
    // Each channel follows a formula of its own, so swapped channels or entries don't pass: entry
    // 15 is 150, 240, 45.
    GameBoyPalette[i] = {static_cast<std::uint8_t>(10 * i), static_cast<std::uint8_t>(255 - i),
                         static_cast<std::uint8_t>(3 * i), 0};
  }
  // Dropping the pointer loses nothing, as the fixture keeps the block itself and reset() selects
  // it again.
  GB->XBuf = nullptr;
  XPal = {};

  ASSERT_EQ(InitMachine1(), 1);

  ASSERT_NE(GB->XBuf, nullptr);
  EXPECT_TRUE(std::all_of(GB->XBuf, GB->XBuf + 65536, [](std::uint8_t b) { return b == 0; }));
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(XPal[i], 16 + i);
    // The console's 16 colours go to master entries 16 to 31, the same numbers XPal holds.
    EXPECT_EQ(MasterPalette[16 + i].Red, GameBoyPalette[i].Red) << "colour " << i;
    EXPECT_EQ(MasterPalette[16 + i].Green, GameBoyPalette[i].Green) << "colour " << i;
    EXPECT_EQ(MasterPalette[16 + i].Blue, GameBoyPalette[i].Blue) << "colour " << i;
  }
  TrashMachine1();
  EXPECT_EQ(GB->XBuf, nullptr);
  TrashMachine1();  // a second release finds nothing to free
  EXPECT_EQ(GB->XBuf, nullptr);
  GameBoyPalette = saved_palette;
  // The master palette is shared by the program, so the entries that InitMachine1() changed are
  // put back.
  GXSetPaletteRange(&saved_master[16], 16, 16);
}

TEST_F(Video, LinesAndSpritesWithoutABufferDoNothing) {
  GB->XBuf = nullptr;
  RefreshLine1(0);
  RefreshSprites1();
  // Getting this far without a crash is the whole check.
  SUCCEED();
}

TEST_F(Video, BothMethodsMapColoursToThemselvesAndNeverCompleteSerialTransfers) {
  struct Method {
    const char* name;
    DisplayMethod slots;
  };
  // Method 1 is spelled out from its functions, while method 2 comes from the Gfx table.
  const std::vector<Method> methods = {
      {"method 1",
       {InitMachine1, TrashMachine1, RefreshScreen1, RefreshLine1, RefreshSprites1, SourceColor1,
        Sound1, SIOSend1, SIOReceive1, NullStart, NullSaveSound, NullRestoreSound}},
      {"method 2", Gfx[2]},
  };
  for (const Method& m : methods) {
    for (std::uint8_t colour : {0, 5, 15}) {
      EXPECT_EQ(m.slots.SourceColor(colour), colour) << m.name;
    }
    EXPECT_EQ(m.slots.SIOSend(0x42), 0) << m.name;
    // A marker value: a receive that returns 0 must also leave the caller's byte alone.
    std::uint8_t received = 0x5A;
    EXPECT_EQ(m.slots.SIOReceive(&received), 0) << m.name;
    EXPECT_EQ(received, 0x5A) << m.name;
    m.slots.Sound(0, 0x80);
  }
}

TEST_F(Video, Method2DrawsNothing) {
  // Given a scene that method 1 would draw.
  sprite_base();
  fill_map(0x9800, 1);
  sprite(0, 16, 8, 1, 0);
  // Kept to show that method 2 neither replaces the buffer when it starts nor releases it when it
  // ends.
  std::uint8_t* const buffer = GB->XBuf;

  const DisplayMethod& method2 = Gfx[2];
  EXPECT_EQ(method2.InitMachine(), 1);
  for (int line = 0; line < 144; ++line) method2.RefreshLine(static_cast<std::uint8_t>(line));
  method2.RefreshSprites();
  method2.RefreshScreen();
  method2.TrashMachine();

  EXPECT_EQ(GB->XBuf, buffer);
  EXPECT_TRUE(
      std::all_of(GB->XBuf, GB->XBuf + 65536, [](std::uint8_t b) { return b == Untouched; }));
}

}  // namespace
}  // namespace gb
