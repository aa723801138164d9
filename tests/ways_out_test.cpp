// Every way out of a run keeps the battery RAM, and no game keeps the user
// from leaving: a game that never ends a frame, signals sent to a running
// gbrun.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/gbrun_fixture.h"

namespace gb::testing {
namespace {

// Battery cartridges (type 3) that never let LY reach 144: one writes LY on
// every pass of its loop, the other from an LY = 100 coincidence interrupt,
// once a frame's worth of lines. Both count passes at A004 after "SAVE".
constexpr const char* WritesLYEveryPass = R"(
  ld hl, $A000
  ld a, 'S'
  ld (hl+), a
loop:
  xor a
  ldh ($44), a
  ld a, ($A004)
  inc a
  ld ($A004), a
  jr loop
)";

constexpr const char* WritesLYAtLine100 = R"(
  ld hl, $A000
  ld a, 'S'
  ld (hl+), a
  ld a, 100
  ldh ($45), a
  ld a, $40          ; STAT: the coincidence raises the request
  ldh ($41), a
  ld a, $02
  ldh ($FF), a
  ei
loop:
  ld a, ($A004)
  inc a
  ld ($A004), a
  jr loop

lcd:
  push af
  xor a
  ldh ($44), a
  pop af
  reti

  org $48
  jp lcd
)";

// Without the checks these runs would never end.
constexpr int RunLimitSeconds = 60;

struct StallCase {
  const char* Name;
  const char* Body;
};

class StalledGame : public ::testing::TestWithParam<StallCase> {};

TEST_P(StalledGame, FrameLimitStillEndsTheRunAndTheBatteryIsWritten) {
  TempDir dir;
  WriteBytes(dir / "LY.GB", Cartridge(GetParam().Body, BatteryCartType, 0, OneRAMBank));
  const std::string events = dir / "events.txt";
  const RunResult result =
      RunGbrun(dir, {"--frames", "5", "--events", events, "LY.GB"}, RunLimitSeconds);
  EXPECT_EQ(result.Status, 0) << result.Err;
  EXPECT_NE(result.Err.find("770 line events and only 0 of 5 frames ended"), std::string::npos)
      << result.Err;
  // The run stops at the first check at or after 5 x 154 line events.
  EXPECT_EQ(ReadLines(events).size(), 770u);
  const Bytes battery = ReadBytes(dir / "LY.SAV");
  ASSERT_EQ(battery.size(), 8192u);
  EXPECT_EQ(battery[0], 'S');
}

INSTANTIATE_TEST_SUITE_P(Cartridges, StalledGame,
                         ::testing::Values(StallCase{"EveryPass", WritesLYEveryPass},
                                           StallCase{"AtLine100", WritesLYAtLine100}),
                         [](const auto& test) { return std::string(test.param.Name); });

// Escape, pressed while the game keeps the frame from ending, reaches the
// front end.
TEST(StalledGameRun, EscapeStillEndsTheProgram) {
  TempDir dir;
  WriteBytes(dir / "LY.GB", Cartridge(WritesLYEveryPass, BatteryCartType, 0, OneRAMBank));
  WriteText(dir / "keys.txt", "80 key 01 down\n");
  const RunResult result =
      RunGbrun(dir, {"--script", dir / "keys.txt", "--frames", "100000", "LY.GB"}, RunLimitSeconds);
  EXPECT_EQ(result.Status, 1) << result.Err;
  EXPECT_NE(result.Out.find("Exiting gb"), std::string::npos) << result.Out;
  EXPECT_EQ(ReadBytes(dir / "LY.SAV").size(), 8192u);
}

// An ordinary game is untouched by the check: its run ends at frame N.
TEST(StalledGameRun, OrdinaryGameEndsAtItsFrame) {
  TempDir dir;
  WriteBytes(dir / "BAT.GB", Cartridge(BatteryBody, BatteryCartType, 0, OneRAMBank));
  const RunResult result = RunGbrun(dir, {"--frames", "5", "BAT.GB"});
  EXPECT_EQ(result.Status, 0);
  EXPECT_EQ(result.Err, "");
}

// gbrun started in dir on `game` for a run that would last minutes; the
// signal comes once the game plays, and the run must end soon after.
int SignalledRun(const TempDir& dir, const std::string& game, int number) {
  CopyArtwork(dir);
  const std::string events = dir / "events.txt";
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(dir.Path().c_str()) != 0) _exit(126);
    const std::string out = dir / "gbrun.out";
    if (freopen(out.c_str(), "w", stdout) == nullptr) _exit(126);
    const std::string gbrun = GbrunPath();
    execl(gbrun.c_str(), gbrun.c_str(), "--frames", "100000000", "--events", events.c_str(),
          game.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (child < 0) return -2;
  // The game plays once the event log has its first buffer of lines: by
  // then the game's first instructions have run, however long a busy
  // machine took to start the program.
  std::error_code unknown;
  for (int waited_ms = 0; waited_ms < RunLimitSeconds * 1000; waited_ms += 10) {
    const auto size = std::filesystem::file_size(events, unknown);
    if (!unknown && size > 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(child, number);
  int status = 0;
  for (int waited_ms = 0; waited_ms < RunLimitSeconds * 1000; waited_ms += 10) {
    if (waitpid(child, &status, WNOHANG) == child) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  return -1;
}

struct SignalCase {
  const char* Name;
  int Number;
  const char* Body;
};

class SignalledGame : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalledGame, WritesTheBatteryFirst) {
  TempDir dir;
  WriteBytes(dir / "BAT.GB", Cartridge(GetParam().Body, BatteryCartType, 0, OneRAMBank));
  EXPECT_EQ(SignalledRun(dir, "BAT.GB", GetParam().Number), 1);
  EXPECT_NE(ReadText(dir / "gbrun.out").find("Exiting gb"), std::string::npos);
  const Bytes battery = ReadBytes(dir / "BAT.SAV");
  ASSERT_EQ(battery.size(), 8192u);
  EXPECT_EQ(battery[0], 'S');
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalledGame,
                         ::testing::Values(SignalCase{"Term", SIGTERM, BatteryBody},
                                           SignalCase{"Int", SIGINT, BatteryBody},
                                           SignalCase{"Hup", SIGHUP, BatteryBody},
                                           SignalCase{"Quit", SIGQUIT, BatteryBody},
                                           SignalCase{"TermWhileNoFrameEnds", SIGTERM,
                                                      WritesLYEveryPass}),
                         [](const auto& test) { return std::string(test.param.Name); });

}  // namespace
}  // namespace gb::testing
