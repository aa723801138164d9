#include "frontend/palette_dialog.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "app/system.h"
#include "frontend/widgets.h"
#include "machine/joypad.h"
#include "settings/prefs.h"
#include "tests/frontend_stage.h"
#include "video/display.h"

namespace gb {
namespace {

using testing::DialogStage;

// Where the dialog puts things (the mouse aims at these).
constexpr int KnobsX = 168;  // plus the knob's position
constexpr int RedKnobY = 124;
constexpr int OkayX = 40, ButtonsY = 178;
constexpr int CancelX = 120;

// The point inside swatch `index` a click aims at.
int swatch_x(int index) {
  return 248 + 16 * (index % 4);
}
int swatch_y(int index) {
  return 31 + 19 * (index / 4);
}

bool same_colour(const GXColor& a, const GXColor& b) {
  return a.Red == b.Red && a.Green == b.Green && a.Blue == b.Blue;
}

std::string palette_line(int n, const GXColor& c) {
  return "GB_PALETTE" + std::to_string(n) + "=" + std::to_string(c.Red) + "," +
         std::to_string(c.Green) + "," + std::to_string(c.Blue) + "\n";
}

TEST(PaletteDialog, ComponentsAndKnobPositionsConvertTruncating) {
  struct Case {
    int component, position;
  };
  // Component to position.
  for (const Case c : {Case{0, 0}, Case{255, 136}, Case{187, 99}, Case{102, 54}, Case{2, 1}})
    EXPECT_EQ(SliderPosition(static_cast<std::uint8_t>(c.component)), c.position) << c.component;
  // Position to component; positions beyond the track are taken at its ends.
  for (const Case c :
       {Case{0, 0}, Case{185, 99}, Case{187, 100}, Case{255, 136}, Case{0, -7}, Case{255, 500}})
    EXPECT_EQ(SliderComponent(c.position), c.component) << c.position;
}

TEST(PaletteDialog, MovingAKnobRestoresTheTrackUnderItsOldPlace) {
  DialogStage stage;
  GXImage* image = GXMakeImage(ScreenWidth, ScreenHeight);
  const auto at = [&](int x, int y) { return image->Pixels[y * ScreenWidth + x]; };
  constexpr int GreenKnobY = 147;

  DrawSlider(1, 400, image);  // beyond the track: stops at its end
  GXDoBlit();
  EXPECT_EQ(slider[1], 136);
  EXPECT_EQ(at(KnobsX + 136, GreenKnobY), DialogStage::KnobColour);

  MoveSlider(1, 136, image);  // already there: nothing is queued
  EXPECT_EQ(IBlit, 0);

  MoveSlider(1, -20, image);
  GXDoBlit();
  EXPECT_EQ(slider[1], 0);
  EXPECT_EQ(at(KnobsX, GreenKnobY), DialogStage::KnobColour);
  for (int dx = 0; dx < DownKnob.Width; ++dx)
    EXPECT_EQ(at(KnobsX + 136 + dx, GreenKnobY + 6), DialogStage::TrackColour) << dx;
  GXKillImage(image);
}

TEST(PaletteDialog, OkayWithoutChangesWritesThePrefsAndPutsTheScreenBack) {
  DialogStage stage;
  // A game picture with a marker, on a screen of colour 7.
  std::fill_n(ScreenImage->Pixels, ScreenWidth * ScreenHeight, 7);
  ScreenImage->Pixels[(GameBoyDisplay.Y + 3) * ScreenWidth + GameBoyDisplay.X + 5] = 20;
  const std::vector<std::uint8_t> before(ScreenImage->Pixels,
                                         ScreenImage->Pixels + ScreenWidth * ScreenHeight);
  const std::array<GXColor, 16> palette = GameBoyPalette;
  stage.Click(4, OkayX, ButtonsY);

  PalettePrefs();

  ASSERT_GE(stage.Presentations(), 3);
  const std::vector<std::uint8_t>& frame = stage.Seen()[2].frame;
  EXPECT_EQ(frame[(20 + 3) * ScreenWidth + 4 + 5], 20) << "game picture copied to 4, 20";
  EXPECT_EQ(frame[31 * ScreenWidth + 248], FirstSwatchReserve) << "swatch 0";
  EXPECT_EQ(frame[(24 + 19 * 3) * ScreenWidth + 241 + 16 * 3], DialogStage::NormalFrameColour);
  EXPECT_EQ(frame[24 * ScreenWidth + 241], DialogStage::HighlightFrameColour) << "swatch 0 chosen";
  for (int i = 0; i < 16; ++i) {
    EXPECT_TRUE(same_colour(GameBoyPalette[i], palette[i])) << i;
    EXPECT_TRUE(same_colour(MasterPalette[FirstSwatchReserve + i], palette[i])) << i;
  }
  ASSERT_TRUE(stage.PrefsWritten());
  EXPECT_NE(stage.PrefsText().find(palette_line(1, {187, 187, 187, 0})), std::string::npos);
  EXPECT_EQ(std::vector<std::uint8_t>(ScreenImage->Pixels,
                                      ScreenImage->Pixels + ScreenWidth * ScreenHeight),
            before);
}

TEST(PaletteDialog, MovingRedOfBackShadeOneRebuildsAllThreeComponents) {
  DialogStage stage;
  // The bottom-right corner of swatch 1 still counts as the swatch.
  stage.Click(3, 244 + 16 + 9, 27 + 9);
  // The red knob now sits at 99: grab it and move it one column right.
  stage.MoveTo(6, KnobsX + 99 + 2, RedKnobY);
  stage.Press(6);
  stage.MoveTo(8, KnobsX + 99 + 3, RedKnobY);
  stage.Release(10);
  stage.Click(12, OkayX, ButtonsY);

  PalettePrefs();

  EXPECT_EQ(slider, (std::array<int, 3>{100, 99, 99}));
  const GXColor edited{187, 185, 185, 0};
  EXPECT_TRUE(same_colour(GameBoyPalette[1], edited));
  EXPECT_TRUE(same_colour(MasterPalette[FirstSwatchReserve + 1], edited));
  EXPECT_TRUE(same_colour(MasterPalette[FirstGameBoyColour + 1], edited));
  EXPECT_TRUE(same_colour(GameBoyPalette[0], {255, 255, 255, 0}));
  EXPECT_NE(stage.PrefsText().find(palette_line(1, edited)), std::string::npos);
}

TEST(PaletteDialog, DragsStopAtTheTrackEndsAndCancelPutsTheGameColoursBack) {
  struct Case {
    int mouse_x, position;
    std::uint8_t red;
  };
  for (const Case c : {Case{0, 0, 0}, Case{319, 136, 255}}) {
    DialogStage stage;
    // Shade 2 of Back, (102, 102, 102): its knobs sit at 54.
    stage.Click(3, swatch_x(2), swatch_y(2));
    stage.MoveTo(6, KnobsX + 54 + 2, RedKnobY);
    stage.Press(6);
    stage.MoveTo(8, c.mouse_x, RedKnobY);
    stage.Release(10);
    stage.Click(12, CancelX, ButtonsY);

    PalettePrefs();

    EXPECT_EQ(slider[0], c.position) << c.mouse_x;
    // Green and blue are rebuilt from position 54 as well: 54 * 255 / 136.
    const GXColor edited{c.red, 101, 101, 0};
    // The game showed the edit while the dialog was open...
    EXPECT_TRUE(same_colour(stage.Seen()[11].palette[FirstGameBoyColour + 2], edited));
    // ...and shows the old colour again after "Cancel"; only the swatch keeps it.
    EXPECT_TRUE(same_colour(MasterPalette[FirstGameBoyColour + 2], {102, 102, 102, 0}));
    EXPECT_TRUE(same_colour(MasterPalette[FirstSwatchReserve + 2], edited));
    EXPECT_TRUE(same_colour(GameBoyPalette[2], {102, 102, 102, 0}));
    EXPECT_FALSE(stage.PrefsWritten());
  }
}

TEST(PaletteDialog, AClickOnATrackMovesItsKnobAPageTowardIt) {
  DialogStage stage;
  // Shade 3 of Back, (0, 0, 0): every knob at 0.
  stage.Click(3, swatch_x(3), swatch_y(3));
  stage.Click(6, KnobsX + 100, RedKnobY);          // right of the knob: 17
  stage.Click(9, KnobsX + 100, RedKnobY);          // 34
  stage.Click(12, KnobsX + 1, RedKnobY);           // left of it: 17
  stage.Click(15, KnobsX + 3, RedKnobY + 29 * 2);  // blue, left of its knob at 0: stays
  stage.Click(18, KnobsX + 120, RedKnobY + 29);    // green: 17
  stage.Click(21, OkayX, ButtonsY);

  PalettePrefs();

  EXPECT_EQ(slider, (std::array<int, 3>{SliderPage, SliderPage, 0}));
  const GXColor edited{SliderComponent(SliderPage), SliderComponent(SliderPage), 0, 0};
  EXPECT_TRUE(same_colour(MasterPalette[FirstSwatchReserve + 3], edited));
  EXPECT_TRUE(same_colour(stage.Seen()[11].palette[FirstSwatchReserve + 3], {63, 0, 0, 0}))
      << "two pages of red: 34 x 255 / 136";
  EXPECT_NE(stage.PrefsText().find(palette_line(3, edited)), std::string::npos);
}

// A display method that draws every group with the shades of Back.
std::uint8_t back_only_source(std::uint8_t colour) {
  return colour % 4;
}

TEST(PaletteDialog, AnEditRecoloursOnlyTheGameColoursTakenFromThatEntry) {
  struct Case {
    int swatch;
    int knob_position;
    std::set<int> game_colours_changed;
  };
  const std::vector<Case> cases = {
      {1, 99, {17, 21, 25, 29}},  // Back shade 1: the source of shade 1 of every group
      {4, 136, {}},               // Window shade 0: the source of nothing
  };
  for (const Case& c : cases) {
    DialogStage stage;
    func.SourceColor = back_only_source;
    const std::array<GXColor, 256> before = MasterPalette;
    stage.Click(3, swatch_x(c.swatch), swatch_y(c.swatch));
    stage.MoveTo(6, KnobsX + c.knob_position + 2, RedKnobY);
    stage.Press(6);
    stage.MoveTo(8, 20, RedKnobY);  // red to 0
    stage.Release(10);
    stage.Click(12, OkayX, ButtonsY);

    PalettePrefs();

    EXPECT_EQ(MasterPalette[FirstSwatchReserve + c.swatch].Red, 0) << c.swatch;
    EXPECT_EQ(GameBoyPalette[c.swatch].Red, 0) << c.swatch;
    for (int colour = FirstGameBoyColour; colour < FirstGameBoyColour + 16; ++colour) {
      const bool changed = !same_colour(MasterPalette[colour], before[colour]);
      EXPECT_EQ(changed, c.game_colours_changed.count(colour) == 1)
          << "swatch " << c.swatch << ", colour " << colour;
    }
  }
}

}  // namespace
}  // namespace gb
