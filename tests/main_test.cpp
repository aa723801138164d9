// The play driver: battery names, the names it refuses, the play loop's way
// from one name to the next, and the battery kept on every way out.
#include "app/main.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cpu/z80.h"
#include "frontend/game_screen.h"
#include "frontend/options.h"
#include "machine/gb.h"
#include "platform/gfx_mem.h"
#include "platform/keyboard.h"
#include "tests/gbrun_fixture.h"

namespace gb {
namespace {

using testing::Cartridge;
using testing::ReadBytes;
using testing::ReadText;
using testing::TempDir;
using testing::WriteBytes;
using testing::WriteText;

TEST(Main, BatteryNames) {
  // The battery name adds four characters, so a stem of 251 makes 251 + 4 = 255, the longest
  // accepted. One more x makes 256 and is refused.
  const std::string long_stem(251, 'x');
  const std::string long_save = std::string(251, 'X') + ".SAV";
  struct Case {
    std::string path;
    std::string name;  // empty: refused
  };
  // Only the part after the last slash is put in capitals, and only a closing .gb, in either case,
  // gives way to .SAV. Other endings stay, as in ROM.BIN.SAV, and a bare GB has no dot and so
  // counts as a stem. The limit holds for the name made, not the one given: 251 x's with .gb pass,
  // 252 with .gb do not.
  const std::vector<Case> cases{
      {"quest.gb", "QUEST.SAV"},
      {"games/Quest.GB", "games/QUEST.SAV"},
      {"rom.bin", "ROM.BIN.SAV"},
      {"GB", "GB.SAV"},
      {".GB", ".SAV"},
      {"Games.gb/save", "Games.gb/SAVE.SAV"},
      {"dir/GB", "dir/GB.SAV"},
      {"/abs/Old Games/zelda.Gb", "/abs/Old Games/ZELDA.SAV"},
      {"a/", "a/.SAV"},
      {long_stem, long_save},
      {long_stem + "x", ""},
      {long_stem + ".gb", long_save},
      {long_stem + "x.gb", ""},
      {std::string(256, 'x'), ""},
  };
  for (const Case& c : cases) {
    std::array<char, NameBytes> out{};
    const int made = MakeSaveName(c.path.c_str(), out);
    if (c.name.empty()) {
      EXPECT_EQ(made, 0) << c.path.size() << " characters";
    } else {
      EXPECT_EQ(made, 1) << c.path;
      EXPECT_EQ(std::string(out.data()), c.name) << c.path;
    }
  }
}

// ---- Whole runs of the play driver, each in a child process ---------------------

std::vector<std::string> requester_answers;
// Advances only in the child process of a run; the parent's copy stays 0, so each run starts again
// at the first answer.
std::size_t requester_calls = 0;

// Stands in for the file requester. It prints its title so that a test can find each request in
// out.txt, then hands out the next scripted name with 1. Once the answers are used up it returns 0
// and an empty name, which the driver takes as a cancel, so a run with no answers left ends by
// itself.
int scripted_requester(char* buffer, const char* title) {
  std::printf("requester: %s\n", title);
  if (requester_calls >= requester_answers.size()) {
    buffer[0] = '\0';
    return 0;
  }
  std::strcpy(buffer, requester_answers[requester_calls++].c_str());
  return 1;
}

// Counts over the whole run, across a change of game, and is raised before the hook is called, so
// the first frame is 1.
unsigned frames_seen = 0;
// A plain function pointer, so the hooks must be lambdas without captures. Set it before
// EXPECT_EXIT, as the child works on what the parent had set up.
void (*at_frame)(unsigned frame) = nullptr;

void count_frames(bool /*drawn*/) {
  ++frames_seen;
  if (at_frame != nullptr) at_frame(frames_seen);
}

// Stopping the CPU ends the current game; GameOption then decides what follows: 0 leaves the
// program, 1 loads the name in GameToLoad.
void quit_like_the_menu() {
  GB->CPU.CPURunning = 0;
  GameOption = 0;
}

// Runs the gb program's driver in dir with standard output in dir/out.txt,
// `quit` as the driver's own quit work.
[[noreturn]] void run_program(const TempDir& dir, std::vector<std::string> args,
                              void (*quit)() = nullptr) {
  testing::CopyArtwork(dir);
  if (chdir(dir.Path().c_str()) != 0) std::exit(98);
  // Opened after the chdir, so it lands in dir, and with "w", so a second run in the same
  // directory does not see the first one's output.
  if (std::freopen("out.txt", "w", stdout) == nullptr) std::exit(98);
  // Must come before the pointers are taken, since inserting moves the strings.
  args.insert(args.begin(), "gb");
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  GBMain(static_cast<int>(args.size()), argv.data(),
         {.FrameEnd = count_frames, .Quit = quit, .Requester = scripted_requester});
  // Reached only if GBMain returns. Like 98 for a failed setup, 99 differs from the 1 the tests
  // expect, so neither can pass for a normal exit.
  std::exit(99);
}

// True when the texts appear in out in this order.
bool in_order(const std::string& out, const std::vector<std::string>& texts) {
  // Each search starts behind the previous match, so a text listed twice must be printed twice;
  // other output may stand between.
  std::size_t at = 0;
  for (const std::string& text : texts) {
    at = out.find(text, at);
    if (at == std::string::npos) return false;
    at += text.size();
  }
  return true;
}

TEST(Main, RefusesNamesThatDoNotFit) {
  TempDir dir;
  // Too long for the name buffer: refused at once.
  EXPECT_EXIT(run_program(dir, {std::string(256, 'g')}), ::testing::ExitedWithCode(1), "");
  EXPECT_TRUE(
      in_order(ReadText(dir / "out.txt"), {"File name too long: 256 characters, at most 255\n"}))
      << ReadText(dir / "out.txt");

  // It fits, its battery name does not: not played, the user is asked again.
  EXPECT_EXIT(run_program(dir, {std::string(253, 'g')}), ::testing::ExitedWithCode(1), "");
  // 253 + 4 = 257 characters, two over the limit, though the cartridge name itself fits.
  const std::string out = ReadText(dir / "out.txt");
  EXPECT_TRUE(in_order(out, {"battery file name would be longer than 255 characters\n",
                             "Bad gameboy file\n", "requester: Load Game\n"}))
      << out;
}

TEST(Main, PlayLoopAsksAgainUntilANameLoads) {
  TempDir dir;
  WriteBytes(dir / "game.gb", Cartridge(testing::JoypadBody));
  WriteText(dir / "bad.gb", "not a cartridge");
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> answers;
    std::vector<std::string> out;
  };
  // In the last case the argument and the first answer both fail, so two requests are needed
  // before game.gb plays. The first two cases end at the requester without a frame.
  const std::vector<Case> cases{
      {{}, {}, {"requester: Load Game\n", "game loading canceled\n"}},
      {{"missing.gb"}, {}, {"Bad gameboy file\n", "requester: Load Game\n"}},
      {{"missing.gb"},
       {"bad.gb", "game.gb"},
       {"Bad gameboy file\n", "requester: Load Game\n", "Bad gameboy file\n",
        "requester: Load Game\n", "frame 3 of game.gb\n"}},
  };
  for (const Case& c : cases) {
    requester_answers = c.answers;
    // Printing GameToLoad from inside the play loop shows which name was accepted in the end.
    at_frame = [](unsigned frame) {
      if (frame != 3) return;
      std::printf("frame 3 of %s\n", GameToLoad.data());
      quit_like_the_menu();
    };
    EXPECT_EXIT(run_program(dir, c.args), ::testing::ExitedWithCode(1), "");
    const std::string out = ReadText(dir / "out.txt");
    EXPECT_TRUE(in_order(out, c.out)) << out;
  }
  at_frame = nullptr;
}

TEST(Main, LoadFromTheMenuWritesTheBatteryBeforeTheNextGame) {
  TempDir dir;
  WriteBytes(dir / "a.gb",
             Cartridge(testing::BatteryBody, testing::BatteryCartType, 0, testing::OneRAMBank));
  WriteBytes(dir / "b.gb", Cartridge(testing::JoypadBody));
  at_frame = [](unsigned frame) {
    if (frame == 3) {
      // The name and GameOption must both be in place when the stopped game returns to the play
      // loop.
      std::strcpy(GameToLoad.data(), "b.gb");
      GB->CPU.CPURunning = 0;
      GameOption = 1;
    } else if (frame == 4) {
      // Frame 4 is the first of b.gb, as a.gb stopped at 3. The check has to run here, in the
      // child: after the exit, a battery written too late would look the same.
      std::printf("A.SAV %s when b.gb starts\n",
                  std::filesystem::exists("A.SAV") ? "written" : "missing");
    } else if (frame == 6) {
      quit_like_the_menu();
    }
  };
  EXPECT_EXIT(run_program(dir, {"a.gb"}), ::testing::ExitedWithCode(1), "");
  at_frame = nullptr;
  EXPECT_TRUE(in_order(ReadText(dir / "out.txt"), {"A.SAV written when b.gb starts\n"}))
      << ReadText(dir / "out.txt");
  EXPECT_EQ(ReadBytes(dir / "A.SAV").size(), 8192u);
  // The second cartridge is built without a battery type, so it leaves no file.
  EXPECT_FALSE(std::filesystem::exists(dir / "B.SAV"));
}

TEST(Main, LeavingMidGameKeepsTheBattery) {
  struct Case {
    const char* what;
    void (*leave)(unsigned frame);
    const char* message;
  };
  // The two ways differ in timing: the key is only set and is acted on after the hook returns,
  // while GXQuitCode ends the program from within the frame.
  const std::vector<Case> cases{
      {"Escape",
       [](unsigned frame) {
         if (frame == 5) KeyDown[KeyEscape] = 1;
       },
       "Exiting gb\n"},
      {"a fatal error",
       [](unsigned frame) {
         if (frame == 4) GXQuitCode("Fatal error in a test\n");
       },
       "Fatal error in a test\n"},
  };
  for (const Case& c : cases) {
    // A new directory for each case, so that a battery file left by the one before cannot satisfy
    // the checks.
    TempDir dir;
    WriteBytes(dir / "Quest.gb",
               Cartridge(testing::BatteryBody, testing::BatteryCartType, 0, testing::OneRAMBank));
    at_frame = c.leave;
    EXPECT_EXIT(run_program(dir, {"Quest.gb"}), ::testing::ExitedWithCode(1), "") << c.what;
    EXPECT_TRUE(in_order(ReadText(dir / "out.txt"), {c.message})) << c.what;
    const testing::Bytes battery = ReadBytes(dir / "QUEST.SAV");
    // Must stop the test on failure, since the next check reads the first four bytes.
    ASSERT_EQ(battery.size(), 8192u) << c.what;
    EXPECT_EQ(std::string(battery.begin(), battery.begin() + 4), "SAVE") << c.what;
  }
  at_frame = nullptr;
}

// The driver's own quit work (gbrun's outputs) runs once on every way out,
// after the game's battery RAM has been written, whether a game plays or not.
TEST(Main, TheDriversQuitRunsOnceAfterTheBattery) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    void (*leave)(unsigned frame);
    const char* seen;
  };
  const std::vector<Case> cases{
      {"Escape mid-game",
       {"Quest.gb"},
       [](unsigned frame) {
         if (frame == 5) KeyDown[KeyEscape] = 1;
       },
       "driver's quit: QUEST.SAV there\n"},
      {"the requester cancelled before a game", {}, nullptr, "driver's quit: QUEST.SAV absent\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteBytes(dir / "Quest.gb",
               Cartridge(testing::BatteryBody, testing::BatteryCartType, 0, testing::OneRAMBank));
    at_frame = c.leave;
    // Runs in the child, inside dir, and reports whether the battery file exists at that very
    // moment, which is how the order of the two shows.
    EXPECT_EXIT(run_program(dir, c.args,
                            [] {
                              std::printf(
                                  "driver's quit: QUEST.SAV %s\n",
                                  std::filesystem::exists("QUEST.SAV") ? "there" : "absent");
                            }),
                ::testing::ExitedWithCode(1), "")
        << c.what;
    const std::string out = ReadText(dir / "out.txt");
    const std::size_t first = out.find(c.seen);
    EXPECT_NE(first, std::string::npos) << c.what << "\n" << out;
    // Looks for the common beginning only, so a second call is caught whichever state it reports.
    EXPECT_EQ(out.find("driver's quit", first + 1), std::string::npos) << c.what << "\n" << out;
  }
  at_frame = nullptr;
}

}  // namespace
}  // namespace gb
