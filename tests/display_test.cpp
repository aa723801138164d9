// The display-method dispatch, the presentation of a drawn frame and the
// joypad byte the machine reads.
#include "video/display.h"

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#include "frontend/options.h"
#include "machine/joypad.h"
#include "machine/port.h"
#include "platform/gfx_mem.h"
#include "platform/host.h"
#include "platform/host_headless.h"
#include "platform/keyboard.h"
#include "video/pc1.h"

namespace gb {
namespace {

// What the counting method has seen since SetUp. init_result is an input: the value that the
// method's start-up reports back.
struct Counts {
  int inits = 0;
  int init_result = 1;
  int trashes = 0;
  int screens = 0;
  int presents = 0;  // front-end updates
};
// At namespace scope because the lambdas below capture nothing and still have to reach it.
Counts counts;

DisplayMethod counting_method() {
  return {[] {
            ++counts.inits;
            return counts.init_result;
          },
          [] { ++counts.trashes; },
          [] { ++counts.screens; },
          [](std::uint8_t) {},
          [] {},
          [](std::uint8_t colour) { return colour; },
          [](std::uint8_t, std::uint8_t) {},
          [](std::uint8_t) -> std::uint8_t { return 0; },
          [](std::uint8_t*) -> std::uint8_t { return 0; },
          NullStart,
          NullSaveSound,
          NullRestoreSound};
}

// A clock that reads from a script, then stands still at its last value.
std::vector<int> clock_script;
// Goes on counting after the script has run out, so a test can tell exactly how often the clock
// was asked.
std::size_t clock_reads = 0;
int scripted_clock() {
  const int now =
      clock_script.empty() ? 0 : clock_script[std::min(clock_reads, clock_script.size() - 1)];
  ++clock_reads;
  return now;
}

// A clock of the headless host that each look moves on by 100 us, as a
// spinning loop's looks would cost it; at its Nth look it may press a way out.
std::size_t clock_look_limit = 0;  // reads before press_at_limit runs; 0 never
void (*press_at_limit)() = nullptr;
int costly_clock() {
  ++clock_reads;
  HeadlessAdvanceClock(100);
  if (clock_reads == clock_look_limit && press_at_limit != nullptr) press_at_limit();
  return GXTimer();
}

class Display : public ::testing::Test {
 protected:
  void SetUp() override {
    counts = Counts{};
    func = counting_method();
    SetupMachine = 0;
    SlowDown = 0;
    frame = 0;
    LastTime = 0;
    clock_script.clear();
    clock_reads = 0;
    clock_look_limit = 0;
    press_at_limit = nullptr;
    DisplayHooks.PacingClock = scripted_clock;
    DisplayHooks.FrameUpdate = [] { ++counts.presents; };
    KeyDown.fill(0);
  }
  void TearDown() override {
    HeadlessSetManualClock(false);
    DisplayHooks.PacingClock = GXTimer;
    DisplayHooks.FrameUpdate = nullptr;
    SetupMachine = 0;
    SetMethod(0);
    KeyDown.fill(0);
  }
};

TEST_F(Display, MethodIsInitialisedOnce) {
  counts.init_result = 0;
  EXPECT_EQ(InitMachine(), 0);
  EXPECT_EQ(SetupMachine, 0) << "a failed start is tried again";
  counts.init_result = 1;
  EXPECT_EQ(InitMachine(), 1);
  EXPECT_EQ(InitMachine(), 1);
  // Three calls but two starts: the failed one and the one after it. The third call finds the
  // machine set up and starts nothing.
  EXPECT_EQ(counts.inits, 2);
  TrashMachine();
  TrashMachine();
  EXPECT_EQ(counts.trashes, 1);
  EXPECT_EQ(SetupMachine, 0);
}

TEST_F(Display, NullMethodDoesNothingButTheFrameStillRunsItsWork) {
  SetMethod(0);
  EXPECT_EQ(InitMachine(), 1);
  EXPECT_EQ(SourceColor(5), 5);
  // An arbitrary value that must survive, showing that the null method's receive does not write to
  // the byte.
  std::uint8_t received = 0x77;
  EXPECT_EQ(SIOSend(0x42), 0);
  EXPECT_EQ(SIOReceive(&received), 0);
  EXPECT_EQ(received, 0x77);
  RefreshLine(10);
  RefreshSprites();
  Sound(3, 4);
  RefreshScreen();
  EXPECT_EQ(counts.presents, 1) << "the front end's update runs without a picture";
  EXPECT_EQ(frame, 1);
}

TEST_F(Display, MethodNumbersSelectTheirRecords) {
  const int numbers[] = {0, 1, 2, 3, -1, 4, 1000};
  const int selected[] = {0, 1, 2, 3, 1, 1, 1};  // a number that names no method: the screen
  for (int i = 0; i < 7; ++i) {
    SetMethod(numbers[i]);
    EXPECT_EQ(func.RefreshLine, Gfx[selected[i]].RefreshLine) << numbers[i];
    EXPECT_EQ(func.Sound, Gfx[selected[i]].Sound) << numbers[i];
  }
  EXPECT_EQ(Gfx[1].RefreshLine, RefreshLine1);
  // Method 3 is method 1's picture with a sound of its own.
  EXPECT_EQ(Gfx[3].RefreshLine, RefreshLine1);
  EXPECT_EQ(Gfx[3].RefreshSprites, RefreshSprites1);
  EXPECT_EQ(Gfx[3].RefreshScreen, RefreshScreen1);
  EXPECT_NE(Gfx[3].Sound, Gfx[1].Sound);
}

TEST_F(Display, RefreshScreenPresentsThenUpdatesTheFrontEnd) {
  RefreshScreen();
  RefreshScreen();
  EXPECT_EQ(counts.screens, 2);
  EXPECT_EQ(counts.presents, 2);
  EXPECT_EQ(frame, 2);
}

TEST_F(Display, SlowDownAndFrameRateReadTheClock) {
  struct Row {
    const char* what;
    int slow_down;
    int frame_before;
    std::vector<int> clock;
    std::size_t reads;
  };
  // The wait reads the clock once for its start and then until more than the limit has passed.
  // With {10, 10, 11, 12} the differences are 0, 1 and 2, and 2 is the first above 1: four reads.
  // In "both" the frame measurement takes the first 500, and the wait starts from the second and
  // ends at 502, again four.
  const Row rows[] = {
      {"no slow-down reads no clock", 0, 0, {}, 0},
      {"1/50 s waits past 1 tick", 1, 0, {10, 10, 11, 12, 13}, 4},
      {"1 s waits past 91 ticks", 50, 0, {0, 50, 91, 92}, 4},
      {"a clock going back ends the wait", 50, 0, {100, 99}, 2},
      {"a negative setting waits for nothing", -5, 0, {3, 3}, 2},
      {"every 200th frame is measured", 0, 199, {500}, 1},
      {"both", 1, 399, {500, 500, 501, 502}, 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    SlowDown = row.slow_down;
    frame = row.frame_before;
    clock_script = row.clock;
    clock_reads = 0;
    RefreshScreen();
    EXPECT_EQ(clock_reads, row.reads);
    // Frames 199 and 399 become the 200th and 400th, where the time is noted. Both scripts begin
    // with 500, so a measurement taken after the wait would show another value.
    if (row.frame_before % 200 == 199) {
      EXPECT_EQ(LastTime, 500);
    }
  }
}

// Up to ten seconds a frame, the slow-down once spun on the clock, deaf to
// Escape, the window's close (which presses Escape) and signals: it sleeps
// now, and each of those ends the program from within it.
TEST_F(Display, SlowDownSleepsAndTheWaysOutEndIt) {
  HeadlessSetManualClock(true);
  DisplayHooks.PacingClock = costly_clock;
  SlowDown = 50;  // a second
  const std::uint64_t before = HostMicroseconds();
  RefreshScreen();
  const std::uint64_t waited = HostMicroseconds() - before;
  EXPECT_GE(waited, 1'000'000u);
  EXPECT_LT(waited, 1'050'000u);
  EXPECT_LE(clock_reads, 110u) << "the clock was read in a loop, not slept on";

  struct Way {
    const char* what;
    void (*press)();
    const char* said;
  };
  const Way ways[] = {
      {"Escape", [] { KeyDown[KeyEscape] = 1; }, "Exiting gb\n"},
      {"a signal", [] { PendingQuitSignal = SIGHUP; }, "Exiting gb: Hangup\n"},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    KeyDown.fill(0);
    SlowDown = MaxSlowDown;
    clock_reads = 0;
    clock_look_limit = 5;
    press_at_limit = way.press;
    bool quit = false;
    try {
      RefreshScreen();
    } catch (const QuitRequest& request) {
      quit = true;
      EXPECT_STREQ(request.Message.data(), way.said);
    }
    EXPECT_TRUE(quit) << "the wait ran its ten seconds out";
    EXPECT_LE(clock_reads, 6u) << "the way out ends it at the next look";
    PendingQuitSignal = 0;
  }
}

TEST_F(Display, JoystickCombinesKeysAndStick) {
  struct Row {
    std::vector<int> held;  // indices into KeyPrefs
    std::uint8_t joy;
  };
  // A held key clears its bit: index i in KeyPrefs belongs to bit i. Keys 0 and 4 clear 0x01 and
  // 0x10, so 0xFF becomes 0xEE.
  const Row rows[] = {
      {{}, 0xFF},
      {{0, 4}, 0xEE},
      {{1, 2, 3}, 0xF1},
      {{5, 6, 7}, 0x1F},
      {{0, 1, 2, 3, 4, 5, 6, 7}, 0x00},
  };
  for (const Row& row : rows) {
    KeyDown.fill(0);
    for (int i : row.held) KeyDown[KeyPrefs[i]] = 1;
    EXPECT_EQ(Joystick(), row.joy);
  }
  KeyDown.fill(0);
  KeyDown[KeyEscape] = 1;  // an unbound key presses nothing
  EXPECT_EQ(Joystick(), 0xFF);
  KeyDown.fill(0);

  struct Stick {
    int bits;
    std::uint8_t pad;
  };
  // JoystickPad sets bits for what is pressed, the reverse of the byte Joystick returns. Each fire
  // button stands for two pad buttons at once.
  const Stick sticks[] = {{0x01, PadRight}, {0x02, PadLeft},          {0x08, PadUp},
                          {0x04, PadDown},  {0x10, PadA | PadSelect}, {0x20, PadB | PadStart},
                          {0x00, 0}};
  for (const Stick& stick : sticks) EXPECT_EQ(JoystickPad(stick.bits), stick.pad) << stick.bits;
  // Inverting widens the byte to int, so it is cut back to eight bits. PadA | PadSelect is 0x50,
  // which inverts to 0xAF.
  EXPECT_EQ(static_cast<std::uint8_t>(~JoystickPad(0x10)), 0xAF);
}

}  // namespace
}  // namespace gb
