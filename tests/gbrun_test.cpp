// The headless runner: its options and joypad scripts, its PNG pictures,
// and whole runs of the gbrun program on fixture cartridges.
#include "app/gbrun.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <regex>
#include <string>
#include <vector>

#include "app/system.h"
#include "machine/joypad.h"
#include "media/png.h"
#include "tests/gbrun_fixture.h"
#include "video/display.h"

namespace gb {
namespace {

using testing::Bytes;
using testing::Cartridge;
using testing::ReadBytes;
using testing::ReadLines;
using testing::RunGbrun;
using testing::SectionOffset;
using testing::TempDir;
using testing::WriteBytes;
using testing::WriteText;

// The joypad cartridge fills its screen with one of the colours Shade0 + 0 to Shade0 + 3, so the
// frame log checksums below are built from this base.
constexpr std::uint8_t Shade0 = 16;  // screen colour of the first Game Boy colour

// Gives the CRC-32 of a 160 x 144 picture of one colour, that is of 23040 equal bytes, one byte a
// pixel and no padding between rows. The layout has to match what the runner hashes for its frame
// log, or the checksums cannot agree.
std::uint32_t uniform_picture_crc(std::uint8_t colour) {
  const std::vector<std::uint8_t> picture(160 * 144, colour);
  return static_cast<std::uint32_t>(crc32(0, picture.data(), static_cast<uInt>(picture.size())));
}

// ---- Options and scripts -------------------------------------------------------

TEST(GBRun, ParsesOptions) {
  const std::vector<const char*> args{
      "--frames", "50",       "--input",      "keys.txt",    "--trace", "t.txt",
      "--bench",  "--events", "e.txt",        "--frame-log", "f.txt",   "--save-at",
      "7",        "s.gbs",    "--screenshot", "shot.png",    "game.gb"};
  RunOptions options;
  std::string error;
  ASSERT_TRUE(ParseRunOptions(args, &options, &error)) << error;
  EXPECT_EQ(options.File, "game.gb");
  EXPECT_EQ(options.Frames, 50u);
  EXPECT_EQ(options.InputPath, "keys.txt");
  EXPECT_EQ(options.TracePath, "t.txt");
  EXPECT_EQ(options.EventsPath, "e.txt");
  EXPECT_EQ(options.FrameLogPath, "f.txt");
  EXPECT_EQ(options.ScreenshotPath, "shot.png");
  EXPECT_TRUE(options.SaveAtGiven);
  EXPECT_EQ(options.SaveAtFrame, 7u);
  EXPECT_EQ(options.SavePath, "s.gbs");
  EXPECT_TRUE(options.Bench);

  // A prefix of one option only is that option.
  const std::vector<const char*> prefixes{"--w", "w.wav", "--ev=e.txt", "--frames=3", "game.gb"};
  ASSERT_TRUE(ParseRunOptions(prefixes, &options, &error)) << error;
  EXPECT_EQ(options.WavPath, "w.wav");
  EXPECT_EQ(options.EventsPath, "e.txt");

  const std::vector<const char*> bare{"game.gb"};
  ASSERT_TRUE(ParseRunOptions(bare, &options, &error));
  EXPECT_EQ(options.Frames, 600u);
  EXPECT_FALSE(options.SaveAtGiven);
  EXPECT_FALSE(options.Bench);
}

// Options may come before and after FILE, a value is taken as it stands
// (even one that looks like an option), and "--" ends the options.
TEST(GBRun, OptionsAnywhereAroundTheFile) {
  // An empty trace or save_path and a save_at of 0 stand for an option that was not given, and 600
  // is the default number of frames.
  struct Case {
    std::vector<const char*> args;
    std::string file, trace, save_path;
    std::uint32_t frames, save_at;
  };
  // The fourth row makes --bench the trace file's name, since --trace takes whatever follows it.
  // The fifth joins a value with an equals sign and uses "--" to allow a FILE that begins with
  // dashes. A lone "-" counts as a FILE, not as an option.
  const std::vector<Case> cases{
      {{"game.gb", "--frames", "5"}, "game.gb", "", "", 5, 0},
      {{"--save-at", "3", "s.gbs", "game.gb", "--frames", "9"}, "game.gb", "", "s.gbs", 9, 3},
      {{"game.gb", "--save-at", "3", "s.gbs"}, "game.gb", "", "s.gbs", 600, 3},
      {{"--trace", "--bench", "game.gb"}, "game.gb", "--bench", "", 600, 0},
      {{"--frames=7", "--", "--odd-name.gb"}, "--odd-name.gb", "", "", 7, 0},
      {{"-"}, "-", "", "", 600, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    RunOptions options;
    std::string error;
    ASSERT_TRUE(ParseRunOptions(c.args, &options, &error)) << error;
    EXPECT_EQ(options.File, c.file);
    EXPECT_EQ(options.TracePath, c.trace);
    EXPECT_EQ(options.SavePath, c.save_path);
    EXPECT_EQ(options.Frames, c.frames);
    EXPECT_EQ(options.SaveAtFrame, c.save_at);
    // This holds even for the row that contains --bench, because there the word was used up as the
    // value of --trace.
    EXPECT_FALSE(options.Bench);
  }
}

TEST(GBRun, OptionErrorsNameTheOption) {
  const std::string usage =
      " (usage: gbrun [options] FILE, or gbrun --script SCRIPT [options] [FILE])";
  const std::vector<std::pair<std::vector<const char*>, std::string>> cases{
      {{}, "no FILE given" + usage},
      {{"--frames"}, "option --frames needs a value"},
      {{"game.gb", "--save-at", "5"}, "option --save-at needs a value"},
      {{"--save-at", "0", "s.gbs", "game.gb"},
       "--save-at needs a frame number of 1 or more, not '0'"},
      {{"--frames", "12x", "game.gb"}, "--frames needs a frame count of 1 or more, not '12x'"},
      {{"--trace", "", "game.gb"}, "option --trace needs a file name"},
      {{"--colour", "game.gb"}, "unknown option --colour" + usage},
      {{"game.gb", "--bench=1"}, "option --bench takes no value"},
      {{"--help=3"}, "option --help takes no value"},
      {{"--fr", "5", "game.gb"}, "option --fr is ambiguous: --frames, --frame-log"},
      {{"--scr=s.txt", "game.gb"}, "option --scr is ambiguous: --screenshot, --script"},
      {{"--wavy", "w.wav", "game.gb"}, "unknown option --wavy" + usage},
      {{"-x", "game.gb"}, "unknown option -x" + usage},
      {{"game.gb", "other.gb"}, "only one FILE may be given" + usage},
      {{"game.gb", "--", "other.gb"}, "only one FILE may be given" + usage},
  };
  for (const auto& [args, message] : cases) {
    RunOptions options;
    std::string error;
    EXPECT_FALSE(ParseRunOptions(args, &options, &error)) << message;
    EXPECT_EQ(error, message);
  }
}

TEST(GBRun, ReadsJoypadScripts) {
  std::vector<InputStep> steps;
  std::string error;
  // The script mixes a comment line, an empty line, leading blanks, a tab, a comment after the
  // keys and a carriage return before the newline. Its frames are out of order as well, with 20
  // after 30.
  ASSERT_TRUE(
      ParseInputScript("# warm-up\n"
                       "0 none\n"
                       "\n"
                       "  10\tright,a   # walk\r\n"
                       "30 start\n"
                       "20 left,up,down,b,select\n",
                       &steps, &error))
      << error;
  struct Case {
    std::uint32_t frame;
    std::uint8_t pad;
  };
  // The last line whose frame is at most n applies, in file order.
  const std::vector<Case> cases{{0, 0},
                                {9, 0},
                                {10, PadRight | PadA},
                                {29, PadLeft | PadUp | PadDown | PadB | PadSelect},
                                {30, PadLeft | PadUp | PadDown | PadB | PadSelect},
                                {1000, PadLeft | PadUp | PadDown | PadB | PadSelect}};
  // Frame 30 shows why file order matters: the lines for 30 and for 20 both qualify, and the one
  // for 20 wins because it stands later. PadStart therefore appears in none of the expected
  // values.
  for (const Case& c : cases) EXPECT_EQ(PadAtFrame(steps, c.frame), c.pad) << c.frame;
  // With no steps at all, no key is held.
  EXPECT_EQ(PadAtFrame({}, 5), 0);

  for (const char* bad : {"10\n", "x a\n", "10 a b\n", "10 jump\n", "10 a,,b\n", "-1 a\n", "10 A\n",
                          "10 a,\n", "99999999999 a\n"}) {
    EXPECT_FALSE(ParseInputScript(bad, &steps, &error)) << bad;
    EXPECT_NE(error.find("line 1"), std::string::npos) << error;
  }
  // The first two lines are good and "c" is no key, which shows that the parser counts lines and
  // does not simply report the first.
  EXPECT_FALSE(ParseInputScript("1 a\n2 b\n3 c\n", &steps, &error));
  EXPECT_NE(error.find("line 3"), std::string::npos) << error;
}

// A shot's or a drop's file is the rest of the line after its word, even
// when the name repeats the words before it.
TEST(GBRun, ScriptNamesAreTheRestOfTheLine) {
  struct Case {
    const char* Line;
    ScriptAction Action;
    const char* Path;
  };
  const Case cases[] = {
      {"10 shot 0", ScriptAction::Shot, "0"},
      {"10 shot 10.png", ScriptAction::Shot, "10.png"},
      {"7 shot shot.png", ScriptAction::Shot, "shot.png"},
      {"3\tdrop  3 drop x.gb  ", ScriptAction::Drop, "3 drop x.gb"},
      {"5 drop my game.gb", ScriptAction::Drop, "my game.gb"},
  };
  for (const Case& c : cases) {
    std::vector<ScriptEvent> events;
    std::string error;
    ASSERT_TRUE(ParseScript(c.Line, &events, &error)) << c.Line << ": " << error;
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Action, c.Action) << c.Line;
    EXPECT_EQ(events[0].Path, c.Path) << c.Line;
  }
}

TEST(GBRun, PngHoldsThePixels) {
  constexpr int width = 200, height = 120;
  Bytes rgb(width * height * 3);
  // Neighbouring bytes differ by 7 or 8 modulo 256, and rows differ from one another, so swapped
  // colour channels or shifted rows would change the result.
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 7 + i / 13);
  const testing::RgbImage png = testing::DecodePng(EncodePng(width, height, rgb));
  EXPECT_EQ(png.Width, width);
  EXPECT_EQ(png.Height, height);
  EXPECT_EQ(png.Rgb, rgb);
  // Sizes that do not match the pixels give no file.
  EXPECT_TRUE(EncodePng(width, height + 1, rgb).empty());
  // Here the sizes do match, as 0 x 0 x 3 is 0 bytes, yet a picture without pixels still gives no
  // file.
  EXPECT_TRUE(EncodePng(0, 0, {}).empty());
}

// ---- Whole runs ----------------------------------------------------------------

TEST(GBRun, RefusesBadRunsWithStatus2) {
  TempDir dir;
  WriteBytes(dir / "game.gb", Cartridge(testing::JoypadBody));
  WriteText(dir / "bad-keys.txt", "5 jump\n");
  WriteText(dir / "not-a-game.gb", "hello");
  const std::vector<std::vector<std::string>> cases{
      {},
      {"--frames"},
      {"--frames", "0", "game.gb"},
      {"--frames", "12x", "game.gb"},
      {"--save-at", "5", "game.gb"},
      {"--colour", "game.gb"},
      {"game.gb", "other.gb"},
      {"missing.gb"},
      {"."},
      {std::string(300, 'x') + ".gb"},
      {"--input", "bad-keys.txt", "game.gb"},
      {"--input", "missing.txt", "game.gb"},
      {"--trace", "no/such/dir/trace.txt", "game.gb"},
      {"not-a-game.gb"},
  };
  for (const auto& args : cases) {
    const testing::RunResult run = RunGbrun(dir, args);
    const std::string shown = args.empty() ? "(none)" : args[0];
    EXPECT_EQ(run.Status, 2) << shown;
    EXPECT_EQ(run.Err.rfind("gbrun: ", 0), 0u) << shown << ": " << run.Err;
    EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << shown << ": " << run.Err;
  }
  // No one cancelled a requester: standard output holds the box's text alone.
  EXPECT_EQ(RunGbrun(dir, {"not-a-game.gb"}).Out, "Bad gameboy file\n");
}

TEST(GBRun, FrameLogShowsThePictureAndTheKeys) {
  TempDir dir;
  WriteBytes(dir / "game.gb", Cartridge(testing::JoypadBody));
  WriteText(dir / "keys.txt", "0 none\n10 a\n20 a,b\n");
  const testing::RunResult run =
      RunGbrun(dir, {"--frames", "30", "--input", "keys.txt", "--frame-log", "log.txt", "game.gb"});
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;

  // With the default frame skip of 2, frames 2, 5, 8, ... are drawn. Keys
  // pressed at the end of frame 10 show from the next drawn frame on.
  const std::uint32_t none = uniform_picture_crc(Shade0 + 3);
  // The shades agree with the two low bits of the active-low button value: no key is 0x0F and
  // gives 3, A is 0x0E and gives 2, and A with B is 0x0C and gives 0.
  const std::uint32_t a = uniform_picture_crc(Shade0 + 2);
  const std::uint32_t a_and_b = uniform_picture_crc(Shade0 + 0);
  // Thirty frames with one in three drawn make ten lines. Frame 20 still shows A alone, since the
  // new keys are pressed at its end, and frame 23 is the first to show both.
  const std::vector<std::pair<unsigned, std::uint32_t>> expected{
      {2, none}, {5, none}, {8, none},     {11, a},       {14, a},
      {17, a},   {20, a},   {23, a_and_b}, {26, a_and_b}, {29, a_and_b}};
  const std::vector<std::string> lines = ReadLines(dir / "log.txt");
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Ten digits, a space, eight hex digits and the closing zero need 20 bytes at most.
    char line[32];
    std::snprintf(line, sizeof line, "%u %08X", expected[i].first,
                  static_cast<unsigned>(expected[i].second));
    EXPECT_EQ(lines[i], line);
  }
}

TEST(GBRun, ScriptedKeysReachEveryJoypadLine) {
  TempDir dir;
  WriteBytes(dir / "game.gb", Cartridge(testing::JoypadBody));
  struct Case {
    const char* keys;
    std::uint8_t buttons;     // C000, active low: A B Select Start
    std::uint8_t directions;  // C001, active low: Right Left Up Down
  };
  // A pressed key clears its bit in 0x0F. For "right,a,start", A clears bit 0 and Start bit 3 of
  // the buttons, which leaves 0x06, and Right clears bit 0 of the directions, which leaves 0x0E.
  const std::vector<Case> cases{
      {"none", 0x0F, 0x0F},  {"right", 0x0F, 0x0E},
      {"left", 0x0F, 0x0D},  {"up", 0x0F, 0x0B},
      {"down", 0x0F, 0x07},  {"a", 0x0E, 0x0F},
      {"b", 0x0D, 0x0F},     {"select", 0x0B, 0x0F},
      {"start", 0x07, 0x0F}, {"right,a,start", 0x06, 0x0E},
  };
  for (const Case& c : cases) {
    // The keys go down at frame 1 and the snapshot is taken at frame 5, which leaves the cartridge
    // some frames to read them and store the result.
    WriteText(dir / "keys.txt", std::string("1 ") + c.keys + "\n");
    const testing::RunResult run = RunGbrun(
        dir, {"--frames", "6", "--input", "keys.txt", "--save-at", "5", "at5.gbs", "game.gb"});
    ASSERT_EQ(run.Status, 0) << c.keys << run.Err;
    const Bytes snapshot = ReadBytes(dir / "at5.gbs");
    const long image = SectionOffset(snapshot, "RAM_");
    // A negative offset must stop the test here, before it is used as an index. The section is
    // laid out by Game Boy address, so address C000 lies 0xC000 bytes into it.
    ASSERT_GE(image, 0) << c.keys;
    EXPECT_EQ(snapshot[image + 0xC000], c.buttons) << c.keys;
    EXPECT_EQ(snapshot[image + 0xC001], c.directions) << c.keys;
  }
}

TEST(GBRun, EventAndTraceLinesFollowTheRunLoop) {
  TempDir dir;
  WriteBytes(dir / "game.gb", Cartridge(testing::JoypadBody));
  const testing::RunResult run =
      RunGbrun(dir, {"--frames", "2", "--events", "events.txt", "--trace", "trace.txt", "game.gb"});
  ASSERT_EQ(run.Status, 0) << run.Err;

  // Frame 2 ends in the 298th event step (LY reaches 144 in step 144 and
  // every 154 after); 65 instructions run before each step and 65 more after
  // the last, before the run loop sees the play has ended.
  const std::vector<std::string> events = ReadLines(dir / "events.txt");
  ASSERT_EQ(events.size(), 298u);
  // An event line is four hex digits, seven two-digit fields and four more digits. That puts LY at
  // column 5, STAT at 8, DIV at 17 and the last field at 5 + 7 x 3 = 26.
  const std::regex event_line("[0-9A-F]{4}( [0-9A-F]{2}){7} [0-9A-F]{4}");
  for (std::size_t i = 0; i < events.size(); ++i) {
    ASSERT_TRUE(std::regex_match(events[i], event_line)) << events[i];
    char ly_div[16];
    // LY goes up by one a step and wraps at 154, so event 154 shows 00. DIV does the same but
    // wraps at 256, and 298 events are enough to see both wrap.
    std::snprintf(ly_div, sizeof ly_div, "%02X", static_cast<unsigned>((i + 1) % 154));
    EXPECT_EQ(events[i].substr(5, 2), ly_div) << "LY of event " << i + 1;
    std::snprintf(ly_div, sizeof ly_div, "%02X", static_cast<unsigned>((i + 1) % 256));
    EXPECT_EQ(events[i].substr(17, 2), ly_div) << "DIV of event " << i + 1;
    EXPECT_EQ(events[i].substr(26), "FFFF");  // nothing is enabled in IE
  }
  EXPECT_EQ(events[0].substr(8, 12), "00 E0 E0 01 ") << "STAT IF IE DIV at the first step";

  const std::vector<std::string> trace = ReadLines(dir / "trace.txt");
  // The budget runs from 64 down to 0 with both ends included, which makes 65 lines a round. The
  // 298 steps and the last round give 299 rounds.
  ASSERT_EQ(trace.size(), 299u * 65u);
  const std::regex trace_line("([0-9A-F]{4} ){6}[0-9A-F]{2} -?[0-9]+");
  // The format is checked on four lines that sit at the edges of rounds: the first and last of
  // round one, the first of round two and the last of the whole trace.
  for (const std::string& line : {trace.front(), trace[64], trace[65], trace.back()}) {
    EXPECT_TRUE(std::regex_match(line, trace_line)) << line;
  }
  // Reset registers, and the budget counting down from IPeriod 64.
  EXPECT_EQ(trace.front(), "0100 0000 0000 0000 0000 F000 00 64");
  EXPECT_EQ(trace[64].substr(trace[64].rfind(' ')), " 0");
  EXPECT_EQ(trace[65].substr(trace[65].rfind(' ')), " 64");
  // The PC of an event line is the next instruction's.
  EXPECT_EQ(trace[65].substr(0, 4), events[0].substr(0, 4));
}

TEST(GBRun, WritesTheBatteryBesideTheCartridgeAtTheEnd) {
  TempDir dir;
  // The cartridge lies in a subdirectory, so a battery file written to the working directory
  // instead would not be found.
  std::filesystem::create_directory(dir / "games");
  WriteBytes(dir / "games/Quest.gb",
             Cartridge(testing::BatteryBody, testing::BatteryCartType, 0, testing::OneRAMBank));
  const testing::RunResult run = RunGbrun(dir, {"--frames", "20", "games/Quest.gb"});
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  // The directory keeps its case; only the file name is upper-cased.
  const Bytes battery = ReadBytes(dir / "games/QUEST.SAV");
  // The file must hold the whole 8 KB RAM bank, however little of it the cartridge wrote.
  ASSERT_EQ(battery.size(), 8192u);
  EXPECT_EQ(std::string(battery.begin(), battery.begin() + 4), "SAVE");
  EXPECT_NE(battery[4], 0);
}

TEST(GBRun, ScreenshotIsTheGameBoyDisplay) {
  TempDir dir;
  WriteBytes(dir / "game.gb", Cartridge(testing::AnimatedBody));
  const testing::RunResult run =
      RunGbrun(dir, {"--frames", "2", "--screenshot", "shot.png", "game.gb"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  const testing::RgbImage png = testing::ReadPng(dir / "shot.png");
  ASSERT_EQ(png.Width, 160);
  ASSERT_EQ(png.Height, 144);

  // Frame 2 is the first drawn: the V-blank routine has run once, so the
  // background is scrolled by one pixel and map cell 1 holds the solid tile.
  // Tile 0's rows are the colours 3 3 1 1 2 2 0 0; the default shades of the
  // background are white, light grey, dark grey and black.
  constexpr std::array<std::uint8_t, 4> grey{255, 187, 102, 0};
  constexpr std::array<int, 8> tile0{3, 3, 1, 1, 2, 2, 0, 0};
  for (int y = 0; y < 144; ++y) {
    for (int x = 0; x < 160; ++x) {
      const int map_x = x + 1;
      // Map cell 1 covers map columns 8 to 15, which the scroll by one moves to screen columns 7
      // to 14, in the top eight rows.
      const bool solid = y < 8 && map_x >= 8 && map_x < 16;
      const std::uint8_t want = grey[solid ? 3 : tile0[map_x % 8]];
      const std::size_t at = (static_cast<std::size_t>(y) * 160 + x) * 3;
      ASSERT_EQ(png.Rgb[at], want) << x << "," << y;
      ASSERT_EQ(png.Rgb[at + 1], want) << x << "," << y;
      ASSERT_EQ(png.Rgb[at + 2], want) << x << "," << y;
    }
  }
}

TEST(GBRun, BenchReportsTheRun) {
  TempDir dir;
  WriteBytes(dir / "game.gb", Cartridge(testing::JoypadBody));
  // The instruction count is exact, 1530 steps x 65 = 99450. Time and rates depend on the machine,
  // so the pattern checks just their form.
  const testing::RunResult run = RunGbrun(dir, {"--frames", "10", "--bench", "game.gb"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  // Frame 10 ends at event step 144 + 9 x 154, 65 instructions apart.
  EXPECT_TRUE(std::regex_search(
      run.Out, std::regex("frames 10, instructions 99450, [0-9.]+ s, [0-9.]+ frames/s, [0-9]+ "
                          "instructions/s\n")))
      << run.Out;
}

// Trace points go to standard error under GB_TRACE=1 and nowhere otherwise;
// the frame counter's lines come every 200 drawn frames.
TEST(GBRun, TracePointsGoToStandardErrorUnderGbTrace) {
  TempDir dir;
  WriteBytes(dir / "game.gb", Cartridge(testing::JoypadBody));
  // By default one frame in three is drawn, so 401 frames would give about 133 drawn ones and no
  // counter line. This setting has every frame drawn, which brings the count past 200 and 400.
  WriteText(dir / "prefs", "UPERIOD=0\n");
  // The null pointer stands for the variable being unset. The list's type is spelled out because
  // string literals and nullptr do not deduce to one element type.
  for (const char* trace : std::initializer_list<const char*>{"1", "0", nullptr}) {
    SCOPED_TRACE(trace == nullptr ? "unset" : trace);
    if (trace != nullptr) {
      setenv("GB_TRACE", trace, 1);
    } else {
      unsetenv("GB_TRACE");
    }
    const testing::RunResult run = RunGbrun(dir, {"--frames", "401", "game.gb"});
    // The variable is removed before the first ASSERT, which could leave the test early and let
    // the setting reach later tests.
    unsetenv("GB_TRACE");
    ASSERT_EQ(run.Status, 0) << run.Err;
    if (trace != nullptr && std::string(trace) == "1") {
      EXPECT_NE(run.Err.find("SaveName:GAME.SAV\n"), std::string::npos) << run.Err;
      EXPECT_TRUE(std::regex_search(run.Err, std::regex("interval = [0-9]+\nF:200\n")));
      EXPECT_TRUE(std::regex_search(run.Err, std::regex("\nF:400\n")));
    } else {
      // The value "0" has to count as off, just like an unset variable.
      EXPECT_EQ(run.Err, "");
    }
  }
}

// ---- Outputs -------------------------------------------------------------------

// An output named like one of the game's own files is refused before
// anything is written to it: the file keeps every byte, and so does the
// battery file the game writes back at the end.
TEST(GBRunOutputs, TheGamesOwnFilesAreNeverOutputs) {
  TempDir dir;
  const Bytes cartridge =
      Cartridge(testing::BatteryBody, testing::BatteryCartType, 0, testing::OneRAMBank);
  const Bytes battery(8192, 0x5A);
  WriteText(dir / "prefs", "UPERIOD=0\n");
  struct Case {
    std::vector<std::string> Args;
    const char* Said;
    const char* Kept;
  };
  const std::vector<Case> cases{
      {{"--wav", "bat.gb", "bat.gb"}, "--wav bat.gb is the cartridge", "bat.gb"},
      {{"--trace", "./BAT.SAV", "bat.gb"},
       "--trace ./BAT.SAV is the game's battery file",
       "BAT.SAV"},
      {{"--events", "link.sav", "bat.gb"},
       "--events link.sav is the game's battery file",
       "BAT.SAV"},
      {{"--frame-log", "BAT.QS", "bat.gb"},
       "--frame-log BAT.QS is the game's quick save",
       "BAT.QS"},
      {{"--screenshot", "bat.gb", "bat.gb"}, "--screenshot bat.gb is the cartridge", "bat.gb"},
      {{"--save-at", "1", "snap.gbs", "snap.gbs"},
       "--save-at snap.gbs is the snapshot",
       "snap.gbs"},
  };
  // A snapshot of the game to restore.
  WriteBytes(dir / "bat.gb", cartridge);
  const testing::RunResult saved =
      RunGbrun(dir, {"--frames", "5", "--save-at", "2", "snap.gbs", "bat.gb"});
  ASSERT_EQ(saved.Status, 0) << saved.Err;
  const Bytes snapshot = ReadBytes(dir / "snap.gbs");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Said);
    WriteBytes(dir / "bat.gb", cartridge);
    WriteBytes(dir / "BAT.SAV", battery);
    WriteText(dir / "BAT.QS", "quick");
    WriteBytes(dir / "snap.gbs", snapshot);
    std::filesystem::remove(dir / "link.sav");
    std::filesystem::create_symlink("BAT.SAV", dir / "link.sav");
    const Bytes kept = ReadBytes(dir / c.Kept);
    std::vector<std::string> args{"--frames", "5"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    const testing::RunResult run = RunGbrun(dir, args);
    EXPECT_EQ(run.Status, 2);
    EXPECT_EQ(run.Err, "gbrun: " + std::string(c.Said) + "; it is not overwritten\n");
    EXPECT_EQ(ReadBytes(dir / c.Kept), kept);
    EXPECT_EQ(ReadBytes(dir / "BAT.SAV"), battery);
  }
  // A battery file the game will write, not there yet, is its file all the same.
  std::filesystem::remove(dir / "BAT.SAV");
  const testing::RunResult run = RunGbrun(dir, {"--wav", "BAT.SAV", "bat.gb"});
  EXPECT_EQ(run.Status, 2);
  EXPECT_NE(run.Err.find("is the game's battery file"), std::string::npos) << run.Err;
  // So is the battery file of a game a script plays later.
  WriteBytes(dir / "pad.gb", Cartridge(testing::JoypadBody));
  WriteText(dir / "script.txt", "20 drop bat.gb\n");
  const testing::RunResult later = RunGbrun(
      dir, {"--frames", "60", "--script", "script.txt", "--frame-log", "BAT.SAV", "pad.gb"}, 60);
  EXPECT_EQ(later.Status, 2);
  EXPECT_EQ(later.Err,
            "gbrun: --frame-log BAT.SAV is the game's battery file; it is not overwritten\n");
  // The later game had read the log as its RAM; it is not written back.
  const std::string log = testing::ReadText(dir / "BAT.SAV");
  EXPECT_TRUE(std::regex_match(log, std::regex("([0-9]+ [0-9A-F]{8}\n)+"))) << log.size();
}

// Two options naming one file would mix their writes, or the later would
// replace the earlier; an output over a file the run reads (its scripts,
// its settings) would lose it: refused before anything is written. The null
// device takes them all, and a script's shots of one name replace each other.
TEST(GBRunOutputs, OutputsAreNeverOneFileNorOneTheRunReads) {
  TempDir dir;
  WriteBytes(dir / "game.gb", Cartridge(testing::JoypadBody));
  WriteText(dir / "out.txt", "keep me");
  std::filesystem::create_hard_link(dir / "out.txt", dir / "hard.txt");
  struct Case {
    std::vector<std::string> Args;
    const char* Said;  // "": the run plays
  };
  const std::vector<Case> cases{
      {{"--trace", "out.txt", "--events", "out.txt"},
       "gbrun: --events out.txt is the file of --trace; it is not written twice\n"},
      {{"--frame-log", "hard.txt", "--wav", "./out.txt"},
       "gbrun: --wav ./out.txt is the file of --frame-log; it is not written twice\n"},
      {{"--events", "new.txt", "--screenshot", "sub/../new.txt"},
       "gbrun: --screenshot sub/../new.txt is the file of --events; it is not written twice\n"},
      {{"--trace", "/dev/null", "--events", "/dev/null", "--frame-log", "/dev/null"}, ""},
      // Nor is an output a file the run reads.
      {{"--input", "pad.txt", "--trace", "./pad.txt"},
       "gbrun: --trace ./pad.txt is the file --input reads; it is not overwritten\n"},
      {{"--frame-log", "./script.txt", "--events", "new.txt"},
       "gbrun: --frame-log ./script.txt is the file --script reads; it is not overwritten\n"},
      {{"--events", "new.txt", "--wav", "prefs"},
       "gbrun: --wav prefs is the settings file; it is not overwritten\n"},
  };
  std::filesystem::create_directory(dir / "sub");
  WriteText(dir / "script.txt", "2 shot s.png\n3 shot s.png\n");
  WriteText(dir / "prefs", "UPERIOD=1\n");
  WriteText(dir / "pad.txt", "1 none\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Args[1] + " " + c.Args[3]);
    std::filesystem::remove(dir / "new.txt");
    std::vector<std::string> args{"--frames", "5", "--script", "script.txt"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    args.push_back("game.gb");
    const testing::RunResult run = RunGbrun(dir, args);
    EXPECT_EQ(run.Status, *c.Said == '\0' ? 0 : 2);
    EXPECT_EQ(run.Err, c.Said);
    EXPECT_TRUE(testing::ReadText(dir / "out.txt") == "keep me");
    EXPECT_TRUE(testing::ReadText(dir / "prefs") == "UPERIOD=1\n");
    EXPECT_TRUE(testing::ReadText(dir / "pad.txt") == "1 none\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "new.txt"));
  }
}

// The outputs are opened once the game has loaded: a game that does not
// load leaves the files named as they were.
TEST(GBRunOutputs, AGameThatDoesNotLoadEmptiesNoOutput) {
  TempDir dir;
  WriteText(dir / "not-a-game.gb", "hello");
  for (const char* name : {"trace.txt", "events.txt", "frames.txt", "sound.wav"})
    WriteText(dir / name, "keep me");
  const testing::RunResult run =
      RunGbrun(dir, {"--trace", "trace.txt", "--events", "events.txt", "--frame-log", "frames.txt",
                     "--wav", "sound.wav", "not-a-game.gb"});
  EXPECT_EQ(run.Status, 2);
  for (const char* name : {"trace.txt", "events.txt", "frames.txt", "sound.wav"})
    EXPECT_EQ(testing::ReadText(dir / name), "keep me") << name;
}

// What stands where a stream is to go is refused at once, unless it is a
// regular file or the null device: nothing waits on a FIFO without a
// reader, and a link another user planted in a shared directory is not
// followed.
TEST(GBRunOutputs, StreamsGoOnlyToRegularFiles) {
  TempDir dir;
  WriteBytes(dir / "game.gb", Cartridge(testing::JoypadBody));
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  std::filesystem::create_directory(dir / "folder");
  const bool root = ::geteuid() == 0;
  if (root) {
    ::chmod(dir.Path().c_str(), 0755);
    std::filesystem::create_directory(dir / "shared");
    ::chmod((dir / "shared").c_str(), 01777);
    WriteText(dir / "notes.txt", "my notes");
    std::filesystem::create_symlink(dir / "notes.txt", dir / "shared/trace.txt");
    ASSERT_EQ(::lchown((dir / "shared/trace.txt").c_str(), 65534, 65534), 0);
    WriteText(dir / "shared/theirs.txt", "their file");
    ::chmod((dir / "shared/theirs.txt").c_str(), 0666);
    ASSERT_EQ(::chown((dir / "shared/theirs.txt").c_str(), 65534, 65534), 0);
  }
  struct Case {
    const char* Option;
    const char* Path;
    const char* Said;
  };
  std::vector<Case> cases{
      {"--trace", "fifo", "gbrun: cannot write fifo (it is not a regular file)\n"},
      {"--wav", "fifo", "gbrun: cannot write fifo (it is not a regular file)\n"},
      {"--events", "folder", "gbrun: cannot write folder (it is not a regular file)\n"},
      {"--frame-log", "/dev/zero", "gbrun: cannot write /dev/zero (it is not a regular file)\n"},
      {"--trace", "/dev/null", ""},
  };
  if (root) {
    cases.push_back({"--frame-log", "shared/trace.txt",
                     "gbrun: cannot write shared/trace.txt (it is a link another user made in a "
                     "shared directory)\n"});
    // Refused by the kernel too where it protects such files.
    cases.push_back({"--events", "shared/theirs.txt", "gbrun: cannot write shared/theirs.txt ("});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Option) + " " + c.Path);
    const testing::RunResult run =
        RunGbrun(dir, {"--frames", "3", c.Option, c.Path, "game.gb"}, 20);
    EXPECT_EQ(run.Status, *c.Said == '\0' ? 0 : 2);
    EXPECT_EQ(run.Err.rfind(c.Said, 0), 0u) << run.Err;
    EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), *c.Said == '\0' ? 0 : 1);
  }
  EXPECT_TRUE(std::filesystem::is_fifo(dir / "fifo"));
  if (root) {
    EXPECT_EQ(testing::ReadText(dir / "notes.txt"), "my notes");
    EXPECT_EQ(testing::ReadText(dir / "shared/theirs.txt"), "their file");
  }
}

// An output that is not written whole (a full disk, a missing directory, a
// frame never drawn) is said, and the run ends with status 2.
TEST(GBRunOutputs, OutputsNotWrittenWholeEndTheRunWithStatus2) {
  TempDir dir;
  WriteBytes(dir / "game.gb", Cartridge(testing::JoypadBody));
  WriteText(dir / "prefs", "UPERIOD=0\n");
  // Files may grow to 8 KB (16 KB where the shell counts in KB) and no more,
  // as on a full disk; a write past that fails instead of ending the program.
  const std::string full_disk = "trap '' XFSZ; ulimit -f 16; ";
  struct Case {
    std::vector<std::string> Args;
    std::string Shell;
    const char* Said;
  };
  const std::vector<Case> cases{
      {{"--trace", "t.txt"}, full_disk, "gbrun: could not write t.txt completely: File too large"},
      {{"--events", "e.txt"}, full_disk, "gbrun: could not write e.txt completely: File too large"},
      {{"--frames", "3000", "--frame-log", "f.txt"},
       full_disk,
       "gbrun: could not write f.txt completely: File too large"},
      {{"--wav", "s.wav"}, full_disk, "gbrun: cannot write s.wav"},
      {{"--save-at", "5", "s.gbs"}, full_disk, "gbrun: could not write the snapshot s.gbs"},
      {{"--screenshot", "no/such/shot.png"}, "", "gbrun: could not write no/such/shot.png"},
      {{"--save-at", "900", "late.gbs"},
       "",
       "gbrun: frame 900 was not presented, late.gbs not written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Args.front() + " " + c.Shell);
    std::vector<std::string> args{"--frames", "600"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    args.emplace_back("game.gb");
    const testing::RunResult run = RunGbrun(dir, args, 60, c.Shell);
    EXPECT_EQ(run.Status, 2);
    EXPECT_EQ(run.Err.rfind(c.Said, 0), 0u) << run.Err;
    EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << run.Err;
  }
}

// Option paths with control characters are shown escaped, as FILE is.
TEST(GBRunOutputs, MessagesEscapeTheNamesTheyShow) {
  TempDir dir;
  WriteBytes(dir / "game.gb", Cartridge(testing::JoypadBody));
  const std::string name = "\x1b[2J\x07";
  const std::string shown = "\\x1b[2J\\x07";
  WriteText(dir / "bad-keys.txt", "5 jump\n");
  WriteText(dir / "script.txt", "1 shot " + name + "/s.png\n");
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{"--input", name, "game.gb"}, "gbrun: cannot read " + shown + "\n"},
      {{"--script", name}, "gbrun: cannot read " + shown + "\n"},
      {{"--trace", name + "/t.txt", "game.gb"}, "gbrun: cannot write " + shown + "/t.txt ("},
      {{"--wav", name + "/s.wav", "game.gb"}, "gbrun: cannot write " + shown + "/s.wav ("},
      {{"--screenshot", name + "/s.png", "game.gb"}, "gbrun: could not write " + shown + "/s.png"},
      {{"--save-at", "900", name, "game.gb"}, "gbrun: frame 900 was not presented, " + shown},
      {{"--script", "script.txt", "game.gb"}, "gbrun: could not write " + shown + "/s.png"},
  };
  for (const auto& [args, said] : cases) {
    SCOPED_TRACE(args.front());
    std::vector<std::string> run_args{"--frames", "5"};
    run_args.insert(run_args.end(), args.begin(), args.end());
    const testing::RunResult run = RunGbrun(dir, run_args, 60);
    EXPECT_EQ(run.Status, 2);
    EXPECT_EQ(run.Err.rfind(said, 0), 0u) << run.Err;
    EXPECT_EQ(run.Err.find('\x1b'), std::string::npos);
  }
}

}  // namespace
}  // namespace gb
