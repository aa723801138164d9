// Game controllers press the bound keys; the window's title from the header.
#include "platform/gamepad.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "frontend/widgets.h"
#include "platform/host.h"
#include "platform/host_headless.h"
#include "platform/keyboard.h"
#include "platform/typing.h"

namespace gb {
namespace {

// Feeds controller buttons to GamepadButton, either directly or through the headless host's queue
// and HostPumpEvents, and checks the two places a press shows up: the KeyDown table and the key
// ring that GXNextKey empties. The fixture hands SetupGamepads a pointer to its own binding array,
// so a test rebinds a button by writing to that array. KeyDown and the ring are globals, so both
// are cleared before and after each of these tests. The title test needs no fixture and resets the
// headless host itself.
class GamepadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KeyDown.fill(0);
    KeyRead = KeyWrite;
    SetupGamepads(bindings_.data());
  }
  void TearDown() override {
    ResetGamepads();
    KeyDown.fill(0);
    KeyRead = KeyWrite;
    HeadlessReset();
  }
  static std::vector<int> ring() {
    std::vector<int> codes;
    while (KeyRead != KeyWrite) codes.push_back(GXNextKey());
    return codes;
  }
  // Indexed in the order Right, Left, Up, Down, A, B, Select, Start, so entry 4 is the key for A.
  std::array<int, 8> bindings_{47, 45, 62, 30, 96, 66, 100, 99};
};

TEST_F(GamepadTest, ButtonsPressTheBoundKeysAndWhatTheRequesterReads) {
  struct Case {
    int button;
    std::vector<int> held;  // key codes held while the button is
  };
  const Case cases[] = {
      {HostPadRight, {47}},           {HostPadLeft, {45}},
      {HostPadUp, {62, KeyCursorUp}}, {HostPadDown, {30, KeyCursorDown}},
      {HostPadA, {96, KeyReturn}},    {HostPadB, {66}},
      {HostPadSelect, {100}},         {HostPadStart, {99}},
      {HostPadMenu, {KeyF2}},
  };
  for (const Case& c : cases) {
    // Through the host, as the window delivers them.
    HeadlessQueuePad(c.button, true);
    HostPumpEvents();
    for (const int code : c.held) EXPECT_EQ(KeyDown[code], 1) << c.button << " " << code;
    // Up and Down, and A too, hold two keys but put just the first in the ring: Up holds 62 and
    // KeyCursorUp, yet the ring gets 62 alone.
    EXPECT_EQ(ring(), std::vector<int>{c.held[0]}) << c.button;
    HeadlessQueuePad(c.button, false);
    HostPumpEvents();
    for (const int code : c.held) EXPECT_EQ(KeyDown[code], 0) << c.button << " " << code;
    EXPECT_TRUE(ring().empty());
  }
  // A controller never types.
  StartTyping();
  GamepadButton(HostPadLeft, true);
  GamepadButton(HostPadLeft, false);
  EXPECT_EQ(NextTyped(), TypedNothing);
  StopTyping();
}

TEST_F(GamepadTest, ABindingChangedWhileHeldReleasesTheKeyItPressed) {
  GamepadButton(HostPadA, true);
  bindings_[4] = 50;  // the key dialog binds A to X meanwhile
  GamepadButton(HostPadA, false);
  // The release must undo key 96, which the press set, although the array already says 50.
  EXPECT_EQ(KeyDown[96], 0);
  EXPECT_EQ(KeyDown[50], 0);
  GamepadButton(HostPadA, true);
  EXPECT_EQ(KeyDown[50], 1);
  GamepadButton(HostPadA, false);
  // Out of range: nothing.
  GamepadButton(-1, true);
  GamepadButton(HostPadButtons, true);
  EXPECT_EQ(ring(), (std::vector<int>{96, 50}));
}

TEST(WindowTitle, TheGamesNameIsCleanedFromItsHeader) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    const char* title;
  };
  // A zero byte ends the name, bytes outside printable ASCII are dropped, and spaces at either end
  // are trimmed.
  const Case cases[] = {
      {{'B', 'R', 'I', 'C', 'K', ' ', 'B', 'O', 'U', 'N', 'C', 'E', 0, 0, 0, 0}, "BRICK BOUNCE"},
      {{' ', 'Q', 'U', 'E', 'S', 'T', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}, "QUEST"},
      {{'T', 'E', 'T', 0x01, 'R', 'I', 'S', 0xFF, 0x80, 0, 'X', 'X', 'X', 'X', 'X', 'X'}, "TETRIS"},
      {{'Z', 'E', 'L', 'D', 'A', 'D', 'X', 'X', 'X', 'X', 'X', 'X', 'X', 'X', 'X', 0xC0},
       "ZELDADXXXXXXXXX"},
      {std::vector<std::uint8_t>(16, 0), ""},
      {std::vector<std::uint8_t>(16, ' '), ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CleanGameTitle(c.bytes.data(), static_cast<int>(c.bytes.size())), c.title);

  HeadlessReset();
  ShowWindowTitle("BRICK BOUNCE");
  EXPECT_STREQ(HeadlessTitle(), "gb - BRICK BOUNCE");
  ShowWindowTitle(nullptr);
  EXPECT_STREQ(HeadlessTitle(), "gb");
  ShowWindowTitle("");
  EXPECT_STREQ(HeadlessTitle(), "gb");
  HeadlessReset();
}

}  // namespace
}  // namespace gb
