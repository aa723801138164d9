// The front end: the widgets and the error box, the file requester, the scroll
// lists and the text field, the game screen with its menu, and the palette and
// keyboard dialogs. This header gathers them, and holds the port through
// which the headless runner and the tests watch and answer the front end.
#pragma once

#include "frontend/game_screen.h"
#include "frontend/key_dialog.h"
#include "frontend/palette_dialog.h"
#include "frontend/requester.h"
#include "frontend/scroll.h"
#include "frontend/widgets.h"

namespace gb {

// The front end's calls outwards. Both slots are nullable and start null,
// which is the front end with a user before it. The program's driver
// installs the port whole, in one place (InstallPorts), and tests put in
// the slots they watch; ResetFrontend empties it. Neither slot calls the
// other.
struct FrontendPort {
  // In every IngameUpdate, after the screen has been presented and before
  // the menu is looked for: the game stands where a "Save" from the menu
  // would find it. The headless runner saves its snapshots here.
  void (*Present)();
  // Answers every question the play loop and the in-game menu would put to
  // the user through the file requester (RequestFile); while it is set, the
  // error box of a failed load is written to standard output instead of
  // being shown, since no one would see or close it. The headless runner,
  // which has no one to ask, cancels; tests answer from a list.
  int (*Requester)(char* buffer, const char* title);
};
extern FrontendPort FrontendHooks;  // the program's one front end

// FileRequestor, or the port's Requester when one is set: the same contract
// (buffer of RequesterPathBytes, non-zero when a name was chosen).
int RequestFile(char* buffer, const char* title);

// Every global of the front end back to its start state: an empty port, no
// artwork or fonts (a saved screen is released; the artwork SetupGFX loaded
// is let go of, as the program never gives it back), the interface colours,
// the requester's place, the dialogs' working copies and the menu's.
void ResetFrontend();

}  // namespace gb
