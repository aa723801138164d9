// Display method 1: the picture of the Game Boy, drawn into XBuf and shown on
// the screen image.
//
// Data flow, once per drawn frame:
//   - the machine's line event calls RefreshLine1 for lines 0 to 143; each call
//     reads LCDC, the scroll and window registers from RAM as they stand at
//     that moment and writes one row of XBuf: the background, then the window
//     over it (under the console's rules, a line whose display registers
//     were written inside its mode 3 is drawn by the picture unit instead,
//     video/dot_picture.h);
//   - after line 143 RefreshSprites1 draws all 40 OAM entries over the whole
//     buffer at once, from OAM and the sprite palettes as they stand then,
//     and puts back the rows the picture unit drew, sprites and all;
//   - RefreshScreen1 runs the blit queue, copies the 144 visible rows of XBuf
//     into the screen image at (96, 33) and presents the screen.
//
// XBuf holds screen colour numbers, so presenting is a plain row copy. Its
// wide margins (48 bytes left, 48 right of the visible 160) take fine scroll,
// window tiles and sprite overhang, so the inner loops draw whole tiles of
// eight pixels with no clipping and no per-pixel tests.
//
// Pixels are made eight at a time in a 64-bit word, byte j of the word (in
// memory order) being screen pixel j of the tile row: the two pattern bytes of
// a row are spread into byte masks through a table, and a few AND/XOR steps
// pick one of four colours per byte. Sprites use the same masks to leave
// colour index 0 transparent.
//
// Every address the renderers form from guest state is kept inside the 64 KB
// image: tile, map and pattern addresses wrap at 16 bits as the Game Boy's own
// addresses do, and a video pointer that does not point into RAM (a snapshot
// may restore one anywhere) is replaced by the base LCDC selects.

#include "video/pc1.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "machine/gb.h"
#include "platform/gfx_mem.h"
#include "video/display.h"
#include "video/dot_picture.h"

namespace gb {

std::array<std::uint8_t, 16> XPal{};

namespace {

namespace sprite_attr {
constexpr std::uint8_t Palette1 = 0x10;
constexpr std::uint8_t FlipX = 0x20;
constexpr std::uint8_t FlipY = 0x40;
}  // namespace sprite_attr

constexpr int TileBytes = 16;
constexpr int MapColumns = 32;
constexpr int BgTilesPerLine = 21;  // one more than 160 pixels need, for the fine scroll
constexpr int WindowMaxColumn = 159;
constexpr int SpriteMaxY = 159;
constexpr int SpriteMaxX = 167;
constexpr int SpriteLeftByte = 40;       // XBuf byte of screen column X - 8 is 40 + X
constexpr std::uint8_t WindowGroup = 4;  // XPal entries 4 to 7 colour the window alone
constexpr std::uint8_t Sprite0Colour = 24;
constexpr std::uint8_t Sprite1Colour = 28;
constexpr int ScreenRowBytes = 320;

// Byte masks of a pattern byte: byte j of the word, in memory order, is 0xFF
// when the pattern bit of pixel j is set. Normal order reads bit 7 as pixel
// 0; the mirrored table reads bit 0 as pixel 0, for sprites flipped in x.
constexpr std::array<std::uint64_t, 256> make_masks(bool mirrored) {
  std::array<std::uint64_t, 256> masks{};
  for (int b = 0; b < 256; ++b) {
    std::uint64_t m = 0;
    for (int j = 0; j < 8; ++j) {
      const int bit = mirrored ? j : 7 - j;
      if ((b >> bit) & 1) {
        const int byte_in_word = std::endian::native == std::endian::little ? j : 7 - j;
        m |= std::uint64_t{0xFF} << (8 * byte_in_word);
      }
    }
    masks[static_cast<std::size_t>(b)] = m;
  }
  return masks;
}

constexpr std::array<std::uint64_t, 256> Masks = make_masks(false);
constexpr std::array<std::uint64_t, 256> MirroredMasks = make_masks(true);

// Four colours prepared for painting eight pixels at once: with m0 and m1 the
// masks of the two pattern bytes, each byte gets c0, c1, c2 or c3 for colour
// index 0, 1, 2 or 3.
struct Colours4 {
  std::uint64_t c0;     // colour 0 in every byte
  std::uint64_t x01;    // c0 ^ c1
  std::uint64_t x02;    // c0 ^ c2
  std::uint64_t x0123;  // c0 ^ c1 ^ c2 ^ c3
};

constexpr std::uint64_t every_byte(std::uint8_t c) {
  return c * std::uint64_t{0x0101010101010101};
}

constexpr Colours4 make_colours(std::uint8_t c0, std::uint8_t c1, std::uint8_t c2,
                                std::uint8_t c3) {
  const std::uint64_t w0 = every_byte(c0), w1 = every_byte(c1);
  const std::uint64_t w2 = every_byte(c2), w3 = every_byte(c3);
  return {w0, w0 ^ w1, w0 ^ w2, w0 ^ w1 ^ w2 ^ w3};
}

inline std::uint64_t paint(const Colours4& k, std::uint64_t m0, std::uint64_t m1) {
  const std::uint64_t low = k.c0 ^ (m0 & k.x01);      // c0 or c1
  const std::uint64_t diff = k.x02 ^ (m0 & k.x0123);  // (c0 or c1) ^ (c2 or c3)
  return low ^ (m1 & diff);
}

inline void store8(std::uint8_t* dst, std::uint64_t pixels) {
  std::memcpy(dst, &pixels, 8);
}

inline std::uint64_t load8(const std::uint8_t* src) {
  std::uint64_t pixels;
  std::memcpy(&pixels, src, 8);
  return pixels;
}

// Offset of a decoded video pointer inside RAM, or the given base when the
// pointer lies elsewhere, so that no renderer reads outside the image.
std::uint16_t ram_offset(const std::uint8_t* p, std::uint16_t base_if_outside) {
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t ram = reinterpret_cast<std::uintptr_t>(GB->CPU.RAM);
  if (p != nullptr && at - ram < 0x10000) return static_cast<std::uint16_t>(at - ram);
  return base_if_outside;
}

// The shades in BPal, SPal0 and SPal1 are 0 to 3; a restored snapshot may hold
// any byte there, so the group index is kept to its four entries.
inline std::uint8_t shade(const std::array<std::uint8_t, 4>& pal, int i) {
  return pal[i] & 3;
}

Colours4 group_colours(std::uint8_t group) {
  return make_colours(
      XPal[group + shade(GB->Video.BPal, 0)], XPal[group + shade(GB->Video.BPal, 1)],
      XPal[group + shade(GB->Video.BPal, 2)], XPal[group + shade(GB->Video.BPal, 3)]);
}

Colours4 sprite_colours(const std::array<std::uint8_t, 4>& pal, std::uint8_t first) {
  // Colour index 0 is transparent, its colour is never written.
  return make_colours(first, first + shade(pal, 1), first + shade(pal, 2), first + shade(pal, 3));
}

// Draws `tiles` tiles side by side from map column first_column (wrapping at
// 32) of the map row, patterns at pattern_row + 16 x (t ^ tile_xor). Wrap
// keeps every address inside the 64 KB image for bases near its end; the
// usual bases never need it.
template <bool Wrap>
void draw_tiles(std::uint8_t* dst, const std::uint8_t* ram, unsigned map_row, unsigned first_column,
                unsigned pattern_row, unsigned tile_xor, unsigned tiles, Colours4 colours) {
  std::uint8_t* const end = dst + 8 * tiles;
  unsigned column = first_column;
  if constexpr (Wrap) {
    for (; dst != end; dst += 8, ++column) {
      const unsigned t = ram[(map_row + (column & (MapColumns - 1))) & 0xFFFF] ^ tile_xor;
      const unsigned at = pattern_row + t * TileBytes;
      store8(dst, paint(colours, Masks[ram[at & 0xFFFF]], Masks[ram[(at + 1) & 0xFFFF]]));
    }
  } else {
    const std::uint8_t* const map = ram + map_row;
    const std::uint8_t* const patterns = ram + pattern_row;
    for (; dst != end; dst += 8, ++column) {
      const std::uint8_t* pair = patterns + (map[column & (MapColumns - 1)] ^ tile_xor) * TileBytes;
      store8(dst, paint(colours, Masks[pair[0]], Masks[pair[1]]));
    }
  }
}

// Whether a map row and a tile area starting at these offsets lie wholly
// inside the image, as they do for every base LCDC can select.
constexpr bool inside_image(unsigned map_row, unsigned pattern_base) {
  return map_row + MapColumns <= 0x10000 && pattern_base + 256 * TileBytes <= 0x10000;
}

void draw_layer(std::uint8_t* dst, unsigned map_row, unsigned first_column, unsigned pattern_base,
                unsigned row_in_tile, unsigned tile_xor, unsigned tiles, Colours4 colours) {
  const std::uint8_t* ram = GB->CPU.RAM;
  const unsigned pattern_row = pattern_base + row_in_tile * 2;
  if (inside_image(map_row, pattern_base)) {
    draw_tiles<false>(dst, ram, map_row, first_column, pattern_row, tile_xor, tiles, colours);
  } else {
    draw_tiles<true>(dst, ram, map_row, first_column, pattern_row, tile_xor, tiles, colours);
  }
}

void draw_background(std::uint8_t* row, std::uint8_t line, std::uint8_t lcdc, unsigned tiles) {
  const std::uint16_t chr =
      ram_offset(GB->Video.ChrGen, (lcdc & LCDCTileData) ? TileData8000 : TileData8800);
  const std::uint16_t map =
      ram_offset(GB->Video.BgdTab, (lcdc & LCDCBackgroundMap) ? TileMap9C00 : TileMap9800);
  // From the 0x8800 base the numbers are signed with tile 0 at 0x9000, so the
  // tile's place is (t + 128) mod 256, which is t with bit 7 flipped.
  const unsigned tile_xor = (lcdc & LCDCTileData) ? 0 : 0x80;
  const unsigned y = (line + GB->CPU.RAM[RegSCY]) & 0xFF;
  const std::uint8_t scx = GB->CPU.RAM[RegSCX];
  draw_layer(row + XBufVisibleX - (scx & 7), map + (y >> 3) * MapColumns, scx >> 3, chr, y & 7,
             tile_xor, tiles, group_colours(0));
}

// The window's row `wy` of its own. This core's window always numbers its
// tiles signed around 0x9000, whatever LCDC bit 4 says; the console's
// (`by_lcdc`) takes them where the background does.
void draw_window(std::uint8_t* row, std::uint8_t lcdc, unsigned first_column, unsigned wy,
                 bool by_lcdc) {
  const std::uint16_t map =
      ram_offset(GB->Video.WndTab, (lcdc & LCDCWindowMap) ? TileMap9C00 : TileMap9800);
  const bool low_tiles = by_lcdc && (lcdc & LCDCTileData);
  draw_layer(row + XBufVisibleX + first_column, map + (wy >> 3) * MapColumns, 0,
             low_tiles ? TileData8000 : TileData8800, wy & 7, low_tiles ? 0 : 0x80,
             20 - first_column / 8, group_colours(WindowGroup));
}

}  // namespace

int InitMachine1() {
  GXSetPaletteRange(GameBoyPalette.data(), GameBoyColourBase,
                    static_cast<int>(GameBoyPalette.size()));
  // A second initialisation starts from a fresh buffer instead of leaking the old one.
  TrashMachine1();
  GB->XBuf = static_cast<std::uint8_t*>(GXGetMem(XBufBytes, MemClear | MemFatal));
  if (GB->XBuf == nullptr) return 0;
  for (std::size_t i = 0; i < XPal.size(); ++i)
    XPal[i] = static_cast<std::uint8_t>(GameBoyColourBase + i);
  return 1;
}

void TrashMachine1() {
  if (GB->XBuf != nullptr) GXFreeMem(GB->XBuf);
  GB->XBuf = nullptr;
}

void RefreshScreen1() {
  // The queue holds the pointer's restore, so it must run before the picture
  // lands or the pointer would leave traces in the Game Boy area.
  GXDoBlit();
  std::uint8_t* screen = ScreenPointer();
  if (GB->XBuf != nullptr && screen != nullptr) {
    for (int y = 0; y < LcdHeight; ++y) {
      std::memcpy(screen + (LcdScreenY + y) * ScreenRowBytes + LcdScreenX,
                  GB->XBuf + y * XBufRowBytes + XBufVisibleX, LcdWidth);
    }
  }
  GXSystemUpdate();
}

void RefreshLine1(std::uint8_t line) {
  if (GB->XBuf == nullptr || GB->CPU.RAM == nullptr) return;
  const bool console = GB->CPU.CPURules == RulesConsole;
  LineWindow console_window;
  if (console) [[unlikely]] {
    if (DrawLineByDots(line, &console_window)) return;
  }
  std::uint8_t* row = GB->XBuf + line * XBufRowBytes;
  const std::uint8_t lcdc = GB->CPU.RAM[RegLCDC];
  const std::uint8_t wx = GB->CPU.RAM[RegWX];
  const unsigned window_column = wx > 7 ? wx - 7u : 0u;
  const bool window = console ? console_window.Drawn
                              : (lcdc & LCDCOn) && (lcdc & LCDCWindowOn) &&
                                    line >= GB->CPU.RAM[RegWY] && window_column <= WindowMaxColumn;

  if ((lcdc & LCDCOn) && (lcdc & LCDCBackgroundOn)) {
    // The window covers the line from its first column to the right edge, so
    // background tiles wholly under it are left out: the visible pixels are
    // the same and a full-width window costs no more than the background.
    const unsigned scx_fine = GB->CPU.RAM[RegSCX] & 7;
    const unsigned tiles =
        window ? std::min<unsigned>(BgTilesPerLine, (window_column + scx_fine + 7) / 8)
               : BgTilesPerLine;
    draw_background(row, line, lcdc, tiles);
  } else {
    // Colour 16 is the first background colour whatever BGP says.
    std::memset(row + XBufVisibleX, XPal[0], LcdWidth);
  }
  if (window) {
    const unsigned wy = console ? console_window.Row : line - GB->CPU.RAM[RegWY];
    draw_window(row, lcdc, window_column, wy, console);
  }
}

void RefreshSprites1() {
  if (GB->XBuf == nullptr || GB->CPU.RAM == nullptr) return;
  const std::uint8_t* const ram = GB->CPU.RAM;
  std::uint8_t* const xbuf = GB->XBuf;
  const int height = (ram[RegLCDC] & LCDCTallSprites) ? 16 : 8;
  const Colours4 palette0 = sprite_colours(GB->Video.SPal0, Sprite0Colour);
  const Colours4 palette1 = sprite_colours(GB->Video.SPal1, Sprite1Colour);

  // From the last entry to the first, so that lower entries end up on top.
  for (int n = OAMEntries - 1; n >= 0; --n) {
    const std::uint8_t* entry = ram + OAMStart + 4 * n;
    const int y = entry[0], x = entry[1], attr = entry[3];
    if (y == 0 || y > SpriteMaxY || x == 0 || x > SpriteMaxX) continue;

    // Rows cut off above the screen (skip), the first screen row (top) and
    // the rows drawn, never below line 143.
    int skip = 0, top = y - 16, rows = std::min(height, 160 - y);
    if (y <= 15) {
      skip = 16 - y;
      top = 0;
      rows = height - skip;
      if (rows <= 0) continue;
    }

    unsigned tile = entry[2];
    if (height == 16) tile &= 0xFE;
    const std::uint8_t* pattern = ram + TileData8000 + tile * TileBytes;
    int pattern_row = skip, step = 2;
    if (attr & sprite_attr::FlipY) {
      pattern_row = height - 1 - skip;
      step = -2;
    }
    const std::uint8_t* pair = pattern + 2 * pattern_row;
    const std::array<std::uint64_t, 256>& masks =
        (attr & sprite_attr::FlipX) ? MirroredMasks : Masks;
    const Colours4 colours = (attr & sprite_attr::Palette1) ? palette1 : palette0;
    std::uint8_t* dst = xbuf + top * XBufRowBytes + SpriteLeftByte + x;

    for (int r = 0; r < rows; ++r, pair += step, dst += XBufRowBytes) {
      const std::uint64_t m0 = masks[pair[0]], m1 = masks[pair[1]];
      const std::uint64_t opaque = m0 | m1;
      const std::uint64_t old = load8(dst);
      store8(dst, old ^ ((old ^ paint(colours, m0, m1)) & opaque));
    }
  }
  KeepRowsDrawnByDots();
}

// Game Boy colour i shows GameBoyPalette entry i.
std::uint8_t SourceColor1(std::uint8_t colour) {
  return colour;
}

void Sound1(std::uint8_t /*reg*/, std::uint8_t /*value*/) {}

// No serial partner exists: a transfer never completes.
std::uint8_t SIOSend1(std::uint8_t /*value*/) {
  return 0;
}

std::uint8_t SIOReceive1(std::uint8_t* /*value*/) {
  return 0;
}

}  // namespace gb
