// The top of the program: start-up order, the choice of the first game and
// the play loop that plays one cartridge or snapshot after another.
#pragma once

#include <span>

#include "app/system.h"
#include "machine/gb.h"

namespace gb {

// When 0 or more, the display method GBMain selects whatever the preferences
// say (the METHOD setting itself is kept, so a prefs file written later keeps
// it too); -1 leaves the choice to the preferences. gbrun --wav sets 3.
extern int MethodOverride;
// True: the printer is attached whatever PRINTER says (gbrun --printer).
extern bool PrinterOverride;

// The emulation settings before the preferences are read.
void SetEmulationDefaults();

// The battery file name of a cartridge path, into out (NameBytes). The
// directory part is kept as given, since paths here are case-sensitive; the
// file name is upper-cased (ASCII a to z only), then a final ".GB" becomes
// ".SAV", or ".SAV" is appended. 0 when the name would not fit.
int MakeSaveName(const char* path, std::span<char, NameBytes> out);

// The quick save file of a cartridge or snapshot path: named as its battery
// file, with ".QS" in place of ".SAV" ("games/Quest.gb" gives
// "games/QUEST.QS"). 0 when the name would not fit.
int MakeQuickSaveName(const char* path, std::span<char, NameBytes> out);

// 1 when the cartridge was loaded and played, whatever ended the play; 0
// when it failed to load (or its battery name does not fit).
int PlayCart(const char* path);

// The play driver, with the driver's own slots in the ports (its Quit last
// in the quit path's work, after the game's battery and the prefs); every
// way out is a quit request (GXQuitCode), and the driver leaves through
// GXLeave: it never returns.
int GBMain(int argc, char** argv, const DriverSlots& driver);

}  // namespace gb
