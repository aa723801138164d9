/*
 * Feeds PC scancode bytes to the keyboard code and checks two separate results: which key codes
 * are held, read with GXKeyDown, and which presses wait in the ring, read with GXNextKey. Most
 * tests hand the bytes straight to MyKeyboardInterrupt. The others call SetupKeyboard, queue bytes
 * on the headless host and let HostPumpEvents deliver them, and they undo that with KillKeyboard
 * and HeadlessReset because the fixture has no teardown. The typing test reads a third queue,
 * NextTyped, which fills only between StartTyping and StopTyping.
 */
#include "platform/keyboard.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <vector>

#include "platform/host.h"
#include "platform/host_headless.h"
#include "platform/typing.h"

namespace gb {
namespace {

// The scancode is the byte of the press; or-ing in ScancodeRelease gives the byte of the release,
// as 0x1E becomes 0x9E for A. The code is both what GXKeyDown is asked for and what the ring
// returns.
struct KeyCase {
  const char* name;
  std::uint8_t scancode;
  int code;
};

// Every key with a key code, as a PC keyboard reports it.
constexpr std::array<KeyCase, 76> PcKeys = {{
    {"Q", 0x10, 0x10},        {"W", 0x11, 0x11},           {"E", 0x12, 0x12},
    {"R", 0x13, 0x13},        {"T", 0x14, 0x14},           {"Y", 0x15, 0x15},
    {"U", 0x16, 0x16},        {"I", 0x17, 0x17},           {"O", 0x18, 0x18},
    {"P", 0x19, 0x19},        {"A", 0x1E, 0x20},           {"S", 0x1F, 0x21},
    {"D", 0x20, 0x22},        {"F", 0x21, 0x23},           {"G", 0x22, 0x24},
    {"H", 0x23, 0x25},        {"J", 0x24, 0x26},           {"K", 0x25, 0x27},
    {"L", 0x26, 0x28},        {"Z", 0x2C, 0x31},           {"X", 0x2D, 0x32},
    {"C", 0x2E, 0x33},        {"V", 0x2F, 0x34},           {"B", 0x30, 0x35},
    {"N", 0x31, 0x36},        {"M", 0x32, 0x37},           {"1", 0x02, 0x01},
    {"2", 0x03, 0x02},        {"3", 0x04, 0x03},           {"4", 0x05, 0x04},
    {"5", 0x06, 0x05},        {"6", 0x07, 0x06},           {"7", 0x08, 0x07},
    {"8", 0x09, 0x08},        {"9", 0x0A, 0x09},           {"0", 0x0B, 0x0A},
    {"F1", 0x3B, 0x50},       {"F2", 0x3C, 0x51},          {"F3", 0x3D, 0x52},
    {"F4", 0x3E, 0x53},       {"F5", 0x3F, 0x54},          {"F6", 0x40, 0x55},
    {"F7", 0x41, 0x56},       {"F8", 0x42, 0x57},          {"F9", 0x43, 0x58},
    {"F10", 0x44, 0x59},      {"keypad 7", 0x47, 0x3D},    {"keypad 8", 0x48, 0x3E},
    {"keypad 9", 0x49, 0x3F}, {"keypad 4", 0x4B, 0x2D},    {"keypad 5", 0x4C, 0x2E},
    {"keypad 6", 0x4D, 0x2F}, {"keypad 1", 0x4F, 0x1D},    {"keypad 2", 0x50, 0x1E},
    {"keypad 3", 0x51, 0x1F}, {"Escape", 0x01, 0x45},      {"minus", 0x0C, 0x0B},
    {"equals", 0x0D, 0x0C},   {"Backspace", 0x0E, 0x41},   {"Tab", 0x0F, 0x42},
    {"[", 0x1A, 0x1A},        {"]", 0x1B, 0x1B},           {"Return", 0x1C, 0x44},
    {"Control", 0x1D, 0x63},  {"semicolon", 0x27, 0x29},   {"left shift", 0x2A, 0x60},
    {"hash", 0x2B, 0x00},     {"comma", 0x33, 0x38},       {"full stop", 0x34, 0x39},
    {"slash", 0x35, 0x3A},    {"right shift", 0x36, 0x61}, {"Alt", 0x38, 0x64},
    {"Space", 0x39, 0x40},    {"Caps lock", 0x3A, 0x62},   {"keypad 0", 0x52, 0x0F},
    {"keypad .", 0x53, 0x46},
}};

class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetKeyboard();
    MakeKeyTranslationTable();
  }

  // Stops when the two ring indices meet, not at a 0 from GXNextKey, because 0 is also the key
  // code of the hash key. The guard of 300 lies above the 255 presses a full ring keeps, so it
  // cuts nothing short and still ends the loop if the indices never meet.
  static std::vector<int> drain() {
    std::vector<int> codes;
    for (int guard = 0; guard < 300 && KeyRead != KeyWrite; ++guard) codes.push_back(GXNextKey());
    return codes;
  }

  // Looks at all 256 key codes, so a key left down under a code other than the tested one is found
  // too.
  static bool nothing_held() {
    for (int code = 0; code < 256; ++code) {
      if (GXKeyDown(code) != 0) return false;
    }
    return true;
  }
};

TEST_F(KeyboardTest, EveryPcKeyMakesItsKeyCode) {
  for (const KeyCase& key : PcKeys) {
    SCOPED_TRACE(key.name);
    MyKeyboardInterrupt(key.scancode);
    EXPECT_EQ(GXKeyDown(key.code), 1);
    // The braces make a list of one element. For the hash key that is a single 0, which drain
    // tells apart from an empty ring.
    EXPECT_EQ(drain(), std::vector<int>{key.code});
    MyKeyboardInterrupt(key.scancode | ScancodeRelease);
    EXPECT_EQ(GXKeyDown(key.code), 0);
    EXPECT_TRUE(drain().empty());
    EXPECT_TRUE(nothing_held());
  }
}

TEST_F(KeyboardTest, ScancodesWithoutKeyCodeOnlyEnterTheRingAsMinusOne) {
  // 128 entries are enough because the top bit of a scancode byte marks a release.
  std::array<bool, 128> known{};
  for (const KeyCase& key : PcKeys) known[key.scancode] = true;
  EXPECT_FALSE(known[0x57]) << "F11";
  for (int scancode = 0; scancode < 128; ++scancode) {
    if (known[static_cast<std::size_t>(scancode)]) continue;
    SCOPED_TRACE(scancode);
    EXPECT_EQ(KeyTranslation[static_cast<std::size_t>(scancode)], -1);
    MyKeyboardInterrupt(static_cast<std::uint8_t>(scancode));
    EXPECT_TRUE(nothing_held());
    // The first read takes the -1 of the press, the second gets the 0 of an empty ring, so the
    // press entered exactly once.
    EXPECT_EQ(GXNextKey(), -1);
    EXPECT_EQ(GXNextKey(), 0);
    MyKeyboardInterrupt(static_cast<std::uint8_t>(scancode | ScancodeRelease));
    EXPECT_TRUE(nothing_held());
    EXPECT_EQ(GXNextKey(), 0);
  }
}

TEST_F(KeyboardTest, GreyKeysActAsTheirKeypadTwins) {
  const std::array<KeyCase, 14> grey = {{
      {"up", 0x48, 0x3E},
      {"left", 0x4B, 0x2D},
      {"right", 0x4D, 0x2F},
      {"down", 0x50, 0x1E},
      {"Insert", 0x52, 0x0F},
      {"Home", 0x47, 0x3D},
      {"Page up", 0x49, 0x3F},
      {"Delete", 0x53, 0x46},
      {"End", 0x4F, 0x1D},
      {"Page down", 0x51, 0x1F},
      {"right Control", 0x1D, 0x63},
      {"right Alt", 0x38, 0x64},
      {"keypad Enter", 0x1C, 0x44},
      {"keypad slash", 0x35, 0x3A},
  }};
  for (const KeyCase& key : grey) {
    SCOPED_TRACE(key.name);
    // The prefix byte comes before the release as well as before the press, so each half of a
    // keystroke is two bytes.
    MyKeyboardInterrupt(ScancodeExtended);
    MyKeyboardInterrupt(key.scancode);
    EXPECT_EQ(GXKeyDown(key.code), 1);
    EXPECT_EQ(drain(), std::vector<int>{key.code});
    MyKeyboardInterrupt(ScancodeExtended);
    MyKeyboardInterrupt(key.scancode | ScancodeRelease);
    EXPECT_TRUE(nothing_held());
    EXPECT_TRUE(drain().empty());
  }
}

TEST_F(KeyboardTest, GreyArrowsAlsoHoldCursorUpAndDownTheRingGetsTheKeypadCode) {
  SetupKeyboard();
  const struct {
    std::uint8_t scancode;
    int cursor, keypad;
  } arrows[] = {{0x48, KeyCursorUp, 0x3E}, {0x50, KeyCursorDown, 0x1E}};
  for (const auto& arrow : arrows) {
    HeadlessQueueScancodes(std::vector<std::uint8_t>{ScancodeExtended, arrow.scancode});
    HostPumpEvents();
    EXPECT_EQ(GXKeyDown(arrow.cursor), 1);
    EXPECT_EQ(GXKeyDown(arrow.keypad), 1);
    // Two codes are held at this point, yet the ring got one entry; the release below has to lift
    // both.
    EXPECT_EQ(drain(), std::vector<int>{arrow.keypad});
    HeadlessQueueScancodes(std::vector<std::uint8_t>{
        ScancodeExtended, static_cast<std::uint8_t>(arrow.scancode | ScancodeRelease)});
    HostPumpEvents();
    EXPECT_TRUE(nothing_held());
  }
  // The keypad's own keys hold only their keypad codes.
  HeadlessQueueScancodes(std::vector<std::uint8_t>{0x48});
  HostPumpEvents();
  EXPECT_EQ(GXKeyDown(KeyCursorUp), 0);
  EXPECT_EQ(GXKeyDown(0x3E), 1);
  KillKeyboard();
  ResetTyping();
  HeadlessReset();
}

TEST_F(KeyboardTest, TypingQueuesTextAndEditingKeysInOrderOnlyWhileOn) {
  SetupKeyboard();
  // Empties the queue as it reads, so each check sees only what was typed since the one before.
  const auto all_typed = [] {
    std::vector<int> typed;
    for (int t = NextTyped(); t != TypedNothing; t = NextTyped()) typed.push_back(t);
    return typed;
  };
  // Off: nothing is queued, and the host's text input stays off.
  HeadlessQueueScancodes(std::vector<std::uint8_t>{0x1E, 0x9E, 0x0E, 0x8E});
  HostPumpEvents();
  EXPECT_TRUE(all_typed().empty());
  EXPECT_FALSE(HeadlessTextInput());

  StartTyping();
  EXPECT_TRUE(HeadlessTextInput());
  // Shift+a, /, Home (grey), keypad 7 (a digit), Backspace, End (grey).
  HeadlessQueueScancodes(std::vector<std::uint8_t>{0x2A, 0x1E, 0x9E, 0xAA, 0x35, 0xB5, 0xE0, 0x47,
                                                   0xE0, 0xC7, 0x47, 0xC7, 0x0E, 0x8E, 0xE0, 0x4F,
                                                   0xE0, 0xCF});
  HostPumpEvents();
  // The two bytes C3 A9 are one accented letter; both are dropped, and 'b' and '~' on either side
  // still arrive.
  TypingText("b\xC3\xA9~");  // UTF-8 beyond ASCII is not a character the field can show
  EXPECT_EQ(all_typed(),
            (std::vector<int>{'A', '/', TypedHome, '7', TypedBackspace, TypedEnd, 'b', '~'}));
  StopTyping();
  EXPECT_FALSE(HeadlessTextInput());
  TypingText("c");
  EXPECT_TRUE(all_typed().empty());
  KillKeyboard();
  HeadlessReset();
}

TEST_F(KeyboardTest, HeldKeyRepeatsIntoTheRingAndStaysDown) {
  // A held key shows up as repeated press bytes with no release between them, so one release must
  // undo all three.
  for (int repeat = 0; repeat < 3; ++repeat) MyKeyboardInterrupt(0x1E);
  EXPECT_EQ(GXKeyDown(0x20), 1);
  MyKeyboardInterrupt(0x1E | ScancodeRelease);
  EXPECT_EQ(GXKeyDown(0x20), 0);
  EXPECT_EQ(drain(), (std::vector<int>{0x20, 0x20, 0x20}));
}

TEST_F(KeyboardTest, FullRingKeepsTheLatest255PressesInOrder) {
  // Start somewhere in the middle of the ring so that both indices wrap.
  KeyRead = KeyWrite = 200;
  std::vector<int> pressed;
  for (int i = 0; i < 300; ++i) {
    const KeyCase& key = PcKeys[static_cast<std::size_t>(i) % PcKeys.size()];
    MyKeyboardInterrupt(key.scancode);
    MyKeyboardInterrupt(key.scancode | ScancodeRelease);
    pressed.push_back(key.code);
  }
  // Of 300 presses the first 45 are pushed out, so the list starts with press 45, F10.
  const std::vector<int> latest(pressed.end() - 255, pressed.end());
  std::vector<int> read;
  read.reserve(255);
  // Reads a fixed count because the hash key's 0 is among these presses and would look like the
  // end of the ring.
  for (int i = 0; i < 255; ++i) read.push_back(GXNextKey());
  EXPECT_EQ(read, latest);
  EXPECT_EQ(KeyRead, KeyWrite);
  EXPECT_EQ(GXNextKey(), 0);
}

TEST_F(KeyboardTest, KeyStateOutsideTheKeyCodesIsUp) {
  // With each entry set, a 0 below can come only from the range check, not from a key that happens
  // to be up.
  KeyDown.fill(1);
  for (int code : {-1, 256, 300, INT_MIN, INT_MAX}) EXPECT_EQ(KeyState(code), 0) << code;
  EXPECT_EQ(KeyState(0), 1);
  EXPECT_EQ(GXKeyDown(255), 1);
}

TEST_F(KeyboardTest, SetupListensToTheHostUntilKilled) {
  const std::array<std::uint8_t, 1> press_a = {0x1E};
  const std::array<std::uint8_t, 1> press_b = {0x30};
  HeadlessReset();
  ASSERT_EQ(SetupKeyboard(), 1);
  HeadlessQueueScancodes(press_a);
  HostPumpEvents();
  EXPECT_EQ(GXKeyDown(0x20), 1);

  // A second set-up changes nothing, the held key included.
  EXPECT_EQ(SetupKeyboard(), 1);
  EXPECT_EQ(GXKeyDown(0x20), 1);

  KillKeyboard();
  EXPECT_EQ(KeyboardInstalled, 0);
  HeadlessQueueScancodes(press_b);
  HostPumpEvents();
  EXPECT_EQ(GXKeyDown(0x35), 0);
  // The ring still has the A from before the second set-up and KillKeyboard, so neither empties
  // it, and B never entered.
  EXPECT_EQ(drain(), std::vector<int>{0x20});
  HeadlessReset();
}

}  // namespace
}  // namespace gb
