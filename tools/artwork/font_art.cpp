// The glyphs are drawn below as rows of text, a group of characters at a
// time: '#' is ink, '.' paper, and '|' separates one character from the next
// within a row. Capitals and figures stand on rows 2 to 8, small letters
// are 5 rows high (4 to 8) and descend to row 10; row 0 stays empty so that
// stacked lines keep apart.
#include "tools/artwork/font_art.h"

#include <array>
#include <cstdio>
#include <string_view>

#include "tools/artwork/canvas.h"

namespace gb::artwork {

namespace {

using GlyphRows = std::array<std::string_view, FontHeight>;

// Codes and columns pair up by position: the nth character of Codes owns the nth column of every
// row in Rows, so a glyph can only be added, dropped or moved by changing Codes and all eleven
// rows together.
struct GlyphGroup {
  std::string_view Codes;  // the characters of the group, left to right
  // Top row first. The first row sets where the columns begin and end, and the other rows must
  // have their separators at the same offsets.
  GlyphRows Rows;
};

// This can double as a printable code without confusion, because separators are looked for in Rows
// and not in Codes; the bar's own glyph is drawn with ink like the rest.
constexpr char Separator = '|';
constexpr char Ink = '#';
constexpr std::uint8_t PaperColour = 0;
constexpr std::uint8_t InkColour = 1;
// The gap is not drawn in the rows. It is added when a glyph is measured, so a column of 5
// characters gives an advance of 6.
constexpr int GlyphGap = 1;  // blank column after every glyph, part of its advance

// What every code without a glyph of its own shows.
constexpr std::array<std::string_view, FontHeight> MissingGlyph = {
    ".....", ".....", "#####", "#...#", "#...#", "#...#",
    "#...#", "#...#", "#####", ".....", ".....",
};

// Groups and the codes inside them ascend without a break, as the assertion below demands. Glyph
// widths may differ within a group. Where a row is written as two literals, the language joins
// them into one string, so the break between them does not end a column.
constexpr std::array<GlyphGroup, 8> Glyphs = {{
    {" !\"#$%&'()*+,-./",
     {
         "...|.|...|.....|.....|.....|.....|.|...|...|.....|.....|..|....|.|.....",
         "...|.|...|.....|..#..|.....|.....|.|..#|#..|.....|.....|..|....|.|.....",
         "...|#|#.#|.#.#.|.####|##...|.##..|#|.#.|.#.|.....|.....|..|....|.|....#",
         "...|#|#.#|.#.#.|#.#..|##..#|#..#.|#|#..|..#|..#..|..#..|..|....|.|...#.",
         "...|#|...|#####|#.#..|...#.|#.#..|.|#..|..#|#.#.#|..#..|..|....|.|...#.",
         "...|#|...|.#.#.|.###.|..#..|.#...|.|#..|..#|.###.|#####|..|####|.|..#..",
         "...|#|...|#####|..#.#|.#...|#.#.#|.|#..|..#|#.#.#|..#..|..|....|.|.#...",
         "...|.|...|.#.#.|..#.#|#..##|#..#.|.|#..|..#|..#..|..#..|..|....|.|.#...",
         "...|#|...|.#.#.|####.|...##|.##.#|.|.#.|.#.|.....|.....|.#|....|#|#....",
         "...|.|...|.....|..#..|.....|.....|.|..#|#..|.....|.....|#.|....|.|.....",
         "...|.|...|.....|.....|.....|.....|.|...|...|.....|.....|..|....|.|.....",
     }},
    {"0123456789:;<=>?@",
     {
         ".....|...|.....|.....|.....|.....|.....|.....|.....|.....|.|..|....|.....|....|.....|...."
         ".",
         ".....|...|.....|.....|.....|.....|.....|.....|.....|.....|.|..|....|.....|....|.....|...."
         ".",
         ".###.|.#.|.###.|.###.|...#.|#####|..##.|#####|.###.|.###.|.|..|...#|.....|#...|.###.|.###"
         ".",
         "#...#|##.|#...#|#...#|..##.|#....|.#...|....#|#...#|#...#|.|..|..#.|.....|.#..|#...#|#..."
         "#",
         "#..##|.#.|....#|....#|.#.#.|####.|#....|...#.|#...#|#...#|.|..|.#..|#####|..#.|....#|#.##"
         "#",
         "#.#.#|.#.|...#.|..##.|#..#.|....#|####.|..#..|.###.|.####|#|.#|#...|.....|...#|...#.|#.#."
         "#",
         "##..#|.#.|..#..|....#|#####|....#|#...#|.#...|#...#|....#|.|..|.#..|#####|..#.|..#..|#.##"
         "#",
         "#...#|.#.|.#...|#...#|...#.|#...#|#...#|.#...|#...#|...#.|.|..|..#.|.....|.#..|.....|#..."
         ".",
         ".###.|###|#####|.###.|...#.|.###.|.###.|.#...|.###.|.##..|#|.#|...#|.....|#...|..#..|.###"
         "#",
         ".....|...|.....|.....|.....|.....|.....|.....|.....|.....|.|#.|....|.....|....|.....|...."
         ".",
         ".....|...|.....|.....|.....|.....|.....|.....|.....|.....|.|..|....|.....|....|.....|...."
         ".",
     }},
    {"ABCDEFGHIJKLM",
     {
         ".....|.....|.....|.....|.....|.....|.....|.....|...|.....|.....|....|.....",
         ".....|.....|.....|.....|.....|.....|.....|.....|...|.....|.....|....|.....",
         ".###.|####.|.###.|####.|#####|#####|.###.|#...#|###|....#|#...#|#...|#...#",
         "#...#|#...#|#...#|#...#|#....|#....|#...#|#...#|.#.|....#|#..#.|#...|##.##",
         "#...#|#...#|#....|#...#|#....|#....|#....|#...#|.#.|....#|#.#..|#...|#.#.#",
         "#####|####.|#....|#...#|####.|####.|#.###|#####|.#.|....#|##...|#...|#.#.#",
         "#...#|#...#|#....|#...#|#....|#....|#...#|#...#|.#.|....#|#.#..|#...|#...#",
         "#...#|#...#|#...#|#...#|#....|#....|#...#|#...#|.#.|#...#|#..#.|#...|#...#",
         "#...#|####.|.###.|####.|#####|#....|.####|#...#|###|.###.|#...#|####|#...#",
         ".....|.....|.....|.....|.....|.....|.....|.....|...|.....|.....|....|.....",
         ".....|.....|.....|.....|.....|.....|.....|.....|...|.....|.....|....|.....",
     }},
    {"NOPQRSTUVWXYZ",
     {
         ".....|.....|.....|.....|.....|.....|.....|.....|.....|.....|.....|.....|.....",
         ".....|.....|.....|.....|.....|.....|.....|.....|.....|.....|.....|.....|.....",
         "#...#|.###.|####.|.###.|####.|.###.|#####|#...#|#...#|#...#|#...#|#...#|#####",
         "#...#|#...#|#...#|#...#|#...#|#...#|..#..|#...#|#...#|#...#|#...#|#...#|....#",
         "##..#|#...#|#...#|#...#|#...#|#....|..#..|#...#|#...#|#...#|.#.#.|.#.#.|...#.",
         "#.#.#|#...#|####.|#...#|####.|.###.|..#..|#...#|#...#|#.#.#|..#..|..#..|..#..",
         "#..##|#...#|#....|#.#.#|#.#..|....#|..#..|#...#|#...#|#.#.#|.#.#.|..#..|.#...",
         "#...#|#...#|#....|#..#.|#..#.|#...#|..#..|#...#|.#.#.|#.#.#|#...#|..#..|#....",
         "#...#|.###.|#....|.##.#|#...#|.###.|..#..|.###.|..#..|.#.#.|#...#|..#..|#####",
         ".....|.....|.....|.....|.....|.....|.....|.....|.....|.....|.....|.....|.....",
         ".....|.....|.....|.....|.....|.....|.....|.....|.....|.....|.....|.....|.....",
     }},
    {"[\\]^_`",
     {
         "..|.....|..|.....|.....|..",
         "##|.....|##|.....|.....|..",
         "#.|#....|.#|..#..|.....|#.",
         "#.|.#...|.#|.#.#.|.....|.#",
         "#.|.#...|.#|#...#|.....|..",
         "#.|..#..|.#|.....|.....|..",
         "#.|...#.|.#|.....|.....|..",
         "#.|...#.|.#|.....|.....|..",
         "#.|....#|.#|.....|.....|..",
         "##|.....|##|.....|#####|..",
         "..|.....|..|.....|.....|..",
     }},
    {"abcdefghijklm",
     {
         "....|....|....|....|....|...|....|....|.|..|....|..|.....",
         "....|....|....|....|....|...|....|....|.|..|....|..|.....",
         "....|#...|....|...#|....|.##|....|#...|#|.#|#...|#.|.....",
         "....|#...|....|...#|....|#..|....|#...|.|..|#...|#.|.....",
         ".##.|###.|.###|.###|.##.|###|.###|###.|#|.#|#..#|#.|####.",
         "...#|#..#|#...|#..#|#..#|#..|#..#|#..#|#|.#|#.#.|#.|#.#.#",
         ".###|#..#|#...|#..#|####|#..|#..#|#..#|#|.#|##..|#.|#.#.#",
         "#..#|#..#|#...|#..#|#...|#..|#..#|#..#|#|.#|#.#.|#.|#.#.#",
         ".###|###.|.###|.###|.###|#..|.###|#..#|#|.#|#..#|.#|#.#.#",
         "....|....|....|....|....|...|...#|....|.|.#|....|..|.....",
         "....|....|....|....|....|...|###.|....|.|#.|....|..|.....",
     }},
    {"nopqrstuvwxyz",
     {
         "....|....|....|....|....|....|...|....|.....|.....|.....|....|....",
         "....|....|....|....|....|....|...|....|.....|.....|.....|....|....",
         "....|....|....|....|....|....|...|....|.....|.....|.....|....|....",
         "....|....|....|....|....|....|#..|....|.....|.....|.....|....|....",
         "###.|.##.|###.|.###|#.##|.###|###|#..#|#...#|#...#|#...#|#..#|####",
         "#..#|#..#|#..#|#..#|##..|#...|#..|#..#|#...#|#...#|.#.#.|#..#|...#",
         "#..#|#..#|#..#|#..#|#...|.##.|#..|#..#|.#.#.|#.#.#|..#..|#..#|..#.",
         "#..#|#..#|#..#|#..#|#...|...#|#..|#..#|.#.#.|#.#.#|.#.#.|#..#|.#..",
         "#..#|.##.|###.|.###|#...|###.|.##|.###|..#..|.#.#.|#...#|.###|####",
         "....|....|#...|...#|....|....|...|....|.....|.....|.....|...#|....",
         "....|....|#...|...#|....|....|...|....|.....|.....|.....|###.|....",
     }},
    {"{|}~",
     {
         "...|.|...|.....",
         "..#|#|#..|.....",
         ".#.|#|.#.|.....",
         ".#.|#|.#.|.....",
         ".#.|#|.#.|.##.#",
         "#..|#|..#|#.##.",
         ".#.|#|.#.|.....",
         ".#.|#|.#.|.....",
         ".#.|#|.#.|.....",
         "..#|#|#..|.....",
         "...|.|...|.....",
     }},
}};

// Widths of the glyphs of one group, as the first row gives them.
template <typename Visit>
constexpr bool for_each_glyph(const GlyphGroup& group, Visit visit) {
  // This walks the separators of the first row and passes each code its starting column and width.
  // In the first group the row begins "...|.|...|", so the space gets start 0 and width 3, '!'
  // gets 4 and 1, and the double quote gets 6 and 3.
  std::size_t start = 0;
  for (std::size_t index = 0; index < group.Codes.size(); ++index) {
    const std::string_view first = group.Rows[0];
    std::size_t end = first.find(Separator, start);
    // No separator follows the last column, so it ends where the row ends.
    if (end == std::string_view::npos) end = first.size();
    // A visitor that returns false ends the walk at once and makes the whole result false.
    if (!visit(group.Codes[index], start, end - start)) return false;
    start = end + 1;
  }
  // The last column ends at the row's size and the step past it adds one more. If columns are left
  // over after the last code, start falls short of this and the group is refused.
  return start == group.Rows[0].size() + 1;
}

// Every row of a group must split into the same columns, one per code, and
// hold nothing but ink and paper between the separators.
constexpr bool group_is_well_formed(const GlyphGroup& group) {
  for (const std::string_view row : group.Rows) {
    // Equal lengths are checked first because the columns measured on the first row are then used
    // as indexes into every other row.
    if (row.size() != group.Rows[0].size()) return false;
  }
  return for_each_glyph(group, [&](char, std::size_t start, std::size_t width) {
    // Two separators side by side would give a glyph with no columns of its own.
    if (width == 0) return false;
    for (const std::string_view row : group.Rows) {
      for (std::size_t x = start; x < start + width; ++x) {
        if (row[x] != '.' && row[x] != Ink) return false;
      }
      // The separator has to stand at the same offset in every row, or a glyph would lean into its
      // neighbour. The last column ends at the row's size and has no separator to test.
      if (start + width < row.size() && row[start + width] != Separator) return false;
    }
    return true;
  });
}

// The groups together must list every printable code once, in order.
constexpr bool glyphs_cover_printable_ascii() {
  int expected = FontFirstCode;
  for (const GlyphGroup& group : Glyphs) {
    if (!group_is_well_formed(group)) return false;
    for (const char code : group.Codes) {
      // A skipped, repeated or swapped code differs from the running count and fails here. The
      // cast keeps the comparison independent of whether plain char is signed.
      if (static_cast<unsigned char>(code) != expected) return false;
      ++expected;
    }
  }
  // This catches codes missing at the end, which the loop can't notice: without the last group the
  // count would stop at 123 instead of 127.
  return expected == FontLastCode + 1;
}

// A badly drawn table stops the build, which is why place_glyphs can ignore the result of
// for_each_glyph at run time.
static_assert(glyphs_cover_printable_ascii(), "a glyph group is misdrawn or out of order");
// The first separator's offset equals the width of the first glyph, as that glyph starts at column
// 0: 3 columns plus the gap make 4.
static_assert(Glyphs[0].Codes[0] == ' ' && Glyphs[0].Rows[0].find(Separator) + GlyphGap ==
                                               static_cast<std::size_t>(FontSpaceWidth),
              "the space glyph must advance as far as the font's blank width");

// One glyph's place on the strip. The picture and the cut file are both made from these values,
// which keeps them in step.
struct Placed {
  // Zero stands for the missing-glyph box; the other values are character codes.
  int Code;
  int SourceX;
  int Width;  // including the gap column
};

// Measured on the first row, 5 + 1 = 6. The box is not part of Glyphs, so its other rows must be
// kept at least as long by hand, since drawing reads that many columns from each.
constexpr int missing_glyph_width() {
  return static_cast<int>(MissingGlyph[0].size()) + GlyphGap;
}

// Where each glyph lands on the strip: the missing-glyph box first, then the
// printable codes in order.
template <typename Visit>
void place_glyphs(Visit visit) {
  // Each glyph begins where the previous advance ended: the box at 0 is 6 wide, the space follows
  // at 6 and is 4 wide, and '!' starts at 10.
  int x = 0;
  // The box has its rows to itself, so its column offset within them is 0.
  visit(Placed{0, x, missing_glyph_width()}, MissingGlyph, std::size_t{0});
  x += missing_glyph_width();
  for (const GlyphGroup& group : Glyphs) {
    for_each_glyph(group, [&](char code, std::size_t start, std::size_t width) {
      const int advance = static_cast<int>(width) + GlyphGap;
      visit(Placed{static_cast<unsigned char>(code), x, advance}, group.Rows, start);
      x += advance;
      // Returning true carries the walk on to the group's last code.
      return true;
    });
  }
}

// Visits run from left to right, so the last one leaves the right-hand end of the strip in width
// and no maximum is needed.
int strip_width() {
  int width = 0;
  place_glyphs([&](const Placed& glyph, const GlyphRows&, std::size_t) {
    width = glyph.SourceX + glyph.Width;
  });
  return width;
}

}  // namespace

// The layout is walked twice, once to size the canvas and once to draw, so the glyphs fill the
// width exactly. The palette's order must match PaperColour and InkColour, which are indexes into
// it.
Picture* MakeFontPicture() {
  constexpr std::array<GXColor, 2> palette = {GXColor{0, 0, 0, 0}, GXColor{255, 255, 255, 0}};
  Picture* strip = MakeCanvas(strip_width(), FontHeight, palette);
  place_glyphs([&](const Placed& glyph, const GlyphRows& rows, std::size_t start) {
    for (int y = 0; y < FontHeight; ++y) {
      // The gap column is left out because the rows hold no pixel for it: reading there would meet
      // a separator or the end of the row. An advance of 6 therefore plots x from 0 to 4.
      for (int x = 0; x + GlyphGap < glyph.Width; ++x) {
        // start moves from the glyph's own x to its column in the group's text, while SourceX
        // below does the same for the strip.
        const bool ink =
            rows[static_cast<std::size_t>(y)][start + static_cast<std::size_t>(x)] == Ink;
        Plot(strip, glyph.SourceX + x, y, ink ? InkColour : PaperColour);
      }
    }
  });
  return strip;
}

std::string MakeFontCutFile() {
  std::string text = "PGFONT\n";
  // The header is the longest text written here, 73 characters and the terminator with the present
  // constants. snprintf cuts off what doesn't fit and its result is not checked, so enlarge this
  // buffer if the header grows.
  char line[96];
  std::snprintf(line, sizeof line,
                "HEIGHT=%d\nITALIC=0\nPROPORTIONAL=1\nBOLD=0\nUNDERLINED=0\nWIDTH=%d\n"
                "BASELINE=%d\n",
                FontHeight, FontSpaceWidth, FontBaseline);
  text += line;
  // Each line: code, source x, source y, width, height, x offset, y offset,
  // spare, separated by single commas.
  text += "CHARACTERDATA\n";
  // The header has already been appended to text, so the same buffer can be reused for every
  // glyph.
  place_glyphs([&](const Placed& glyph, const GlyphRows&, std::size_t) {
    // The width written includes the gap, so it serves as the advance too. The first lines come
    // out as 0,0,0,6,11,0,0,0 for the box and 32,6,0,4,11,0,0,0 for the space.
    std::snprintf(line, sizeof line, "%d,%d,0,%d,%d,0,0,0\n", glyph.Code, glyph.SourceX,
                  glyph.Width, FontHeight);
    text += line;
  });
  text += "ENDCHARACTERDATA\n";
  return text;
}

}  // namespace gb::artwork
