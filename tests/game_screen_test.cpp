// The game screen and the in-game menu: the menu's rules pass by pass, the
// slide-in of the backdrop, and the menu and its actions driven through the
// headless host.
#include "frontend/game_screen.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/main.h"
#include "cpu/z80.h"
#include "frontend/options.h"
#include "frontend/play_window.h"
#include "frontend/widgets.h"
#include "media/picture.h"
#include "platform/host_headless.h"
#include "platform/save_file.h"
#include "settings/prefs.h"
#include "tests/frontend_stage.h"
#include "tests/gbrun_fixture.h"

namespace gb {
namespace {

using testing::DialogStage;

// ---- The menu's rules -------------------------------------------------------------

// What a run of passes did: each change of the highlight {pass, entry}, and
// the pass (1-based) at which the menu closed with its entry, or 0.
struct MenuRun {
  std::vector<std::pair<int, int>> Moves;
  int LeftAt = 0;
  int Entry = 0;
};

// Inputs by pass, pass 1 first; a pass without an entry sees nothing.
MenuRun run_rules(const std::vector<MenuInput>& passes) {
  MenuRun result;
  MenuState state = StartMenu();
  for (std::size_t i = 0; i < passes.size(); ++i) {
    const MenuPass pass = MenuRules(&state, passes[i], NumMenuEntries);
    if (pass.Leave != 0) {
      result.LeftAt = static_cast<int>(i) + 1;
      break;
    }
    if (pass.Entry != state.Current) {
      state.Current = pass.Entry;
      result.Moves.emplace_back(static_cast<int>(i) + 1, pass.Entry);
    }
  }
  result.Entry = state.Current;
  return result;
}

// A timeline of `length` idle passes to which clicks and held keys are added.
struct Timeline {
  explicit Timeline(int length) : Passes(static_cast<std::size_t>(length), MenuInput{0, -1}) {}
  Timeline& Click(int pass, int hit) {
    at(pass).Click = 1;
    at(pass).Hit = hit;
    return *this;
  }
  Timeline& Hold(int first, int last, int MenuInput::*key) {
    for (int pass = first; pass <= last; ++pass) at(pass).*key = 1;
    return *this;
  }
  MenuInput& at(int pass) { return Passes[static_cast<std::size_t>(pass) - 1]; }
  std::vector<MenuInput> Passes;
};

TEST(GameScreen, MenuDoubleClickRules) {
  using Moves = std::vector<std::pair<int, int>>;
  struct Case {
    const char* what;
    Timeline passes;
    Moves moves;
    int left_at;
    int entry;
  };
  const std::vector<Case> cases{
      {"a first click on the highlighted entry only starts a double click",
       Timeline(40).Click(1, 0),
       {},
       0,
       0},
      {"a second click on it 30 passes later (29 passes between) confirms",
       Timeline(40).Click(1, 0).Click(31, 0),
       {},
       31,
       0},
      {"31 passes later it starts another double click",
       Timeline(40).Click(1, 0).Click(32, 0),
       {},
       0,
       0},
      {"a click on Save highlights it, a quick second one chooses it",
       Timeline(40).Click(3, MenuSave).Click(10, MenuSave),
       {{3, MenuSave}},
       10,
       MenuSave},
      {"a single click only highlights",
       Timeline(40).Click(3, MenuSave),
       {{3, MenuSave}},
       0,
       MenuSave},
      {"a quick second click on another entry moves the highlight",
       Timeline(40).Click(3, MenuSave).Click(5, MenuGrab),
       {{3, MenuSave}, {5, MenuGrab}},
       0,
       MenuGrab},
      {"two quick clicks on the background choose the highlighted entry",
       Timeline(40).Click(2, -1).Click(6, -1),
       {},
       6,
       0},
      {"after a move the background confirms the new entry",
       Timeline(40).Click(2, MenuQuit).Click(6, -1),
       {{2, MenuQuit}},
       6,
       MenuQuit},
  };
  for (const Case& c : cases) {
    const MenuRun run = run_rules(c.passes.Passes);
    EXPECT_EQ(run.Moves, c.moves) << c.what;
    EXPECT_EQ(run.LeftAt, c.left_at) << c.what;
    EXPECT_EQ(run.Entry, c.entry) << c.what;
  }
}

TEST(GameScreen, MenuKeysMoveAtOnceThenEveryTwentyPassesAndWrap) {
  using Moves = std::vector<std::pair<int, int>>;
  struct Case {
    const char* what;
    Timeline passes;
    Moves moves;
    int left_at;
    int entry;
  };
  const std::vector<Case> cases{
      {"Down held",
       Timeline(50).Hold(1, 45, &MenuInput::DownHeld),
       {{1, 1}, {21, 2}, {41, 3}},
       0,
       3},
      {"a second tap within 20 passes goes unseen, a later one moves",
       Timeline(30)
           .Hold(1, 1, &MenuInput::DownHeld)
           .Hold(3, 3, &MenuInput::DownHeld)
           .Hold(22, 22, &MenuInput::DownHeld),
       {{1, 1}, {22, 2}},
       0,
       2},
      {"Up from the first entry wraps to Cancel",
       Timeline(5).Hold(2, 2, &MenuInput::UpHeld),
       {{2, MenuCancel}},
       0,
       MenuCancel},
      {"Down from Cancel wraps to Load",
       Timeline(30).Hold(1, 1, &MenuInput::UpHeld).Hold(22, 22, &MenuInput::DownHeld),
       {{1, MenuCancel}, {22, MenuLoad}},
       0,
       MenuLoad},
      {"Down wins over Up",
       Timeline(3).Hold(1, 1, &MenuInput::UpHeld).Hold(1, 1, &MenuInput::DownHeld),
       {{1, 1}},
       0,
       1},
      {"the choose key closes on the highlighted entry, before a move in the same pass",
       Timeline(30)
           .Hold(1, 1, &MenuInput::DownHeld)
           .Hold(22, 22, &MenuInput::DownHeld)
           .Hold(22, 22, &MenuInput::Choose),
       {{1, 1}},
       22,
       1},
  };
  for (const Case& c : cases) {
    const MenuRun run = run_rules(c.passes.Passes);
    EXPECT_EQ(run.Moves, c.moves) << c.what;
    EXPECT_EQ(run.LeftAt, c.left_at) << c.what;
    EXPECT_EQ(run.Entry, c.entry) << c.what;
  }
}

TEST(GameScreen, MenuEntriesAreCentredSixteenRowsApart) {
  const GXRect first = MenuEntryRect(0, 24, 11);
  EXPECT_EQ(first.X, 148);
  EXPECT_EQ(first.Y, 30);
  const GXRect last = MenuEntryRect(6, 41, 11);
  EXPECT_EQ(last.X, 139);  // truncating
  EXPECT_EQ(last.Y, 126);
  EXPECT_EQ(last.Width, 41);
  EXPECT_EQ(last.Height, 11);
}

// ---- On the headless host -----------------------------------------------------------

// PC scancodes.
constexpr std::uint8_t ScanF2 = 0x3C;
constexpr std::uint8_t ScanReturn = 0x1C;
constexpr std::uint8_t ScanKeypad2 = 0x50;
constexpr std::uint8_t ScanKeypad8 = 0x48;
constexpr std::uint8_t ScanLeftShift = 0x2A;

// A backdrop whose row r is screen colour 48 + r mod 32, so a frame tells
// which backdrop row lies where.
class Backdrop {
 public:
  Backdrop() : saved_(GameBoyImage) {
    pixels_.resize(static_cast<std::size_t>(Width) * Height);
    for (int y = 0; y < Height; ++y) {
      std::fill_n(pixels_.begin() + y * Width, Width, static_cast<std::uint8_t>(48 + y % 32));
    }
    image_ = GXImage{Width, Height, Width, pixels_.data(), 0};
    GameBoyImage = &image_;
  }
  ~Backdrop() { GameBoyImage = saved_; }
  Backdrop(const Backdrop&) = delete;
  Backdrop& operator=(const Backdrop&) = delete;

  static constexpr int Width = 280;
  static constexpr int Height = 200;

 private:
  GXImage* saved_;
  std::vector<std::uint8_t> pixels_;
  GXImage image_{};
};

std::uint8_t pixel(const std::vector<std::uint8_t>& frame, int x, int y) {
  return frame[static_cast<std::size_t>(y) * ScreenWidth + x];
}

TEST(GameScreen, BackdropSlidesInOverTwentyFivePresentations) {
  DialogStage stage;
  Backdrop backdrop;
  BlackIndex = 1;
  MakeGameScreen();
  EXPECT_EQ(HeadlessFramesShown(), 25);
  // The last position shows at the next presentation; one more puts that
  // frame where the stage records it.
  GXSystemUpdate();
  GXSystemUpdate();
  ASSERT_EQ(stage.Presentations(), 27);

  // Presentation k shows the backdrop's top at row 199 - 8 (k - 1), with
  // black above it and left of it, and the copy reaching the bottom.
  for (int k = 1; k <= 25; ++k) {
    const std::vector<std::uint8_t>& frame = stage.Seen()[static_cast<std::size_t>(k)].frame;
    const int top = 199 - 8 * (k - 1);
    EXPECT_EQ(pixel(frame, BackdropX, top), 48) << k;
    EXPECT_EQ(pixel(frame, ScreenWidth - 1, ScreenHeight - 1), 48 + (199 - top) % 32) << k;
    if (top > 0) {
      EXPECT_EQ(pixel(frame, BackdropX, top - 1), BlackIndex) << k;
    }
    EXPECT_EQ(pixel(frame, BackdropX - 1, 199), BlackIndex) << k;
  }
  // At rest: the backdrop from row 0, the display blanked with colour 16.
  const std::vector<std::uint8_t>& rest = stage.Seen()[26].frame;
  EXPECT_EQ(pixel(rest, BackdropX, 0), 48);
  EXPECT_EQ(pixel(rest, BackdropX, 199), 48 + 199 % 32);
  EXPECT_EQ(pixel(rest, 39, 100), BlackIndex);
  for (const auto& [x, y] : {std::pair{96, 33}, std::pair{255, 176}, std::pair{176, 105}}) {
    EXPECT_EQ(pixel(rest, x, y), FirstGameBoyColour) << x << "," << y;
  }
  EXPECT_EQ(pixel(rest, 95, 33), 48 + 33 % 32);
  EXPECT_EQ(pixel(rest, 256, 176), 48 + 176 % 32);
}

// The answers a hooked requester gives, and the titles it was asked with.
std::vector<std::string> answers;
std::vector<std::string> asked;

int hooked_requester(char* buffer, const char* title) {
  asked.emplace_back(title);
  if (answers.empty()) {
    buffer[0] = '\0';
    return 0;
  }
  std::strcpy(buffer, answers.front().c_str());
  answers.erase(answers.begin());
  return 1;
}

// A game screen with a pattern in the Game Boy display, the game "running",
// and the requester answered by the hook.
class InGame {
 public:
  InGame() {
    screen_pattern();
    GB->CPU.CPURunning = 1;
    GameOption = 1;
    std::strcpy(GameToLoad.data(), "first.gb");
    asked.clear();
    answers.clear();
    FrontendHooks.Requester = hooked_requester;
  }
  ~InGame() {
    FrontendHooks.Requester = nullptr;
    GB->CPU.CPURunning = 0;
    GameOption = 0;
  }
  InGame(const InGame&) = delete;
  InGame& operator=(const InGame&) = delete;

  static std::uint8_t Pattern(int x, int y) {
    const bool inside = x >= 96 && x < 256 && y >= 33 && y < 177;
    return static_cast<std::uint8_t>(inside ? 16 + (x + 3 * y) % 16 : 48 + (x + y) % 32);
  }

 private:
  static void screen_pattern() {
    for (int y = 0; y < ScreenHeight; ++y) {
      for (int x = 0; x < ScreenWidth; ++x) {
        ScreenImage->Pixels[y * ScreenImage->BytesPerRow + x] = Pattern(x, y);
      }
    }
  }
};

bool shows_game_screen(const std::vector<std::uint8_t>& frame) {
  for (int y = 0; y < ScreenHeight; ++y) {
    for (int x = 0; x < ScreenWidth; ++x) {
      if (pixel(frame, x, y) != InGame::Pattern(x, y)) return false;
    }
  }
  return true;
}

// Two more presentations, so that the stage records the screen as the last
// call left it.
void settle() {
  GXSystemUpdate();
  GXSystemUpdate();
}

// The centre of menu entry i for the stage's block font.
std::pair<int, int> entry_centre(int entry) {
  return {ScreenWidth / 2, MenuTop + MenuLineSpacing * entry + DialogStage::GlyphHeight / 2};
}

// A double click on menu entry i starting at presentation p.
void double_click_entry(DialogStage& stage, int p, int entry) {
  const auto [x, y] = entry_centre(entry);
  stage.Click(p, x, y);
  stage.Click(p + 3, x, y);
}

TEST(GameScreen, MenuOpensOnF2AndCarriesOutTheChoice) {
  // F2 goes down at the game's presentation 1 and up at 3; the menu's passes
  // start once it is up (presentation 4). Load ends the game only for a file
  // that would play: one lies elsewhere, so that nothing lands here.
  testing::TempDir games;
  testing::WriteBytes(games / "next.gb", testing::Cartridge(testing::AnimatedBody));
  const std::string next = games / "next.gb";
  struct Case {
    const char* what;
    void (*script)(DialogStage& stage);
    std::vector<std::string> answers;
    int running;
    int option;
    const char* game;
    std::vector<std::string> asked;
  };
  const std::vector<Case> cases{
      {"keypad 2 held for five moves, then Return: Quit",
       [](DialogStage& stage) {
         stage.Tap(6, ScanKeypad2, 81);  // moves at 6, 26, 46, 66 and 86
         stage.Tap(95, ScanReturn);
       },
       {},
       0,
       0,
       "first.gb",
       {}},
      {"keypad 8 wraps to Cancel, Left shift chooses it",
       [](DialogStage& stage) {
         stage.Tap(6, ScanKeypad8);
         stage.Tap(10, ScanLeftShift);
       },
       {},
       1,
       1,
       "first.gb",
       {}},
      {"a double click on Load, a name chosen",
       [](DialogStage& stage) { double_click_entry(stage, 6, MenuLoad); },
       {next},
       0,
       1,
       next.c_str(),
       {"Load Game"}},
      {"a double click on Load, the requester cancelled",
       [](DialogStage& stage) { double_click_entry(stage, 6, MenuLoad); },
       {},
       1,
       1,
       "first.gb",
       {"Load Game"}},
      {"a double click on Save, cancelled",
       [](DialogStage& stage) { double_click_entry(stage, 6, MenuSave); },
       {},
       1,
       1,
       "first.gb",
       {"Save Game"}},
      {"a double click on Grab, cancelled",
       [](DialogStage& stage) { double_click_entry(stage, 6, MenuGrab); },
       {},
       1,
       1,
       "first.gb",
       {"Screen Grab"}},
      {"two quick clicks on the background choose Load",
       [](DialogStage& stage) {
         stage.Click(6, 20, 190);
         stage.Click(9, 20, 190);
       },
       {},
       1,
       1,
       "first.gb",
       {"Load Game"}},
  };
  for (const Case& c : cases) {
    DialogStage stage;
    InGame game;
    answers = c.answers;
    stage.Key(1, ScanF2);
    stage.Key(3, ScanF2 | ScancodeRelease);
    c.script(stage);
    IngameUpdate();
    settle();
    EXPECT_EQ(GB->CPU.CPURunning, c.running) << c.what;
    EXPECT_EQ(GameOption, c.option) << c.what;
    EXPECT_STREQ(GameToLoad.data(), c.game) << c.what;
    EXPECT_EQ(asked, c.asked) << c.what;
    EXPECT_LT(stage.Presentations(), 200) << c.what;
    // Whatever was chosen, the game screen is back as it was.
    EXPECT_TRUE(shows_game_screen(stage.Seen().back().frame)) << c.what;
    EXPECT_TRUE(std::filesystem::is_empty(".")) << c.what << ": nothing is written";
  }
}

TEST(GameScreen, MenuShowsTheTitleAndTheHighlightInRed) {
  DialogStage stage;
  InGame game;
  stage.Key(1, ScanF2);
  stage.Key(3, ScanF2 | ScancodeRelease);
  stage.Tap(8, ScanKeypad2);
  stage.Tap(14, ScanReturn);
  IngameUpdate();
  ASSERT_GE(stage.Presentations(), 11);

  // The block font's glyphs are solid: the first glyph of an entry shows its
  // ink one column in from the entry's left edge.
  const auto ink = [](const std::vector<std::uint8_t>& frame, int entry, const char* text) {
    const int width = static_cast<int>(std::strlen(text)) * DialogStage::GlyphAdvance;
    const GXRect rect = MenuEntryRect(entry, width, DialogStage::GlyphHeight);
    return pixel(frame, rect.X + DialogStage::GlyphGap, rect.Y + 2);
  };
  const std::vector<std::uint8_t>& opened = stage.Seen()[5].frame;
  EXPECT_EQ(ink(opened, 0, "Load"), DialogStage::RedInk);
  EXPECT_EQ(ink(opened, 1, "Palette"), DialogStage::BlackInk);
  EXPECT_EQ(ink(opened, 6, "Cancel"), DialogStage::BlackInk);
  // The title box at the top-left with the title centred in it.
  EXPECT_EQ(pixel(opened, 2, 2), DialogStage::TitleColour);
  const int title_x = 160 - 9 * DialogStage::GlyphAdvance / 2;  // "Main menu"
  EXPECT_EQ(pixel(opened, title_x + DialogStage::GlyphGap, 9 - DialogStage::GlyphHeight / 2 + 1),
            DialogStage::BlackInk);
  EXPECT_EQ(pixel(opened, 160, 190), DialogStage::TileColour);

  const std::vector<std::uint8_t>& moved = stage.Seen()[10].frame;
  EXPECT_EQ(ink(moved, 0, "Load"), DialogStage::BlackInk);
  EXPECT_EQ(ink(moved, 1, "Palette"), DialogStage::RedInk);
}

TEST(GameScreen, GrabWritesTheGameBoyDisplayAsItWas) {
  DialogStage stage;
  InGame game;
  answers = {"grab.iff"};
  stage.Key(1, ScanF2);
  stage.Key(3, ScanF2 | ScancodeRelease);
  double_click_entry(stage, 6, MenuGrab);
  IngameUpdate();
  EXPECT_EQ(asked, std::vector<std::string>{"Screen Grab"});

  Picture* grab = LoadPicture("grab.iff");
  ASSERT_NE(grab, nullptr);
  EXPECT_EQ(grab->Width, 160);
  EXPECT_EQ(grab->Height, 144);
  EXPECT_EQ(grab->NumColors, 256);
  for (int y = 0; y < 144; ++y) {
    for (int x = 0; x < 160; ++x) {
      ASSERT_EQ(grab->Pixels[y * grab->BytesPerRow + x], InGame::Pattern(96 + x, 33 + y))
          << x << "," << y;
    }
  }
  for (int i = 16; i < 32; ++i) {
    EXPECT_EQ(grab->Palette[i].Red, MasterPalette[static_cast<std::size_t>(i)].Red) << i;
  }
  KillPicture(grab);
}

TEST(GameScreen, FailedSaveOrGrabShowsAnErrorAndKeepsTheOldFile) {
  struct Case {
    const char* what;
    int entry;
    const char* message;
  };
  // No machine is loaded here, so every snapshot fails; the grab fails at
  // its write.
  for (const Case& c :
       {Case{"Save", MenuSave, SaveFailedMessage}, Case{"Grab", MenuGrab, GrabFailedMessage}}) {
    DialogStage stage;
    InGame game;
    testing::WriteText("old.file", "the old file");
    answers = {"old.file"};
    stage.Key(1, ScanF2);
    stage.Key(3, ScanF2 | ScancodeRelease);
    double_click_entry(stage, 6, c.entry);
    // The error box waits for a button pressed after the menu's click.
    stage.Click(40, 20, 20);
    FailWriteAfterBytes = 10;
    IngameUpdate();
    FailWriteAfterBytes = -1;
    settle();

    EXPECT_EQ(testing::ReadText("old.file"), "the old file") << c.what;
    // The box stays until the click at 40.
    ASSERT_GE(stage.Presentations(), 41) << c.what;
    // The message, in red, centred on the screen: its first glyph one
    // column in from where it starts.
    const int width = static_cast<int>(std::strlen(c.message)) * DialogStage::GlyphAdvance;
    const int x = (ScreenWidth - width) / 2 + DialogStage::GlyphGap;
    const int y = (ScreenHeight - DialogStage::GlyphHeight) / 2 + 2;
    EXPECT_EQ(pixel(stage.Seen()[35].frame, x, y), DialogStage::RedInk) << c.what;
    EXPECT_EQ(pixel(stage.Seen()[35].frame, 160, 190), DialogStage::TileColour) << c.what;
    // The click closes it and the game screen is back.
    EXPECT_TRUE(shows_game_screen(stage.Seen().back().frame)) << c.what;
    EXPECT_EQ(GB->CPU.CPURunning, 1) << c.what;
  }
}

// A grab refused by the writer (here onto a FIFO) says why under the
// message, in black, and leaves the FIFO as it was.
TEST(GameScreen, RefusedGrabGivesTheReasonUnderTheMessage) {
  DialogStage stage;
  InGame game;
  ASSERT_EQ(::mkfifo("grab.fifo", 0644), 0);
  answers = {"grab.fifo"};
  stage.Key(1, ScanF2);
  stage.Key(3, ScanF2 | ScancodeRelease);
  double_click_entry(stage, 6, MenuGrab);
  stage.Click(40, 20, 20);
  IngameUpdate();
  settle();
  EXPECT_TRUE(std::filesystem::is_fifo("grab.fifo"));
  ASSERT_GE(stage.Presentations(), 41);
  // Black ink in the rows under the message: "it is not a regular file".
  const int message_y = (ScreenHeight - DialogStage::GlyphHeight) / 2;
  int black = 0;
  for (int y = message_y + DialogStage::GlyphHeight + 1;
       y < message_y + 4 * DialogStage::GlyphHeight; ++y)
    for (int x = 0; x < ScreenWidth; ++x)
      black += pixel(stage.Seen()[35].frame, x, y) == DialogStage::BlackInk ? 1 : 0;
  EXPECT_GT(black, 0);
  EXPECT_EQ(SaveRefusalOf("grab.fifo"), "it is not a regular file");
  std::filesystem::remove("grab.fifo");
}

TEST(GameScreen, NoMenuWithoutTheRightButtonOrF2) {
  DialogStage stage;
  InGame game;
  int hooked = 0;
  static int* count = nullptr;
  count = &hooked;
  FrontendHooks.Present = [] { ++*count; };
  // Keys that steer the menu do nothing while it is closed.
  stage.Tap(1, ScanReturn);
  stage.Tap(2, ScanKeypad2);
  for (int i = 0; i < 4; ++i) IngameUpdate();
  FrontendHooks.Present = nullptr;
  EXPECT_EQ(stage.Presentations(), 4);
  EXPECT_EQ(hooked, 4);
  EXPECT_EQ(GB->CPU.CPURunning, 1);
  EXPECT_EQ(GameOption, 1);
}

// A message of play (the volume's, say) is the window's over the game: the
// menu that opens next is not left under it.
TEST(GameScreen, AMessageShownInPlayIsGoneOnceAMenuOpens) {
  DialogStage stage;
  InGame game;
  // Messages are drawn in the white font, which this stage leaves out.
  TXFont* const white = WhiteFont;
  WhiteFont = RedFont;
  ShowMessage("volume 50");
  WhiteFont = white;
  ASSERT_STREQ(HeadlessMessage(), "volume 50");
  stage.Key(1, ScanF2);
  stage.Key(3, ScanF2 | ScancodeRelease);
  stage.Tap(6, ScanKeypad8);  // to Cancel
  stage.Tap(10, ScanLeftShift);
  IngameUpdate();
  EXPECT_EQ(GB->CPU.CPURunning, 1);
  EXPECT_STREQ(HeadlessMessage(), "");
}

}  // namespace
}  // namespace gb
