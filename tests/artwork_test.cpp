// The artwork in gfx/: it is exactly what the artwork tool draws, each piece
// of the gadgets lies at the place the front end cuts it from, and the
// pictures and the font load and convert the way the front end uses them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "media/font.h"
#include "media/picture.h"
#include "platform/gfx_mem.h"
#include "tests/temp_dir.h"

namespace gb {
namespace {

const std::string GfxDir = GB_SOURCE_DIR "/gfx/";
const std::string ArtworkTool = GB_BINARY_DIR "/tools/artwork/artwork";

std::vector<char> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

struct PictureDeleter {
  void operator()(Picture* picture) const { KillPicture(picture); }
};
using PicturePtr = std::unique_ptr<Picture, PictureDeleter>;

PicturePtr Load(const char* name) {
  return PicturePtr(LoadPicture((GfxDir + name).c_str()));
}

int PixelAt(const Picture& picture, int x, int y) {
  return picture.Pixels[y * picture.BytesPerRow + x];
}

bool Inside(const GXRect& rect, int x, int y) {
  return x >= rect.X && y >= rect.Y && x < rect.X + rect.Width && y < rect.Y + rect.Height;
}

bool SameColour(const GXColor& a, const GXColor& b) {
  return a.Red == b.Red && a.Green == b.Green && a.Blue == b.Blue;
}

constexpr GXColor PureBlack{0, 0, 0, 0};

// How much of its rectangle a piece covers. Whole: every pixel (the list's
// knob is moved by refilling only the rows it leaves, and tiles, strips and
// frames lie over other artwork). Spans: some pixel of every row and column
// (rounded pieces). Shape: the corners, see-through inside their curve.
enum class Cover { Whole, Spans, Shape };

struct Piece {
  const char* Name;
  GXRect Rect;
  Cover Covers;
};

constexpr std::array<Piece, 14> Pieces = {{
    {"ButtonUp", {0, 197, 75, 17}, Cover::Spans},
    {"SliderDown", {76, 197, 10, 11}, Cover::Spans},
    {"SliderUp", {76, 209, 10, 11}, Cover::Spans},
    {"DownKnob", {87, 203, 6, 13}, Cover::Whole},
    {"PaletteNormal", {132, 203, 15, 15}, Cover::Whole},
    {"PaletteHighlight", {178, 203, 15, 15}, Cover::Whole},
    {"BackTile", {145, 218, 31, 31}, Cover::Whole},
    {"CornerTL", {232, 203, 7, 7}, Cover::Shape},
    {"CornerTR", {239, 203, 7, 7}, Cover::Shape},
    {"CornerBR", {239, 211, 7, 7}, Cover::Shape},
    {"CornerBL", {232, 211, 7, 7}, Cover::Shape},
    {"PaletteSlider", {177, 226, 142, 30}, Cover::Whole},
    {"PaletteLine", {1, 235, 142, 20}, Cover::Whole},
    {"FileSelector", {0, 0, 320, 196}, Cover::Spans},
}};

constexpr GXRect TitleBox{0, 0, 320, 18};
constexpr GXRect List{10, 20, 192, 156};
constexpr GXRect StringGadget{5, 181, 201, 12};
constexpr GXRect FileTitle{12, 3, 301, 12};
constexpr GXRect SlideSide{209, 32, 8, 149};
constexpr GXRect ConsoleHole{56, 33, 160, 144};  // in the backdrop picture
constexpr int BackdropX = 40;

TEST(Artwork, FilesRegenerateByteForByte) {
  // Given the tool run into an empty directory
  testing::TempDir dir;
  ASSERT_FALSE(dir.Path().empty());
  const std::string command = "'" + ArtworkTool + "' '" + dir.Path().string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  // Then every file it writes is the one the project keeps
  for (const char* name :
       {"pointer.pic", "gadgets.pic", "gameboy.pic", "topaz11.pic", "topaz11.iff", "topaz11.txt"}) {
    SCOPED_TRACE(name);
    const std::vector<char> drawn = ReadFile(dir / name);
    const std::vector<char> kept = ReadFile(GfxDir + name);
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.size(), kept.size());
    EXPECT_TRUE(drawn == kept) << "gfx/" << name << " differs from what the tool draws";
  }
}

TEST(Artwork, GadgetPiecesFillExactlyTheirRectangles) {
  const PicturePtr gadgets = Load("gadgets.pic");
  ASSERT_NE(gadgets, nullptr);
  EXPECT_GE(gadgets->Width, 320);
  EXPECT_GE(gadgets->Height, 256);
  ASSERT_LE(gadgets->NumColors, 32);
  ASSERT_GE(gadgets->NumColors, 1);
  EXPECT_TRUE(SameColour(gadgets->Palette[0], PureBlack));

  const auto in_any_piece = [](int x, int y) {
    for (const Piece& piece : Pieces) {
      if (Inside(piece.Rect, x, y)) return true;
    }
    return false;
  };
  for (const Piece& piece : Pieces) {
    SCOPED_TRACE(piece.Name);
    const GXRect& r = piece.Rect;
    // Every row and every column of the rectangle holds some of the piece...
    for (int y = r.Y; y < r.Y + r.Height && piece.Covers != Cover::Shape; ++y) {
      bool drawn = false;
      for (int x = r.X; x < r.X + r.Width; ++x) drawn |= PixelAt(*gadgets, x, y) != 0;
      EXPECT_TRUE(drawn) << "row " << y << " is empty";
    }
    for (int x = r.X; x < r.X + r.Width && piece.Covers != Cover::Shape; ++x) {
      bool drawn = false;
      for (int y = r.Y; y < r.Y + r.Height; ++y) drawn |= PixelAt(*gadgets, x, y) != 0;
      EXPECT_TRUE(drawn) << "column " << x << " is empty";
    }
    // ...a whole piece has no see-through pixel...
    if (piece.Covers == Cover::Whole) {
      for (int y = r.Y; y < r.Y + r.Height; ++y) {
        for (int x = r.X; x < r.X + r.Width; ++x) {
          EXPECT_NE(PixelAt(*gadgets, x, y), 0) << "see-through at " << x << ", " << y;
        }
      }
    }
    // ...and nothing spills over its edge, except into a neighbouring piece.
    for (int y = r.Y - 1; y <= r.Y + r.Height; ++y) {
      for (int x = r.X - 1; x <= r.X + r.Width; ++x) {
        if (x < 0 || y < 0 || x >= gadgets->Width || y >= gadgets->Height) continue;
        if (in_any_piece(x, y)) continue;
        EXPECT_EQ(PixelAt(*gadgets, x, y), 0) << "stray pixel at " << x << ", " << y;
      }
    }
  }
}

TEST(Artwork, CornersRoundOffTheScreenAndTheTitleBarKeepsThem) {
  const PicturePtr gadgets = Load("gadgets.pic");
  ASSERT_NE(gadgets, nullptr);
  struct Corner {
    const char* Name;
    GXRect Rect;
    bool MirrorX, MirrorY;  // as seen from the top-left corner
  };
  constexpr std::array<Corner, 4> corners = {{{"CornerTL", {232, 203, 7, 7}, false, false},
                                              {"CornerTR", {239, 203, 7, 7}, true, false},
                                              {"CornerBR", {239, 211, 7, 7}, true, true},
                                              {"CornerBL", {232, 211, 7, 7}, false, true}}};
  const auto corner_pixel = [&](const Corner& c, int x, int y) {
    return PixelAt(*gadgets, c.Rect.X + (c.MirrorX ? 6 - x : x),
                   c.Rect.Y + (c.MirrorY ? 6 - y : y));
  };
  for (const Corner& c : corners) {
    SCOPED_TRACE(c.Name);
    // The outermost pixel covers the background in opaque black; the
    // innermost lets the background show.
    const int outer = corner_pixel(c, 0, 0);
    ASSERT_NE(outer, 0);
    EXPECT_TRUE(SameColour(gadgets->Palette[outer], PureBlack));
    EXPECT_EQ(corner_pixel(c, 6, 6), 0);
    // All four are one shape, turned to face their corner.
    for (int y = 0; y < 7; ++y) {
      for (int x = 0; x < 7; ++x) {
        EXPECT_EQ(corner_pixel(c, x, y), corner_pixel(corners[0], x, y)) << x << ", " << y;
      }
    }
  }
  // The title bar is laid over the background after the corners: where a
  // top corner is black, the bar must let it through.
  for (int y = 0; y < 7; ++y) {
    for (int x = 0; x < 7; ++x) {
      const int colour = corner_pixel(corners[0], x, y);
      const bool black = colour != 0 && SameColour(gadgets->Palette[colour], PureBlack);
      if (!black) continue;
      EXPECT_EQ(PixelAt(*gadgets, TitleBox.X + x, TitleBox.Y + y), 0) << x << ", " << y;
      EXPECT_EQ(PixelAt(*gadgets, TitleBox.X + TitleBox.Width - 1 - x, TitleBox.Y + y), 0)
          << x << ", " << y;
    }
  }
}

TEST(Artwork, RequesterFieldsSitInsideTheirFrames) {
  const PicturePtr gadgets = Load("gadgets.pic");
  ASSERT_NE(gadgets, nullptr);
  // The list's slider refills the rows its knob leaves in white, so the
  // track inside its frame must be white already.
  const GXRect track{SlideSide.X + 1, SlideSide.Y + 1, SlideSide.Width - 2, SlideSide.Height - 2};
  struct Field {
    const char* Name;
    GXRect Rect;
  };
  for (const Field& field : {Field{"List", List}, Field{"StringGadget", StringGadget},
                             Field{"FileTitle", FileTitle}, Field{"slider track", track}}) {
    SCOPED_TRACE(field.Name);
    const GXRect& r = field.Rect;
    // One colour fills the field, and its frame round it is of another.
    const int fill = PixelAt(*gadgets, r.X, r.Y);
    for (int y = r.Y - 1; y <= r.Y + r.Height; ++y) {
      for (int x = r.X - 1; x <= r.X + r.Width; ++x) {
        if (Inside(r, x, y)) {
          EXPECT_EQ(PixelAt(*gadgets, x, y), fill) << x << ", " << y;
        } else {
          EXPECT_NE(PixelAt(*gadgets, x, y), fill) << x << ", " << y;
        }
      }
    }
  }
  const GXColor& white = gadgets->Palette[PixelAt(*gadgets, track.X, track.Y)];
  EXPECT_TRUE(SameColour(white, GXColor{255, 255, 255, 0}));
}

TEST(Artwork, ConsoleFramesTheGameBoyDisplay) {
  const PicturePtr console = Load("gameboy.pic");
  ASSERT_NE(console, nullptr);
  EXPECT_LE(console->Width, 280);
  EXPECT_LE(console->Height, 200);
  EXPECT_LE(BackdropX + console->Width, 320);
  EXPECT_LE(console->NumColors, 32);
  ASSERT_LE(ConsoleHole.X + ConsoleHole.Width, console->Width);
  ASSERT_LE(ConsoleHole.Y + ConsoleHole.Height, console->Height);
  // The hole is one colour, and exactly as large as the display.
  const GXRect& h = ConsoleHole;
  const int hole = PixelAt(*console, h.X, h.Y);
  for (int y = h.Y - 1; y <= h.Y + h.Height; ++y) {
    for (int x = h.X - 1; x <= h.X + h.Width; ++x) {
      if (Inside(h, x, y)) {
        EXPECT_EQ(PixelAt(*console, x, y), hole) << x << ", " << y;
      } else {
        EXPECT_NE(PixelAt(*console, x, y), hole) << x << ", " << y;
      }
    }
  }
}

// Classifies a pointer colour as the pointer set-up does: the nearest of
// blue (see-through), black and white by the sum of the differences.
int PointerReference(const GXColor& c) {
  const std::array<GXColor, 3> references = {GXColor{0, 0, 255, 0}, GXColor{0, 0, 0, 0},
                                             GXColor{255, 255, 255, 0}};
  int best = 0;
  int best_distance = 1 << 30;
  for (int i = 0; i < 3; ++i) {
    const GXColor& r = references[static_cast<std::size_t>(i)];
    const int distance =
        std::abs(c.Red - r.Red) + std::abs(c.Green - r.Green) + std::abs(c.Blue - r.Blue);
    if (distance < best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  return best;
}

TEST(Artwork, PointerIsAWhiteArrowOutlinedInBlackOnBlue) {
  const PicturePtr pointer = Load("pointer.pic");
  ASSERT_NE(pointer, nullptr);
  EXPECT_GE(pointer->Width, 8);
  EXPECT_LE(pointer->Width, 16);
  EXPECT_GE(pointer->Height, 12);
  EXPECT_LE(pointer->Height, 20);
  constexpr int blue = 0, black = 1, white = 2;
  const auto at = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= pointer->Width || y >= pointer->Height) return blue;
    return PointerReference(pointer->Palette[PixelAt(*pointer, x, y)]);
  };
  // The tip is the pointer's position, so it is drawn.
  EXPECT_EQ(at(0, 0), black);
  int whites = 0;
  for (int y = 0; y < pointer->Height; ++y) {
    for (int x = 0; x < pointer->Width; ++x) {
      if (at(x, y) != white) continue;
      ++whites;
      // White never touches the see-through blue: the outline is closed.
      for (const auto& [dx, dy] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}}) {
        EXPECT_NE(at(x + dx, y + dy), blue) << "white at " << x << ", " << y << " is open";
      }
    }
  }
  EXPECT_GT(whites, 0);
}

// The screen palette as the front end lays it out before converting its
// artwork, put back afterwards for the other tests.
class ScreenPaletteForArtwork {
 public:
  ScreenPaletteForArtwork() : palette_(MasterPalette), reserved_(Reserved) {
    std::array<GXColor, 254> black{};
    GXSetPaletteRange(black.data(), 0, 254);
    std::array<GXColor, 16> shades{};
    for (std::size_t i = 0; i < shades.size(); ++i) {
      const std::uint8_t level = std::array<std::uint8_t, 4>{255, 187, 102, 0}[i % 4];
      shades[i] = GXColor{level, level, level, 0};
    }
    GXSetPaletteRange(shades.data(), 16, 16);
    GXReserveColors(0, 254, 0);
    GXReserveColors(16, 32, 1);
    GXReserveColors(0, 1, 1);
    const std::array<GXColor, 5> interface = {GXColor{0, 0, 0, 0}, GXColor{255, 255, 255, 0},
                                              GXColor{255, 0, 0, 0}, GXColor{255, 156, 0, 0},
                                              GXColor{112, 112, 112, 0}};
    GXSetPaletteRange(interface.data(), 1, 5);
  }
  ~ScreenPaletteForArtwork() {
    GXSetPaletteRange(palette_.data(), 0, 254);
    Reserved = reserved_;
  }

 private:
  std::array<GXColor, 256> palette_;
  std::array<std::uint8_t, 256> reserved_;
};

struct ImageDeleter {
  void operator()(GXImage* image) const { GXKillImage(image); }
};
using ImagePtr = std::unique_ptr<GXImage, ImageDeleter>;

TEST(Artwork, PicturesTakeScreenColoursThatAreExactCopiesOfTheirOwn) {
  const ScreenPaletteForArtwork layout;
  const PicturePtr gadgets = Load("gadgets.pic");
  const PicturePtr console = Load("gameboy.pic");
  ASSERT_NE(gadgets, nullptr);
  ASSERT_NE(console, nullptr);
  ASSERT_LE(gadgets->NumColors, 32);
  ASSERT_LE(console->NumColors, 32);
  GXSetPaletteRange(gadgets->Palette, 80, gadgets->NumColors);
  GXSetPaletteRange(console->Palette, 48, console->NumColors);

  struct Case {
    const char* Name;
    const Picture* Source;
    int Transparent;
  };
  for (const Case& c : {Case{"gadgets", gadgets.get(), 1}, Case{"gameboy", console.get(), 0}}) {
    SCOPED_TRACE(c.Name);
    const ImagePtr image(GXPictureToImage(c.Source, c.Transparent, 0));
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->Width, c.Source->Width);
    ASSERT_EQ(image->Height, c.Source->Height);
    std::set<int> mismatched;
    for (int y = 0; y < image->Height; ++y) {
      for (int x = 0; x < image->Width; ++x) {
        const int source = PixelAt(*c.Source, x, y);
        const int screen = image->Pixels[y * image->BytesPerRow + x];
        if (c.Transparent && source == 0) {
          if (screen != 0) mismatched.insert(source);
        } else if (screen == 0 || Reserved[screen] != 0 ||
                   !SameColour(MasterPalette[screen], c.Source->Palette[source])) {
          mismatched.insert(source);
        }
      }
    }
    EXPECT_TRUE(mismatched.empty()) << "colour " << *mismatched.begin() << " changes on screen";
  }
}

TEST(Artwork, FontCoversPrintableAsciiOnOneStrip) {
  const ScreenPaletteForArtwork layout;  // so that the ink finds its screen colour
  const PicturePtr strip = Load("topaz11.pic");
  ASSERT_NE(strip, nullptr);
  constexpr GXColor white{255, 255, 255, 0};
  TXFont* font = TXLoadFont(strip.get(), (GfxDir + "topaz11.txt").c_str(), &white);
  ASSERT_NE(font, nullptr);
  EXPECT_GE(font->Height, 9);
  EXPECT_LE(font->Height, 13);
  EXPECT_GT(font->Width, 0);
  EXPECT_NE(font->Chars[TXSpaceCode].Blank, 0);

  const GXImage* image = font->Image;
  const auto ink = [&](int x, int y) { return image->Pixels[y * image->BytesPerRow + x] != 0; };
  std::set<std::vector<bool>> shapes;
  for (int code = '!'; code <= '~'; ++code) {
    SCOPED_TRACE(std::string(1, static_cast<char>(code)));
    const TXChar& glyph = font->Chars[code];
    // On the strip at the top, a line high, placed without offsets...
    ASSERT_EQ(glyph.Blank, 0);
    ASSERT_GT(glyph.Width, 1);
    EXPECT_EQ(glyph.SourceY, 0);
    EXPECT_EQ(glyph.Height, font->Height);
    EXPECT_EQ(glyph.XOffset, 0);
    EXPECT_EQ(glyph.YOffset, 0);
    ASSERT_GE(glyph.SourceX, 0);
    ASSERT_LE(glyph.SourceX + glyph.Width, image->Width);
    ASSERT_LE(font->Height, image->Height);
    // ...starting at its own first inked column and ending with the blank
    // one that keeps it apart from the next character...
    bool first_column = false;
    bool last_column = false;
    std::vector<bool> shape;
    for (int y = 0; y < font->Height; ++y) {
      first_column |= ink(glyph.SourceX, y);
      last_column |= ink(glyph.SourceX + glyph.Width - 1, y);
      for (int x = 0; x < glyph.Width; ++x) shape.push_back(ink(glyph.SourceX + x, y));
    }
    EXPECT_TRUE(first_column);
    EXPECT_FALSE(last_column);
    // ...and unlike every other glyph.
    EXPECT_TRUE(shapes.insert(shape).second) << "drawn like an earlier character";
  }
  TXKillFont(font);
}

}  // namespace
}  // namespace gb
