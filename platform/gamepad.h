// Game controllers: their buttons press the keys bound to the console's.
//
// The host reports the buttons of all controllers together (platform/host.h).
// Each press and release acts as the bound key would: KeyDown holds its code
// and a press enters the key ring, so the joypad, the menu and the dialogs
// take a controller as they take the keyboard, and the key dialog's bindings
// hold for it. Nothing reaches the typing queue: a controller never types.
// Beside the bound key, the direction Up and Down hold KeyCursorUp and
// KeyCursorDown and A holds Return, which is how the file requester scrolls
// and chooses; the menu button presses F2.
#pragma once

namespace gb {

// Listens to the host's controllers from now on. `bindings` are the key
// codes of Right Left Up Down A B Select Start, read at every press; they
// stay where they are for the whole run.
void SetupGamepads(const int* bindings);

// One change of a controller button (HostPadButton), as the host reports it.
void GamepadButton(int button, bool pressed);

// Every held button let go; no bindings, the host no longer listened to.
void ResetGamepads();

}  // namespace gb
