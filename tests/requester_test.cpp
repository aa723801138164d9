// The file requester, driven through the headless host: every area, the
// remembered volume and directory, double clicks, the keys, knob dragging,
// and the paths it refuses.
#include "frontend/requester.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "frontend/scroll.h"
#include "frontend/widgets.h"
#include "platform/dirs.h"
#include "platform/host_headless.h"
#include "platform/keyboard.h"
#include "tests/frontend_stage.h"

namespace gb {
namespace {

using testing::FrontendStage;

// Where to click: the middle of a button, of the name field, of list line n.
constexpr int ButtonMiddleX = 270;
constexpr int ParentY = 66 + 8;
constexpr int VolumesY = 89 + 8;
constexpr int OkY = 112 + 8;
constexpr int CancelY = 135 + 8;
constexpr int LineX = 150;
int line_y(int line) {
  return 20 + line * FrontendStage::GlyphHeight + 3;
}

// Scancodes of a few keys: press; the release is the byte | 0x80.
constexpr std::uint8_t ScanReturn = 0x1C;

// A stage whose remembered path is its own directory, with the safety
// clicks on CANCEL so a broken requester ends its test.
class RequesterStage : public FrontendStage {
 public:
  RequesterStage() {
    Remember(Dir().string() + "/", "");
    SafetyClicks(1000, ButtonMiddleX, CancelY);
  }
  ~RequesterStage() override { Remember("", ""); }
  static void Remember(const std::string& device, const std::string& directory) {
    std::snprintf(DeviceString.data(), DeviceString.size(), "%s", device.c_str());
    std::snprintf(DirectoryString.data(), DirectoryString.size(), "%s", directory.c_str());
  }
  void Key(int presentation, std::uint8_t scancode) {
    Scancode(presentation, scancode);
    Scancode(presentation + 1, scancode | 0x80);
  }
  // Runs the requester; the result string, with `returned` its result.
  std::string Run(int* returned, const char* title = "Load Game") {
    char result[RequesterPathBytes];
    std::memset(result, 'x', sizeof result);
    *returned = FileRequestor(result, title);
    EXPECT_LT(Presentations(), 1000) << "the script did not close the requester";
    return result;
  }
  std::string Path(const std::string& name) const { return Dir().string() + "/" + name; }
};

// A directory "games" and the files "a.gb" and "b.gb": lines 0, 1, 2.
void make_games(const FrontendStage& stage) {
  std::filesystem::create_directory(stage.Dir() / "games");
  FrontendStage::WriteFile(stage.Dir() / "b.gb", "");
  FrontendStage::WriteFile(stage.Dir() / "a.gb", "");
}

TEST(Requester, ClickAFileThenOkReturnsItsPath) {
  RequesterStage stage;
  make_games(stage);
  FrontendStage::WriteFile(stage.Dir() / "zz\x01\xff", "");  // drawn like any other name
  stage.KeepFrameBefore(2);
  stage.Click(2, LineX, line_y(1));
  stage.KeepFrameBefore(4);
  stage.Click(6, ButtonMiddleX, OkY);
  int returned = -1;
  EXPECT_EQ(stage.Run(&returned), stage.Path("a.gb"));
  EXPECT_EQ(returned, 1);

  // The opened requester: backdrop, arrows, knob, the title and a button
  // text in black, the list white with the directory's name in red.
  EXPECT_EQ(stage.KeptPixel(2, 0, 199), BlackIndex);
  EXPECT_EQ(stage.KeptPixel(2, 300, 190), FrontendStage::ArtworkColour);
  EXPECT_EQ(stage.KeptPixel(2, 208, 21), FrontendStage::ArrowColour);
  EXPECT_EQ(stage.KeptPixel(2, 208, 181), FrontendStage::ArrowColour);
  EXPECT_EQ(stage.KeptPixel(2, 12 + 150 - 27, 5), BlackIndex);   // "Load Game"
  EXPECT_EQ(stage.KeptPixel(2, 234 + 31, 112 + 4), BlackIndex);  // "OK"
  EXPECT_EQ(stage.KeptPixel(2, 10, 20), RedIndex);               // "games"
  EXPECT_EQ(stage.KeptPixel(2, 10, 28), BlackIndex);             // "a.gb"
  EXPECT_EQ(stage.KeptPixel(2, LineX, 28), WhiteIndex);
  // The knob from the first pass on; the clicked line highlighted, white on black.
  EXPECT_EQ(stage.KeptPixel(4, 210, 33), FrontendStage::KnobColour);
  EXPECT_EQ(stage.KeptPixel(4, 10, 28), WhiteIndex);
  EXPECT_EQ(stage.KeptPixel(4, LineX, 28), BlackIndex);
}

TEST(Requester, DoubleClicks) {
  struct Case {
    const char* name;
    int first_click_line;
    int second_click_line;
    int passes_apart;
    int returned;
    const char* result;     // below the directory
    const char* directory;  // DirectoryString afterwards
  };
  const Case cases[] = {
      {"on a file confirms it", 2, 2, 2, 1, "b.gb", ""},
      {"on a directory 90 passes apart opens it", 0, 0, 90, 0, "", "games/"},
      {"91 passes apart is two clicks", 0, 0, 91, 0, "", ""},
      {"on two lines is two clicks", 1, 2, 2, 0, "", ""},
  };
  for (const Case& c : cases) {
    RequesterStage stage;
    make_games(stage);
    const int second = 2 + c.passes_apart;
    stage.Click(2, LineX, line_y(c.first_click_line));
    stage.Click(second, LineX, line_y(c.second_click_line));
    stage.KeepFrameBefore(second + 4);
    stage.Click(second + 4, ButtonMiddleX, CancelY);
    int returned = -1;
    const std::string result = stage.Run(&returned);
    EXPECT_EQ(returned, c.returned) << c.name;
    EXPECT_EQ(result, c.returned ? stage.Path(c.result) : "") << c.name;
    EXPECT_STREQ(DirectoryString.data(), c.directory) << c.name;
    if (c.passes_apart == 91) {
      // Still highlighted: a directory line goes red.
      EXPECT_EQ(stage.KeptPixel(second + 4, LineX, line_y(0)), RedIndex) << c.name;
    }
  }
}

TEST(Requester, ParentLeavesTheLastDirectory) {
  struct Case {
    const char* directory;
    const char* after;
  };
  const Case cases[] = {{"games/gb/", "games/"}, {"games/", ""}};
  for (const Case& c : cases) {
    RequesterStage stage;
    std::filesystem::create_directories(stage.Dir() / "games" / "gb");
    FrontendStage::WriteFile(stage.Dir() / "games" / "tetris.gb", "");
    RequesterStage::Remember(stage.Dir().string() + "/", c.directory);
    stage.Click(2, ButtonMiddleX, ParentY);
    // The loading message takes a presentation; OK confirms the directory.
    stage.Click(6, ButtonMiddleX, OkY);
    int returned = -1;
    EXPECT_EQ(stage.Run(&returned), stage.Path(c.after)) << c.directory;
    EXPECT_EQ(returned, 1);
    EXPECT_STREQ(DirectoryString.data(), c.after);
  }
}

TEST(Requester, VolumeListIgnoresOkAndReturnUntilAVolumeIsOpened) {
  struct Case {
    const char* name;
    bool by_parent;  // from the root PARENT shows the volumes too
  };
  for (const Case& c : {Case{"volumes", false}, Case{"parent at the top", true}}) {
    RequesterStage stage;
    make_games(stage);
    const std::string table = stage.Path("mounts");
    FrontendStage::WriteFile(
        table, "proc /proc proc rw 0 0\n/dev/sda1 " + stage.Dir().string() + " ext4 rw 0 0\n");
    const char* saved = MountTablePath;
    MountTablePath = table.c_str();
    RequesterStage::Remember(c.by_parent ? "/" : "", "");
    stage.Click(2, ButtonMiddleX, c.by_parent ? ParentY : VolumesY);
    stage.Click(6, ButtonMiddleX, OkY);
    stage.Key(9, ScanReturn);
    // Open the one volume by double click, pick "a.gb", confirm.
    stage.Click(12, LineX, line_y(0));
    stage.Click(15, LineX, line_y(0));
    stage.Click(20, LineX, line_y(1));
    stage.Click(23, ButtonMiddleX, OkY);
    int returned = -1;
    const std::string result = stage.Run(&returned);
    MountTablePath = saved;
    EXPECT_EQ(returned, 1) << c.name;
    EXPECT_EQ(result, stage.Path("a.gb")) << c.name;
    EXPECT_EQ(std::string(DeviceString.data()), stage.Dir().string() + "/") << c.name;
  }
}

// The scancode bytes a US keyboard sends to type `text` (letters, digits,
// ".", "-", "_" and " "), Shift around the capitals and "_", every key
// pressed and released at once, as fast as a keyboard can.
std::vector<std::uint8_t> us_typing(const std::string& text) {
  constexpr const char* letters = "abcdefghijklmnopqrstuvwxyz";
  constexpr std::uint8_t letter_codes[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                             0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                             0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  constexpr std::uint8_t shift = 0x2A;
  std::vector<std::uint8_t> bytes;
  for (const char c : text) {
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool shifted = std::isupper(static_cast<unsigned char>(c)) || c == '_';
    std::uint8_t code = 0;
    if (const char* at = std::strchr(letters, lower); lower != '\0' && at != nullptr) {
      code = letter_codes[at - letters];
    } else if (c >= '1' && c <= '9') {
      code = static_cast<std::uint8_t>(0x02 + (c - '1'));
    } else {
      code = c == '0' ? 0x0B : c == '.' ? 0x34 : c == ' ' ? 0x39 : 0x0C;  // "-" and "_"
    }
    if (shifted) bytes.push_back(shift);
    bytes.push_back(code);
    bytes.push_back(code | 0x80);
    if (shifted) bytes.push_back(shift | 0x80);
  }
  return bytes;
}

// The grey keys: 0xE0 before the press and before the release.
std::vector<std::uint8_t> grey(std::uint8_t code) {
  return {0xE0, code, 0xE0, static_cast<std::uint8_t>(code | 0x80)};
}
constexpr std::uint8_t GreyLeft = 0x4B, GreyRight = 0x4D, GreyHome = 0x47, GreyEnd = 0x4F,
                       GreyDelete = 0x53;
constexpr std::uint8_t ScanBackspace = 0x0E;

TEST(Requester, TypingGoesToTheNameFieldWithoutAClickEveryKeyInOrder) {
  const auto join = [](std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;  // all of them before one pass
    const char* name;
  };
  const Case cases[] = {
      {"capitals and the shifted symbols", us_typing("DEMO.GB_x-1"), "DEMO.GB_x-1"},
      {"past sixteen characters", us_typing("abcdefghijklmnopqrst"), "abcdefghijklmnopqrst"},
      {"the grey keys edit and type no digits",
       join({us_typing("acd"),
             grey(GreyLeft),
             grey(GreyLeft),
             us_typing("b"),
             grey(GreyHome),
             us_typing("x"),
             grey(GreyDelete),
             grey(GreyEnd),
             us_typing("e"),
             grey(GreyLeft),
             grey(GreyRight),
             {ScanBackspace, ScanBackspace | 0x80},
             us_typing("f")}),
       "xbcdf"},
  };
  for (const Case& c : cases) {
    RequesterStage stage;
    make_games(stage);
    FrontendStage::WriteFile(stage.Dir() / c.name, "");
    stage.At(3, [&c] { HeadlessQueueScancodes(c.bytes); });
    stage.Key(5, ScanReturn);
    int returned = -1;
    EXPECT_EQ(stage.Run(&returned), stage.Path(c.name)) << c.what;
    EXPECT_EQ(returned, 1) << c.what;
  }
}

TEST(Requester, EnteringADirectoryEmptiesTheNameField) {
  RequesterStage stage;
  make_games(stage);
  FrontendStage::WriteFile(stage.Dir() / "games" / "c.gb", "");
  stage.Click(2, LineX, line_y(1));  // a.gb into the field
  stage.Click(4, LineX, line_y(0));
  stage.Click(6, LineX, line_y(0));  // double click: into games/
  stage.Key(9, ScanReturn);
  int returned = -1;
  EXPECT_EQ(stage.Run(&returned), stage.Path("games/"));
  EXPECT_EQ(returned, 1);
}

TEST(Requester, ClickingAFileFillsTheFieldAndADirectoryDoesNot) {
  RequesterStage stage;
  make_games(stage);
  stage.Click(2, LineX, line_y(1));  // a.gb
  stage.Click(4, LineX, line_y(0));  // games: one click only
  stage.Key(7, ScanReturn);          // Return confirms like OK
  int returned = -1;
  EXPECT_EQ(stage.Run(&returned), stage.Path("a.gb"));
  EXPECT_EQ(returned, 1);
  EXPECT_STREQ(DirectoryString.data(), "");
}

TEST(Requester, CancelReturnsNothingAndKeepsTheRememberedPath) {
  RequesterStage stage;
  make_games(stage);
  RequesterStage::Remember(stage.Dir().string() + "/", "games/");
  stage.Click(3, ButtonMiddleX, CancelY);
  int returned = -1;
  EXPECT_EQ(stage.Run(&returned), "");
  EXPECT_EQ(returned, 0);
  EXPECT_STREQ(DirectoryString.data(), "games/");
}

TEST(Requester, ARememberedPathThatIsGoneFallsBackToTheCurrentDirectory) {
  RequesterStage stage;
  make_games(stage);
  RequesterStage::Remember("/no/such/volume/", "games/");
  stage.Click(2, LineX, line_y(2));  // b.gb of the working directory
  stage.Click(4, ButtonMiddleX, OkY);
  int returned = -1;
  EXPECT_EQ(stage.Run(&returned), "b.gb");
  EXPECT_EQ(returned, 1);
  EXPECT_STREQ(DeviceString.data(), "");
}

// 40 files of 8 rows: 320 content rows in a 156-row view, max scroll 164.
void make_long_list(const FrontendStage& stage) {
  for (int i = 0; i < 40; ++i)
    FrontendStage::WriteFile(stage.Dir() / ("f" + std::to_string(100 + i)), "");
}

// The knob's top row in a frame, by its colour down column 210.
int knob_row(FrontendStage& stage, int presentation) {
  for (int y = 33; y <= 167; ++y)
    if (stage.KeptPixel(presentation, 210, y) == FrontendStage::KnobColour) return y;
  return -1;
}

TEST(Requester, CursorKeysScrollTwoRowsAPassAndTheKnobFollows) {
  RequesterStage stage;
  make_long_list(stage);
  stage.Click(2, LineX, line_y(1));  // highlight content rows 8 to 15
  stage.Hold(4, 7, KeyCursorDown);   // 3 passes: scroll 6
  stage.KeepFrameBefore(8);
  stage.Hold(8, 200, KeyCursorDown);  // far past the end
  stage.KeepFrameBefore(201);
  stage.Hold(201, 206, KeyCursorUp);  // 5 passes: 164 - 10
  stage.KeepFrameBefore(207);
  stage.Click(208, ButtonMiddleX, CancelY);
  int returned = -1;
  stage.Run(&returned);
  EXPECT_EQ(knob_row(stage, 8), 33 + 134 * 6 / 164);
  // The highlighted line moved up by 6 rows, to screen rows 22 to 29.
  EXPECT_EQ(stage.KeptPixel(8, LineX, 21), WhiteIndex);
  EXPECT_EQ(stage.KeptPixel(8, LineX, 22), BlackIndex);
  EXPECT_EQ(stage.KeptPixel(8, LineX, 29), BlackIndex);
  EXPECT_EQ(stage.KeptPixel(8, LineX, 30), WhiteIndex);
  EXPECT_EQ(knob_row(stage, 201), 167);
  EXPECT_EQ(stage.KeptPixel(201, 210, 166), WhiteIndex);  // the track the knob left
  EXPECT_EQ(knob_row(stage, 207), 33 + 134 * 154 / 164);
}

TEST(Requester, TheGreyArrowsAndTheWheelScrollTheList) {
  RequesterStage stage;
  make_long_list(stage);
  const auto press = [&stage](int presentation, const std::vector<std::uint8_t>& bytes) {
    stage.At(presentation, [bytes] { HeadlessQueueScancodes(bytes); });
  };
  // A frame kept before presentation P shows the passes before P - 1.
  press(2, {0xE0, 0x50});  // grey Down held for 3 passes: scroll 6
  press(5, {0xE0, 0xD0});
  stage.KeepFrameBefore(7);
  stage.At(7, [] { HeadlessQueueWheel(-2); });  // two notches down: 6 lines of 8 rows more
  stage.KeepFrameBefore(9);
  stage.At(9, [] { HeadlessQueueWheel(1); });
  stage.KeepFrameBefore(11);
  press(11, {0xE0, 0x48});  // grey Up for 2 passes
  press(13, {0xE0, 0xC8});
  stage.KeepFrameBefore(15);
  stage.Click(15, ButtonMiddleX, CancelY);
  int returned = -1;
  stage.Run(&returned);
  EXPECT_EQ(knob_row(stage, 7), 33 + 134 * 6 / 164);
  EXPECT_EQ(knob_row(stage, 9), 33 + 134 * 54 / 164);
  EXPECT_EQ(knob_row(stage, 11), 33 + 134 * 30 / 164);
  EXPECT_EQ(knob_row(stage, 15), 33 + 134 * 26 / 164);
  EXPECT_EQ(KeyDown[KeyCursorUp], 0);
  EXPECT_EQ(KeyDown[KeyCursorDown], 0);
}

TEST(Requester, AnArrowMovesALineAClickThenFasterWhileHeldAndTheTrackAPage) {
  RequesterStage stage;
  make_long_list(stage);  // 164 rows to scroll, lines of 8
  constexpr int ArrowX = 212, DownArrowY = 186;
  stage.Click(2, ArrowX, DownArrowY);  // a line: 8
  stage.KeepFrameBefore(6);
  // Held for 34 passes: a line at the click, nothing for 23 passes, then a
  // row a pass for 10: 8 + 8 + 10.
  stage.Mouse(8, ArrowX, DownArrowY, true);
  stage.Mouse(42, ArrowX, DownArrowY, false);
  stage.KeepFrameBefore(46);
  stage.Click(48, ArrowX, 150);  // the track below the knob: a page of 156, to the end
  stage.KeepFrameBefore(52);
  stage.Click(54, ArrowX, 100);  // above it: back a page
  stage.KeepFrameBefore(58);
  stage.Click(60, ButtonMiddleX, CancelY);
  int returned = -1;
  stage.Run(&returned);
  EXPECT_EQ(knob_row(stage, 6), 33 + 134 * 8 / 164);
  EXPECT_EQ(knob_row(stage, 46), 33 + 134 * 26 / 164);
  EXPECT_EQ(knob_row(stage, 52), 167);
  EXPECT_EQ(knob_row(stage, 58), 33 + 134 * 8 / 164);

  struct Rows {
    int passes_held, rows;
  };
  for (const Rows r : {Rows{0, 8}, Rows{1, 0}, Rows{ArrowRepeatPasses - 1, 0},
                       Rows{ArrowRepeatPasses, 1}, Rows{ArrowRepeatPasses + ArrowFasterPasses, 2},
                       Rows{ArrowRepeatPasses + 2 * ArrowFasterPasses, 4},
                       Rows{ArrowRepeatPasses + 3 * ArrowFasterPasses, ArrowFastestRows},
                       Rows{100000, ArrowFastestRows}})
    EXPECT_EQ(ArrowScrollRows(r.passes_held, 8), r.rows) << r.passes_held;
}

TEST(Requester, CursorKeysOnAListWithNothingToScroll) {
  RequesterStage stage;
  make_games(stage);
  stage.Hold(2, 6, KeyCursorUp);
  stage.Hold(6, 9, KeyCursorDown);
  stage.KeepFrameBefore(10);
  stage.Click(10, ButtonMiddleX, CancelY);
  int returned = -1;
  stage.Run(&returned);
  EXPECT_EQ(returned, 0);
  EXPECT_EQ(knob_row(stage, 10), 33);
}

TEST(Requester, DraggingTheKnobScrollsAndStopsAtTheTrack) {
  RequesterStage stage;
  make_long_list(stage);
  stage.Click(2, LineX, line_y(11));  // highlight content rows 88 to 95
  stage.Mouse(4, 212, 38);
  stage.Mouse(5, 212, 38, true);  // grab the knob
  stage.Mouse(7, 212, 38 + 67, true);
  stage.KeepFrameBefore(9);
  stage.Mouse(9, 212, 0, true);  // far above the track
  stage.KeepFrameBefore(11);
  stage.Mouse(11, 212, 199, true);  // far below
  stage.KeepFrameBefore(13);
  stage.Mouse(13, 212, 150, false);
  stage.Click(15, ButtonMiddleX, CancelY);
  int returned = -1;
  stage.Run(&returned);
  EXPECT_EQ(knob_row(stage, 9), 100);
  // Scroll (100 - 33) * 164 / 134 = 82: the highlight at screen rows 26 to 33.
  EXPECT_EQ(stage.KeptPixel(9, LineX, 25), WhiteIndex);
  EXPECT_EQ(stage.KeptPixel(9, LineX, 26), BlackIndex);
  EXPECT_EQ(stage.KeptPixel(9, LineX, 33), BlackIndex);
  EXPECT_EQ(stage.KeptPixel(9, LineX, 34), WhiteIndex);
  EXPECT_EQ(knob_row(stage, 11), 33);
  EXPECT_EQ(stage.KeptPixel(11, LineX, 20 + 88), BlackIndex);  // back at the top
  EXPECT_EQ(knob_row(stage, 13), 167);
}

// Each refusal says why, in a line and an error box that a click closes,
// and the requester stays where it was.
TEST(Requester, PathsThatWouldPassTwoHundredFiftyFiveCharactersAreRefused) {
  RequesterStage stage;
  // The file's name makes the joined path 256 characters long.
  const std::string long_name(256 - (stage.Dir().string().size() + 1) - 1, 'n');
  std::filesystem::create_directory(stage.Dir() / (long_name + "d"));  // a directory, line 0
  FrontendStage::WriteFile(stage.Dir() / (long_name + "f"), "");       // a file, line 1
  stage.Click(2, LineX, line_y(0));
  stage.Click(4, LineX, line_y(0));  // would open the directory: refused
  stage.KeepFrameBefore(7);
  stage.Click(8, LineX, line_y(0));     // closes the box
  stage.Click(12, LineX, line_y(1));    // fits: into the field
  stage.Click(14, ButtonMiddleX, OkY);  // refused
  stage.Click(18, LineX, line_y(1));    // closes the box
  stage.Click(22, LineX, line_y(1));    // a double click on the file: refused too
  stage.Click(26, LineX, line_y(1));    // closes the box
  stage.KeepFrameBefore(30);
  stage.Click(30, ButtonMiddleX, CancelY);
  int returned = -1;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(stage.Run(&returned), "");
  const std::string said = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(returned, 0);
  EXPECT_STREQ(DirectoryString.data(), "");
  EXPECT_EQ(std::string(DeviceString.data()), stage.Dir().string() + "/");
  EXPECT_EQ(said,
            "Cannot open this directory: the path would be 257 characters long, at most 255\n"
            "Cannot load this file: the path would be 256 characters long, at most 255\n"
            "Cannot load this file: the path would be 256 characters long, at most 255\n");
  // The box covered the list; after it the list is back.
  EXPECT_NE(stage.KeptPixel(7, 10, 20), RedIndex);
  EXPECT_EQ(stage.KeptPixel(30, 10, 20), RedIndex);
}

// A directory that cannot be opened says why, and the requester stays in
// the directory it was in rather than switching to the volume list.
TEST(Requester, ADirectoryThatCannotBeOpenedSaysWhy) {
  RequesterStage stage;
  const std::filesystem::path locked = stage.Dir() / "locked";
  std::filesystem::create_directory(locked);
  FrontendStage::WriteFile(stage.Dir() / "a.gb", "");
  // A directory that is gone by the time it is opened fails for root too.
  stage.Click(2, LineX, line_y(0));
  stage.Click(4, LineX, line_y(0));
  stage.Click(8, LineX, line_y(0));   // closes the box
  stage.Click(12, LineX, line_y(0));  // a.gb, now the first line
  stage.Click(14, ButtonMiddleX, OkY);
  int returned = -1;
  stage.At(3, [&] { std::filesystem::remove(locked); });
  ::testing::internal::CaptureStdout();
  const std::string result = stage.Run(&returned);
  const std::string said = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(said, "Cannot open this directory: " + stage.Path("locked/") +
                      ": No such file or directory\n");
  EXPECT_EQ(returned, 1);
  EXPECT_EQ(result, stage.Path("a.gb"));
  EXPECT_STREQ(DirectoryString.data(), "");
}

TEST(Requester, RulesForPathsAndTheKnob) {
  struct Cut {
    const char* before;
    const char* after;
    int result;
  };
  for (const Cut& c : {Cut{"games/gb/", "games/", 1}, Cut{"games/", "", 1}, Cut{"", "", 0},
                       Cut{"a/b/c/", "a/b/", 1}}) {
    char directory[RequesterPathBytes];
    std::snprintf(directory, sizeof directory, "%s", c.before);
    EXPECT_EQ(CutLastDirectory(directory), c.result) << c.before;
    EXPECT_STREQ(directory, c.after) << c.before;
  }

  char directory[RequesterPathBytes] = "games/";
  EXPECT_EQ(AppendDirectory(directory, "/home/", "gb"), 1);
  EXPECT_STREQ(directory, "games/gb/");
  const std::string device(240, 'v');
  EXPECT_EQ(AppendDirectory(directory, device.c_str(), "x"), 1);     // 240 + 11 = 251
  EXPECT_EQ(AppendDirectory(directory, device.c_str(), "yyyy"), 0);  // 251 + 5
  EXPECT_STREQ(directory, "games/gb/x/");
  EXPECT_EQ(AppendDirectory(directory, device.c_str(), "yyy"), 1);  // 251 + 4: just fits
  EXPECT_STREQ(directory, "games/gb/x/yyy/");

  struct Knob {
    int scroll, max_scroll, row;
  };
  for (const Knob& k : {Knob{72, 144, 33 + 134 * 72 / 144}, Knob{0, 144, 33}, Knob{144, 144, 167},
                        Knob{0, 0, 33}}) {
    EXPECT_EQ(KnobRowFromScroll(33, 167, k.scroll, k.max_scroll), k.row) << k.scroll;
  }
  EXPECT_EQ(ScrollFromKnobRow(33, 167, 100, 144), 72);
  EXPECT_EQ(ScrollFromKnobRow(33, 167, 33, 144), 0);
  EXPECT_EQ(ScrollFromKnobRow(33, 167, 167, 144), 144);
  EXPECT_EQ(ScrollFromKnobRow(33, 33, 33, 144), 0);
}

TEST(Requester, LoadingMessageShowsInTheListArea) {
  FrontendStage stage;
  std::fill_n(ScreenImage->Pixels, 320 * 200, 9);
  PrintLoadingMessage();
  EXPECT_EQ(stage.Presentations(), 1);
  EXPECT_EQ(stage.Pixel(10, 20), BlackIndex);  // "R"
  EXPECT_EQ(stage.Pixel(150, 100), WhiteIndex);
  EXPECT_EQ(stage.Pixel(201, 175), WhiteIndex);
  EXPECT_EQ(stage.Pixel(202, 175), 9);
  EXPECT_EQ(stage.Pixel(9, 20), 9);
}

}  // namespace
}  // namespace gb
