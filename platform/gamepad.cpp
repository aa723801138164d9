// Game controllers (see the header).
#include "platform/gamepad.h"

#include <array>

#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/typing.h"

namespace gb {

namespace {

constexpr int NumBindings = 8;  // Right Left Up Down A B Select Start

const int* bound_codes = nullptr;
// The key codes each button holds down, as they were when it was pressed:
// a binding changed meanwhile must not leave the old key held.
std::array<std::array<int, 2>, HostPadButtons> held_codes{};

bool valid_code(int code) {
  return code >= 0 && code < static_cast<int>(KeyDown.size());
}

void press_code(int code) {
  if (!valid_code(code)) return;
  KeyDown[static_cast<std::size_t>(code)] = 1;
  PushKeyCode(code);
}

void hold_code(int code, bool held) {
  if (valid_code(code)) KeyDown[static_cast<std::size_t>(code)] = held ? 1 : 0;
}

// The bound key, and the one the requester listens to, of a button.
std::array<int, 2> codes_of(int button) {
  if (button == HostPadMenu) return {KeyF2, NoKeyCode};
  const int bound =
      bound_codes != nullptr && button < NumBindings ? bound_codes[button] : NoKeyCode;
  switch (button) {
    case HostPadUp:
      return {bound, KeyCursorUp};
    case HostPadDown:
      return {bound, KeyCursorDown};
    case HostPadA:
      return {bound, KeyReturn};
    default:
      return {bound, NoKeyCode};
  }
}

void on_pad(int button, bool pressed) {
  GamepadButton(button, pressed);
}

}  // namespace

void SetupGamepads(const int* bindings) {
  bound_codes = bindings;
  HostSetPadSink(on_pad);
}

void GamepadButton(int button, bool pressed) {
  if (button < 0 || button >= HostPadButtons) return;
  auto& held = held_codes[static_cast<std::size_t>(button)];
  if (pressed) {
    held = codes_of(button);
    press_code(held[0]);
    hold_code(held[1], true);
  } else {
    hold_code(held[0], false);
    hold_code(held[1], false);
    held = {NoKeyCode, NoKeyCode};
  }
}

void ResetGamepads() {
  for (int button = 0; button < HostPadButtons; ++button) GamepadButton(button, false);
  bound_codes = nullptr;
  HostSetPadSink(nullptr);
}

}  // namespace gb
