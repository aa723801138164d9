// The file requester: the full-screen dialog in which the user picks a file.
//
// It lists the directory DeviceString + DirectoryString (the current
// directory when both are empty), directories first and in red, or the
// volumes, with four buttons, a slider with two arrows, a title and a name
// field. Whatever is typed while it is open goes to the name field; the list
// scrolls with the grey Up and Down keys and the mouse wheel. The chosen
// volume and directory are remembered between openings; the name field
// starts empty every time and is emptied whenever another directory is shown. A path that would
// grow past 255 characters is refused, and the requester stays where it is.
#pragma once

#include <array>

#include "platform/gfx_mem.h"
#include "platform/typing.h"

namespace gb {

constexpr int RequesterPathBytes = 256;  // every path buffer, terminator included

// Remembered between openings, both NUL-terminated and empty at start.
extern std::array<char, RequesterPathBytes> DeviceString;     // the chosen volume, ending with "/"
extern std::array<char, RequesterPathBytes> DirectoryString;  // "dir/dir/" below the volume

// The requester polls KeyCursorUp and KeyCursorDown (platform/typing.h),
// held by the grey arrows, and KeyReturn while they are held.

// Takes over the screen and the input until the user confirms or cancels.
// 1 when confirmed, with `result` (RequesterPathBytes) holding DeviceString,
// DirectoryString and the name field's text joined; 0 when cancelled, with
// `result` empty. The screen still shows the requester afterwards.
int FileRequestor(char* result, const char* title);

// Shows the "READING..." text in the list area and presents the screen.
void PrintLoadingMessage();

// The requester's rules, for it and its tests.
// Cuts the last "name/" off `directory`; 0 when it is already empty.
int CutLastDirectory(char* directory);
// Appends `name` and "/" to `directory` (RequesterPathBytes); 0, with the
// directory unchanged, when the result or the full path with `device` would
// not fit.
int AppendDirectory(char* directory, const char* device, const char* name);
// The knob row for a scroll position, and the scroll position for a knob row.
int KnobRowFromScroll(int top, int bottom, int scroll, int max_scroll);
int ScrollFromKnobRow(int top, int bottom, int row, int max_scroll);

}  // namespace gb
