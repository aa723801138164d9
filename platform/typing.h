// Typing: what the keyboard gives a text field, and the grey keys read by
// their own scancodes.
//
// The key codes of the keyboard module know neither letter case nor the
// user's layout, and the grey keys arrive there as their keypad twins. A text
// field needs more: the characters as typed (from the host's text input) and
// the editing keys, in the order they were struck. Both go into one queue
// here while typing is on (StartTyping to StopTyping); NextTyped drains it.
//
// Beside that, the grey Up and Down arrows hold the key codes KeyCursorUp
// and KeyCursorDown in KeyDown while they are held, as well as the keypad
// codes the keyboard module gives them.
#pragma once

#include <cstdint>

namespace gb {

// Held in KeyDown by the grey arrows; no scancode of KeyEquivalents makes them.
constexpr int KeyCursorUp = 76;
constexpr int KeyCursorDown = 77;

// What NextTyped returns beside the printable characters (32 to 126).
constexpr int TypedNothing = 0;
constexpr int TypedBackspace = 1;
constexpr int TypedHome = 2;
constexpr int TypedEnd = 3;
constexpr int TypedRight = 28;
constexpr int TypedLeft = 29;
constexpr int TypedDelete = 127;

// The keyboard module hands every scancode byte here, in arrival order.
void TypingScancode(std::uint8_t byte);
// The host's text sink: each printable ASCII character of `utf8` is queued
// ("/" too, which types a path); any other byte is not.
void TypingText(const char* utf8);

// Typing on, with an empty queue, and the host's text input with it.
void StartTyping();
// Typing off; the queue is emptied.
void StopTyping();
// The oldest unread entry, removed, or TypedNothing.
int NextTyped();

// Typing off, the queue empty, no grey key held.
void ResetTyping();

}  // namespace gb
