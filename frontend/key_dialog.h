// The keyboard dialog: the eight Game Boy controls with the key bound to each.
//
// A row is chosen by a click or with the keys bound to Up and Down (the
// bindings in force, not the ones being edited); Return then waits for the
// next key, whose name blinks until it comes. "Okay" copies the working
// bindings into KeyPrefs and writes the preferences; "Cancel" drops them.
#pragma once

#include <array>

#include "platform/gfx_mem.h"

namespace gb {

extern std::array<int, 8> NewKeys;  // working copy of KeyPrefs while the dialog is open

// Runs the dialog until "Okay" or "Cancel"; the screen is as before afterwards.
void KeyOptions();

// The name of the first KeyNames pair with the key code, or "Unnamed key"
// (KeyStrings entry 9). Never null.
const char* KeyName(int code);

// Reprints row old_row's key name in BlackFont (unless old_row is -1) and
// row new_row's in RedFont.
void ChangeKeySelection(int old_row, int new_row, GXImage* image);

}  // namespace gb
