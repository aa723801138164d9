#include "frontend/key_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "app/system.h"
#include "frontend/widgets.h"
#include "machine/joypad.h"
#include "platform/gfx_mem.h"
#include "settings/prefs.h"
#include "tests/frontend_stage.h"
#include "video/display.h"

namespace gb {
namespace {

using testing::DialogStage;

// PC scancodes.
constexpr std::uint8_t ScanReturn = 0x1C;
constexpr std::uint8_t ScanF7 = 0x41;
constexpr std::uint8_t ScanX = 0x2D;
constexpr std::uint8_t ScanA = 0x1E;
constexpr std::uint8_t ScanHash = 0x2B;
constexpr std::uint8_t ScanKeypad2 = 0x50;

constexpr std::array<int, 8> DefaultBindings = {47, 45, 62, 30, 96, 66, 100, 99};

constexpr int NameX = 170;  // key names start here
constexpr int OkayX = 60, CancelX = 240, ButtonsY = 188;

int row_y(int row) {
  return 30 + 16 * row;
}

// The colour of the first glyph of a row's key name in a frame.
std::uint8_t name_colour(const std::vector<std::uint8_t>& frame, int row) {
  return frame[(row_y(row) + 2) * ScreenWidth + NameX + DialogStage::GlyphGap];
}

// The row whose key name is red, or -1 when none is.
int selected_row(const std::vector<std::uint8_t>& frame) {
  int found = -1;
  for (int row = 0; row < 8; ++row) {
    if (name_colour(frame, row) == DialogStage::RedInk) found = found == -1 ? row : -2;
  }
  return found;
}

// Each change of the selection the frames show: {frame, row}.
std::vector<std::pair<int, int>> selection_changes(const DialogStage& stage) {
  std::vector<std::pair<int, int>> changes;
  int last = -1;
  for (int n = 0; n < stage.Presentations(); ++n) {
    const int row = selected_row(stage.Seen()[n].frame);
    if (row != last && row != -1) changes.emplace_back(n, row);
    if (row != -1) last = row;
  }
  return changes;
}

std::string key_prefs_line(const std::array<int, 8>& keys) {
  std::string line = "KEY_PREFS=";
  for (std::size_t i = 0; i < keys.size(); ++i) line += (i ? "," : "") + std::to_string(keys[i]);
  return line + "\n";
}

TEST(KeyDialog, KeyNameFindsTheFirstPairWithTheCode) {
  const std::vector<std::pair<int, std::string>> cases = {
      {86, "F7"},
      {47, "6 (numpad)"},
      {0, "Hash"},
      {58, "Forward slash"},
      {92, "Forward slash"},
      {95, "Unnamed key"},
      {-1, "Unnamed key"},
      {256, "Unnamed key"},
  };
  for (const auto& [code, name] : cases) EXPECT_EQ(KeyName(code), name) << code;

  // The texts come from the tables the preferences may replace.
  const char* unnamed = KeyStrings[9];
  KeyStrings[9] = "No name";
  EXPECT_STREQ(KeyName(95), "No name");
  KeyStrings[9] = unnamed;
}

TEST(KeyDialog, ReturnThenAKeyRebindsTheRowAndOkayWritesThePrefs) {
  DialogStage stage;
  // Up to F7; Button A and Button B both to X. The row areas reach from
  // x 10 to 310 and down to the font's height, edges included.
  stage.Click(3, 10, row_y(2));
  stage.Tap(6, ScanReturn);
  stage.Tap(9, ScanF7);
  stage.Click(13, 310, row_y(4) + DialogStage::GlyphHeight);
  stage.Tap(16, ScanReturn);
  stage.Tap(19, ScanX);
  stage.Click(22, 100, row_y(5) + 3);
  stage.Tap(25, ScanReturn);
  stage.Tap(28, ScanX);
  stage.Click(31, OkayX, ButtonsY);

  KeyOptions();

  const std::array<int, 8> expected = {47, 45, 86, 30, 50, 50, 100, 99};
  EXPECT_EQ(KeyPrefs, expected);
  ASSERT_TRUE(stage.PrefsWritten());
  EXPECT_NE(stage.PrefsText().find(key_prefs_line(expected)), std::string::npos);

  // "F7" (two glyphs) in red where "8 (numpad)" stood, the rest covered.
  const std::vector<std::uint8_t>& frame = stage.Seen()[12].frame;
  EXPECT_EQ(name_colour(frame, 2), DialogStage::RedInk);
  EXPECT_EQ(frame[(row_y(2) + 2) * ScreenWidth + NameX + DialogStage::GlyphAdvance + 1],
            DialogStage::RedInk);
  EXPECT_EQ(frame[(row_y(2) + 2) * ScreenWidth + NameX + 2 * DialogStage::GlyphAdvance + 1],
            DialogStage::TileColour);
}

TEST(KeyDialog, SaysHowAKeyIsBoundUnderTheRows) {
  for (const char* hint : {"Return, then the new key", "x"}) {
    DialogStage stage;
    KeyHintStrings[0] = hint;
    stage.Click(3, CancelX, ButtonsY);
    KeyOptions();
    // Centred, four rows under the last row.
    const std::vector<std::uint8_t>& frame = stage.Seen()[2].frame;
    const int y = row_y(8) + 4 + 2;
    int left = -1;
    for (int x = 0; x < ScreenWidth && left < 0; ++x)
      if (frame[y * ScreenWidth + x] == DialogStage::BlackInk) left = x;
    const char* shown = KeyHintStrings[0];
    EXPECT_EQ(left, (ScreenWidth - TXStringWidth(shown, BlackFont)) / 2 + DialogStage::GlyphGap)
        << shown;
  }
}

TEST(KeyDialog, OkayThatCannotWriteThePrefsSaysSoAndKeepsTheOldFile) {
  DialogStage stage;
  { std::ofstream("prefs") << "VERBOSE=0\n"; }
  stage.Click(3, 10, row_y(2));
  stage.Tap(6, ScanReturn);
  stage.Tap(9, ScanF7);
  stage.Click(13, OkayX, ButtonsY);
  stage.Click(30, 20, 20);  // closes the error box

  FailWriteAfterBytes = 0;
  KeyOptions();
  FailWriteAfterBytes = -1;

  EXPECT_EQ(KeyPrefs[2], 86) << "the binding holds for the session";
  EXPECT_EQ(stage.PrefsText(), "VERBOSE=0\n");
  // The message in red, centred on the screen, until the click at 30.
  const int width = static_cast<int>(std::strlen(PrefsFailedMessage)) * DialogStage::GlyphAdvance;
  const int x = (ScreenWidth - width) / 2 + DialogStage::GlyphGap;
  const int y = (ScreenHeight - DialogStage::GlyphHeight) / 2 + 2;
  ASSERT_GE(stage.Presentations(), 30);
  EXPECT_EQ(stage.Seen()[25].frame[y * ScreenWidth + x], DialogStage::RedInk);
  // The box kept the screen the dialog saved: what lay beneath is back.
  const std::uint8_t* pixels = ScreenImage->Pixels;
  EXPECT_TRUE(std::all_of(pixels, pixels + ScreenImage->BytesPerRow * ScreenImage->Height,
                          [](std::uint8_t pixel) { return pixel == 0; }));
}

TEST(KeyDialog, HeldDownKeyWrapsAtOnceThenRepeatsEveryTwentyPasses) {
  DialogStage stage;
  stage.Click(3, 100, row_y(7) + 3);
  stage.Tap(6, ScanKeypad2, 44);
  stage.Click(55, CancelX, ButtonsY);

  KeyOptions();

  // Frame n shows what pass n - 1 drew; the key is down from pass 6.
  const std::vector<std::pair<int, int>> expected = {{2, 0}, {4, 7}, {7, 0}, {27, 1}, {47, 2}};
  EXPECT_EQ(selection_changes(stage), expected);
  EXPECT_EQ(KeyPrefs, DefaultBindings);
  EXPECT_FALSE(stage.PrefsWritten());
}

TEST(KeyDialog, AHeldDownKeyRepeatsAgainOnceAWaitForAKeyEnds) {
  DialogStage stage;
  stage.Tap(5, ScanKeypad2, 75);  // held through the wait below
  stage.Tap(10, ScanReturn);
  stage.Tap(40, ScanF7);
  stage.Click(85, CancelX, ButtonsY);

  KeyOptions();

  // The passes counted during the wait are past the repeat: the first pass
  // after it moves at once, and the repeat goes on from there.
  const std::vector<std::pair<int, int>> expected = {{2, 0}, {6, 1}, {42, 2}, {62, 3}};
  EXPECT_EQ(selection_changes(stage), expected);
  EXPECT_EQ(NewKeys[1], 86);
}

TEST(KeyDialog, TheBindingsInForceSteerUntilOkay) {
  DialogStage stage;
  stage.Click(3, 100, row_y(3) + 3);  // Down...
  stage.Tap(6, ScanReturn);
  stage.Tap(9, ScanA);         // ...rebound to A
  stage.Tap(12, ScanA);        // does not move the selection
  stage.Tap(15, ScanKeypad2);  // the old Down still does
  stage.Click(20, CancelX, ButtonsY);

  KeyOptions();

  const std::vector<std::pair<int, int>> expected = {{2, 0}, {4, 3}, {16, 4}};
  EXPECT_EQ(selection_changes(stage), expected);
  EXPECT_EQ(NewKeys[3], 0x20);
  EXPECT_EQ(KeyPrefs, DefaultBindings);
  EXPECT_FALSE(stage.PrefsWritten());
}

TEST(KeyDialog, ClickingAnotherRowStopsTheWaitAndKeepsItsBinding) {
  DialogStage stage;
  stage.Click(3, 100, row_y(2) + 3);
  stage.Tap(6, ScanReturn);
  stage.Click(40, 100, row_y(4) + 3);  // the name of row 2 is blinked away by now
  stage.Tap(44, ScanF7);
  stage.Click(47, OkayX, ButtonsY);

  KeyOptions();

  EXPECT_EQ(KeyPrefs, DefaultBindings);
  EXPECT_NE(stage.PrefsText().find(key_prefs_line(DefaultBindings)), std::string::npos);
  const std::vector<std::uint8_t>& frame = stage.Seen()[46].frame;
  EXPECT_EQ(name_colour(frame, 2), DialogStage::BlackInk);
  EXPECT_EQ(name_colour(frame, 4), DialogStage::RedInk);
}

TEST(KeyDialog, AKeyWithoutAKeyCodeIsNotBoundAndTheWaitGoesOn) {
  DialogStage stage;
  constexpr std::uint8_t ScanF11 = 0x57;  // no key code, like the Super keys
  stage.Tap(3, ScanReturn);
  stage.Tap(6, ScanF11);
  stage.Tap(9, ScanX);  // still awaited: X binds
  stage.Click(13, OkayX, ButtonsY);

  KeyOptions();

  EXPECT_EQ(KeyPrefs[0], 50);
  EXPECT_EQ(stage.PrefsText().find("-1"), std::string::npos);
}

TEST(KeyDialog, APassTakesOneKeyAndDiscardsTheRestHashIncluded) {
  DialogStage stage;
  stage.Tap(3, ScanReturn);
  // X binds; the Hash press, which reads like an empty queue, must not keep
  // the Return behind it for the next pass.
  for (const std::uint8_t scancode : {ScanX, ScanHash, ScanReturn}) stage.Key(6, scancode);
  for (const std::uint8_t scancode : {ScanX, ScanHash, ScanReturn})
    stage.Key(7, static_cast<std::uint8_t>(scancode | ScancodeRelease));
  stage.Tap(10, ScanF7);
  stage.Click(13, CancelX, ButtonsY);

  KeyOptions();

  EXPECT_EQ(NewKeys[0], 50);
}

TEST(KeyDialog, TheAwaitedRowBlinksWithTheClock) {
  DialogStage stage;
  stage.Tap(3, ScanReturn);
  stage.Tap(130, ScanF7);
  stage.Click(133, CancelX, ButtonsY);

  KeyOptions();

  // Pass n draws with the clock of its own presentation; frame n + 1 shows it.
  const int ticks = GXTicksPerSecond();
  int shown = 0, covered = 0;
  for (int n = 4; n < 129; ++n) {
    const bool first_half = stage.Seen()[n].tick % ticks < ticks / 2;
    const std::uint8_t colour = name_colour(stage.Seen()[n + 1].frame, 0);
    EXPECT_EQ(colour, first_half ? DialogStage::RedInk : DialogStage::TileColour) << "pass " << n;
    (first_half ? shown : covered) += 1;
  }
  EXPECT_GT(shown, 0);
  EXPECT_GT(covered, 0);
  EXPECT_EQ(NewKeys[0], 86);
  EXPECT_EQ(KeyPrefs, DefaultBindings);
}

}  // namespace
}  // namespace gb
