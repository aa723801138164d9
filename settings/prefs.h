// The preferences file "prefs": settings, key bindings, colours and texts.
//
// LoadPrefs reads the file once at start-up and moves every value it finds
// into its global: the settings of the machine, the joypad and the display
// (declared in machine/gb.h, machine/joypad.h and video/display.h), the
// globals below and the texts of the front end. A missing file or line keeps the defaults.
// SavePrefs writes the whole file anew from the globals. The file uses the syntax of
// settings/readvars.h; a string array line is read only when it has exactly
// as many items as its array has entries.
#pragma once

#include <array>
#include <span>

#include "platform/gfx_mem.h"

namespace gb {

constexpr const char* PrefsFileName = "prefs";

// The font picture and its cut file. The picture's name becomes
// "gfx/topaz11.iff" when a prefs file exists without a usable FONT_GFX line.
extern const char* FontGfxName;  // default "gfx/topaz11.pic"
extern const char* FontCutName;  // default "gfx/topaz11.txt"

// Settings that are only read and written back.
extern int ScrollOffset;  // default 0
extern int SpritesOn;     // default 1
extern int WindowOn;      // default 1
extern int BackgroundOn;  // default 1

// Texts of the front end, replaceable from the file. Entries are never null.
extern std::array<const char*, 10> KeyStrings;     // JOYPAD_NAMES: 8 controls, title, "Unnamed key"
extern std::array<const char*, 2> ErrorString;     // ERROR_MESSAGES
extern std::array<const char*, 5> FileStrings;     // FILE_REQUESTOR
extern std::array<const char*, 9> PaletteStrings;  // PALETTE_STRINGS
extern std::array<const char*, 9> MenuStrings;     // SIDE_MENU
extern std::array<const char*, 4> TitleStrings;    // TITLE_STRINGS
extern std::array<const char*, 1> KeyHintStrings;  // KEY_HINT: what the key dialog tells the user

// Remembered by the program itself (SaveRemembered): LASTDIR, the directory
// where the last game was chosen, from the root and without a final "/";
// "" for the working directory, which is the default.
extern std::array<char, 256> LastDirectory;
// And the game view, the window and the volume (VIEW=1, WINDOW=1280,800,
// FULLSCREEN=1, VOLUME=60). The window's size and full screen are the
// host's (HostWindowPlacement) once it has a window; the program hands
// these over with HostPlaceWindow.
extern int GameView;      // VIEW: 1 the window shows the Game Boy picture alone; default 0
extern int Volume;        // VOLUME: per cent of the full level, 0 to 100; default 100
extern int WindowWidth;   // WINDOW: the size out of full screen, window points; 0 x 0
extern int WindowHeight;  //   (the default) for the size the window opens with
extern int FullScreen;    // FULLSCREEN: 1 full screen; default 0
// The link cable to another program, kept as the file has them (neither
// is written while off, the default): LINK_LISTEN=PORT listens there,
// LINK_CONNECT="HOST:PORT" connects there; the command line's options win.
extern int LinkListenPort;                   // 0: off; 1 to 65535
extern std::array<char, 256> LinkConnectTo;  // "": off
constexpr int MaxWindowSide = 16384;

// One key the keyboard dialog can name: its text and its fixed key code.
struct KeyNameEntry {
  const char* Name;
  int Code;
};

constexpr int NKeyNames = 90;
// Names replaceable ten at a time from KEYNAMES_0 to KEYNAMES_8; codes fixed.
extern std::array<KeyNameEntry, NKeyNames> KeyNames;

// Both return 1 when the file was read or written, 0 otherwise; callers in the
// program ignore the result, as nothing is reported to the user. A file
// larger than MaxPrefsBytes is not read: one line says so and every setting
// keeps its default.
// A snapshot brings VERBOSE, VPERIOD, UPERIOD, LINEDELAY and CHECKCRC of its
// own, which hold while it plays; SavePrefs writes the user's own values of
// those five instead: the ones LoadPrefs left (read or default), or, when it
// has not run since ResetPrefs, the globals as they are.
int LoadPrefs();
int SavePrefs();
constexpr long MaxPrefsBytes = 1L << 20;

// When the program ends: writes the prefs file as SavePrefs does when one of
// the values the program remembers by itself differs from what the file
// holds (LASTDIR, VIEW, WINDOW, FULLSCREEN, VOLUME). Each is written only
// when it is not at its default, after every other line. 1 when nothing had
// to be written or the file was written, 0 when the write failed.
int SaveRemembered();
// What the file holds is taken again from the values in force: for the
// program once it has put the file's window in force (LoadPrefs reads it
// before the window has it).
void NoteRemembered();

// Looks `key` up in `text`; only when its line has exactly strings.size()
// items does each string item replace its entry with a new copy. The strings
// replaced are not released.
void ReadStringArray(const char* text, const char* key, std::span<const char*> strings);

// Writes the line KEY="s0","s1",...\n into `line` in the manner of snprintf
// (at most `room` bytes, zero-terminated when room > 0) and returns the
// length of the whole line, so a first call with room 0 measures it.
int WriteStringArray(const char* key, char* line, int room, std::span<const char* const> strings);

// A new copy of `text` (out of memory is fatal).
char* StringClone(const char* text);

// Puts every value the file holds back to its built-in default, the settings
// other modules own included, and releases the strings LoadPrefs made; a
// SavePrefs after it writes the file of a program that read none.
void ResetPrefs();

}  // namespace gb
