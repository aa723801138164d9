// The game screen and the in-game menu.
//
// Before every game the backdrop picture slides up into place around the
// Game Boy display (MakeGameScreen). While the game runs, every drawn frame
// ends in IngameUpdate, which presents the screen and, while the right mouse
// button or F2 is held, opens the menu and carries out its choice. The menu,
// and every dialog it opens, runs inside that call, so the emulation stands
// still until it returns. "Load" and "Quit" end the game in play by clearing
// CPURunning and leave GameOption for the play loop to act on.
#pragma once

#include <array>
#include <string>

#include "machine/gb.h"
#include "machine/savegame.h"
#include "platform/gfx_mem.h"

namespace gb {

extern std::array<char, NameBytes> GameToLoad;  // path to play next, zero-terminated
extern int GameOption;  // when the game in play ends: 1 play GameToLoad next, 0 quit

// Quick save and load. F5 writes a snapshot of the game in play to
// QuickSaveName; F8 ends the game and has the play loop restore that file
// (QuickLoad 1, GameToLoad the file), which then keeps QuickBatteryName, the
// battery file of the cartridge the game came from ("" for one that came
// from a snapshot), and the same QuickSaveName. F8 first reads the whole
// file: one that would not play, or was made from another cartridge than
// QuickCartridge, is refused with its reason and the game goes on. A key
// bound to the joypad is the joypad's: then F5 or F8 does nothing.
extern std::array<char, NameBytes> QuickSaveName;  // "" when the game in play has none
extern std::array<char, NameBytes> QuickBatteryName;
// The header (title to checksum) of the game F8 left, whose quick save alone plays.
extern std::array<std::uint8_t, CartridgeIdBytes> QuickCartridge;
extern int QuickLoad;
constexpr int KeyF5 = 0x54;
constexpr int KeyF8 = 0x57;
// The window's keys of play, each the joypad's instead when bound to it:
// F3 the game view, F6 and F7 the volume down and up, F9 mute (Pause, the
// host's own key, pauses).
constexpr int KeyF3 = 0x52;
constexpr int KeyF6 = 0x55;
constexpr int KeyF7 = 0x56;
constexpr int KeyF9 = 0x58;
// What the title says for two seconds after a quick save ("saved QUEST.QS").
constexpr const char* QuickSavedNotice = "saved ";
constexpr const char* QuickSaveFailedMessage = "Could not save the game";
constexpr const char* QuickLoadFailedMessage = "No quick save to load";
constexpr const char* QuickLoadRefusedMessage = "Quick save refused";

extern int BackdropX;  // screen column of the backdrop's left edge at rest, 40
extern int BackdropY;  // screen row of the backdrop's top edge at rest, 0

// The seven entries of the menu, in order (MenuStrings entries 1 to 7).
constexpr int MenuLoad = 0;
constexpr int MenuPalette = 1;
constexpr int MenuKeys = 2;
constexpr int MenuSave = 3;
constexpr int MenuGrab = 4;
constexpr int MenuQuit = 5;
constexpr int MenuCancel = 6;
constexpr int NumMenuEntries = 7;

// Clears the screen, slides the backdrop in from the bottom (one position per
// presentation) and blanks the Game Boy display with its first colour.
void MakeGameScreen();

// The menu's globals back to their start state (GameToLoad "aa.GB", GameOption
// 0, no quick save and no notice, the backdrop at rest); part of ResetFrontend.
void ResetGameScreen();

// Once per drawn frame: presents the screen, runs the front end port's
// Present, and opens the menu while the right button or F2 is held.
void IngameUpdate();

// Shows `title` and the `count` entry texts until one is chosen; returns its
// index. The screen is as before when it returns.
int DoMenu(const char* title, const char* const* entries, int count);

// The messages of a failed "Save" and "Grab"; the old file is kept.
constexpr const char* SaveFailedMessage = "Could not save the game";
constexpr const char* GrabFailedMessage = "Could not save the picture";

// The name the Save requester suggests for the game whose quick save is
// `quick_save_name`: its file name with ".GBS" for ".QS" ("games/QUEST.QS"
// gives "QUEST.GBS"; a snapshot's "SNAP.GBS.QS" gives "SNAP.GBS"); "" for
// none.
std::string SuggestedSnapshotName(const char* quick_save_name);

// How "Grab" writes `path`: PictureTypePNG for a name ending in ".png" in
// any case, PictureTypeLBM otherwise.
int GrabPictureType(const char* path);

// ---- The menu's rules, for DoMenu and its tests ----

constexpr int MenuTop = 30;          // row of entry 0
constexpr int MenuLineSpacing = 16;  // rows from one entry to the next
constexpr int MenuDoubleClick = 29;  // most passes between the clicks of a double click
constexpr int MenuStartPasses = 31;  // passes since click at opening: no double click yet
constexpr int MenuKeyRepeat = 20;    // passes between the moves of a held key

// Where entry `index` of `width` pixels lies: centred across the screen.
GXRect MenuEntryRect(int index, int width, int height);

// What the menu carries from one pass to the next.
struct MenuState {
  int Current;           // the highlighted entry
  int PassesSinceClick;  // MenuStartPasses at opening
  int Repeat;            // 1 while a held key moved the highlight
  int PassCounter;       // passes since the keys were last looked at
};

// What one pass sees.
struct MenuInput {
  int Click;     // the left button went down since the previous pass
  int Hit;       // the entry under the mouse, or -1
  int DownHeld;  // the key bound to Down
  int UpHeld;    // the key bound to Up
  int Choose;    // the key bound to Button A, or Return
};

struct MenuPass {
  int Entry;  // the entry to highlight next (Current when nothing moved)
  int Leave;  // 1: the menu closes on Current
};

MenuState StartMenu();
// One pass of the rules over `count` entries: updates the counters of `state`
// (not Current, which DoMenu moves once it has redrawn the entries).
MenuPass MenuRules(MenuState* state, const MenuInput& input, int count);

}  // namespace gb
