// Whole runs of the program's front end, driven by gbrun --script in a
// directory of their own with the project's artwork and fixture cartridges:
// the requester, the error box, the menu and its actions, the dialogs.
// Screens are checked by what matters (colours in known places, files
// written), not by whole pictures that any artwork change would break.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "media/font.h"
#include "media/picture.h"
#include "tests/gbrun_fixture.h"

namespace gb {
namespace {

using testing::Bytes;
using testing::RgbImage;
using testing::TempDir;

// A script built in time order: each call adds its events at the current
// presentation and moves on past them.
class Script {
 public:
  int Now() const { return now_; }
  Script& At(int presentation) {
    now_ = presentation;
    return *this;
  }
  Script& Wait(int presentations) {
    now_ += presentations;
    return *this;
  }
  Script& Mouse(int x, int y) {
    return add("mouse " + std::to_string(x) + " " + std::to_string(y));
  }
  // Button down here, up at the next presentation.
  Script& Click(int x, int y) {
    Mouse(x, y).add("left down").Wait(1).add("left up");
    return Wait(1);
  }
  Script& DoubleClick(int x, int y) { return Click(x, y).Wait(1).Click(x, y); }
  Script& Press() { return add("left down"); }
  Script& Release() { return add("left up"); }
  Script& Right(int held) {
    add("right down").Wait(held).add("right up");
    return Wait(1);
  }
  // A key held for `held` presentations; CODE its PC scancode in hex.
  Script& Key(const std::string& code, int held = 1) {
    add("key " + code + " down").Wait(held).add("key " + code + " up");
    return Wait(1);
  }
  Script& Type(std::initializer_list<const char*> codes) {
    for (const char* code : codes) Key(code);
    return *this;
  }
  // The keys a US keyboard types `text` with: letters, digits, " ", ".",
  // ",", "/", "-", "_" and "~", Shift held around the capitals, "_" and "~".
  Script& Text(const std::string& text) {
    constexpr const char* letters = "abcdefghijklmnopqrstuvwxyz";
    constexpr const char* letter_codes[26] = {"1E", "30", "2E", "20", "12", "21", "22", "23", "17",
                                              "24", "25", "26", "32", "31", "18", "19", "10", "13",
                                              "1F", "14", "16", "2F", "11", "2D", "15", "2C"};
    constexpr const char* digit_codes[10] = {"0B", "02", "03", "04", "05",
                                             "06", "07", "08", "09", "0A"};
    for (const char c : text) {
      const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const bool shifted = std::isupper(static_cast<unsigned char>(c)) || c == '_' || c == '~';
      std::string code = c == ' '   ? "39"
                         : c == '.' ? "34"
                         : c == ',' ? "33"
                         : c == '/' ? "35"
                         : c == '~' ? "29"
                                    : "0C";
      if (const char* at = std::strchr(letters, lower); lower != '\0' && at != nullptr)
        code = letter_codes[at - letters];
      if (c >= '0' && c <= '9') code = digit_codes[c - '0'];
      if (shifted) add("key 2A down");
      Key(code);
      if (shifted) Wait(-1).add("key 2A up").Wait(1);
    }
    return *this;
  }
  Script& Shot(const std::string& name) { return add("shot " + name); }
  // A game controller's button held for `held` presentations.
  Script& Pad(const std::string& button, int held = 2) {
    add("pad " + button + " down").Wait(held).add("pad " + button + " up");
    return Wait(1);
  }
  Script& Drop(const std::string& path) { return add("drop " + path); }
  const std::string& Text() const { return text_; }

 private:
  Script& add(const std::string& event) {
    text_ += std::to_string(now_) + " " + event + "\n";
    return *this;
  }
  int now_ = 1;
  std::string text_;
};

// Scancodes.
constexpr const char* Escape = "01";
constexpr const char* F2 = "3C";
constexpr const char* F7 = "41";
constexpr const char* F5 = "3F";
constexpr const char* F8 = "42";
constexpr const char* F3 = "3D";
constexpr const char* F6 = "40";
constexpr const char* F9 = "43";
constexpr const char* Return = "1C";

// The font's line height, from the project's cut file.
int line_height() {
  const std::string cut = testing::ReadText(std::string(GB_SOURCE_DIR) + "/gfx/topaz11.txt");
  std::int32_t height = 0;
  EXPECT_TRUE(ReadLongValue(cut.c_str(), "HEIGHT=", &height));
  return height;
}

// Places on the screen. The requester lists gfx/ first, then the files in
// order: the fixtures are named to come first.
struct Point {
  int X, Y;
};
Point list_line(int line) {
  return {60, 20 + line * line_height() + line_height() / 2};
}
Point menu_entry(int entry) {
  return {160, 30 + 16 * entry + line_height() / 2};
}
constexpr Point ParentButton{270, 74};
constexpr Point CancelButton{270, 143};
// The buttons of the question asked before a file is replaced.
constexpr Point YesButton{114, 121};
constexpr Point NoButton{205, 121};
constexpr const char* Backspace = "0E";
constexpr int GameLine = 1;  // "a_game.gb"
constexpr int BadLine = 2;   // "b_bad.gb"
constexpr int MenuPaletteEntry = 1, MenuKeysEntry = 2, MenuSaveEntry = 3, MenuGrabEntry = 4,
              MenuQuitEntry = 5;

using Rgb = std::array<std::uint8_t, 3>;
constexpr Rgb White{255, 255, 255};
constexpr Rgb Red{255, 0, 0};

bool any_in(const RgbImage& image, int x0, int y0, int x1, int y1, const Rgb& colour) {
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      if (image.At(x, y) == colour) return true;
  return false;
}

// The requester: its list's blank area is white, from the screen's left
// edge (where the game screen is black) to the middle.
bool shows_requester(const RgbImage& shot) {
  return shot.Width == 320 && shot.At(20, 170) == White && shot.At(190, 170) == White;
}

// A game's picture: the Game Boy display holds the four default greys and
// nothing else, and the screen left of the backdrop is black.
bool shows_game_picture(const RgbImage& shot) {
  if (shot.Width != 320) return false;
  std::set<int> greys;
  for (int y = 33; y < 33 + 144; ++y) {
    for (int x = 96; x < 96 + 160; ++x) {
      const Rgb c = shot.At(x, y);
      if (c[0] != c[1] || c[1] != c[2]) return false;
      greys.insert(c[0]);
    }
  }
  return greys == std::set<int>{0, 102, 187, 255} && shot.At(20, 100) == Rgb{0, 0, 0};
}

// The error box: red text across the middle row, and no requester.
bool shows_error_box(const RgbImage& shot) {
  return shot.Width == 320 && any_in(shot, 0, 95, 319, 104, Red) && !shows_requester(shot);
}

// The menu: only its first entry is red.
bool shows_menu_on_load(const RgbImage& shot) {
  if (shot.Width != 320 || !any_in(shot, 100, 30, 220, 40, Red)) return false;
  return !any_in(shot, 100, 46, 220, 140, Red);
}

class FrontendRun : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::WriteBytes(dir_ / "a_game.gb", testing::Cartridge(testing::AnimatedBody));
    testing::WriteText(dir_ / "b_bad.gb", "not a cartridge at all");
  }
  void Game(const char* body, std::uint8_t type = 0, std::uint8_t ram = 0) {
    testing::WriteBytes(dir_ / "a_game.gb", testing::Cartridge(body, type, 0, ram));
  }
  testing::RunResult Run(const Script& script, std::vector<std::string> args = {}) {
    testing::WriteText(dir_ / "script.txt", script.Text());
    args.insert(args.begin(), {"--frames", "100000", "--script", "script.txt"});
    return testing::RunGbrun(dir_, args);
  }
  RgbImage Shot(const std::string& name) const { return testing::ReadPng(dir_ / name); }
  std::string Path(const std::string& name) const { return dir_ / name; }

  TempDir dir_;
};

// The game named on the command line is playing from presentation 26 on,
// after the 25 presentations of the slide-in.
constexpr int Playing = 40;

// F2 at presentation `Playing`, then a double click on a menu entry; the
// script goes on once the entry's action has opened.
Script& choose_from_menu(Script& script, int entry) {
  script.At(Playing).Key(F2, 2).Wait(8).DoubleClick(menu_entry(entry).X, menu_entry(entry).Y);
  return script.Wait(6);
}

TEST_F(FrontendRun, RequesterChoosesACartridgeByDoubleClick) {
  Script script;
  script.At(5).Shot("requester.png").DoubleClick(list_line(GameLine).X, list_line(GameLine).Y);
  script.Wait(60).Shot("game.png").Wait(2).Key(Escape);
  const testing::RunResult run = Run(script);
  EXPECT_EQ(run.Status, 1) << run.Err;
  EXPECT_EQ(run.Out, "Exiting gb\n");
  EXPECT_TRUE(shows_requester(Shot("requester.png")));
  EXPECT_TRUE(shows_game_picture(Shot("game.png")));
}

TEST_F(FrontendRun, CancellingTheRequesterBeforeAGamePlaysEndsTheProgramAndSaysSo) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int cancel_at;
  };
  // After a bad file the box is closed first, and the requester comes back.
  const Case cases[] = {
      {"the first requester", {}, 5},
      {"the requester after a bad file", {"b_bad.gb"}, 60},
  };
  for (const Case& c : cases) {
    Script script;
    if (!c.args.empty()) script.At(50).Key(Return, 2);
    script.At(c.cancel_at).Click(CancelButton.X, CancelButton.Y);
    const testing::RunResult run = Run(script, c.args);
    EXPECT_EQ(run.Status, 1) << c.what << run.Err;
    EXPECT_EQ(run.Out, "game loading canceled\n") << c.what;
  }
}

// The leftmost column of black ink in the rows under the error box's text,
// where the reason is, or -1.
int reason_left(const RgbImage& shot) {
  const int top = (200 - line_height()) / 2 + line_height() + 1;
  for (int x = 0; x < shot.Width; ++x)
    if (any_in(shot, x, top, x, top + line_height(), Rgb{0, 0, 0})) return x;
  return -1;
}

// The width of a text in the project's font.
int text_width(const char* text) {
  const std::string gfx = std::string(GB_SOURCE_DIR) + "/gfx/";
  Picture* picture = LoadPicture((gfx + "topaz11.pic").c_str());
  const GXColor ink{0, 0, 0, 0};
  TXFont* font = TXLoadFont(picture, (gfx + "topaz11.txt").c_str(), &ink);
  const int width = font != nullptr ? TXStringWidth(text, font) : 0;
  TXKillFont(font);
  KillPicture(picture);
  return width;
}

// Where a reason of this text starts: centred in the project's font.
int centred_left(const char* text) {
  return (320 - text_width(text)) / 2;
}

TEST_F(FrontendRun, ABadFileShowsTheErrorBoxWithItsReasonThenTheRequesterAgain) {
  // The bad file is chosen at 5 to 9; the game screen slides in over 25
  // presentations before the load fails. The click that closes the box
  // lands where CANCEL lies beneath it, and is used up by the box.
  Script script;
  script.At(5).DoubleClick(list_line(BadLine).X, list_line(BadLine).Y);
  script.At(50).Shot("error.png").Wait(5).Click(CancelButton.X, CancelButton.Y);
  script.Wait(5).Shot("again.png").DoubleClick(list_line(GameLine).X, list_line(GameLine).Y);
  script.Wait(60).Shot("game.png").Wait(2).Key(Escape);
  const testing::RunResult run = Run(script);
  EXPECT_EQ(run.Status, 1) << run.Err;
  EXPECT_EQ(run.Out, "Exiting gb\n");
  EXPECT_TRUE(shows_error_box(Shot("error.png")));
  EXPECT_NEAR(reason_left(Shot("error.png")), centred_left("It is shorter than 16 KB"), 2);
  EXPECT_TRUE(shows_requester(Shot("again.png")));
  EXPECT_TRUE(shows_game_picture(Shot("game.png")));

  // Named on the command line, each meets the same box with its own
  // reason, and Return closes it without confirming the requester beneath.
  std::string snapshot = "GBS6";
  snapshot += std::string(40, '\x01');
  testing::WriteText(dir_ / "c_cut.gbs", snapshot);
  Bytes bad_type = testing::Cartridge(testing::AnimatedBody);
  bad_type[0x147] = 0x20;
  testing::WriteBytes(dir_ / "d_type.gb", bad_type);
  struct Case {
    const char* file;
    const char* reason;
  };
  const Case cases[] = {
      {"d_type.gb", "Unknown ROM type"},
      {"c_cut.gbs", "section Z80D is missing or out of order"},
  };
  for (const Case& c : cases) {
    Script named;
    named.At(50).Shot("named.png").Wait(2).Key(Return, 2).Wait(5).Shot("after.png").Key(Escape);
    const testing::RunResult again = Run(named, {c.file});
    EXPECT_EQ(again.Status, 1) << again.Err;
    EXPECT_TRUE(shows_error_box(Shot("named.png"))) << c.file;
    EXPECT_NEAR(reason_left(Shot("named.png")), centred_left(c.reason), 2) << c.file;
    EXPECT_TRUE(shows_requester(Shot("after.png"))) << c.file;
  }
}

TEST_F(FrontendRun, MenuOpensOnF2OrTheRightButtonAndQuitKeepsTheBattery) {
  Game(testing::BatteryBody, testing::BatteryCartType, testing::OneRAMBank);
  struct Case {
    const char* what;
    void (*open)(Script& script);
  };
  const std::vector<Case> cases{
      {"F2", [](Script& script) { script.Key(F2, 2); }},
      {"the right button", [](Script& script) { script.Right(2); }},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(Path("A_GAME.SAV"));
    Script script;
    script.At(Playing);
    c.open(script);
    script.Wait(6)
        .Shot("menu.png")
        .DoubleClick(menu_entry(MenuQuitEntry).X, menu_entry(MenuQuitEntry).Y);
    const testing::RunResult run = Run(script, {"a_game.gb"});
    EXPECT_EQ(run.Status, 1) << c.what << run.Err;
    EXPECT_EQ(run.Out, "") << c.what;
    EXPECT_TRUE(shows_menu_on_load(Shot("menu.png"))) << c.what;
    const Bytes battery = testing::ReadBytes(Path("A_GAME.SAV"));
    ASSERT_EQ(battery.size(), 8192u) << c.what;
    EXPECT_EQ(std::string(battery.begin(), battery.begin() + 4), "SAVE") << c.what;
  }
}

// The frame counter of AnimatedBody in a snapshot.
int frame_counter(const Bytes& snapshot) {
  const long ram = testing::SectionOffset(snapshot, "RAM_");
  if (ram < 0) return -1;
  return snapshot[static_cast<std::size_t>(ram) + 0xC010] |
         snapshot[static_cast<std::size_t>(ram) + 0xC011] << 8;
}

TEST_F(FrontendRun, SaveSuggestsTheGamesNameAndTheSnapshotPlaysFromTheCommandLine) {
  Script script;
  choose_from_menu(script, MenuSaveEntry);
  script.Key(Return, 2).Wait(10).Key(Escape);
  const testing::RunResult run = Run(script, {"a_game.gb"});
  EXPECT_EQ(run.Status, 1) << run.Err;
  const Bytes snapshot = testing::ReadBytes(Path("A_GAME.GBS"));
  ASSERT_GE(snapshot.size(), 4u);
  EXPECT_EQ(std::string(snapshot.begin(), snapshot.begin() + 4), "GBS6");
  const int saved_at = frame_counter(snapshot);
  EXPECT_GT(saved_at, 0);

  const testing::RunResult resumed =
      testing::RunGbrun(dir_, {"--frames", "10", "--save-at", "8", "later.gbs", "A_GAME.GBS"});
  EXPECT_EQ(resumed.Status, 0) << resumed.Err;
  EXPECT_GT(frame_counter(testing::ReadBytes(Path("later.gbs"))), saved_at);
}

// The colours of a grab's pixels, row by row, or none when it is not a
// 160 x 144 picture.
std::vector<Rgb> grab_pixels(const std::string& path) {
  std::vector<Rgb> pixels;
  std::string lower = path;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.ends_with(".png")) {
    const RgbImage png = testing::ReadPng(path);
    if (png.Width != 160 || png.Height != 144) return pixels;
    for (int y = 0; y < 144; ++y)
      for (int x = 0; x < 160; ++x) pixels.push_back(png.At(x, y));
    return pixels;
  }
  const Bytes file = testing::ReadBytes(path);
  if (file.size() < 12 || std::string(file.begin(), file.begin() + 4) != "FORM" ||
      std::string(file.begin() + 8, file.begin() + 12) != "ILBM")
    return pixels;
  Picture* grab = LoadPicture(path.c_str());
  if (grab != nullptr && grab->Width == 160 && grab->Height == 144) {
    for (int y = 0; y < 144; ++y) {
      for (int x = 0; x < 160; ++x) {
        const GXColor& c = grab->Palette[grab->Pixels[y * grab->BytesPerRow + x]];
        pixels.push_back(Rgb{c.Red, c.Green, c.Blue});
      }
    }
  }
  KillPicture(grab);
  return pixels;
}

TEST_F(FrontendRun, GrabWritesTheGameBoyDisplayAsAnIlbmOrAPng) {
  testing::WriteText(dir_ / "notes.txt", "not a picture");
  struct Case {
    const char* name;
    bool refused_first;  // "notes.txt" was refused before the name was typed
  };
  for (const Case& c : {Case{"grab.iff", false}, Case{"grab.png", false}, Case{"grab.PNG", true}}) {
    // The pointer waits outside the display; the shot is the frame on which
    // the menu opens, which is the frame the grab takes.
    Script script;
    script.At(10).Mouse(10, 190).At(Playing).Shot("before.png");
    choose_from_menu(script, MenuGrabEntry);
    // A refusal's box inside the requester leaves the grab its game screen.
    if (c.refused_first) {
      script.Text("notes.txt").Key(Return).Wait(6).Click(160, 60).Wait(4);
      for (int i = 0; i < 9; ++i) script.Key(Backspace);
    }
    script.Text(c.name).Key(Return, 2).Wait(10).Shot("after.png").Key(Escape);
    const testing::RunResult run = Run(script, {"a_game.gb"});
    EXPECT_EQ(run.Status, 1) << c.name << run.Err;

    const std::vector<Rgb> grab = grab_pixels(Path(c.name));
    ASSERT_EQ(grab.size(), 160u * 144u) << c.name;
    const RgbImage before = Shot("before.png");
    ASSERT_TRUE(shows_game_picture(before));
    for (int y = 0; y < 144; ++y) {
      for (int x = 0; x < 160; ++x)
        ASSERT_EQ(grab[y * 160 + x], before.At(96 + x, 33 + y)) << c.name << " " << x << "," << y;
    }
    EXPECT_TRUE(shows_game_picture(Shot("after.png"))) << c.name;
  }
}

TEST_F(FrontendRun, PaletteDialogRecoloursTheGameAndOkayWritesThePrefs) {
  // JoypadBody shows shade 3 of "Back" all over: swatch 3, black by default.
  Game(testing::JoypadBody);
  Script script;
  choose_from_menu(script, MenuPaletteEntry);
  script.Click(296, 31).Wait(3);
  // The red knob of position 0 dragged by 68: red 68 x 255 / 136 = 127.
  script.Mouse(171, 124).Press();
  script.Wait(2).Mouse(171 + 68, 124).Wait(2).Release().Wait(2).Shot("dialog.png");
  script.Wait(2).Click(40, 178).Wait(10).Shot("after.png").Wait(2).Key(Escape);
  const testing::RunResult run = Run(script, {"a_game.gb"});
  EXPECT_EQ(run.Status, 1) << run.Err;

  constexpr Rgb dark_red{127, 0, 0};
  const RgbImage dialog = Shot("dialog.png");
  EXPECT_EQ(dialog.At(296, 31), dark_red) << "the swatch";
  EXPECT_EQ(dialog.At(50, 80), dark_red) << "the game picture beside the swatches";
  EXPECT_EQ(Shot("after.png").At(176, 60), dark_red) << "the game itself";
  EXPECT_NE(testing::ReadText(Path("prefs")).find("GB_PALETTE3=127,0,0\n"), std::string::npos);
}

TEST_F(FrontendRun, KeyDialogRebindsUpToF7AndOkayWritesThePrefs) {
  Game(testing::JoypadBody);
  Script script;
  choose_from_menu(script, MenuKeysEntry);
  script.Click(160, 30 + 16 * 2 + line_height() / 2).Wait(2).Key(Return).Wait(2).Key(F7);
  script.Wait(4).Click(80, 188).Wait(10).Key(Escape);
  const testing::RunResult run = Run(script, {"a_game.gb"});
  EXPECT_EQ(run.Status, 1) << run.Err;
  EXPECT_NE(testing::ReadText(Path("prefs")).find("KEY_PREFS=47,45,86,30,96,66,100,99\n"),
            std::string::npos)
      << testing::ReadText(Path("prefs"));
}

TEST_F(FrontendRun, ADroppedFilePlaysAsLoadWouldWhenNoDialogIsOpen) {
  Game(testing::BatteryBody, testing::BatteryCartType, testing::OneRAMBank);
  testing::WriteBytes(
      dir_ / "c_other.gb",
      testing::Cartridge(testing::BatteryBody, testing::BatteryCartType, 0, testing::OneRAMBank));
  struct Case {
    const char* what;
    std::vector<std::string> args;
    void (*script)(Script& script);
    bool game_left;  // A_GAME.SAV is written: the game in play was left for the drop
  };
  const Case cases[] = {
      {"in play",
       {"a_game.gb"},
       [](Script& script) { script.At(Playing).Drop("c_other.gb").Wait(60); },
       true},
      {"on the requester",
       {},
       [](Script& script) { script.At(5).Drop("c_other.gb").Wait(60); },
       false},
      {"while the menu is open: once it is closed",
       {"a_game.gb"},
       [](Script& script) {
         script.At(Playing).Key(F2, 2).Wait(8).Drop("c_other.gb").Wait(10).Shot("menu.png");
         script.DoubleClick(menu_entry(6).X, menu_entry(6).Y).Wait(60);
       },
       true},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(Path("A_GAME.SAV"));
    std::filesystem::remove(Path("C_OTHER.SAV"));
    Script script;
    c.script(script);
    script.Shot("other.png").Key(Escape);
    const testing::RunResult run = Run(script, c.args);
    EXPECT_EQ(run.Status, 1) << c.what << run.Err;
    EXPECT_FALSE(shows_requester(Shot("other.png")) || shows_error_box(Shot("other.png")))
        << c.what;
    EXPECT_EQ(std::filesystem::exists(Path("A_GAME.SAV")), c.game_left) << c.what;
    EXPECT_TRUE(std::filesystem::exists(Path("C_OTHER.SAV")))
        << c.what << ": the drop did not play";
    if (std::string(c.what).starts_with("while")) {
      EXPECT_TRUE(shows_menu_on_load(Shot("menu.png")) || !shows_game_picture(Shot("menu.png")));
    }
  }

  // A file that would not play is read whole before the game is left: the
  // error box gives its reason, then the game in play goes on.
  testing::WriteText(dir_ / "c_cut.gbs", "GBS6" + std::string(40, '\x01'));
  Bytes short_rom = testing::Cartridge(testing::AnimatedBody, 0, 1);
  short_rom.resize(3 * 16384);
  testing::WriteBytes(dir_ / "d_short.gb", short_rom);
  Bytes wrong_sum = testing::Cartridge(testing::AnimatedBody);
  wrong_sum[0x7FFF] ^= 1;
  testing::WriteBytes(dir_ / "e_sum.gb", wrong_sum);
  const std::pair<const char*, const char*> bad_files[] = {
      {"b_bad.gb", "It is shorter than 16 KB"},
      {"c_cut.gbs", "section Z80D is missing or out of order"},
      {"d_short.gb", "It ends before the 4 ROM banks its header gives"},
      {"e_sum.gb", "Checksum is wrong (CHECKCRC=0 in prefs plays it)"},
  };
  for (const auto& [file, reason] : bad_files) {
    Script bad;
    bad.At(Playing).Drop(file).Wait(10).Shot("error.png").Click(160, 60).Wait(5);
    bad.Shot("again.png").Key(Escape);
    const testing::RunResult run = Run(bad, {"a_game.gb"});
    EXPECT_EQ(run.Status, 1) << file << run.Err;
    EXPECT_TRUE(shows_error_box(Shot("error.png"))) << file;
    EXPECT_NEAR(reason_left(Shot("error.png")), centred_left(reason), 2) << file;
    EXPECT_FALSE(shows_requester(Shot("again.png")) || shows_error_box(Shot("again.png"))) << file;
  }
}

TEST_F(FrontendRun, LoadFromTheMenuLeavesTheGameOnlyForAFileThatWouldPlay) {
  testing::WriteBytes(
      dir_ / "c_other.gb",
      testing::Cartridge(testing::BatteryBody, testing::BatteryCartType, 0, testing::OneRAMBank));
  testing::WriteText(dir_ / "d_cut.gbs", "GBS6" + std::string(40, '\x01'));
  struct Case {
    const char* file;
    const char* reason;  // nullptr: it plays
  };
  const Case cases[] = {
      {"c_other.gb", nullptr},
      {"b_bad.gb", "It is shorter than 16 KB"},
      {"d_cut.gbs", "section Z80D is missing or out of order"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(Path("C_OTHER.SAV"));
    Script script;
    choose_from_menu(script, 0).Text(c.file).Key(Return).Wait(10).Shot("error.png");
    script.Click(160, 60).Wait(60).Shot("after.png").Key(Escape);
    const testing::RunResult run = Run(script, {"a_game.gb"});
    EXPECT_EQ(run.Status, 1) << c.file << run.Err;
    EXPECT_EQ(std::filesystem::exists(Path("C_OTHER.SAV")), c.reason == nullptr) << c.file;
    if (c.reason != nullptr) {
      // The game in play goes on.
      EXPECT_TRUE(shows_game_picture(Shot("after.png"))) << c.file;
      EXPECT_TRUE(shows_error_box(Shot("error.png"))) << c.file;
      EXPECT_NEAR(reason_left(Shot("error.png")), centred_left(c.reason), 2) << c.file;
    }
  }
}

TEST_F(FrontendRun, AControllerScrollsAndChoosesInTheRequesterAndNeverTypes) {
  // Enough files to scroll: the list's first line after scrolling is no
  // longer gfx/.
  for (int i = 0; i < 30; ++i)
    testing::WriteText(dir_ / ("z" + std::to_string(10 + i) + ".txt"), "");
  Script script;
  script.At(5).Shot("top.png").Pad("down", 20).Shot("scrolled.png");
  // Clicking the game puts its name in the field; A confirms it, and the
  // direction buttons typed nothing into it on the way.
  script.Pad("up", 40).Click(list_line(GameLine).X, list_line(GameLine).Y).Wait(2).Pad("a");
  script.Wait(60).Shot("game.png").Key(Escape);
  const testing::RunResult run = Run(script);
  EXPECT_EQ(run.Status, 1) << run.Err;
  const RgbImage top = Shot("top.png");
  const RgbImage scrolled = Shot("scrolled.png");
  // gfx/ is the first line, in red, until the list scrolls.
  EXPECT_TRUE(any_in(top, 10, 20, 100, 20 + line_height() - 1, Red));
  EXPECT_FALSE(any_in(scrolled, 10, 20, 100, 20 + line_height() - 1, Red));
  EXPECT_TRUE(shows_game_picture(Shot("game.png")));
}

TEST_F(FrontendRun, F5SavesBesideTheGameAndF8BringsItBackWithItsBatteryFile) {
  // AnimatedBody counts frames in RAM; a second game keeps its battery RAM.
  Script script;
  script.At(Playing).Key(F5).Wait(30).Key(F8).Wait(40).Shot("back.png").Wait(2).Key(F5);
  script.Wait(4).Key(Escape);
  const testing::RunResult run = Run(script, {"a_game.gb"});
  EXPECT_EQ(run.Status, 1) << run.Err;
  const Bytes saved = testing::ReadBytes(Path("A_GAME.QS"));
  ASSERT_GE(saved.size(), 4u);
  EXPECT_EQ(std::string(saved.begin(), saved.begin() + 4), "GBS6");
  EXPECT_TRUE(shows_game_picture(Shot("back.png")));

  // A battery game brought back with F8 writes its cartridge's battery file
  // when left, here by Escape: the RAM of the quick save, marked "QUIK"
  // where the game wrote "SAVE" (it never writes that again).
  Game(testing::BatteryBody, testing::BatteryCartType, testing::OneRAMBank);
  std::filesystem::remove(Path("A_GAME.QS"));
  Script first;
  first.At(Playing).Key(F5).Wait(4).Key(Escape);
  ASSERT_EQ(Run(first, {"a_game.gb"}).Status, 1);
  Bytes quick = testing::ReadBytes(Path("A_GAME.QS"));
  const std::string marked(quick.begin(), quick.end());
  ASSERT_NE(marked.find("SAVE"), std::string::npos);
  for (std::size_t at = marked.find("SAVE"); at != std::string::npos;
       at = marked.find("SAVE", at + 1))
    std::copy_n("QUIK", 4, quick.begin() + static_cast<std::ptrdiff_t>(at));
  testing::WriteBytes(dir_ / "A_GAME.QS", quick);
  Script battery;
  battery.At(Playing).Key(F8).Wait(40).Key(Escape);
  const testing::RunResult kept = Run(battery, {"a_game.gb"});
  EXPECT_EQ(kept.Status, 1) << kept.Err;
  const Bytes sav = testing::ReadBytes(Path("A_GAME.SAV"));
  ASSERT_EQ(sav.size(), 8192u);
  EXPECT_EQ(std::string(sav.begin(), sav.begin() + 4), "QUIK");

  // A game restored from a snapshot saves beside that snapshot, after it.
  Script from_snapshot;
  from_snapshot.At(Playing).Key(F5).Wait(4).Key(Escape);
  const testing::RunResult snap = Run(from_snapshot, {"A_GAME.QS"});
  EXPECT_EQ(snap.Status, 1) << snap.Err;
  EXPECT_TRUE(std::filesystem::exists(Path("A_GAME.QS.QS")));
}

// A game that stamps "B" and its number at the start of each of its first
// `stamped` RAM banks and its number again at the bank's end, then waits.
std::string stamping_body(int stamped) {
  return R"(
start:
  ld a, $0A          ; RAM on
  ld ($0000), a
  ld b, 0
.stamp:
  ld a, b
  ld ($4000), a
  ld hl, $A000
  ld a, 'B'
  ld (hl+), a
  ld a, b
  ld (hl), a
  ld hl, $BFFF
  ld (hl), a
  inc b
  ld a, b
  cp )" + std::to_string(stamped) +
         R"(
  jr nz, .stamp
  xor a
  ld ($4000), a
loop:
  jr loop
)";
}

// The battery file of a game F8 brings back is the quick save's RAM, every
// bank of it, however many the cartridge has; MBC2's lies in the image.
TEST_F(FrontendRun, F8WritesEveryRAMBankOfTheQuickSaveToTheBatteryFile) {
  struct Case {
    const char* what;
    std::uint8_t type, ram_code;
    int banks, stamped;  // RAM banks, and those the controller reaches
    std::size_t trailer;
  };
  const Case cases[] = {
      {"MBC1, 4 banks", 0x03, 3, 4, 4, 0},
      {"MBC3 + clock, 4 banks", 0x10, 3, 4, 4, 48},
      {"MBC3, 16 banks", 0x13, 4, 16, 8, 0},
      {"MBC3, 8 banks", 0x13, 5, 8, 8, 0},
      {"MBC5, 4 banks", 0x1B, 3, 4, 4, 0},
      {"MBC5, 16 banks", 0x1B, 4, 16, 16, 0},
      {"MBC2", 0x06, 2, 0, 0, 0},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(Path("A_GAME.QS"));
    std::filesystem::remove(Path("A_GAME.SAV"));
    Game(stamping_body(std::max(c.stamped, 1)).c_str(), c.type, c.ram_code);
    Script first;
    first.At(Playing).Key(F5).Wait(4).Key(Escape);
    ASSERT_EQ(Run(first, {"a_game.gb"}).Status, 1) << c.what;
    Bytes quick = testing::ReadBytes(Path("A_GAME.QS"));

    // Each bank of the quick save marked "Q" and its number, which the game
    // never writes: the battery file can only have them from the quick save.
    Bytes expected;
    const auto mark = [&](long offset, std::size_t bytes, int bank) {
      ASSERT_GE(offset, 0) << c.what << " bank " << bank;
      const auto at = quick.begin() + offset;
      ASSERT_EQ(at[0], c.banks == 0 || bank < c.stamped ? 'B' : 0) << c.what << " bank " << bank;
      at[0x100] = 'Q';
      at[0x101] = static_cast<std::uint8_t>(bank);
      expected.insert(expected.end(), at, at + static_cast<long>(bytes));
    };
    if (c.banks == 0) mark(testing::SectionOffset(quick, "RAM_") + 0xA000, 512, 0);
    for (int b = 0; b < c.banks; ++b) {
      char tag[16];
      std::snprintf(tag, sizeof tag, "RA%2d", b);
      mark(testing::SectionOffset(quick, tag), 8192, b);
    }
    testing::WriteBytes(dir_ / "A_GAME.QS", quick);

    Script back;
    back.At(Playing).Key(F8).Wait(40).Key(Escape);
    const testing::RunResult run = Run(back, {"a_game.gb"});
    EXPECT_EQ(run.Status, 1) << c.what << run.Err;
    const Bytes sav = testing::ReadBytes(Path("A_GAME.SAV"));
    ASSERT_EQ(sav.size(), expected.size() + c.trailer) << c.what;
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), sav.begin())) << c.what;
  }
}

// A quick save that cannot be written says why under the box's text.
TEST_F(FrontendRun, F5SaysWhyTheQuickSaveCannotBeWritten) {
  std::filesystem::create_directory(Path("A_GAME.QS"));
  Script script;
  script.At(Playing).Key(F5).Wait(10).Shot("box.png").Click(160, 60).Wait(5).Key(Escape);
  const testing::RunResult run = Run(script, {"a_game.gb"});
  EXPECT_EQ(run.Status, 1) << run.Err;
  EXPECT_TRUE(shows_error_box(Shot("box.png")));
  EXPECT_NEAR(reason_left(Shot("box.png")), centred_left("A_GAME.QS (it is not a regular file)"),
              2);
}

// A battery file this session keeps its hands off (here: another program
// holds the cartridge) stays untouched by the game F8 brings back, which is told
// the same at its start.
TEST_F(FrontendRun, F8KeepsTheBatteryGuardOfTheCartridge) {
  Game(testing::BatteryBody, testing::BatteryCartType, testing::OneRAMBank);
  Script first;
  first.At(Playing).Key(F5).Wait(4).Key(Escape);
  ASSERT_EQ(Run(first, {"a_game.gb"}).Status, 1);
  ASSERT_TRUE(std::filesystem::exists(Path("A_GAME.QS")));
  const Bytes old_save(8192, 0x5A);
  testing::WriteBytes(dir_ / "A_GAME.SAV", old_save);

  // Another program's lock on the cartridge.
  const int held = ::open(Path("a_game.gb").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  Script script;
  script.At(Playing).Key(Return, 2).Wait(10).Key(F8).Wait(40).Key(Return, 2).Wait(10);
  script.Key(Escape);
  const testing::RunResult run = Run(script, {"a_game.gb"});
  ::close(held);
  EXPECT_EQ(run.Status, 1) << run.Err;
  const std::string said =
      "A_GAME.SAV is in use by another program; this session's battery RAM will not be saved\n";
  EXPECT_EQ(run.Out, said + said + "Exiting gb\n");
  EXPECT_EQ(testing::ReadBytes(Path("A_GAME.SAV")), old_save);
}

// F8 reads the whole quick save before it leaves the game: one that would
// not play, or one made from another cartridge, is refused with its reason
// and the game goes on, keeping its own RAM for its battery file.
TEST_F(FrontendRun, F8RefusesADamagedOrForeignQuickSaveAndTheGameGoesOn) {
  Bytes other =
      testing::Cartridge(testing::JoypadBody, testing::BatteryCartType, 0, testing::OneRAMBank);
  std::copy_n("OTHER", 5, other.begin() + 0x134);
  FixChecksums(other);
  testing::WriteBytes(dir_ / "c_other.gb", other);
  Script save;
  save.At(Playing).Key(F5).Wait(4).Key(Escape);
  ASSERT_EQ(Run(save, {"c_other.gb"}).Status, 1);
  const Bytes foreign = testing::ReadBytes(Path("C_OTHER.QS"));
  Game(testing::BatteryBody, testing::BatteryCartType, testing::OneRAMBank);
  ASSERT_EQ(Run(save, {"a_game.gb"}).Status, 1);
  const Bytes own = testing::ReadBytes(Path("A_GAME.QS"));
  ASSERT_GT(own.size(), 40000u);

  struct Case {
    const char* what;
    Bytes quick;
    const char* reason;
  };
  const Case cases[] = {
      {"cut short", Bytes(own.begin(), own.begin() + 40000), "the file ends inside section RAM_"},
      {"another cartridge's", foreign, "it was made from another cartridge (OTHER)"},
  };
  for (const Case& c : cases) {
    testing::WriteBytes(dir_ / "A_GAME.QS", c.quick);
    std::filesystem::remove(Path("A_GAME.SAV"));
    Script script;
    script.At(Playing).Key(F8).Wait(10).Shot("box.png").Click(160, 60).Wait(5).Shot("game.png");
    script.Key(Escape);
    const testing::RunResult run = Run(script, {"a_game.gb"});
    EXPECT_EQ(run.Status, 1) << c.what << run.Err;
    EXPECT_EQ(run.Out, std::string("Snapshot A_GAME.QS refused: ") + c.reason + "\nExiting gb\n")
        << c.what;
    EXPECT_TRUE(shows_error_box(Shot("box.png"))) << c.what;
    EXPECT_NEAR(reason_left(Shot("box.png")), centred_left(c.reason), 2) << c.what;
    EXPECT_FALSE(shows_requester(Shot("game.png")) || shows_error_box(Shot("game.png"))) << c.what;
    const Bytes sav = testing::ReadBytes(Path("A_GAME.SAV"));
    ASSERT_EQ(sav.size(), 8192u) << c.what;
    EXPECT_EQ(std::string(sav.begin(), sav.begin() + 4), "SAVE") << c.what;
  }
}

TEST_F(FrontendRun, QuickKeysBoundToTheJoypadAndAMissingQuickSaveLeaveTheGameAlone) {
  // F5 bound to A by the key dialog: it plays A and saves nothing.
  testing::WriteText(dir_ / "prefs", "KEY_PREFS=47,45,62,30,84,66,100,99\n");
  Script script;
  script.At(Playing).Key(F5).Wait(4).Key(F8).Wait(10).Shot("box.png").Click(160, 60);
  script.Wait(6).Shot("game.png").Key(Escape);
  const testing::RunResult run = Run(script, {"a_game.gb"});
  EXPECT_EQ(run.Status, 1) << run.Err;
  EXPECT_FALSE(std::filesystem::exists(Path("A_GAME.QS")));
  // F8 without a quick save: the error box, then the game goes on.
  EXPECT_TRUE(shows_error_box(Shot("box.png")));
  EXPECT_TRUE(shows_game_picture(Shot("game.png")));
}

// F3 and F6 change what the window shows and plays, never the screen the
// game draws on; what they change is in prefs when the program ends, and a
// run that changes nothing leaves the file as it was.
TEST_F(FrontendRun, ViewAndVolumeKeysReachPrefsAtTheEndAndLeaveTheScreenAlone) {
  testing::WriteText(dir_ / "prefs", "METHOD=1\n");
  Script script;
  script.At(Playing).Key(F3).Wait(2).Key(F6).Key(F6).Key(F9).Wait(2).Shot("view.png");
  script.Key(Escape);
  const testing::RunResult run = Run(script, {"a_game.gb"});
  EXPECT_EQ(run.Status, 1) << run.Err;
  EXPECT_TRUE(shows_game_picture(Shot("view.png")));
  const std::string written = testing::ReadText(Path("prefs"));
  EXPECT_NE(written.find("\nMETHOD=1\n"), std::string::npos) << written;
  // Mute is for the session: the volume kept is the one set.
  const std::string remembered = "VIEW=1\nVOLUME=80\n";
  ASSERT_GE(written.size(), remembered.size());
  EXPECT_EQ(written.substr(written.size() - remembered.size()), remembered);

  Script quiet;
  quiet.At(Playing).Key(Escape);
  EXPECT_EQ(Run(quiet, {"a_game.gb"}).Status, 1);
  EXPECT_EQ(testing::ReadText(Path("prefs")), written);

  // Bound to the joypad (F3 as B, F6 as A), the keys are the game's.
  const std::string bound = "KEY_PREFS=47,45,62,30,85,82,100,99\n";
  testing::WriteText(dir_ / "prefs", bound);
  Script joypad;
  joypad.At(Playing).Key(F3).Key(F6).Wait(2).Key(Escape);
  EXPECT_EQ(Run(joypad, {"a_game.gb"}).Status, 1);
  EXPECT_EQ(testing::ReadText(Path("prefs")), bound);
}

// The leftmost column of black ink in the requester's title field, or -1.
int title_left(const RgbImage& shot) {
  for (int x = 12; x < 313; ++x)
    if (any_in(shot, x, 3, x, 14, Rgb{0, 0, 0})) return x;
  return -1;
}

std::string real_path(const std::filesystem::path& path) {
  std::string real = std::filesystem::canonical(path).string();
  return real.back() == '/' ? real : real + "/";
}

TEST_F(FrontendRun, RequesterShowsItsDirectoryAndParentGoesAboveIt) {
  const std::string here = real_path(dir_.Path());
  const std::string parent = real_path(dir_.Path().parent_path());
  const std::string name = dir_.Path().filename().string();
  const std::string deep = std::string(60, 'd') + "/" + std::string(60, 'e');
  std::filesystem::create_directories(dir_.Path() / deep);
  Script script;
  script.At(5).Shot("here.png").Click(ParentButton.X, ParentButton.Y).Wait(4).Shot("parent.png");
  // Back by the directory's name, typed, then deep down by a typed path.
  script.Text(name).Key(Return).Wait(4).Shot("back.png").Text(deep).Key(Return).Wait(4);
  script.Shot("deep.png").Key(Escape);
  const testing::RunResult run = Run(script);
  EXPECT_EQ(run.Status, 1) << run.Err;
  EXPECT_EQ(run.Out, "Exiting gb\n");

  const auto expect_title = [](const RgbImage& shot, const std::string& directory) {
    const std::string text = "Load Game  " + directory;
    // Centred in the field; a directory too long for it is cut from the
    // left, and the text then starts at the field's left margin.
    const int width = text_width(text.c_str());
    const int expected = width <= 301 - 8 ? 12 + 301 / 2 - width / 2 : 16;
    EXPECT_NEAR(title_left(shot), expected, 2) << directory;
  };
  expect_title(Shot("here.png"), here);
  expect_title(Shot("parent.png"), parent);
  expect_title(Shot("back.png"), here);
  expect_title(Shot("deep.png"), here + deep + "/");
  EXPECT_LE(title_left(Shot("deep.png")), 18);
  // The parent's list shows this directory among its own, in red.
  EXPECT_TRUE(any_in(Shot("parent.png"), 10, 20, 200, 175, Red));
}

TEST_F(FrontendRun, TypedPathsEnterDirectoriesChooseFilesAndSayWhyNot) {
  std::filesystem::create_directories(dir_.Path() / "home" / "games");
  std::filesystem::create_directories(dir_.Path() / "sub");
  const Bytes cartridge = testing::Cartridge(testing::AnimatedBody);
  testing::WriteBytes(dir_ / "sub/c_game.gb", cartridge);
  testing::WriteBytes(dir_ / "home/games/h_game.gb", cartridge);
  const std::string home = dir_ / "home";
  const char* old_home = std::getenv("HOME");
  const std::string saved_home = old_home != nullptr ? old_home : "";
  ::setenv("HOME", home.c_str(), 1);
  struct Case {
    const char* what;
    std::vector<std::string> typed;  // each followed by Return
    bool plays;
    const char* said;  // the whole of standard output
  };
  const std::string absolute = real_path(dir_.Path()) + "sub/c_game.gb";
  const Case cases[] = {
      {"a directory, then a file in it", {"sub", "c_game.gb"}, true, "Exiting gb\n"},
      {"a file by its path", {"sub/c_game.gb"}, true, "Exiting gb\n"},
      {"a file from the root", {absolute}, true, "Exiting gb\n"},
      {"the home directory, then a file", {"~/games", "h_game.gb"}, true, "Exiting gb\n"},
      {"a file under the home directory", {"~/games/h_game.gb"}, true, "Exiting gb\n"},
      {"a name that is not there",
       {"sub/nothing.gb"},
       false,
       "Cannot load this file: sub/nothing.gb: No such file or directory\nExiting gb\n"},
  };
  for (const Case& c : cases) {
    // Each starts where a program without a prefs file does.
    std::filesystem::remove(Path("prefs"));
    Script script;
    script.At(5);
    for (const std::string& typed : c.typed) script.Text(typed).Key(Return).Wait(4);
    // A refusal's box closes with a click; the requester is there again.
    if (!c.plays) script.Wait(4).Click(160, 60).Wait(4).Shot("again.png");
    script.Wait(60).Shot("after.png").Key(Escape);
    const testing::RunResult run = Run(script);
    EXPECT_EQ(run.Status, 1) << c.what << run.Err;
    EXPECT_EQ(run.Out, c.said) << c.what;
    EXPECT_EQ(shows_game_picture(Shot("after.png")), c.plays) << c.what;
    if (!c.plays) {
      EXPECT_TRUE(shows_requester(Shot("again.png"))) << c.what;
    }
  }
  if (old_home != nullptr) {
    ::setenv("HOME", saved_home.c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
}

TEST_F(FrontendRun, SaveAndGrabAskBeforeReplacingAndKeepFilesOfAnotherKind) {
  Bytes old_snapshot(64, 0x11);
  std::copy_n("GBS6", 4, old_snapshot.begin());
  const Bytes cartridge = testing::Cartridge(testing::AnimatedBody);
  Bytes old_png(32, 0x22);
  std::copy_n("\x89PNG\r\n\x1a\n", 8, old_png.begin());
  struct Case {
    const char* what;
    int entry;         // Save or Grab
    const char* file;  // there before, with `before` in it
    const Bytes* before;
    std::string typed;  // after the name Save suggests, if any
    Point answer;       // a click on the question, or on the box that refuses
    bool asked;
    bool replaced;
    std::string said;
  };
  const Case cases[] = {
      {"Save over a snapshot, yes", MenuSaveEntry, "A_GAME.GBS", &old_snapshot, "", YesButton, true,
       true, ""},
      {"Save over a snapshot, no", MenuSaveEntry, "A_GAME.GBS", &old_snapshot, "", NoButton, true,
       false, ""},
      {"Save over a cartridge",
       MenuSaveEntry,
       "A_GAME.GBS",
       &cartridge,
       "",
       {160, 60},
       false,
       false,
       "Could not save the game: A_GAME.GBS is not a snapshot: it is kept\n"},
      {"Grab over a PNG, yes", MenuGrabEntry, "old.png", &old_png, "old.png", YesButton, true, true,
       ""},
      {"Grab over a cartridge",
       MenuGrabEntry,
       "victim.gb",
       &cartridge,
       "victim.gb",
       {160, 60},
       false,
       false,
       "Could not save the picture: victim.gb is not an IFF or PNG picture: it is kept\n"},
  };
  for (const Case& c : cases) {
    testing::WriteBytes(dir_ / c.file, *c.before);
    Script script;
    choose_from_menu(script, c.entry);
    script.Text(c.typed).Key(Return).Wait(6).Shot("asked.png");
    script.Click(c.answer.X, c.answer.Y).Wait(4);
    // Still in the requester unless the file was written: CANCEL leaves.
    if (!c.replaced) script.Shot("stays.png").Click(CancelButton.X, CancelButton.Y);
    script.Wait(10).Shot("game.png").Key(Escape);
    const testing::RunResult run = Run(script, {"a_game.gb"});
    EXPECT_EQ(run.Status, 1) << c.what << run.Err;
    EXPECT_EQ(run.Out, c.said + "Exiting gb\n") << c.what;
    EXPECT_EQ(testing::ReadBytes(Path(c.file)) != *c.before, c.replaced) << c.what;
    const RgbImage asked = Shot("asked.png");
    if (c.asked) {
      // The question in red over the requester, which shows around it but
      // not through the box's rounded corners: a black line frames it.
      EXPECT_TRUE(shows_requester(asked)) << c.what;
      EXPECT_TRUE(any_in(asked, 40, 66, 280, 80, Red)) << c.what;
      for (const Point& corner : {Point{29, 61}, Point{30, 62}, Point{290, 61}, Point{289, 62},
                                  Point{29, 138}, Point{30, 137}, Point{290, 138}, Point{289, 137}})
        EXPECT_EQ(asked.At(corner.X, corner.Y), (Rgb{0, 0, 0})) << c.what << corner.X << corner.Y;
    } else {
      EXPECT_TRUE(shows_error_box(asked)) << c.what;
    }
    if (!c.replaced) {
      EXPECT_TRUE(shows_requester(Shot("stays.png"))) << c.what;
      // The frame is gone with the box: the list beneath is back.
      EXPECT_EQ(Shot("stays.png").At(29, 100), White) << c.what;
    }
    EXPECT_TRUE(shows_game_picture(Shot("game.png"))) << c.what;
  }
}

TEST_F(FrontendRun, LoadOpensWhereTheLastGameWasChosenAlsoInTheNextRun) {
  std::filesystem::create_directories(dir_.Path() / "sub");
  testing::WriteBytes(dir_ / "sub/c_game.gb", testing::Cartridge(testing::AnimatedBody));
  const std::string user_line = "KEY_PREFS=47,45,62,30,96,66,100,98\n";
  // Each run picks a game by name, from where the requester opens, and
  // leaves it by Escape.
  const auto pick = [this](const std::vector<std::string>& typed) {
    Script script;
    script.At(5);
    for (const std::string& text : typed) script.Text(text).Key(Return).Wait(4);
    script.Wait(60).Shot("game.png").Key(Escape);
    const testing::RunResult run = Run(script);
    EXPECT_EQ(run.Status, 1) << run.Err;
    EXPECT_TRUE(shows_game_picture(Shot("game.png"))) << typed.back();
  };

  // Chosen where the program starts: nothing to remember, no file written.
  pick({"a_game.gb"});
  EXPECT_FALSE(std::filesystem::exists(Path("prefs")));

  // Chosen in sub/: remembered at the end, beside the user's own settings.
  testing::WriteText(dir_ / "prefs", user_line);
  pick({"sub", "c_game.gb"});
  std::string prefs = testing::ReadText(Path("prefs"));
  const std::string remembered = "LASTDIR=\"" + real_path(dir_.Path()) + "sub\"\n";
  EXPECT_NE(prefs.find(remembered), std::string::npos) << prefs;
  EXPECT_NE(prefs.find(user_line), std::string::npos) << prefs;

  // The next run opens in sub/; a game chosen back where the program starts
  // puts LASTDIR back to its default, which writes no line.
  pick({"c_game.gb"});
  EXPECT_EQ(testing::ReadText(Path("prefs")), prefs);
  pick({"..", "a_game.gb"});
  prefs = testing::ReadText(Path("prefs"));
  EXPECT_EQ(prefs.find("LASTDIR"), std::string::npos) << prefs;
  EXPECT_NE(prefs.find(user_line), std::string::npos) << prefs;

  // A comma would cut the name when the file is read (into "b", which
  // another user may make): such a directory is not remembered.
  std::filesystem::create_directories(dir_.Path() / "b, c");
  testing::WriteBytes(dir_ / "b, c/c_game.gb", testing::Cartridge(testing::AnimatedBody));
  pick({"b, c", "c_game.gb"});
  prefs = testing::ReadText(Path("prefs"));
  EXPECT_EQ(prefs.find("LASTDIR"), std::string::npos) << prefs;
}

}  // namespace
}  // namespace gb
