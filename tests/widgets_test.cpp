// The front end's widgets: start-up of the artwork, the tiled background,
// buttons and their hit test, the saved screen, the error box and the two
// input helpers.
#include "frontend/widgets.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "media/picture.h"
#include "platform/gfx_mem.h"
#include "platform/keyboard.h"
#include "settings/prefs.h"
#include "tests/frontend_stage.h"
#include "video/display.h"

namespace gb {
namespace {

using testing::FrontendStage;

struct Copy {
  int sx, sy, width, height, dx, dy;
  bool operator==(const Copy&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Copy& c) {
  return out << "{" << c.sx << "," << c.sy << " " << c.width << "x" << c.height << " -> " << c.dx
             << "," << c.dy << "}";
}

// The copies waiting in the blit queue, in order.
std::vector<Copy> queued_copies() {
  std::vector<Copy> copies;
  for (int i = 0; i < IBlit; ++i) {
    const BlitEntry& b = BlitList[i];
    if (b.Type == BlitCopy)
      copies.push_back({b.SourceX, b.SourceY, b.Width, b.Height, b.DestX, b.DestY});
  }
  return copies;
}

std::vector<Copy> corners_of(int width, int height) {
  return {{CornerTL.X, CornerTL.Y, 7, 7, 0, 0},
          {CornerTR.X, CornerTR.Y, 7, 7, width - 7, 0},
          {CornerBR.X, CornerBR.Y, 7, 7, width - 7, height - 7},
          {CornerBL.X, CornerBL.Y, 7, 7, 0, height - 7}};
}

TEST(Widgets, BackgroundTilesStayAnchoredToTheImage) {
  FrontendStage stage;
  GXImage* screen = ScreenImage;
  struct Case {
    GXRect area;
    std::vector<Copy> tiles;
  };
  const Case cases[] = {
      // Inside one tile: the part of the tile at offset 7, 19.
      {{100, 50, 20, 10}, {{145 + 7, 218 + 19, 20, 10, 100, 50}}},
      // Across the corner of four tiles.
      {{25, 25, 10, 10},
       {{145 + 25, 218 + 25, 6, 6, 25, 25},
        {145, 218 + 25, 4, 6, 31, 25},
        {145 + 25, 218, 6, 4, 25, 31},
        {145, 218, 4, 4, 31, 31}}},
      // The last column and row are cut by the image's edge.
      {{315, 195, 5, 5}, {{145 + 5, 218 + 9, 5, 5, 315, 195}}},
      // Nothing to cover: the corners only.
      {{40, 40, 0, 12}, {}},
  };
  for (const Case& c : cases) {
    IBlit = 0;
    DrawBackground(screen, &c.area);
    std::vector<Copy> expected = c.tiles;
    for (const Copy& corner : corners_of(320, 200)) expected.push_back(corner);
    EXPECT_EQ(queued_copies(), expected) << c.area.X << "," << c.area.Y;
  }
  IBlit = 0;
}

TEST(Widgets, WholeScreenBackgroundIsElevenColumnsBySevenRows) {
  FrontendStage stage;
  IBlit = 0;
  DrawBackground(ScreenImage, nullptr);
  const std::vector<Copy> copies = queued_copies();
  ASSERT_EQ(copies.size(), 11u * 7u + 4u);
  // Row by row, column by column; the last column 10 wide, the last row 14 high.
  EXPECT_EQ(copies[0], (Copy{145, 218, 31, 31, 0, 0}));
  EXPECT_EQ(copies[10], (Copy{145, 218, 10, 31, 310, 0}));
  EXPECT_EQ(copies[66], (Copy{145, 218, 31, 14, 0, 186}));
  EXPECT_EQ(copies[76], (Copy{145, 218, 10, 14, 310, 186}));
  GXDoBlit();
  // The corners' see-through pixels leave the tiles; the stand-in corners
  // are solid, so they cover their squares.
  EXPECT_EQ(stage.ScreenPixel(0, 0), FrontendStage::CornerColour);
  EXPECT_EQ(stage.ScreenPixel(319, 199), FrontendStage::CornerColour);
  EXPECT_EQ(stage.ScreenPixel(7, 7), FrontendStage::TileColour);
  EXPECT_EQ(stage.ScreenPixel(160, 100), FrontendStage::TileColour);

  // A smaller image gets its own corners.
  GXImage* small = GXMakeImage(50, 40);
  IBlit = 0;
  DrawBackground(small, nullptr);
  const std::vector<Copy> small_copies = queued_copies();
  ASSERT_EQ(small_copies.size(), 4u + 4u);
  EXPECT_EQ(std::vector<Copy>(small_copies.begin() + 4, small_copies.end()), corners_of(50, 40));
  IBlit = 0;
  GXKillImage(small);
}

TEST(Widgets, ButtonTextIsCentredOnTheFace) {
  FrontendStage stage;
  IBlit = 0;
  // "OK": 12 pixels wide, 8 high on a 75 x 17 face: (75 - 12) / 2 = 31, (17 - 8) / 2 = 4.
  DrawButton(ScreenImage, "OK", 234, 112);
  const std::vector<Copy> copies = queued_copies();
  ASSERT_EQ(copies.size(), 3u);
  EXPECT_EQ(copies[0], (Copy{0, 197, 75, 17, 234, 112}));
  EXPECT_EQ(copies[1].dx, 234 + 31);
  EXPECT_EQ(copies[1].dy, 112 + 4);
  EXPECT_EQ(copies[2].dx, 234 + 31 + 6);
  IBlit = 0;
}

TEST(Widgets, ButtonsReactOnBothFarEdges) {
  FrontendStage stage;
  const GXRect buttons[] = {{234, 66, 75, 17}, {234, 83, 75, 17}};
  struct Case {
    int x, y, hit;
  };
  const Case cases[] = {
      {234, 66, 0}, {309, 66, 0},  {234, 83, 0},  // row 83 is both buttons': the first wins
      {309, 83, 0}, {233, 70, -1}, {310, 70, -1},  {250, 65, -1},
      {250, 84, 1}, {250, 100, 1}, {250, 101, -1},
  };
  for (const Case& c : cases) {
    MouseInfo.X = c.x;
    MouseInfo.Y = c.y;
    EXPECT_EQ(UpdateButtons(buttons, 2), c.hit) << c.x << "," << c.y;
  }
  MouseInfo.X = 250;
  MouseInfo.Y = 70;
  EXPECT_EQ(UpdateButtons(buttons, 0), -1);
  EXPECT_EQ(UpdateButtons(buttons, -3), -1);
}

TEST(Widgets, RestoreScreenPutsBackWhatSaveScreenTook) {
  FrontendStage stage;
  ScreenImage->Pixels[0] = 9;
  ScreenImage->Pixels[320 * 200 - 1] = 10;
  SaveScreen();
  ASSERT_NE(ScreenSaveImage, nullptr);
  std::fill_n(ScreenImage->Pixels, 320 * 200, 77);
  RestoreScreen();
  EXPECT_EQ(ScreenSaveImage, nullptr);
  EXPECT_EQ(ScreenImage->Pixels[0], 9);
  EXPECT_EQ(ScreenImage->Pixels[1], 0);
  EXPECT_EQ(ScreenImage->Pixels[320 * 200 - 1], 10);
  RestoreScreen();  // nothing saved: nothing happens
  EXPECT_EQ(ScreenImage->Pixels[0], 9);
}

TEST(Widgets, ErrorBoxWaitsForAFreshPressUsesItUpAndRestoresTheScreen) {
  struct Case {
    const char* name;
    std::function<void(FrontendStage&)> script;
    int returns_after;  // presentations: the closing press let go
  };
  const auto key = [](FrontendStage& stage, int at, std::uint8_t scancode) {
    stage.Scancode(at, scancode);
  };
  const Case cases[] = {
      {"left held from before must be released first",
       [](FrontendStage& stage) {
         stage.Mouse(1, 10, 10, true);
         stage.Mouse(4, 10, 10, false);
         stage.Mouse(6, 10, 10, true);
         stage.Mouse(8, 10, 10, false);
       },
       8},
      {"right closes at once",
       [](FrontendStage& stage) {
         stage.Mouse(1, 10, 10, true);
         stage.Mouse(3, 10, 10, true, true);
         stage.Mouse(5, 10, 10, false, false);
       },
       5},
      {"a fresh left press", [](FrontendStage& stage) { stage.Click(2, 10, 10); }, 3},
      {"Return held from before must be released first",
       [&key](FrontendStage& stage) {
         key(stage, 1, 0x1C);
         key(stage, 3, 0x9C);
         key(stage, 5, 0x1C);
         key(stage, 7, 0x9C);
       },
       7},
      {"Space",
       [&key](FrontendStage& stage) {
         key(stage, 2, 0x39);
         key(stage, 4, 0xB9);
       },
       4},
      {"the key bound to A (left shift)",
       [&key](FrontendStage& stage) {
         key(stage, 2, 0x2A);
         key(stage, 3, 0xAA);
       },
       3},
      {"any other key does not close it",
       [&key](FrontendStage& stage) {
         key(stage, 2, 0x1E);
         key(stage, 3, 0x9E);
         stage.Click(6, 10, 10);
       },
       7},
  };
  for (const Case& c : cases) {
    FrontendStage stage;
    ScreenImage->Pixels[160 + 100 * 320] = 42;
    c.script(stage);
    stage.KeepFrameBefore(2);
    stage.KeepFrameBefore(c.returns_after);
    stage.SafetyClicks(50, 10, 10);
    ErrorMessage("Bad gameboy file");
    EXPECT_EQ(stage.Presentations(), c.returns_after) << c.name;
    // While shown, until the closing press is let go: the background, and
    // the text in red ink across the middle.
    const int text_left = (320 - 16 * 6) / 2;
    for (const int kept : {2, c.returns_after}) {
      EXPECT_EQ(stage.KeptPixel(kept, 20, 20), FrontendStage::TileColour) << c.name;
      EXPECT_EQ(stage.KeptPixel(kept, text_left, 100), RedIndex) << c.name;
    }
    EXPECT_EQ(stage.ScreenPixel(160, 100), 42) << c.name;
    EXPECT_EQ(ScreenSaveImage, nullptr) << c.name;
    // Nothing of the closing press is left for what comes next.
    EXPECT_EQ(MouseClick(), 0) << c.name;
    EXPECT_EQ(KeyRead, KeyWrite) << c.name;
  }
}

TEST(Widgets, ErrorBoxShowsTheReasonUnderItsTextBrokenIntoLines) {
  struct Case {
    const char* detail;
    int lines;
  };
  // The strip font's cells are 6 pixels wide: 49 characters fit in the
  // screen's width less the margins (296 pixels).
  const Case cases[] = {
      {nullptr, 0},
      {"", 0},
      {"Checksum is wrong (CHECKCRC=0 in prefs plays it)", 1},
      {"Snapshot games/QUEST.SNA refused: the file ends inside section RAM_ of the snapshot", 2},
      {"an/unbroken/name/that/is/wider/than/the/whole/screen/of/three/hundred/and/twenty", 2},
  };
  for (const Case& c : cases) {
    FrontendStage stage;
    stage.KeepFrameBefore(2);
    stage.Click(2, 10, 10);
    ErrorMessage("Bad gameboy file", c.detail);
    const int text_top = (200 - 8) / 2;
    EXPECT_EQ(stage.KeptPixel(2, (320 - 16 * 6) / 2, text_top), RedIndex);
    const auto black_row = [&stage](int y) {
      for (int x = 0; x < 320; ++x)
        if (stage.KeptPixel(2, x, y) == BlackIndex) return true;
      return false;
    };
    const int first = text_top + 8 + 4;
    for (int line = 0; line < 3; ++line)
      EXPECT_EQ(black_row(first + 8 * line), line < c.lines) << c.detail << " line " << line;
  }
}

TEST(Widgets, MouseClickReportsEachPressOnce) {
  FrontendStage stage;
  struct Step {
    int left;
    int click;
  };
  const std::vector<std::vector<Step>> sequences = {
      {{1, 1}, {1, 0}, {1, 0}, {0, 0}, {1, 1}},
      {{0, 0}, {1, 1}, {0, 0}, {0, 0}},
  };
  for (const auto& sequence : sequences) {
    LastMouse = GXMouse{};
    for (const Step& step : sequence) {
      MouseInfo.Left = step.left;
      EXPECT_EQ(MouseClick(), step.click);
    }
  }
  // Held from before the first call: nothing until it was released.
  LastMouse = GXMouse{};
  LastMouse.Left = 1;
  MouseInfo.Left = 1;
  EXPECT_EQ(MouseClick(), 0);
  MouseInfo.Left = 0;
  EXPECT_EQ(MouseClick(), 0);
  MouseInfo.Left = 1;
  EXPECT_EQ(MouseClick(), 1);
}

TEST(Widgets, WaitNoKeysWaitsForReleaseAndEmptiesTheQueue) {
  {
    FrontendStage stage;
    WaitNoKeys();
    EXPECT_EQ(stage.Presentations(), 1);
  }
  FrontendStage stage;
  // A held key (A), then presses while waiting, one of them the key whose
  // code is 0, which must not stop the emptying early.
  stage.Scancode(1, 0x1E);
  for (std::uint8_t byte : {0x2B, 0x2B | 0x80, 0x30, 0x30 | 0x80}) stage.Scancode(2, byte);
  stage.Scancode(3, 0x1E | 0x80);
  WaitNoKeys();
  EXPECT_EQ(stage.Presentations(), 3);
  EXPECT_EQ(KeyRead, KeyWrite);
  EXPECT_EQ(GXNextKey(), 0);
}

// ---- SetupGFX with the real artwork and with damaged artwork

class WidgetsSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(std::string(GB_SOURCE_DIR) + "/gfx/gadgets.pic"))
      GTEST_SKIP() << "no artwork in the source tree";
  }
  // Copies the artwork into the stage's directory, then lets `damage` spoil it.
  static void lay_out_gfx(const FrontendStage& stage) {
    std::filesystem::copy(std::string(GB_SOURCE_DIR) + "/gfx", stage.Dir() / "gfx",
                          std::filesystem::copy_options::recursive);
  }
};

TEST_F(WidgetsSetup, PaletteLayoutReservationsAndArtwork) {
  FrontendStage stage;
  lay_out_gfx(stage);
  SetupGFX();
  const GXColor expected_interface[] = {Black, White, Red, Orange, Grey};
  for (int i = 0; i < 5; ++i) {
    const GXColor& got = MasterPalette[1 + i];
    EXPECT_EQ(got.Red, expected_interface[i].Red) << i;
    EXPECT_EQ(got.Green, expected_interface[i].Green) << i;
    EXPECT_EQ(got.Blue, expected_interface[i].Blue) << i;
  }
  EXPECT_EQ(BlackIndex, 1);
  EXPECT_EQ(GreyIndex, 5);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(MasterPalette[16 + i].Red, GameBoyPalette[i].Red) << i;
  for (int colour = 0; colour < 254; ++colour) {
    const bool reserved = colour == 0 || (colour >= 16 && colour <= 47);
    EXPECT_EQ(Reserved[colour] != 0, reserved) << colour;
  }
  for (int colour : {6, 15, 32, 47, 112, 253}) EXPECT_EQ(MasterPalette[colour].Red, 0) << colour;
  ASSERT_NE(GadgetsImage, nullptr);
  ASSERT_NE(GameBoyImage, nullptr);
  EXPECT_NE(GadgetsImage->Transparent, 0);
  EXPECT_EQ(GameBoyImage->Transparent, 0);
  EXPECT_GE(GadgetsImage->Width, 320);
  EXPECT_GE(GadgetsImage->Height, 256);
  // No artwork pixel lands on a Game Boy or swatch colour.
  for (const GXImage* image : {GadgetsImage, GameBoyImage})
    for (int i = 0; i < image->BytesPerRow * image->Height; ++i)
      ASSERT_FALSE(image->Pixels[i] >= 16 && image->Pixels[i] <= 47) << i;
  ASSERT_NE(BlackFont, nullptr);
  ASSERT_NE(RedFont, nullptr);
  ASSERT_NE(WhiteFont, nullptr);
  EXPECT_GT(TXStringWidth("PARENT", BlackFont), 0);
  // The fonts and images stay for the whole run; these are the test's.
  GXKillImage(GadgetsImage);
  GXKillImage(GameBoyImage);
  TXKillFont(BlackFont);
  TXKillFont(RedFont);
  TXKillFont(WhiteFont);
}

TEST_F(WidgetsSetup, MissingOrDamagedArtworkEndsTheProgramWithItsMessage) {
  const std::vector<std::pair<std::string, std::string>> damages = {
      {"gadgets.pic", ""},                         // missing
      {"gameboy.pic", "FORM"},                     // truncated
      {"topaz11.pic", std::string(5000, '\xff')},  // not a picture
      {"topaz11.txt", "PGFONT"},                   // a cut file with no characters
  };
  for (const auto& [file, content] : damages) {
    FrontendStage stage;
    lay_out_gfx(stage);
    const std::filesystem::path victim = stage.Dir() / "gfx" / file;
    if (content.empty()) {
      std::filesystem::remove(victim);
    } else {
      FrontendStage::WriteFile(victim, content);
    }
    const std::string out = (stage.Dir() / "stdout").string();
    EXPECT_EXIT(GXLeaveOnQuit([&] {
                  if (std::freopen(out.c_str(), "w", stdout) == nullptr) std::_Exit(3);
                  SetupGFX();
                  std::_Exit(0);
                }),
                ::testing::ExitedWithCode(1), "")
        << file;
    std::ifstream in(out);
    const std::string said{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_NE(said.find("Failed to find setup graphics\n"), std::string::npos)
        << file << ": " << said;
    // Which file, where, and how the program is meant to be started.
    std::string expected = "gfx/";
    expected += file;
    expected += content.empty() ? " is missing in " : " cannot be read in ";
    expected += std::filesystem::current_path().string();
    expected += " (the working directory)";
    EXPECT_NE(said.find(expected), std::string::npos) << said;
    EXPECT_NE(said.find("the project root"), std::string::npos) << said;
    EXPECT_NE(said.find("a copy of gfx/"), std::string::npos) << said;
  }
}

}  // namespace
}  // namespace gb
