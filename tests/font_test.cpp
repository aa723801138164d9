// Bitmap fonts: a small glyph picture made in code and cut files written by
// the tests; loading, the cut file's parsing rules, measuring and the blits
// that printing queues.
#include "media/font.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "tests/temp_dir.h"

namespace gb {
namespace {

constexpr GXColor White{255, 255, 255, 0};
constexpr GXColor Red{255, 0, 0, 0};
constexpr int WhiteColour = 1;  // screen colours the tests give those inks
constexpr int RedColour = 2;

// The glyph picture: 32 x 8, colour 0 and 3 black (paper, whatever the
// spare byte), 1 and 2 not (ink).
struct GlyphPicture {
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(32 * 8);
  // Entry 2 is dark but not black, so it must count as ink. Entry 3 is black with a spare byte of
  // 9, so it must count as paper.
  std::array<GXColor, 4> palette = {GXColor{0, 0, 0, 0}, GXColor{255, 255, 255, 0},
                                    GXColor{40, 0, 0, 0}, GXColor{0, 0, 0, 9}};
  Picture picture{};

  GlyphPicture() {
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      // Repeats the colours 0, 1, 2, 3, 0 through the buffer. A row is 32 pixels, not a multiple
      // of 5, so each row is shifted against the one above and a row mix-up shows. Pixel 1 is ink,
      // which the ink colour test uses.
      pixels[i] = static_cast<std::uint8_t>(i % 5 % 4);
    }
    // The picture points into this object's own pixels and palette, so a copy of the object would
    // still point at the first one's. Tests that need a second set build a new one.
    picture = Picture{32, 8, 32, pixels.data(), 4, palette.data()};
  }
  bool IsInk(int x, int y) const {
    const int colour = pixels[static_cast<std::size_t>(y) * 32 + static_cast<std::size_t>(x)];
    return colour == 1 || colour == 2;
  }
};

// Ends before CHARACTERDATA so that each test can add its own data. The first line, with its
// newline, is seven characters long.
constexpr const char* Header =
    "PGFONT\nHEIGHT=8\nITALIC=1\nPROPORTIONAL=1\nBOLD=0\nUNDERLINED=0\nWIDTH=5\nBASELINE=6\n";

// Each data line holds the code, source x and y, width, height, x offset, y offset and spare. Code
// 200 has a y offset and a line ending in "\r\n", which must not disturb the parsing.
const std::string StandardCut = std::string(Header) +
                                "CHARACTERDATA\n"
                                "65,0,0,8,8,0,0,0\n"
                                "66,8,0,6,8,1,0,0\n"
                                "32,16,0,4,8,0,0,0\n"
                                "200,24,0,3,8,0,1,0\r\n"
                                "ENDCHARACTERDATA\n";

class Font : public ::testing::Test {
 protected:
  void SetUp() override {
    std::array<GXColor, 3> colours = {GXColor{0, 0, 0, 0}, White, Red};
    GXSetPaletteRange(colours.data(), 0, 3);
    // Only the entries of the two inks are left at 0, so the tests can count on white being colour
    // 1 and red colour 2.
    Reserved.fill(1);
    Reserved[WhiteColour] = 0;
    Reserved[RedColour] = 0;
  }

  void TearDown() override { ResetGfxMem(); }

  // Each call writes a new file, so one test can load several cuts. Binary mode keeps "\r\n" and
  // odd bytes as given, and the stream is closed before the path is returned.
  std::string WriteCut(const std::string& text) {
    std::string path = (dir_.Path() / ("cut" + std::to_string(files_++) + ".txt")).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // The path's temporary string lives until the call is over. The result is null when the load
  // fails; otherwise the test has to kill the font.
  TXFont* Load(const std::string& cut, const GXColor& ink = White) {
    return TXLoadFont(&glyphs_.picture, WriteCut(cut).c_str(), &ink);
  }

  GlyphPicture glyphs_;
  testing::TempDir dir_;
  int files_ = 0;
};

// The fields are in the order of a data line after its code. Blank is checked apart because it
// does not come from the file: the loader sets it for the space.
void ExpectChar(const TXChar& c, std::array<int, 7> fields, int blank) {
  EXPECT_EQ(fields, (std::array<int, 7>{c.SourceX, c.SourceY, c.Width, c.Height, c.XOffset,
                                        c.YOffset, c.Spare}));
  EXPECT_EQ(blank, c.Blank);
}

TEST_F(Font, LoadsTheCutFileAndTheInkImage) {
  const GlyphPicture untouched;
  TXFont* font = Load(StandardCut);
  ASSERT_NE(nullptr, font);
  EXPECT_EQ(8, TXFONTHeight(font));
  EXPECT_EQ(5, font->Width);
  EXPECT_EQ(1, font->Italic);
  EXPECT_EQ(1, font->Proportional);
  EXPECT_EQ(6, font->Baseline);
  ASSERT_EQ(256, font->NumChars);
  ExpectChar(font->Chars[65], {0, 0, 8, 8, 0, 0, 0}, 0);
  ExpectChar(font->Chars[66], {8, 0, 6, 8, 1, 0, 0}, 0);
  ExpectChar(font->Chars[TXSpaceCode], {16, 0, 4, 8, 0, 0, 0}, 1);
  ExpectChar(font->Chars[200], {24, 0, 3, 8, 0, 1, 0}, 0);
  // Codes that the cut file does not mention stay all zero here, because this file has no line for
  // code 0 either.
  ExpectChar(font->Chars[0], {0, 0, 0, 0, 0, 0, 0}, 0);
  ExpectChar(font->Chars[67], {0, 0, 0, 0, 0, 0, 0}, 0);

  ASSERT_NE(nullptr, font->Image);
  EXPECT_NE(0, font->Image->Transparent);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 32; ++x) {
      EXPECT_EQ(glyphs_.IsInk(x, y) ? WhiteColour : 0, font->Image->Pixels[y * 32 + x])
          << x << "," << y;
    }
  }
  EXPECT_EQ(untouched.pixels, glyphs_.pixels) << "the picture is copied, not changed";
  TXKillFont(font);
}

TEST_F(Font, InkColourChangesTheImageOnly) {
  TXFont* white = Load(StandardCut, White);
  TXFont* red = Load(StandardCut, Red);
  ASSERT_NE(nullptr, white);
  ASSERT_NE(nullptr, red);
  for (int code = 0; code < 256; ++code) {
    // The character tables must agree byte for byte, since the ink may affect nothing but the
    // image.
    EXPECT_EQ(0, std::memcmp(&white->Chars[code], &red->Chars[code], sizeof(TXChar))) << code;
  }
  EXPECT_EQ(WhiteColour, white->Image->Pixels[1]);
  EXPECT_EQ(RedColour, red->Image->Pixels[1]);
  TXKillFont(white);
  TXKillFont(red);
}

TEST_F(Font, HeaderValues) {
  struct Case {
    const char* header;
    int height, width;
  };
  // A number ends at the first character that cannot belong to it: " 10" gives 0 and "07x" gives
  // 7. A missing number is 0, and one too large stops at the largest 32-bit value. Two rows put
  // WIDTH before HEIGHT, so the order of the keys is free.
  const Case cases[] = {
      {"PGFONT\nHEIGHT=10\nWIDTH=0\n", 10, 0},
      {"PGFONT\nHEIGHT= 10\nWIDTH=07x\n", 0, 7},
      {"PGFONT\nWIDTH=3\nHEIGHT=\n", 0, 3},
      {"PGFONT\r\nHEIGHT=99999999999\r\nWIDTH=2\r\n", std::numeric_limits<std::int32_t>::max(), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    TXFont* font = Load(std::string(c.header) +
                        "ITALIC=0\nPROPORTIONAL=0\nBOLD=0\nUNDERLINED=0\nBASELINE=0\n"
                        "CHARACTERDATA\nENDCHARACTERDATA\n");
    ASSERT_NE(nullptr, font);
    EXPECT_EQ(c.height, font->Height);
    EXPECT_EQ(c.width, font->Width);
    TXKillFont(font);
  }
}

TEST_F(Font, DamagedCutFilesFailTheLoad) {
  const std::string data = "CHARACTERDATA\n65,0,0,8,8,0,0,0\nENDCHARACTERDATA\n";
  std::string no_bold = std::string(Header) + data;
  // Removes "BOLD=0" and its newline, seven characters, so the header lacks that one key and has
  // no blank line in its place.
  no_bold.erase(no_bold.find("BOLD="), 7);
  struct Case {
    const char* name;
    std::string cut;
  };
  // Each text breaks one rule of the format, and a single break must fail the whole load with
  // null. Taking seven characters off the header removes just its first line.
  const Case cases[] = {
      {"empty file", ""},
      {"blank line before the mark", "\n" + std::string(Header) + data},
      {"no mark", std::string(Header).substr(7) + data},
      {"header without BOLD=", no_bold},
      {"no CHARACTERDATA", std::string(Header) + "65,0,0,8,8,0,0,0\nENDCHARACTERDATA\n"},
      {"CHARACTERDATA not at a line start", std::string(Header) + " " + data},
      {"seven numbers", std::string(Header) + "CHARACTERDATA\n65,0,0,8,8,0,0\nENDCHARACTERDATA\n"},
      {"empty data line", std::string(Header) + "CHARACTERDATA\n\nENDCHARACTERDATA\n"},
      {"no ENDCHARACTERDATA", std::string(Header) + "CHARACTERDATA\n65,0,0,8,8,0,0,0\n"},
      {"text ends in a data line", std::string(Header) + "CHARACTERDATA\n65,0,0,8,8,0,0,0"},
      {"text ends at CHARACTERDATA", std::string(Header) + "CHARACTERDATA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(nullptr, Load(c.cut));
  }
  const GXColor ink = White;
  EXPECT_EQ(nullptr, TXLoadFont(&glyphs_.picture, (dir_ / "missing.txt").c_str(), &ink));
  EXPECT_EQ(nullptr, TXLoadFont(nullptr, WriteCut(StandardCut).c_str(), &ink));
}

TEST(FontNumbers, NumberListsFollowTheSeparatorRules) {
  struct Case {
    const char* text;
    int count;
    int result;
    std::vector<std::int32_t> numbers;
  };
  // Every separator ends a number, even an empty one. In "65, 0" the comma ends 65 and the space
  // ends nothing, which stores a 0; that is how the second row fills up before its later numbers.
  // A minus sign counts anywhere in a number, so "1-2" is -12. A newline ends the list, so
  // "1,2\n3,4" has too few for four. Letters separate too, so a word gives zeros.
  const Case cases[] = {
      {"65,0,0,8,11,0,0,0\n", 8, 1, {65, 0, 0, 8, 11, 0, 0, 0}},
      {"65, 0, 0, 8, 11, 0, 0, 0\n", 8, 1, {65, 0, 0, 0, 0, 0, 8, 0}},
      {"1-2;-3 4\n", 3, 1, {-12, -3, 4}},
      {"7,8,9", 3, 1, {7, 8, 9}},
      {"7,8", 3, 0, {7, 8}},
      {"1,2\n3,4\n", 4, 0, {1, 2}},
      {"CHARACTERDATA\n", 8, 1, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"99999999999,-99999999999,",
       2,
       1,
       {std::numeric_limits<std::int32_t>::max(), -std::numeric_limits<std::int32_t>::max()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
    std::vector<std::int32_t> numbers(static_cast<std::size_t>(c.count), -1);
    EXPECT_EQ(c.result, ReadNumberList(c.text, numbers.data(), c.count));
    // A list that fails still stores what it read, so only as many entries are compared as the row
    // expects.
    numbers.resize(c.numbers.size());
    EXPECT_EQ(c.numbers, numbers);
  }
}

TEST_F(Font, CodesOutsideTheTableAreIgnoredAndCodeZeroFillsTheRest) {
  TXFont* font = Load(std::string(Header) +
                      "CHARACTERDATA\n"
                      "300,1,1,1,1,1,1,1\n"
                      "-5,2,2,2,2,2,2,2\n"
                      "0,20,0,3,8,1,0,0\n"
                      "ENDCHARACTERDATA\n");
  ASSERT_NE(nullptr, font);
  ExpectChar(font->Chars[0], {20, 0, 3, 8, 1, 0, 0}, 0);
  // Codes 44 and 251 are what 300 and -5 would become if they were cut to a byte. They must hold
  // code 0's glyph like other codes without a line, not the values of the ignored lines.
  for (int code : {44, 251, 255}) {
    ExpectChar(font->Chars[code], {20, 0, 3, 8, 1, 0, 0}, 0);
  }
  // Code 193 has no line of its own, so it takes code 0's glyph: x offset 1 plus width 3.
  EXPECT_EQ(4, TXStringWidth("\xC1", font)) << "a byte above 127 is code 193";
  TXKillFont(font);
}

TEST_F(Font, GlyphRectanglesAreCutToTheImage) {
  struct Case {
    const char* line;
    std::array<int, 7> fields;  // source x, y, width, height, x offset, y offset, spare
  };
  // What is cut off on the left or top moves into the offset, so the rest stays in place: x -4
  // with width 8 leaves 4 columns at offset 4. On the right and bottom only the size shrinks: x 28
  // with width 8 leaves 32 - 28 = 4. A glyph wholly outside ends up at the edge with no width.
  const Case cases[] = {
      {"65,-4,0,8,8,0,0,0", {0, 0, 4, 8, 4, 0, 0}},
      {"65,28,2,8,8,1,0,0", {28, 2, 4, 6, 1, 0, 0}},
      {"65,0,-3,2,8,0,0,0", {0, 0, 2, 5, 0, 3, 0}},
      {"65,40,0,8,8,0,0,0", {32, 0, 0, 8, 0, 0, 0}},
      {"65,0,0,-8,8,0,0,0", {0, 0, 0, 8, 0, 0, 0}},
      {"65,2147483647,2147483647,2147483647,2147483647,2147483647,2147483647,0",
       {32, 8, 0, 0, 2147483647, 2147483647, 0}},
      {"65,99999999999,0,99999999999,8,-99999999999,0,0", {32, 0, 0, 8, -2147483647, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TXFont* font = Load(std::string(Header) + "CHARACTERDATA\n" + c.line + "\nENDCHARACTERDATA\n");
    ASSERT_NE(nullptr, font);
    ExpectChar(font->Chars[65], c.fields, 0);
    // Printing it stays inside both images, however far the offsets reach.
    GXImage* target = GXMakeImage(40, 20);
    TXPrintString("AAA", 30, 10, target, font);
    // The blits hold pointers to the font's image and the target, so the queue is drawn before
    // either is killed.
    GXDoBlit();
    (void)TXStringWidth("AAAA", font);
    GXKillImage(target);
    TXKillFont(font);
  }
}

TEST_F(Font, WidthsAddUpPerCharacter) {
  TXFont* font = Load(StandardCut);
  ASSERT_NE(nullptr, font);
  struct Case {
    const char* text;
    int width;
  };
  // A visible character is its x offset plus its width, so B is 1 + 6 = 7. The space takes the
  // font's WIDTH of 5, not the 4 of its own data line. C has no data and adds nothing.
  const Case cases[] = {
      {"", 0}, {"A", 8}, {"B", 7}, {" ", 5}, {"AB A", 8 + 7 + 5 + 8}, {"C", 0}, {"\xC8", 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.width, TXStringWidth(c.text, font))
        << ::testing::PrintToString(std::string(c.text));
  }
  TXKillFont(font);
}

TEST_F(Font, PrintingQueuesOneCopyPerVisibleCharacter) {
  TXFont* font = Load(StandardCut);
  ASSERT_NE(nullptr, font);
  GXImage* target = GXMakeImage(64, 32);
  // The pen starts at 10 and A moves it to 18. B is drawn one further, at 19, and leaves it at 25.
  // The space takes it to 30, the next A to 38, where code 200 is drawn a line lower for its y
  // offset of 1.
  TXPrintString("AB A\xC8", 10, 20, target, font);
  struct Rect {
    int sx, sy, w, h, dx, dy;
  };
  // The space advances the pen by the font width and queues nothing.
  const std::vector<Rect> expected = {
      {0, 0, 8, 8, 10, 20}, {8, 0, 6, 8, 19, 20}, {0, 0, 8, 8, 30, 20}, {24, 0, 3, 8, 38, 21}};
  // IBlit is the number of queued blits. The check has to stop the test here, as the loop below
  // would otherwise read entries that were never queued.
  ASSERT_EQ(static_cast<int>(expected.size()), IBlit);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const BlitEntry& blit = BlitList[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(BlitCopy, blit.Type);
    EXPECT_EQ(font->Image, blit.Source);
    EXPECT_EQ(target, blit.Dest);
    const Rect& r = expected[i];
    EXPECT_EQ((std::array<int, 6>{r.sx, r.sy, r.w, r.h, r.dx, r.dy}),
              (std::array<int, 6>{blit.SourceX, blit.SourceY, blit.Width, blit.Height, blit.DestX,
                                  blit.DestY}));
  }
  GXDoBlit();
  // Only ink reaches the image: the first A's paper leaves the target's 0s.
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      // The target is 64 pixels wide and the first A lies at column 10, row 20, hence the index.
      EXPECT_EQ(glyphs_.IsInk(x, y) ? WhiteColour : 0, target->Pixels[(20 + y) * 64 + 10 + x]);
    }
  }
  GXKillImage(target);
  TXKillFont(font);
}

}  // namespace
}  // namespace gb
