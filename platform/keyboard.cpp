// Keyboard handler and key tables.
//
// Scancode bytes come from the host one at a time, in the order the keys were
// struck. MyKeyboardInterrupt translates each into a key code, keeps KeyDown
// (what is held) and appends presses to the ring KeyBuffer, which NextKey
// drains. The handler does not know the 0xE0 prefix: it reads as the release
// of scancode 0x60, which has no key code, so the grey keys act as their
// keypad twins (the grey arrows steer like keypad 8, 4, 6 and 2).
#include "platform/keyboard.h"

#include "platform/gfx_mem.h"
#include "platform/host.h"
#include "platform/typing.h"

namespace gb {

const std::array<KeyEquivalent, NKeyEquivalents> KeyEquivalents = {{
    // Q W E R T Y U I O P
    {0x10, 0x10},
    {0x11, 0x11},
    {0x12, 0x12},
    {0x13, 0x13},
    {0x14, 0x14},
    {0x15, 0x15},
    {0x16, 0x16},
    {0x17, 0x17},
    {0x18, 0x18},
    {0x19, 0x19},
    // A S D F G H J K L
    {0x20, 0x1E},
    {0x21, 0x1F},
    {0x22, 0x20},
    {0x23, 0x21},
    {0x24, 0x22},
    {0x25, 0x23},
    {0x26, 0x24},
    {0x27, 0x25},
    {0x28, 0x26},
    // Z X C V B N M
    {0x31, 0x2C},
    {0x32, 0x2D},
    {0x33, 0x2E},
    {0x34, 0x2F},
    {0x35, 0x30},
    {0x36, 0x31},
    {0x37, 0x32},
    // 1 2 3 4 5 6 7 8 9 0 of the main block
    {0x01, 0x02},
    {0x02, 0x03},
    {0x03, 0x04},
    {0x04, 0x05},
    {0x05, 0x06},
    {0x06, 0x07},
    {0x07, 0x08},
    {0x08, 0x09},
    {0x09, 0x0A},
    {0x0A, 0x0B},
    // F1 to F10
    {0x50, 0x3B},
    {0x51, 0x3C},
    {0x52, 0x3D},
    {0x53, 0x3E},
    {0x54, 0x3F},
    {0x55, 0x40},
    {0x56, 0x41},
    {0x57, 0x42},
    {0x58, 0x43},
    {0x59, 0x44},
    // keypad 7 8 9, 4 5 6, 1 2 3
    {0x3D, 0x47},
    {0x3E, 0x48},
    {0x3F, 0x49},
    {0x2D, 0x4B},
    {0x2E, 0x4C},
    {0x2F, 0x4D},
    {0x1D, 0x4F},
    {0x1E, 0x50},
    {0x1F, 0x51},
    // Escape, minus, equals, Backspace, Tab, [ and ], Return, Control
    {0x45, 0x01},
    {0x0B, 0x0C},
    {0x0C, 0x0D},
    {0x41, 0x0E},
    {0x42, 0x0F},
    {0x1A, 0x1A},
    {0x1B, 0x1B},
    {0x44, 0x1C},
    {0x63, 0x1D},
    // semicolon, left shift, hash, comma, full stop, slash, right shift
    {0x29, 0x27},
    {0x60, 0x2A},
    {0x00, 0x2B},
    {0x38, 0x33},
    {0x39, 0x34},
    {0x3A, 0x35},
    {0x61, 0x36},
    // Alt, Space, Caps lock, keypad 0, keypad full stop (Delete)
    {0x64, 0x38},
    {0x40, 0x39},
    {0x62, 0x3A},
    {0x0F, 0x52},
    {0x46, 0x53},
}};

std::array<std::int32_t, 256> KeyTranslation{};
std::array<std::int32_t, 256> KeyDown{};
std::array<std::int32_t, 256> KeyBuffer{};
std::int32_t KeyWrite = 0;
std::int32_t KeyRead = 0;
int KeyboardInstalled = 0;

namespace {

constexpr std::int32_t RingMask = 0xFF;  // the ring has 256 entries

// There is no interrupt on this host: it pumps its events on the main thread,
// at every presentation and while it waits for the retrace, and hands each
// scancode byte to this sink. So the handler never runs in the middle of the
// main program, and the ring and KeyDown need no further care.
void deliver_scancode(std::uint8_t byte) {
  MyKeyboardInterrupt(byte);
  // The handler reads 0xE0 as a release; typing knows the grey keys.
  TypingScancode(byte);
}

// What the host talks to once the handler is unhooked: nothing listens.
void ignore_scancode(std::uint8_t) {}
void ignore_text(const char*) {}

}  // namespace

void MakeKeyTranslationTable() {
  for (int i = 0; i < NKeyEquivalents; ++i) {
    for (int j = i + 1; j < NKeyEquivalents; ++j) {
      if (KeyEquivalents[i].Code == KeyEquivalents[j].Code) {
        GXPrintf("code %d\n", static_cast<int>(KeyEquivalents[i].Code));
        GXQuitCode("Similiar MY key codes!!\n");
      }
      if (KeyEquivalents[i].Scancode == KeyEquivalents[j].Scancode) {
        GXPrintf("code %d\n", static_cast<int>(KeyEquivalents[i].Scancode));
        GXQuitCode("Similiar PC key codes!!\n");
      }
    }
  }
  KeyTranslation.fill(NoKeyCode);
  for (const KeyEquivalent& pair : KeyEquivalents) {
    KeyTranslation[static_cast<std::size_t>(pair.Scancode & 0xFF)] = pair.Code;
  }
}

int SetupKeyboard() {
  if (KeyboardInstalled) return 1;
  GXPrintf("Setting up translation table\n");
  MakeKeyTranslationTable();
  // Nothing has to be locked in memory here: the handler runs on the main thread.
  GXPrintf("Locking stuff\n");
  KeyDown.fill(0);
  HostSetScancodeSink(deliver_scancode);
  HostSetTextSink(TypingText);
  KeyboardInstalled = 1;
  return 1;
}

void KillKeyboard() {
  if (!KeyboardInstalled) return;
  HostSetScancodeSink(ignore_scancode);
  HostSetTextSink(ignore_text);
  KeyboardInstalled = 0;
}

int MyKeyboardInterrupt(std::uint8_t byte) {
  // A PC handler acknowledges the keyboard controller and the interrupt
  // controller here; bytes from the host need no acknowledgement.
  const std::int32_t code = KeyTranslation[byte & ~ScancodeRelease & 0xFF];
  if (byte & ScancodeRelease) {
    if (code != NoKeyCode) KeyDown[static_cast<std::size_t>(code)] = 0;
    return 0;
  }
  if (code != NoKeyCode) KeyDown[static_cast<std::size_t>(code)] = 1;
  PushKeyCode(code);
  return 0;
}

void PushKeyCode(std::int32_t code) {
  KeyBuffer[static_cast<std::size_t>(KeyWrite & RingMask)] = code;
  KeyWrite = (KeyWrite + 1) & RingMask;
  // A full ring drops its oldest unread press to make room.
  if (KeyWrite == KeyRead) KeyRead = (KeyRead + 1) & RingMask;
}

int KeyState(int code) {
  if (code < 0 || code > 255) return 0;
  return KeyDown[static_cast<std::size_t>(code)];
}

int GXKeyDown(int code) {
  return KeyState(code);
}

int NextKey() {
  if (KeyRead == KeyWrite) return 0;
  const std::int32_t code = KeyBuffer[static_cast<std::size_t>(KeyRead & RingMask)];
  GXPrintf("***** Key code = %ld\n", static_cast<long>(code));
  KeyRead = (KeyRead + 1) & RingMask;
  return code;
}

int GXNextKey() {
  return NextKey();
}

void ResetKeyboard() {
  KillKeyboard();
  KeyTranslation.fill(0);
  KeyDown.fill(0);
  KeyBuffer.fill(0);
  KeyWrite = 0;
  KeyRead = 0;
}

}  // namespace gb
