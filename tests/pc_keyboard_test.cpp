/*
 * Checks the path a desktop key takes into the system: a USB HID usage becomes the scancode bytes
 * of a PC keyboard, and those bytes go one at a time into the keyboard handler. The handler's
 * results are read back in two ways, as held keys through GXKeyDown and as queued codes through
 * GXNextKey. Key state and queue positions are globals, so the fixture resets them before a test
 * runs. The byte sequences and the US character lookup are also checked directly, without the
 * handler.
 */
#include "platform/pc_keyboard.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "platform/keyboard.h"

namespace gb {
namespace {

struct DesktopKey {
  const char* name;
  int usage;  // USB HID usage, as the desktop reports the key
  // 0 is a real code here (backslash and hash have it), so a missing code must be tested as below
  // 0, not as false. A key marked -1 still queues one entry, which GXNextKey returns as -1.
  int code;   // the key code the system must see, -1 for none
};

// The desktop's keys through the PC bytes and the keyboard handler. The grey
// keys come out as their keypad twins, which is how the default joypad keys
// (keypad 8, 4, 6, 2) are also reached with the arrow keys.
constexpr DesktopKey DesktopKeys[] = {
    {"A", 0x04, 0x20},
    {"B", 0x05, 0x35},
    {"C", 0x06, 0x33},
    {"D", 0x07, 0x22},
    {"E", 0x08, 0x12},
    {"F", 0x09, 0x23},
    {"G", 0x0A, 0x24},
    {"H", 0x0B, 0x25},
    {"I", 0x0C, 0x17},
    {"J", 0x0D, 0x26},
    {"K", 0x0E, 0x27},
    {"L", 0x0F, 0x28},
    {"M", 0x10, 0x37},
    {"N", 0x11, 0x36},
    {"O", 0x12, 0x18},
    {"P", 0x13, 0x19},
    {"Q", 0x14, 0x10},
    {"R", 0x15, 0x13},
    {"S", 0x16, 0x21},
    {"T", 0x17, 0x14},
    {"U", 0x18, 0x16},
    {"V", 0x19, 0x34},
    {"W", 0x1A, 0x11},
    {"X", 0x1B, 0x32},
    {"Y", 0x1C, 0x15},
    {"Z", 0x1D, 0x31},
    {"1", 0x1E, 0x01},
    {"5", 0x22, 0x05},
    {"9", 0x26, 0x09},
    {"0", 0x27, 0x0A},
    {"Return", 0x28, 0x44},
    {"Escape", 0x29, 0x45},
    {"Backspace", 0x2A, 0x41},
    {"Tab", 0x2B, 0x42},
    {"Space", 0x2C, 0x40},
    {"minus", 0x2D, 0x0B},
    {"equals", 0x2E, 0x0C},
    {"[", 0x2F, 0x1A},
    {"]", 0x30, 0x1B},
    {"backslash", 0x31, 0x00},
    {"hash", 0x32, 0x00},
    {"semicolon", 0x33, 0x29},
    {"apostrophe", 0x34, -1},
    {"back quote", 0x35, -1},
    {"comma", 0x36, 0x38},
    {"full stop", 0x37, 0x39},
    {"slash", 0x38, 0x3A},
    {"Caps lock", 0x39, 0x62},
    {"F1", 0x3A, 0x50},
    {"F2", 0x3B, 0x51},
    {"F10", 0x43, 0x59},
    {"F11", 0x44, -1},
    {"F12", 0x45, -1},
    {"Scroll lock", 0x47, -1},
    {"Insert", 0x49, 0x0F},
    {"Home", 0x4A, 0x3D},
    {"Page up", 0x4B, 0x3F},
    {"Delete", 0x4C, 0x46},
    {"End", 0x4D, 0x1D},
    {"Page down", 0x4E, 0x1F},
    {"right arrow", 0x4F, 0x2F},
    {"left arrow", 0x50, 0x2D},
    {"down arrow", 0x51, 0x1E},
    {"up arrow", 0x52, 0x3E},
    {"Num lock", 0x53, -1},
    {"keypad slash", 0x54, 0x3A},
    {"keypad star", 0x55, -1},
    {"keypad minus", 0x56, -1},
    {"keypad plus", 0x57, -1},
    {"keypad Enter", 0x58, 0x44},
    {"keypad 1", 0x59, 0x1D},
    {"keypad 2", 0x5A, 0x1E},
    {"keypad 3", 0x5B, 0x1F},
    {"keypad 4", 0x5C, 0x2D},
    {"keypad 5", 0x5D, 0x2E},
    {"keypad 6", 0x5E, 0x2F},
    {"keypad 7", 0x5F, 0x3D},
    {"keypad 8", 0x60, 0x3E},
    {"keypad 9", 0x61, 0x3F},
    {"keypad 0", 0x62, 0x0F},
    {"keypad full stop", 0x63, 0x46},
    {"left Control", 0xE0, 0x63},
    {"left shift", 0xE1, 0x60},
    {"left Alt", 0xE2, 0x64},
    {"right Control", 0xE4, 0x63},
    {"right shift", 0xE5, 0x61},
    {"right Alt", 0xE6, 0x64},
    {"left Windows", 0xE3, -1},
};

class PcKeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeKeyTranslationTable();
    // These globals outlive a test. Equal read and write positions mean an empty queue, so codes
    // left over from an earlier test cannot reach drain().
    KeyDown.fill(0);
    KeyRead = 0;
    KeyWrite = 0;
  }

  static void send(const PcScancodes& bytes) {
    for (int i = 0; i < bytes.Count; ++i) {
      MyKeyboardInterrupt(bytes.Bytes[static_cast<std::size_t>(i)]);
    }
  }

  static std::vector<int> drain() {
    std::vector<int> codes;
    // The guard stops after 300 codes if the two positions never meet, so a broken queue fails the
    // comparison instead of hanging the test.
    for (int guard = 0; guard < 300 && KeyRead != KeyWrite; ++guard) codes.push_back(GXNextKey());
    return codes;
  }

  static int held_count() {
    int held = 0;
    // Scanning all 256 codes catches a wrong key going down beside the expected one, which a
    // single GXKeyDown call would miss.
    for (int code = 0; code < 256; ++code) held += GXKeyDown(code);
    return held;
  }
};

TEST_F(PcKeyboardTest, DesktopKeysReachTheirKeyCodes) {
  for (const DesktopKey& key : DesktopKeys) {
    SCOPED_TRACE(key.name);
    send(PcScancodesFor(key.usage, true));
    if (key.code >= 0) {
      EXPECT_EQ(GXKeyDown(key.code), 1);
      EXPECT_EQ(held_count(), 1);
    } else {
      EXPECT_EQ(held_count(), 0);
    }
    // A press queues exactly one entry, even for a key without a code: F11 must give {-1}, not an
    // empty list.
    EXPECT_EQ(drain(), std::vector<int>{key.code});
    // The release must clear the held key and queue nothing. The next row depends on that too,
    // because SetUp does not run between rows.
    send(PcScancodesFor(key.usage, false));
    EXPECT_EQ(held_count(), 0);
    EXPECT_TRUE(drain().empty());
  }
}

TEST_F(PcKeyboardTest, KeysSendTheBytesOfAPcKeyboard) {
  using Bytes = std::vector<std::uint8_t>;
  struct Case {
    const char* name;
    int usage;
    bool pressed;
    Bytes bytes;
  };
  // A release byte is the press byte with the top bit set: 0x1E becomes 0x9E. Only the 0xE0 prefix
  // tells the right arrow (E0 4D) from keypad 6 (4D). Pause sends its release bytes along with the
  // press, so letting it go sends nothing.
  const Case cases[] = {
      {"A down", 0x04, true, {0x1E}},
      {"A up", 0x04, false, {0x9E}},
      {"right arrow down", 0x4F, true, {0xE0, 0x4D}},
      {"right arrow up", 0x4F, false, {0xE0, 0xCD}},
      {"keypad 6 down", 0x5E, true, {0x4D}},
      {"right Control up", 0xE4, false, {0xE0, 0x9D}},
      {"Print Screen down", 0x46, true, {0xE0, 0x2A, 0xE0, 0x37}},
      {"Print Screen up", 0x46, false, {0xE0, 0xB7, 0xE0, 0xAA}},
      {"Pause down", 0x48, true, {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}},
      {"Pause up", 0x48, false, {}},
  };
  for (const Case& c : cases) {
    const PcScancodes sent = PcScancodesFor(c.usage, c.pressed);
    EXPECT_EQ(Bytes(sent.Bytes.begin(), sent.Bytes.begin() + sent.Count), c.bytes) << c.name;
  }

  // Neither long sequence leaves a key held: Pause must not stick the
  // Control key, which plays Start.
  send(PcScancodesFor(0x46, true));
  send(PcScancodesFor(0x46, false));
  send(PcScancodesFor(0x48, true));
  EXPECT_EQ(held_count(), 0);
}

TEST(UsKeyboard, KeysTypeWhatAUsKeyboardTypesShiftIncluded) {
  struct Case {
    std::uint8_t scancode;
    bool shift;
    char typed;
  };
  // Shift leaves the keypad digits alone: 0x52 gives '0' even with it held. Keys that type no
  // character, such as Enter (0x1C), give 0.
  const Case cases[] = {
      {0x10, false, 'q'},  {0x10, true, 'Q'},  {0x32, true, 'M'},  {0x02, true, '!'},
      {0x0B, false, '0'},  {0x0C, true, '_'},  {0x0D, true, '+'},  {0x29, true, '~'},
      {0x2B, false, '\\'}, {0x28, true, '"'},  {0x35, false, '/'}, {0x34, false, '.'},
      {0x39, true, ' '},   {0x47, false, '7'}, {0x52, true, '0'},  {0x53, false, '.'},
      {0x1C, false, 0},    {0x0E, false, 0},   {0x0F, false, 0},   {0x2A, false, 0},
      {0x57, false, 0},    {0x7F, true, 0},    {0xE0, false, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(UsKeyboardCharacter(c.scancode, c.shift), c.typed) << int{c.scancode} << c.shift;
}

TEST_F(PcKeyboardTest, KeysThePcKeyboardLacksSendNothing) {
  // Includes values that do not fit in a byte: cut to eight bits, 0x100 would become 0x00 and
  // 100000 would become 0xA0.
  for (int usage : {-1, 0x00, 0x03, 0x68, 0x7F, 0xA5, 0xE8, 0x100, 100000}) {
    EXPECT_EQ(PcScancodesFor(usage, true).Count, 0) << usage;
    EXPECT_EQ(PcScancodesFor(usage, false).Count, 0) << usage;
  }
}

}  // namespace
}  // namespace gb
