// Under the console's rules, lines whose display writes land inside mode 3
// drawn dot by dot: test cartridges that write BGP, SCX and WX at known dots
// of each line, their pictures against the dots the photographed DMG
// pictures give, the frame-end sprite pass leaving those lines alone, every
// line through the picture unit against the line renderer, and the line's
// log carried by a snapshot.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "machine/gb.h"
#include "machine/machine.h"
#include "machine/savegame.h"
#include "tests/gbrun_fixture.h"
#include "video/pc1.h"

namespace gb {
namespace {

using testing::Cartridge;
using testing::TempDir;
using testing::WriteBytes;

using Row = std::array<std::uint8_t, LcdWidth>;
using Picture = std::array<Row, LcdHeight>;

// Each cartridge's start: the LCD off in V-blank, VRAM and OAM cleared,
// tile 1 colour 1 at every pixel and tile 2 colour 3, the tables at C000
// (256 bytes, TABLE0 everywhere) and C100 (TABLE1 up to line SPLIT, TABLE2
// from it), then the cartridge's own setup (SETUP) and its line loop
// (LOOP), woken at the start of each line by the LY=LYC request: the loop
// sets LYC to the next line. Line 153 reads LY 0, so the loop waits for
// line 1 there, and line 0 is left alone.
std::string cartridge(const std::string& setup, const std::string& loop, int table0, int table1,
                      int split, int table2) {
  return R"(
start:
  di
  ld sp, $DFF0
.vbl:
  ldh a, ($44)
  cp 144
  jr nz, .vbl
  xor a
  ldh ($40), a
  ld hl, $8000
  ld bc, $2000
.clear:
  xor a
  ld (hl+), a
  dec bc
  ld a, b
  or c
  jr nz, .clear
  ld hl, $FE00
  ld b, 160
.oam:
  xor a
  ld (hl+), a
  dec b
  jr nz, .oam
  ld hl, $8010
  ld b, 8
.tiles:
  ld a, $FF
  ld (hl+), a
  xor a
  ld (hl+), a
  dec b
  jr nz, .tiles
  ld b, 16
.tile2:
  ld a, $FF
  ld (hl+), a
  dec b
  jr nz, .tile2
  ld hl, $C000
.table0:
  ld a, )" +
         std::to_string(table0) +
         R"(
  ld (hl+), a
  ld a, h
  cp $C1
  jr nz, .table0
.table1:
  ld a, l
  cp )" + std::to_string(split) +
         R"(
  ld a, )" +
         std::to_string(table1) +
         R"(
  jr c, .low
  ld a, )" +
         std::to_string(table2) +
         R"(
.low:
  ld (hl+), a
  ld a, l
  or a
  jr nz, .table1
)" + setup +
         R"(
  ld a, $02
  ldh ($FF), a
  ld a, 1
  ldh ($45), a
  ld a, $40
  ldh ($41), a
loop:
  xor a
  ldh ($0F), a
  halt
  ldh a, ($44)
  ld l, a
)" + loop +
         R"(
  ld a, l
  inc a
  ldh ($45), a
  jr loop
)";
}

// The pictures of a cartridge's drawn frames as Game Boy colours 0-15
// (method 1's XPal index), run in a machine of its own under the console's
// rules, every frame drawn.
std::vector<Picture>* captured = nullptr;
int frames_left = 0;

void capture_frame(bool drawn) {
  if (drawn) {
    Picture p{};
    for (int y = 0; y < LcdHeight; ++y) {
      for (int x = 0; x < LcdWidth; ++x) {
        p[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(
            GB->XBuf[y * XBufRowBytes + XBufVisibleX + x] - GameBoyColourBase);
      }
    }
    captured->push_back(p);
  }
  if (--frames_left == 0) GB->CPU.CPURunning = 0;
}

// A hook of the test's own, called at each line event with the line about
// to start.
void (*line_hook)(std::uint8_t ly) = nullptr;

std::vector<Picture> run_frames(const std::string& path, int frames, bool every_line,
                                bool snapshot = false, std::uint8_t line_delay = DefaultLineDelay) {
  Machine* const program = GB;
  auto machine = std::make_unique<Machine>();
  GB = machine.get();
  GB->Config.CPUSetting = RulesConsole;
  GB->Config.UPeriod = 0;
  GB->Config.EveryLineByDots = every_line;
  GB->Config.LineDelay = line_delay;
  GB->Port = NullPort;
  GB->Port.InitMachine = InitMachine1;
  GB->Port.RefreshLine = RefreshLine1;
  GB->Port.RefreshSprites = RefreshSprites1;
  GB->Port.FrameEnd = capture_frame;
  GB->Port.LineEnd = line_hook;
  std::vector<Picture> pictures;
  captured = &pictures;
  frames_left = frames;
  if (snapshot) {
    // A fresh machine skips its first frame; this one draws the rest of
    // the frame the snapshot was made in.
    GB->Line.UCount = 0;
    EXPECT_EQ(InitMachine1(), 1);
    EXPECT_EQ(LoadSnapshot(path.c_str()), 1);
  } else {
    EXPECT_EQ(StartGB(path.c_str()), 1);
  }
  TrashGB();
  TrashMachine1();
  GB = program;
  return pictures;
}

std::vector<Picture> run_cartridge(const std::string& body, int frames, bool every_line = false) {
  TempDir dir;
  WriteBytes(dir / "t.gb", Cartridge(body.c_str()));
  return run_frames(dir / "t.gb", frames, every_line);
}

std::string row_text(const Row& row) {
  std::string s;
  for (const std::uint8_t p : row) s += static_cast<char>(p < 10 ? '0' + p : 'a' + p - 10);
  return s;
}

// A tile map (at `map`, 1 KB) filled with one tile.
std::string fill_map(const std::string& map, int tile) {
  return "  ld hl, " + map + "\n  ld bc, $0400\n.map:\n  ld a, " + std::to_string(tile) +
         "\n  ld (hl+), a\n  dec bc\n  ld a, b\n  or c\n  jr nz, .map\n";
}

std::string nops(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "  nop\n";
  return s;
}

// Cycles of the loop's first instructions after the wake-up: the line's
// first instruction starts on its cycle 0, and LDH (n),A writes on its
// third cycle. The photographs put a write on cycle c of a line after the
// first before the picture unit's dot 4c - 3.
constexpr int WakeCycles = 4;  // ldh a, ($44); ld l, a
constexpr int LdhWriteCycle = 2;
constexpr int dot_of_cycle(int cycle) {
  return 4 * cycle - 3;
}

// The pixel a write lands on when no sprite or window stalls the line:
// the photographed BGP changes put pixel p on dot 92 + p (the write's own
// pixel mixes the old value with the new).
constexpr int pixel_of_dot(int dot) {
  return dot - 92;
}

// The background colour 0 everywhere; each line writes BGP FF on cycle 39
// (dot 153) and its LY on cycle 43 (dot 169), and OBP0 in mode 2
// from the table: 04 (colour 1 light grey) up to line 100, 0C (black) from
// it. Sprite 0 covers lines 40-47 at x 16-23 in colour 1. MORE_SETUP runs
// first.
std::string bgp_body(const std::string& more_setup = "") {
  return cartridge(more_setup + R"(
  xor a
  ldh ($47), a
  ld hl, $FE00
  ld a, 56
  ld (hl+), a
  ld a, 24
  ld (hl+), a
  ld a, 1
  ld (hl+), a
  ld a, $93
  ldh ($40), a
)",
                   R"(
  ld h, $C1
  ld a, (hl)
  ldh ($48), a
  ld a, $FF
)" + nops(24) + R"(
  ldh ($47), a
  ld a, l
  ldh ($47), a
)",
                   0, 4, 100, 12);
}
const std::string BgpBody = bgp_body();
constexpr int BgpBlackDot = dot_of_cycle(WakeCycles + 2 + 2 + 3 + 2 + 24 + LdhWriteCycle);
constexpr int BgpWhiteDot = BgpBlackDot + 4 * 4;

// A row of runs: {first x, colour} from there to the next run.
struct Run {
  int x, colour;
};

Row runs(const std::vector<Run>& list) {
  Row row{};
  for (std::size_t i = 0; i < list.size(); ++i) {
    const int end = i + 1 < list.size() ? list[i + 1].x : LcdWidth;
    for (int x = list[i].x; x < end; ++x)
      row[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(list[i].colour);
  }
  return row;
}

// The sprite fetch of a sprite on a tile's first column holds the pixels
// for 11 dots (its 6, and 5 of the background fetch), as the photographed
// OBP0 changes show.
constexpr int AlignedSpriteDots = 11;

// Every line but line 0 (the loop sleeps through it) starts in the
// shade of the LY the line before wrote (line 0 is left with 144's, shade
// 0), turns black from the pixel of its first write to that of its second,
// which mixes FF with its own LY and stays black, and then shows its own
// LY's shade. The sprite holds the pixels behind it, and keeps
// the light grey OBP0 had on its lines: the frame-end sprite pass, which
// would draw it in the frame end's black, leaves those lines alone.
TEST(DotPicture, BgpWritesLandAtTheirDots) {
  ASSERT_EQ(BgpBlackDot, 153);
  const std::vector<Picture> pictures = run_cartridge(BgpBody, 10);
  ASSERT_FALSE(pictures.empty());
  const Picture& p = pictures.back();
  for (int y = 1; y < LcdHeight; ++y) {
    const int before = y == 1 ? 0 : (y - 1) & 3;
    const int after = y & 3;
    const Row want = (y >= 40 && y < 48)
                         ? runs({{0, before},
                                 {16, 9},
                                 {24, before},
                                 {pixel_of_dot(BgpBlackDot) - AlignedSpriteDots, 3},
                                 {pixel_of_dot(BgpWhiteDot) + 1 - AlignedSpriteDots, after}})
                         : runs({{0, before},
                                 {pixel_of_dot(BgpBlackDot), 3},
                                 {pixel_of_dot(BgpWhiteDot) + 1, after}});
    EXPECT_EQ(row_text(p[static_cast<std::size_t>(y)]), row_text(want)) << "line " << y;
  }
}

// Tile 3 has colour 1 on its first column only, and fills the background;
// each line writes SCX 0 in mode 2 (cycle 7), 3 on cycle 21 or 22 (dots 84
// and 88, both in mode 3) and then, once mode 3 is over, 0 or 3 again.
std::string scx_body(int nops_before, int reset) {
  return cartridge(R"(
  ld hl, $8030
  ld b, 8
.pattern:
  ld a, $80
  ld (hl+), a
  xor a
  ld (hl+), a
  dec b
  jr nz, .pattern
)" + fill_map("$9800", 3) +
                       R"(
  ld a, $E4
  ldh ($47), a
  ld a, $91
  ldh ($40), a
)",
                   R"(
  xor a
  ldh ($43), a
  ld a, 3
)" + nops(nops_before) +
                       R"(
  ldh ($43), a
  ld a, )" + std::to_string(reset) +
                       "\n" + nops(40) + R"(
  ldh ($43), a
)",
                   0, 0, 0, 0);
}

// The photographed fine-scroll changes show SCX's low bits taken between
// dots 81 and 85 of the line: a write landing on dot 81 scrolls the whole
// line by 3, one on dot 85 none of it, whatever SCX is by the line's end.
TEST(DotPicture, ScxFineScrollIsTakenAtItsDot) {
  struct Case {
    int nops, reset;
    int first_column;  // where the tiles' first column lands on the screen
  };
  for (const Case c : {Case{9, 0, 5}, Case{10, 3, 0}}) {
    const int dot = dot_of_cycle(WakeCycles + 1 + 3 + 2 + c.nops + LdhWriteCycle);
    SCOPED_TRACE("SCX 3 written on dot " + std::to_string(dot));
    const std::vector<Picture> pictures = run_cartridge(scx_body(c.nops, c.reset), 10);
    ASSERT_FALSE(pictures.empty());
    Row want{};
    for (int x = c.first_column; x < LcdWidth; x += 8) want[static_cast<std::size_t>(x)] = 1;
    for (int y = 1; y < LcdHeight; ++y)
      EXPECT_EQ(row_text(pictures.back()[static_cast<std::size_t>(y)]), row_text(want)) << y;
  }
}

// The window's map (9C00) holds tile 2, colour 1 on its even rows and 3 on
// its odd ones, the background tile 0, white;
// WY 0. Each line writes WX 167 (no window) in mode 2, then on cycle 30
// (dot 117, where pixel 25 is drawn) WX from the table: 107 (column 100)
// up to line 72, 17 (column 10) from it, and 167 again once mode 3 is over.
const std::string WindowBody = cartridge(R"(
  ld hl, $9020
  ld b, 8
.rows:
  ld a, $FF
  ld (hl+), a
  ld a, b
  and 1
  jr z, .even
  ld a, $FF
.even:
  ld (hl+), a
  dec b
  jr nz, .rows
)" + fill_map("$9C00", 2) + R"(
  ld a, $E4
  ldh ($47), a
  xor a
  ldh ($4A), a
  ld a, 167
  ldh ($4B), a
  ld a, $E1
  ldh ($40), a
)",
                                         R"(
  ld a, 167
  ldh ($4B), a
  ld h, $C1
  ld a, (hl)
)" + nops(15) + R"(
  ldh ($4B), a
  ld a, 167
)" + nops(30) + R"(
  ldh ($4B), a
)",
                                         0, 107, 72, 17);

// The window takes over where the pixels reach WX - 7 after the write has
// landed: at column 100 on the lines that ask for it there, nowhere on
// those that ask for column 10, already drawn by then. The line renderer,
// reading WX at the line's end, would draw no window at all. The window's
// own line counts the lines it was drawn on, from line 1: line y shows its
// row y - 1.
TEST(DotPicture, WxWriteLandsAtItsDot) {
  const std::vector<Picture> pictures = run_cartridge(WindowBody, 10);
  ASSERT_FALSE(pictures.empty());
  const Row none{};
  for (int y = 1; y < LcdHeight; ++y) {
    const int window_colour = ((y - 1) & 1) ? 4 + 3 : 4 + 1;
    EXPECT_EQ(row_text(pictures.back()[static_cast<std::size_t>(y)]),
              row_text(y < 72 ? runs({{0, 0}, {100, window_colour}}) : none))
        << "line " << y;
  }
}

// A window cartridge: tile 3 made by TILE3 (at 8030) fills the window's
// map (9C00), with the tiles at 8000 (LCDC F1), over the background's tile
// 0, white; BGP E4, WY and WX as given, and the line loop LOOP with its WX
// tables (TABLE1 up to line SPLIT, TABLE2 from it).
std::string window_cartridge(const std::string& tile3, int wy, int wx, const std::string& loop,
                             int table1, int split, int table2) {
  return cartridge(tile3 + fill_map("$9C00", 3) + "  ld a, $E4\n  ldh ($47), a\n  ld a, " +
                       std::to_string(wy) + "\n  ldh ($4A), a\n  ld a, " + std::to_string(wx) +
                       "\n  ldh ($4B), a\n  ld a, $F1\n  ldh ($40), a\n",
                   loop, 0, table1, split, table2);
}

// Tile 3 with colour 1 on its even rows and 3 on its odd ones.
const std::string StripedTile3 = R"(
  ld hl, $8030
  ld b, 4
.rows:
  ld a, $FF
  ld (hl+), a
  xor a
  ld (hl+), a
  ld a, $FF
  ld (hl+), a
  ld (hl+), a
  dec b
  jr nz, .rows
)";

// Each line writes WX from the table in mode 2 only.
const std::string WxFromTable = R"(
  ld h, $C1
  ld a, (hl)
  ldh ($4B), a
)";

// The striped window from WY 0, WX written in mode 2 only, so the line
// renderer draws it: 167 (no window) up to line 72, 87 (column 80) from line
// 73 on.
const std::string LateWindowBody = window_cartridge(StripedTile3, 0, 167, WxFromTable, 167, 73, 87);

// The console's window takes its tiles where LCDC bit 4 says, and its own
// line counts the lines it was drawn on, from 73: line y shows its row
// y - 73 (this core's window, LY - WY, would show row y, and its tiles from
// 9000, blank).
TEST(DotPicture, LineRendererDrawsTheConsolesWindow) {
  const std::vector<Picture> pictures = run_cartridge(LateWindowBody, 10);
  ASSERT_FALSE(pictures.empty());
  for (int y = 1; y < LcdHeight; ++y) {
    const int window_colour = ((y - 73) & 1) ? 4 + 3 : 4 + 1;
    EXPECT_EQ(row_text(pictures.back()[static_cast<std::size_t>(y)]),
              row_text(y < 73 ? Row{} : runs({{0, 0}, {80, window_colour}})))
        << "line " << y;
  }
}

// Tile 3's every row has the colours 0 0 2 2 1 1 3 3; WY 0, and WX in mode
// 2 only: 167 (no window) up to line 72, 3 from line 73 on.
const std::string LeftWindowBody = window_cartridge(R"(
  ld hl, $8030
  ld b, 8
.rows:
  ld a, $0F
  ld (hl+), a
  ld a, $33
  ld (hl+), a
  dec b
  jr nz, .rows
)",
                                                    0, 167, WxFromTable, 167, 73, 3);

// The console's WX 3 puts the window's first four columns left of the
// screen, as the photographed WX 4 puts its first three: column 0 shows the
// tile's column 4.
TEST(DotPicture, LineRendererHidesTheWindowsColumnsLeftOfTheScreen) {
  const std::vector<Picture> pictures = run_cartridge(LeftWindowBody, 10);
  ASSERT_FALSE(pictures.empty());
  const std::array<int, 8> tile = {0, 0, 2, 2, 1, 1, 3, 3};
  Row window{};
  for (std::size_t x = 0; x < window.size(); ++x)
    window[x] = static_cast<std::uint8_t>(4 + tile[(x + 4) % 8]);
  for (int y : {1, 72, 73, 100, 143}) {
    EXPECT_EQ(row_text(pictures.back()[static_cast<std::size_t>(y)]),
              row_text(y < 73 ? Row{} : window))
        << "line " << y;
  }
}

// With LINEDELAY=0 a line is drawn as it starts, before the console's
// line start has seen WY meet LY: the window still starts on line WY (40),
// with its row 0 (the striped tile 3, the window from column 0).
TEST(DotPicture, WindowStartsOnLineWYWhenLinesAreDrawnAsTheyStart) {
  const std::string body = window_cartridge(StripedTile3, 40, 7, "", 0, 0, 0);
  TempDir dir;
  WriteBytes(dir / "t.gb", Cartridge(body.c_str()));
  const std::vector<Picture> pictures = run_frames(dir / "t.gb", 10, false, false, 0);
  ASSERT_FALSE(pictures.empty());
  for (int y = 38; y < 44; ++y) {
    const int row = y - 40;
    EXPECT_EQ(row_text(pictures.back()[static_cast<std::size_t>(y)]),
              row_text(y < 40 ? Row{} : runs({{0, (row & 1) ? 4 + 3 : 4 + 1}})))
        << "line " << y;
  }
}

// The background colour 1 everywhere. Each line writes BGP E4 in mode 2,
// and FF once its mode 3 is over (at dot 293), as a handler preparing the
// next line would: the line is drawn in E4's shade 1, not the FF standing
// at its end.
TEST(DotPicture, WriteAfterModeThreeLeavesTheLineAlone) {
  const std::string body = cartridge(fill_map("$9800", 1) + R"(
  ld a, $91
  ldh ($40), a
)",
                                     R"(
  ld a, $E4
  ldh ($47), a
)" + nops(60) + R"(
  ld a, $FF
  ldh ($47), a
)",
                                     0, 0, 0, 0);
  const std::vector<Picture> pictures = run_cartridge(body, 10);
  ASSERT_FALSE(pictures.empty());
  for (int y = 1; y < LcdHeight; ++y) {
    EXPECT_EQ(row_text(pictures.back()[static_cast<std::size_t>(y)]), row_text(runs({{0, 1}})))
        << "line " << y;
  }
}

// Every line through the picture unit gives the line renderer's picture,
// frame for frame, where nothing changes in mode 3: the demo, and the
// cartridges above, whose lines with writes in mode 3 go through the unit
// both ways.
TEST(DotPicture, EveryLineByDotsEqualsTheLineRenderer) {
  struct Case {
    std::string name;
    std::string path;
  };
  TempDir dir;
  const std::vector<std::pair<const char*, std::string>> bodies = {
      {"bgp.gb", BgpBody},
      {"scx.gb", scx_body(9, 0)},
      {"window.gb", WindowBody},
      {"late-window.gb", LateWindowBody},
      {"left-window.gb", LeftWindowBody}};
  std::vector<Case> cases = {{"the demo", std::string(GB_BINARY_DIR) + "/games/DEMO.GB"}};
  for (const auto& [name, body] : bodies) {
    WriteBytes(dir / name, Cartridge(body.c_str()));
    cases.push_back({name, dir / name});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Picture> lines = run_frames(c.path, 300, false);
    const std::vector<Picture> dots = run_frames(c.path, 300, true);
    ASSERT_EQ(lines.size(), dots.size());
    int wrong = 0;
    for (std::size_t f = 0; f < lines.size() && wrong < 5; ++f) {
      for (int y = 0; y < LcdHeight && wrong < 5; ++y) {
        const Row& want = lines[f][static_cast<std::size_t>(y)];
        const Row& got = dots[f][static_cast<std::size_t>(y)];
        if (got != want) {
          ADD_FAILURE() << "frame " << f << " line " << y << "\n  lines " << row_text(want)
                        << "\n  dots  " << row_text(got);
          ++wrong;
        }
      }
    }
  }
}

// --- Snapshots: the line's log in section PICT ----------------------------

// The BGP cartridge with the timer reloading every 4 machine cycles, so that
// the run stops for a device step on every fourth cycle (nothing is served:
// IE has the LCD request alone); the test saves on one of them.
const std::string TimedBgpBody = bgp_body(R"(
  ld a, $FF
  ldh ($06), a
  ld a, $05
  ldh ($07), a
)");

constexpr std::uint8_t SavedLine = 50;
void (*device_step)(Processor&) = nullptr;
std::vector<std::uint8_t>* saved = nullptr;
std::size_t saved_frame = 0;

// On line 50, between its two BGP writes: inside mode 3, once.
void save_in_mode3(Processor& cpu) {
  device_step(cpu);
  const int dot = (ConsoleIPeriod - cpu.ICount) * 4;
  if (saved->empty() && cpu.RAM[RegLY] == SavedLine && dot > BgpBlackDot && dot < BgpWhiteDot) {
    ASSERT_EQ(SaveMachine(saved), 1);
    saved_frame = captured->size();
  }
}

void arm_save(std::uint8_t ly) {
  if (ly == SavedLine && GB->CPU.DeviceStep != save_in_mode3) {
    device_step = GB->CPU.DeviceStep;
    GB->CPU.DeviceStep = save_in_mode3;
  }
}

// A snapshot made inside mode 3, between a line's two writes, goes on to
// the same picture: the restored run draws the rest of that frame as the
// run that made it did, the line cut in two included.
TEST(DotPicture, SnapshotInsideMode3RestoresTheSamePicture) {
  TempDir dir;
  WriteBytes(dir / "t.gb", Cartridge(TimedBgpBody.c_str()));
  std::vector<std::uint8_t> bytes;
  saved = &bytes;
  line_hook = arm_save;
  const std::vector<Picture> original = run_frames(dir / "t.gb", 12, false);
  line_hook = nullptr;
  ASSERT_FALSE(bytes.empty()) << "no device step fell between the writes";
  ASSERT_LT(saved_frame, original.size());
  WriteBytes(dir / "mid.gbs", bytes);
  const std::vector<Picture> restored = run_frames(dir / "mid.gbs", 1, false, true);
  ASSERT_EQ(restored.size(), 1u);
  for (int y = SavedLine; y < LcdHeight; ++y) {
    EXPECT_EQ(row_text(restored[0][static_cast<std::size_t>(y)]),
              row_text(original[saved_frame][static_cast<std::size_t>(y)]))
        << "line " << y;
  }
}

// A damaged PICT section is refused with the reason; the section's bytes:
// in play, LY, the eight registers, the count, 64 writes of four bytes,
// WY met, the window's line.
TEST(DotPicture, DamagedPictureSectionIsRefused) {
  TempDir dir;
  WriteBytes(dir / "t.gb", Cartridge(BgpBody.c_str()));
  testing::WriteText(dir / "prefs", "CPU=1\n");
  ASSERT_EQ(
      testing::RunGbrun(dir, {"--frames", "12", "--save-at", "11", "s.gbs", "t.gb"}, 60).Status, 0);
  std::filesystem::remove(dir / "prefs");
  const testing::Bytes good = testing::ReadBytes(dir / "s.gbs");
  const long at = testing::SectionOffset(good, "PICT");
  ASSERT_GE(at, 0);
  ASSERT_EQ(static_cast<std::size_t>(at) + PictureLog::StateBytes, good.size()) << "PICT is last";
  EXPECT_EQ(testing::SectionOffset(testing::ReadBytes(dir / "t.gb"), "PICT"), -1);
  struct Damage {
    const char* what;
    std::vector<std::pair<int, std::uint8_t>> bytes;  // {offset in the section, value}
    const char* said;
  };
  const std::vector<Damage> damages = {
      {"a flag of 2", {{0, 2}}, "neither 0 nor 1"},
      {"WY met 2", {{PictureLog::StateBytes - 2, 2}}, "neither 0 nor 1"},
      {"65 writes", {{0, 1}, {10, 65}}, "more display writes"},
      {"writes of no line", {{0, 0}, {10, 1}}, "of no line"},
      {"line 144", {{0, 1}, {1, 144}, {10, 0}}, "outside the visible lines"},
      {"dot 456", {{0, 1}, {10, 1}, {11, 0xC8}, {12, 1}}, "out of order"},
      {"dots going back", {{0, 1}, {10, 2}, {11, 100}, {12, 0}, {15, 99}, {16, 0}}, "out of order"},
      {"register 8", {{0, 1}, {10, 1}, {11, 0}, {12, 0}, {13, 8}}, "no display has"},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    testing::Bytes bad = good;
    for (const auto& [offset, value] : d.bytes) bad[static_cast<std::size_t>(at + offset)] = value;
    testing::WriteBytes(dir / "bad.gbs", bad);
    const testing::RunResult run = testing::RunGbrun(dir, {"--frames", "1", "bad.gbs"}, 60);
    EXPECT_NE(run.Out.find("refused"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("PICT"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find(d.said), std::string::npos) << run.Out;
  }
  testing::Bytes cut(good.begin(), good.end() - 10);
  testing::WriteBytes(dir / "cut.gbs", cut);
  const testing::RunResult run = testing::RunGbrun(dir, {"--frames", "1", "cut.gbs"}, 60);
  EXPECT_NE(run.Out.find("PICT"), std::string::npos) << run.Out;
}

}  // namespace
}  // namespace gb
