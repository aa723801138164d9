// Typing (see the header).
//
// The scancode bytes come one at a time; 0xE0 says that the next byte is one
// of the grey keys. The bytes come from the host's pump on the main thread,
// so the queue needs no care beyond its bounds.
#include "platform/typing.h"

#include <array>

#include "platform/host.h"
#include "platform/keyboard.h"

namespace gb {

namespace {

constexpr std::uint8_t GreyUp = 0x48;  // set-1 scancodes after 0xE0
constexpr std::uint8_t GreyDown = 0x50;
constexpr std::uint8_t GreyLeft = 0x4B;
constexpr std::uint8_t GreyRight = 0x4D;
constexpr std::uint8_t GreyHome = 0x47;
constexpr std::uint8_t GreyEnd = 0x4F;
constexpr std::uint8_t GreyDelete = 0x53;
constexpr std::uint8_t ScancodeBackspace = 0x0E;

constexpr std::size_t QueueEntries = 256;  // a full queue drops its oldest entry

std::array<int, QueueEntries> queue{};
std::size_t queue_read = 0;
std::size_t queue_count = 0;
bool typing = false;
bool after_prefix = false;

void push(int entry) {
  if (!typing) return;
  if (queue_count == QueueEntries) {
    queue_read = (queue_read + 1) % QueueEntries;
    --queue_count;
  }
  queue[(queue_read + queue_count) % QueueEntries] = entry;
  ++queue_count;
}

int editing_key(std::uint8_t scancode, bool grey) {
  if (!grey) return scancode == ScancodeBackspace ? TypedBackspace : TypedNothing;
  switch (scancode) {
    case GreyLeft:
      return TypedLeft;
    case GreyRight:
      return TypedRight;
    case GreyHome:
      return TypedHome;
    case GreyEnd:
      return TypedEnd;
    case GreyDelete:
      return TypedDelete;
    default:
      return TypedNothing;
  }
}

}  // namespace

void TypingScancode(std::uint8_t byte) {
  if (byte == ScancodeExtended) {
    after_prefix = true;
    return;
  }
  const bool grey = after_prefix;
  after_prefix = false;
  const bool pressed = (byte & ScancodeRelease) == 0;
  const auto scancode = static_cast<std::uint8_t>(byte & ~ScancodeRelease);
  if (grey && scancode == GreyUp) KeyDown[KeyCursorUp] = pressed ? 1 : 0;
  if (grey && scancode == GreyDown) KeyDown[KeyCursorDown] = pressed ? 1 : 0;
  if (!pressed) return;
  const int edit = editing_key(scancode, grey);
  if (edit != TypedNothing) push(edit);
}

void TypingText(const char* utf8) {
  if (utf8 == nullptr) return;
  for (const char* c = utf8; *c != '\0'; ++c) {
    const auto byte = static_cast<unsigned char>(*c);
    if (byte >= 0x20 && byte < 0x7F) push(byte);
  }
}

void StartTyping() {
  queue_read = 0;
  queue_count = 0;
  typing = true;
  HostTextInput(true);
}

void StopTyping() {
  typing = false;
  queue_read = 0;
  queue_count = 0;
  HostTextInput(false);
}

int NextTyped() {
  if (queue_count == 0) return TypedNothing;
  const int entry = queue[queue_read];
  queue_read = (queue_read + 1) % QueueEntries;
  --queue_count;
  return entry;
}

void ResetTyping() {
  typing = false;
  queue_read = 0;
  queue_count = 0;
  after_prefix = false;
  KeyDown[KeyCursorUp] = 0;
  KeyDown[KeyCursorDown] = 0;
}

}  // namespace gb
