// The file requester: the full-screen dialog in which the user picks a file.
//
// It lists the directory DeviceString + DirectoryString (the current
// directory when both are empty), directories first and in red, or the
// volumes, with four buttons, a slider with two arrows, a title followed by
// the directory shown, and a name field. Whatever is typed while it is open
// goes to the name field; the list scrolls with the grey Up and Down keys,
// the mouse wheel, the arrows and a click on the slider's track. The chosen
// volume and directory are remembered between openings, and the Load
// requester opens where its last game was chosen; the name field starts
// empty every time (Save's with the name suggested) and is emptied whenever
// another directory is shown. A path that would grow past 255 characters is
// refused, and the requester stays where it is.
//
// The name field takes a path: from the root ("/games/x.gb"), from the home
// directory ("~/games") or from the directory shown ("games/x.gb"). Return
// enters it when it leads to a directory and chooses it when it leads to a
// file. Load chooses only a file that is there; Save and Grab choose a new
// name in an existing directory, and replace a file only of their own kind (a
// snapshot, a picture) once the user has said yes.
#pragma once

#include <array>

#include "platform/gfx_mem.h"
#include "platform/typing.h"

namespace gb {

constexpr int RequesterPathBytes = 256;  // every path buffer, terminator included

// Remembered between openings, both NUL-terminated and empty at start.
extern std::array<char, RequesterPathBytes> DeviceString;     // the chosen volume, ending with "/"
extern std::array<char, RequesterPathBytes> DirectoryString;  // "dir/dir/" below the volume
// The name field's text at the next opening, emptied by it; "" for none.
extern std::array<char, RequesterPathBytes> SuggestedName;

// The requester's refusals: the line, then the reason under it.
constexpr const char* CannotLoadText = "Cannot load this file";
constexpr const char* CannotSaveText = "Could not save the game";
constexpr const char* CannotGrabText = "Could not save the picture";
constexpr const char* NotASnapshotReason = " is not a snapshot: it is kept";
constexpr const char* NotAPictureReason = " is not an IFF or PNG picture: it is kept";
// Asked before Save or Grab replaces a file, with the file's name under it.
constexpr const char* ReplaceQuestion = "Replace this file?";

// The arrows: a click moves the list a line; held, it moves on after
// ArrowRepeatPasses passes, one row a pass, twice as many rows every
// ArrowFasterPasses passes after that, at most ArrowFastestRows.
constexpr int ArrowRepeatPasses = 24;
constexpr int ArrowFasterPasses = 36;
constexpr int ArrowFastestRows = 8;

// The requester polls KeyCursorUp and KeyCursorDown (platform/typing.h),
// held by the grey arrows, and KeyReturn while they are held.

// Takes over the screen and the input until the user confirms or cancels.
// 1 when confirmed, with `result` (RequesterPathBytes) holding the path
// chosen: DeviceString, DirectoryString and the name field's text joined,
// the text alone when it is a path from the root, the home directory and
// the rest for "~/", or the file dropped (Load); 0 when cancelled, with
// `result` empty. The title says what is asked: TitleStrings 0 Load, 1
// Save, 2 Grab (compared by text), anything else a file to pick as typed.
// The screen still shows the requester afterwards.
int FileRequestor(char* result, const char* title);

// The requester's remembered places back to their start state; part of
// ResetFrontend.
void ResetRequester();

// Shows the "READING..." text in the list area and presents the screen.
void PrintLoadingMessage();

// The requester's rules, for it and its tests.
// Cuts the last "name/" off `directory`; 0 when it is already empty.
int CutLastDirectory(char* directory);
// Appends `name` and "/" to `directory` (RequesterPathBytes); 0, with the
// directory unchanged, when the result or the full path with `device` would
// not fit.
int AppendDirectory(char* directory, const char* device, const char* name);
// The rows an arrow moves the list in the pass after it has been held for
// `passes_held` passes (0 at its click, which moves it `line_rows`).
int ArrowScrollRows(int passes_held, int line_rows);
// The knob row for a scroll position, and the scroll position for a knob row.
int KnobRowFromScroll(int top, int bottom, int scroll, int max_scroll);
int ScrollFromKnobRow(int top, int bottom, int row, int max_scroll);

}  // namespace gb
