// The front end: artwork start-up, the file requester, the game screen and
// the in-game menu.
//
// Temporary: this is a stand-in with the real names and signatures, giving
// the least behaviour that lets a cartridge named on the command line play.
// The real front end replaces frontend/options.cpp and keeps these names and
// the two hooks below.
#pragma once

namespace gb {

// Loads the artwork and fonts; ends the program on failure.
void SetupGFX();

// Lets the user pick a file into buffer (256 bytes) under the given title.
// Non-zero when a file was chosen; 0 on cancel, buffer then empty.
int FileRequestor(char* buffer, const char* title);

// Draws the game screen around the Game Boy display.
void MakeGameScreen();

// Shows text to the user.
void ErrorMessage(const char* text);

// Once per drawn frame: presents the screen and runs the in-game menu.
void IngameUpdate();

// Called, when non-null, in every IngameUpdate, after the screen has been
// presented and before the menu is looked for: the game stands where a
// "Save" from the menu would find it. The headless runner saves its
// snapshots here.
extern void (*PresentHook)();

// When non-null, FileRequestor returns its answer without showing the
// requester: the headless runner, which has no one to ask, cancels.
extern int (*RequesterHook)(char* buffer, const char* title);

}  // namespace gb
