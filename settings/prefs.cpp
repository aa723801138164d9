// The preferences file.
//
// LoadPrefs loads "prefs" whole, terminates a copy of it and looks each key
// up with FindVariable, in a fixed order: colours, font names, key bindings,
// key names, the string arrays, then the settings. SavePrefs produces the
// lines twice through the same code: once to add up their length, once to
// copy them into one block, which is written in one piece: plain text, its
// last line ended by a line feed. The block's zero byte, which formatting
// needs, stays out of the file; a file written with one at its end, as
// earlier versions did, still reads the same.
//
// Strings read from the file replace built-in constants. Each slot remembers
// the copy it was last given, so a later replacement (or ResetPrefs) can
// release that copy and never a constant.
#include "settings/prefs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <tuple>

#include "cpu/z80.h"
#include "machine/gb.h"
#include "machine/joypad.h"
#include "platform/host.h"
#include "platform/printable.h"
#include "settings/readvars.h"
#include "video/display.h"

namespace gb {

namespace {

constexpr const char* DefaultFontGfxName = "gfx/topaz11.pic";
constexpr const char* FallbackFontGfxName = "gfx/topaz11.iff";
constexpr const char* DefaultFontCutName = "gfx/topaz11.txt";

constexpr std::array<const char*, 10> DefaultKeyStrings = {
    "Right",      "Left",     "Up",
    "Down",       "Button A", "Button B",
    "Select",     "Start",    "Keyboard options",
    "Unnamed key"};
constexpr std::array<const char*, 2> DefaultErrorString = {"Bad gameboy file",
                                                           "Trouble reading disk"};
constexpr std::array<const char*, 5> DefaultFileStrings = {"PARENT", "VOLUMES", "OK", "CANCEL",
                                                           "READING..."};
constexpr std::array<const char*, 9> DefaultPaletteStrings = {
    "Red", "Green", "Blue", "Okay", "Cancel", "Back", "Window", "Sprite 0", "Sprite 1"};
constexpr std::array<const char*, 9> DefaultMenuStrings = {
    "Main menu", "Load", "Palette", "Keys", "Save", "Grab", "Quit", "Cancel", "Dump Gfx"};
constexpr std::array<const char*, 4> DefaultTitleStrings = {"Load Game", "Save Game", "Screen Grab",
                                                            "Palette Options"};
constexpr std::array<const char*, 1> DefaultKeyHintStrings = {"Return, then the new key"};

constexpr std::array<KeyNameEntry, NKeyNames> DefaultKeyNames = {{
    {"Backspace", 65},
    {"Escape", 69},
    {"F1", 80},
    {"F2", 81},
    {"F3", 82},
    {"F4", 83},
    {"F5", 84},
    {"F6", 85},
    {"F7", 86},
    {"F8", 87},
    {"F9", 88},
    {"F10", 89},
    {"1", 1},
    {"2", 2},
    {"3", 3},
    {"4", 4},
    {"5", 5},
    {"6", 6},
    {"7", 7},
    {"8", 8},
    {"9", 9},
    {"0", 10},
    {"-", 11},
    {"=", 12},
    {"Tab", 66},
    {"Q", 16},
    {"W", 17},
    {"E", 18},
    {"R", 19},
    {"T", 20},
    {"Y", 21},
    {"U", 22},
    {"I", 23},
    {"O", 24},
    {"P", 25},
    {"Square bracket(l)", 26},
    {"Square bracket(r)", 27},
    {"Return", 68},
    {"Control", 99},
    {"Caps lock", 98},
    {"A", 32},
    {"S", 33},
    {"D", 34},
    {"F", 35},
    {"G", 36},
    {"H", 37},
    {"J", 38},
    {"K", 39},
    {"l", 40},
    {"Semi colon", 41},
    {"Hash", 0},
    {"Left shift", 96},
    {"Z", 49},
    {"X", 50},
    {"C", 51},
    {"V", 52},
    {"B", 53},
    {"N", 54},
    {"M", 55},
    {"Comma", 56},
    {"Full stop", 57},
    {"Forward slash", 58},
    {"Right shift", 97},
    {"Left alt", 100},
    {"Left amiga", 102},
    {"Space", 64},
    {"Right amiga", 103},
    {"Right alt", 101},
    {"Delete", 70},
    {"Cursor left", 79},
    {"Cursor right", 78},
    {"Cursor up", 76},
    {"Cursor down", 77},
    {"Left bracket", 90},
    {"Right bracket", 91},
    {"Forward slash", 92},
    {"7 (numpad)", 61},
    {"8 (numpad)", 62},
    {"9 (numpad)", 63},
    {"-", 93},
    {"4 (numpad)", 45},
    {"5 (numpad)", 46},
    {"6 (numpad)", 47},
    {"+", 74},
    {"1 (numpad)", 29},
    {"2 (numpad)", 30},
    {"3 (numpad)", 31},
    {"Enter", 67},
    {"0 (numpad)", 15},
    {"Full stop (numpad)", 60},
}};

constexpr int KeyNamesPerLine = 10;
constexpr int KeyNameLines = NKeyNames / KeyNamesPerLine;
constexpr int PaletteComponents = 3;  // red, green, blue
constexpr unsigned ByteMask = 0xFF;   // byte settings keep their low eight bits

// The copy each slot was last given by this module, or null.
std::array<char*, 10> OwnedKeyStrings{};
std::array<char*, 2> OwnedErrorString{};
std::array<char*, 5> OwnedFileStrings{};
std::array<char*, 9> OwnedPaletteStrings{};
std::array<char*, 9> OwnedMenuStrings{};
std::array<char*, 4> OwnedTitleStrings{};
std::array<char*, 1> OwnedKeyHintStrings{};
std::array<char*, NKeyNames> OwnedKeyNames{};
char* OwnedFontGfxName = nullptr;
char* OwnedFontCutName = nullptr;

// Puts a new copy of `text` into `slot`, releasing the copy the slot held if
// it was one of ours.
void set_string(const char*& slot, char*& owned, const char* text) {
  char* copy = StringClone(text);
  if (owned != nullptr && slot == owned) {
    GXFreeMem(owned);
  }
  slot = copy;
  owned = copy;
}

void reset_string(const char*& slot, char*& owned, const char* text) {
  if (owned != nullptr && slot == owned) {
    GXFreeMem(owned);
  }
  owned = nullptr;
  slot = text;
}

// ReadStringArray, with the slots' copies tracked when `owned` is given.
void read_strings(const char* text, const char* key, std::span<const char*> strings,
                  std::span<char*> owned) {
  Variable* variable = FindVariable(key, text);
  if (variable == nullptr) {
    return;
  }
  if (variable->Count == static_cast<int>(strings.size())) {
    for (std::size_t i = 0; i < strings.size(); ++i) {
      const VariableItem& item = variable->Items[i];
      if (item.Type != ItemString) {
        continue;
      }
      if (owned.empty()) {
        strings[i] = StringClone(item.String);
      } else {
        set_string(strings[i], owned[i], item.String);
      }
    }
  }
  KillVariable(variable);
}

// What a line of one number holds.
enum class NumberRead {
  Absent,  // no line
  Number,  // `number` holds it
  Refused  // anything else; `value` holds it as the file does, fit to print
};

struct NumberLine {
  NumberRead read = NumberRead::Absent;
  int number = 0;
  std::string value;
};

// Of a refused value, this many bytes are shown; a line of a megabyte must
// not become a message of a megabyte.
constexpr std::size_t MaxShownValueBytes = 40;

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

// The value as a message shows it: up to the end of its line, without the
// blanks that end it, cut short and with every control byte escaped.
std::string shown_value(const char* value) {
  std::size_t length = 0;
  while (value[length] != '\0' && value[length] != '\n') ++length;
  while (length > 0 && is_blank(value[length - 1])) --length;
  if (length <= MaxShownValueBytes) return PrintableName(std::string_view(value, length));
  return PrintableName(std::string_view(value, MaxShownValueBytes)) + "...";
}

// What a message shows of a line that is not the number it should be.
std::string said(const NumberLine& line) {
  return line.read == NumberRead::Number ? std::to_string(line.number) : line.value;
}

// The line of `key` as one number: its decimal digits and nothing after them
// but blanks (a file edited on DOS ends its lines with a carriage return). A
// sign, a fraction, a second item or any other junk refuses the whole line,
// so that "CPU=1.5" or "SLOW_DOWN=5 minutes" is not taken for a number.
NumberLine find_number(const char* text, const char* key) {
  NumberLine line;
  const char* value = FindValue(key, text);
  if (value == nullptr) return line;
  const char* end = value;
  while (*end >= '0' && *end <= '9') ++end;
  const bool digits = end != value;
  while (is_blank(*end)) ++end;
  if (!digits || (*end != '\0' && *end != '\n')) {
    line.read = NumberRead::Refused;
    line.value = shown_value(value);
    return line;
  }
  Variable* variable = FindVariable(key, text);
  line.read = NumberRead::Number;
  line.number = variable->Items[0].Number;
  KillVariable(variable);
  return line;
}

// The number of the line, or false when there is none; a refused value is
// said in one line and changes nothing.
bool read_number(const char* text, const char* key, int keeping, int& number) {
  const NumberLine line = find_number(text, key);
  if (line.read == NumberRead::Refused) {
    std::printf("%s=%s is not a number; keeping %d\n", key, line.value.c_str(), keeping);
  }
  number = line.number;
  return line.read == NumberRead::Number;
}

void read_int(const char* text, const char* key, int& setting) {
  int number = 0;
  if (read_number(text, key, setting, number)) {
    setting = number;
  }
}

// A setting with an upper limit: a number above it is ignored, with a line
// that says so, like an unreadable one.
void read_limited(const char* text, const char* key, int& setting, int limit) {
  int number = 0;
  if (!read_number(text, key, setting, number)) return;
  if (number <= limit) {
    setting = number;
  } else {
    std::printf("%s=%d is above %d; keeping %d\n", key, number, limit, setting);
  }
}

void read_byte(const char* text, const char* key, std::uint8_t& setting) {
  int number = 0;
  if (read_number(text, key, setting, number)) {
    setting = static_cast<std::uint8_t>(number & ByteMask);
  }
}

// The display method: a number that names one, or method 1 with a line that
// says so.
void read_method(const char* text, const char* key, int& setting) {
  const NumberLine line = find_number(text, key);
  if (line.read == NumberRead::Absent) return;
  if (line.read == NumberRead::Number && line.number < NumMethods) {
    setting = line.number;
    return;
  }
  std::printf("%s=%s is not a display method; using method %d\n", key, said(line).c_str(),
              DefaultMethod);
  setting = DefaultMethod;
}

// Exactly 0 or 1; anything else is ignored with a line that says so.
void read_switch(const char* text, const char* key, int& setting) {
  const NumberLine line = find_number(text, key);
  if (line.read == NumberRead::Absent) return;
  if (line.read == NumberRead::Number && (line.number == 0 || line.number == 1)) {
    setting = line.number;
    return;
  }
  std::printf("%s=%s is neither 0 nor 1; keeping %d\n", key, said(line).c_str(), setting);
}

// The CPU rules are a switch: RulesOwn or RulesConsole.
static_assert(RulesOwn == 0 && RulesConsole == 1, "the rules are a switch");

void read_byte_switch(const char* text, const char* key, std::uint8_t& setting) {
  int value = setting;
  read_switch(text, key, value);
  setting = static_cast<std::uint8_t>(value);
}

void read_palette(const char* text) {
  for (std::size_t n = 0; n < GameBoyPalette.size(); ++n) {
    char key[32];
    std::snprintf(key, sizeof key, "GB_PALETTE%d", static_cast<int>(n));
    Variable* variable = FindVariable(key, text);
    if (variable == nullptr) {
      GXPrintf("Couldnt find %s\n", key);
      continue;
    }
    if (variable->Count != PaletteComponents) {
      GXPrintf("Wrong number of variables\n");
    } else {
      std::array<std::uint8_t*, PaletteComponents> components = {
          &GameBoyPalette[n].Red, &GameBoyPalette[n].Green, &GameBoyPalette[n].Blue};
      for (int i = 0; i < PaletteComponents; ++i) {
        const VariableItem& item = variable->Items[i];
        if (item.Type == ItemNumber) {
          *components[i] = static_cast<std::uint8_t>(item.Number & ByteMask);
        }
      }
    }
    KillVariable(variable);
  }
}

// A file name from the line's first string item, or the fallback. An empty
// name could never be opened, so it counts as no name.
void read_name(const char* text, const char* key, const char*& slot, char*& owned,
               const char* fallback) {
  Variable* variable = FindVariable(key, text);
  if (variable != nullptr && variable->Items[0].Type == ItemString &&
      variable->Items[0].String[0] != '\0') {
    GXPrintf("%s\n", variable->Items[0].String);
    set_string(slot, owned, variable->Items[0].String);
  } else {
    set_string(slot, owned, fallback);
  }
  KillVariable(variable);
}

void read_key_prefs(const char* text) {
  Variable* variable = FindVariable("KEY_PREFS", text);
  if (variable == nullptr) {
    return;
  }
  if (variable->Count == static_cast<int>(KeyPrefs.size())) {
    for (std::size_t i = 0; i < KeyPrefs.size(); ++i) {
      if (variable->Items[i].Type == ItemNumber) {
        KeyPrefs[i] = variable->Items[i].Number;
      }
    }
  }
  KillVariable(variable);
}

void read_key_names(const char* text) {
  for (int k = 0; k < KeyNameLines; ++k) {
    char key[32];
    std::snprintf(key, sizeof key, "KEYNAMES_%d", k);
    std::array<const char*, KeyNamesPerLine> names{};
    for (int i = 0; i < KeyNamesPerLine; ++i) {
      names[i] = KeyNames[k * KeyNamesPerLine + i].Name;
    }
    read_strings(text, key, names,
                 std::span<char*>(OwnedKeyNames).subspan(k * KeyNamesPerLine, KeyNamesPerLine));
    for (int i = 0; i < KeyNamesPerLine; ++i) {
      KeyNames[k * KeyNamesPerLine + i].Name = names[i];
    }
  }
}

// The text of the file being written: in the measuring pass Block is null and
// only Used grows.
struct PrefsText {
  char* Block;
  std::int64_t Size;
  std::int64_t Used;
};

char* room_at(const PrefsText& out) {
  return out.Block != nullptr ? out.Block + out.Used : nullptr;
}

int room_left(const PrefsText& out) {
  return out.Block != nullptr ? static_cast<int>(out.Size - out.Used) : 0;
}

void put_line(PrefsText& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

void put_line(PrefsText& out, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  const int length =
      std::vsnprintf(room_at(out), static_cast<std::size_t>(room_left(out)), format, args);
  va_end(args);
  if (length > 0) {
    out.Used += length;
  }
}

void put_strings(PrefsText& out, const char* key, std::span<const char* const> strings) {
  const int length = WriteStringArray(key, room_at(out), room_left(out), strings);
  if (length > 0) {
    out.Used += length;
  }
}

unsigned byte_setting(int value) {
  return static_cast<unsigned>(value) & ByteMask;
}

}  // namespace

const char* FontGfxName = DefaultFontGfxName;
const char* FontCutName = DefaultFontCutName;
int ScrollOffset = 0;
int SpritesOn = 1;
int WindowOn = 1;
int BackgroundOn = 1;
std::array<const char*, 10> KeyStrings = DefaultKeyStrings;
std::array<const char*, 2> ErrorString = DefaultErrorString;
std::array<const char*, 5> FileStrings = DefaultFileStrings;
std::array<const char*, 9> PaletteStrings = DefaultPaletteStrings;
std::array<const char*, 9> MenuStrings = DefaultMenuStrings;
std::array<const char*, 4> TitleStrings = DefaultTitleStrings;
std::array<const char*, 1> KeyHintStrings = DefaultKeyHintStrings;
std::array<char, 256> LastDirectory{};
std::array<KeyNameEntry, NKeyNames> KeyNames = DefaultKeyNames;
int GameView = 0;
int Volume = 100;
int LinkListenPort = 0;
std::array<char, 256> LinkConnectTo{};
int WindowWidth = 0;
int WindowHeight = 0;
int FullScreen = 0;

namespace {

// One line (or, for the colours and the key names, one group of lines) of
// the file. The table below drives all three of LoadPrefs, SavePrefs and
// ResetPrefs: the file is written in table order, read in LoadOrder, and
// every entry's reset puts its default back.
enum class Kind {
  Number,         // KEY=n into `number`, at most `limit` when limit > 0
  Verbose,        // KEY=n into `number`, its low eight bits
  Byte,           // KEY=n into `byte`, its low eight bits
  Method,         // KEY=n into `number`, a display method's number
  Palette,        // GB_PALETTE0 to GB_PALETTE15=r,g,b
  FileName,       // KEY="name" into `name`, or `fallback` without a usable line
  KeyBindings,    // KEY_PREFS=eight key codes
  Texts,          // KEY="text",... into `texts`, exactly as many as it has
  KeyNameGroups,  // KEYNAMES_0 to KEYNAMES_8, ten names each
  Switch,         // KEY=0 or 1 into `byte`; the line only when it is not `initial`
};

struct Setting {
  Kind kind;
  const char* key;
  int* number = nullptr;
  std::uint8_t* byte = nullptr;
  int initial = 0;  // Number, Verbose, Byte, Method
  int limit = 0;    // Number
  const char** name = nullptr;
  char** owned_name = nullptr;
  const char* default_name = nullptr;
  const char* fallback = nullptr;
  std::span<const char*> texts{};
  std::span<char*> owned_texts{};
  std::span<const char* const> default_texts{};
  // A snapshot carries its own value, which holds while it plays; the file
  // keeps the user's (what LoadPrefs left).
  bool carried_by_snapshots = false;
  // Texts added after files were first written: their line only when they
  // are not at their defaults, so that those files are written as they were.
  bool only_when_changed = false;
};

const std::array<Setting, 25> Settings = {{
    {.kind = Kind::Number,
     .key = "SLOW_DOWN",
     .number = &SlowDown,
     .initial = 0,
     .limit = MaxSlowDown},
    {.kind = Kind::Verbose,
     .key = "VERBOSE",
     .number = &GB->Config.Verbose,
     .initial = DefaultVerbose,
     .carried_by_snapshots = true},
    {.kind = Kind::Number,
     .key = "VPERIOD",
     .number = &GB->Config.VPeriod,
     .initial = DefaultVPeriod,
     .limit = MaxVPeriod,
     .carried_by_snapshots = true},
    {.kind = Kind::Byte,
     .key = "UPERIOD",
     .byte = &GB->Config.UPeriod,
     .initial = DefaultUPeriod,
     .carried_by_snapshots = true},
    {.kind = Kind::Byte,
     .key = "LINEDELAY",
     .byte = &GB->Config.LineDelay,
     .initial = DefaultLineDelay,
     .carried_by_snapshots = true},
    {.kind = Kind::Byte,
     .key = "CHECKCRC",
     .byte = &GB->Config.CheckCRC,
     .initial = DefaultCheckCRC,
     .carried_by_snapshots = true},
    {.kind = Kind::Number, .key = "SCROLL_OFFSET", .number = &ScrollOffset, .initial = 0},
    {.kind = Kind::Method, .key = "METHOD", .number = &method, .initial = DefaultMethod},
    {.kind = Kind::Number, .key = "SPRITES_ON", .number = &SpritesOn, .initial = 1},
    {.kind = Kind::Number, .key = "WINDOW_ON", .number = &WindowOn, .initial = 1},
    {.kind = Kind::Number, .key = "BACKGROUND_ON", .number = &BackgroundOn, .initial = 1},
    {.kind = Kind::Palette, .key = "GB_PALETTE"},
    // A prefs file without a usable FONT_GFX line names the font picture
    // of the IFF format instead.
    {.kind = Kind::FileName,
     .key = "FONT_GFX",
     .name = &FontGfxName,
     .owned_name = &OwnedFontGfxName,
     .default_name = DefaultFontGfxName,
     .fallback = FallbackFontGfxName},
    {.kind = Kind::FileName,
     .key = "FONT_CUT",
     .name = &FontCutName,
     .owned_name = &OwnedFontCutName,
     .default_name = DefaultFontCutName,
     .fallback = DefaultFontCutName},
    {.kind = Kind::KeyBindings, .key = "KEY_PREFS"},
    {.kind = Kind::Texts,
     .key = "JOYPAD_NAMES",
     .texts = KeyStrings,
     .owned_texts = OwnedKeyStrings,
     .default_texts = DefaultKeyStrings},
    {.kind = Kind::Texts,
     .key = "ERROR_MESSAGES",
     .texts = ErrorString,
     .owned_texts = OwnedErrorString,
     .default_texts = DefaultErrorString},
    {.kind = Kind::Texts,
     .key = "FILE_REQUESTOR",
     .texts = FileStrings,
     .owned_texts = OwnedFileStrings,
     .default_texts = DefaultFileStrings},
    {.kind = Kind::Texts,
     .key = "PALETTE_STRINGS",
     .texts = PaletteStrings,
     .owned_texts = OwnedPaletteStrings,
     .default_texts = DefaultPaletteStrings},
    {.kind = Kind::Texts,
     .key = "SIDE_MENU",
     .texts = MenuStrings,
     .owned_texts = OwnedMenuStrings,
     .default_texts = DefaultMenuStrings},
    {.kind = Kind::Texts,
     .key = "TITLE_STRINGS",
     .texts = TitleStrings,
     .owned_texts = OwnedTitleStrings,
     .default_texts = DefaultTitleStrings},
    {.kind = Kind::KeyNameGroups, .key = "KEYNAMES_"},
    // Last, and written only when set, so that every file written before it
    // existed is still written byte for byte. A snapshot's rules change
    // CPURules, never this.
    {.kind = Kind::Switch, .key = "CPU", .byte = &GB->Config.CPUSetting, .initial = RulesOwn},
    {.kind = Kind::Texts,
     .key = "KEY_HINT",
     .texts = KeyHintStrings,
     .owned_texts = OwnedKeyHintStrings,
     .default_texts = DefaultKeyHintStrings,
     .only_when_changed = true},
    // Written only when on, so that the files written before it stay as
    // they were.
    {.kind = Kind::Switch,
     .key = "PRINTER",
     .byte = &GB->Config.PrinterSetting,
     .initial = DefaultPrinterSetting},
}};

// The order in which LoadPrefs looks the entries up (indices into
// Settings): colours, font names, key bindings, key names, the texts, then
// the settings. Its messages and its allocations come in this order.
constexpr std::array<int, 25> LoadOrder = {11, 12, 13, 14, 21, 15, 16, 17, 18, 19, 20, 7, 8,
                                           9,  10, 6,  0,  1,  2,  3,  4,  5,  22, 23, 24};
static_assert(LoadOrder.size() == std::tuple_size_v<decltype(Settings)>,
              "every entry is read once");

const Setting& setting(int index) {
  return Settings[static_cast<std::size_t>(index)];
}

void load_setting(const Setting& entry, const char* text) {
  switch (entry.kind) {
    case Kind::Number:
      if (entry.limit > 0) {
        // Beyond their limits, the wait after each frame would hold the game
        // for minutes, and the frame period would keep even Escape unseen
        // for as long.
        read_limited(text, entry.key, *entry.number, entry.limit);
      } else {
        read_int(text, entry.key, *entry.number);
      }
      return;
    case Kind::Verbose: {
      int number = 0;
      if (read_number(text, entry.key, *entry.number, number))
        *entry.number = static_cast<int>(byte_setting(number));
      return;
    }
    case Kind::Byte:
      read_byte(text, entry.key, *entry.byte);
      return;
    case Kind::Method:
      read_method(text, entry.key, *entry.number);
      return;
    case Kind::Palette:
      read_palette(text);
      return;
    case Kind::FileName:
      read_name(text, entry.key, *entry.name, *entry.owned_name, entry.fallback);
      return;
    case Kind::KeyBindings:
      read_key_prefs(text);
      return;
    case Kind::Texts:
      read_strings(text, entry.key, entry.texts, entry.owned_texts);
      return;
    case Kind::KeyNameGroups:
      read_key_names(text);
      return;
    case Kind::Switch:
      read_byte_switch(text, entry.key, *entry.byte);
      return;
  }
}

// One group of ten key names, as the file holds them.
std::array<const char*, KeyNamesPerLine> key_name_line(int line) {
  std::array<const char*, KeyNamesPerLine> names{};
  for (int i = 0; i < KeyNamesPerLine; ++i) names[i] = KeyNames[line * KeyNamesPerLine + i].Name;
  return names;
}

// The user's own values of the settings snapshots carry, by index in
// Settings, as LoadPrefs left them; unknown until it runs (after ResetPrefs).
std::array<int, Settings.size()> user_values{};
bool user_values_known = false;

int current_value(const Setting& entry) {
  return entry.byte != nullptr ? *entry.byte : *entry.number;
}

void remember_user_values() {
  for (std::size_t i = 0; i < Settings.size(); ++i) {
    if (Settings[i].carried_by_snapshots) user_values[i] = current_value(Settings[i]);
  }
  user_values_known = true;
}

// The value the file gets: the user's own for a setting a snapshot may have
// replaced, the one in force for the rest.
int saved_value(const Setting& entry) {
  if (entry.carried_by_snapshots && user_values_known) {
    return user_values[static_cast<std::size_t>(&entry - Settings.data())];
  }
  return current_value(entry);
}

bool texts_at_default(const Setting& entry) {
  for (std::size_t i = 0; i < entry.texts.size(); ++i) {
    if (std::strcmp(entry.texts[i], entry.default_texts[i]) != 0) return false;
  }
  return true;
}

// The values the program remembers by itself, written after every other
// line, each only when it is not at its default. `read` takes the line from
// the file's text, `live` gives the value in force as the file writes it
// after "KEY=", `initial` the default's.
struct RememberedKey {
  const char* key;
  void (*read)(const char* text);
  std::string (*live)();
  std::string (*initial)();
};

std::string quoted(const char* text) {
  return std::string("\"") + text + "\"";
}

// LASTDIR: a directory from the root, which a quoted item can hold.
void read_last_directory(const char* text) {
  Variable* variable = FindVariable("LASTDIR", text);
  if (variable == nullptr) return;
  const VariableItem& item = variable->Items[0];
  if (item.Type == ItemString && item.String[0] == '/' &&
      std::strlen(item.String) < LastDirectory.size())
    std::snprintf(LastDirectory.data(), LastDirectory.size(), "%s", item.String);
  KillVariable(variable);
}

// The window's state is the host's once it has any; before (a program
// without a window, or one that has not handed it over yet) it is what the
// file said.
HostWindowPlace window_state() {
  HostWindowPlace place = HostWindowPlacement();
  if (place.Width <= 0 || place.Height <= 0) {
    place = HostWindowPlace{WindowWidth, WindowHeight, FullScreen != 0, 0, 0};
  }
  return place;
}

// No line for the size the window opens with.
std::string live_window() {
  const HostWindowPlace place = window_state();
  if (place.Width <= 0 || place.Height <= 0 ||
      (place.Width == place.OpeningWidth && place.Height == place.OpeningHeight)) {
    return "";
  }
  return std::to_string(place.Width) + "," + std::to_string(place.Height);
}

void read_volume(const char* text) {
  const NumberLine line = find_number(text, "VOLUME");
  if (line.read == NumberRead::Absent) return;
  if (line.read == NumberRead::Number && line.number <= 100) {
    Volume = line.number;
  } else {
    std::printf("VOLUME=%s is not between 0 and 100; keeping %d\n", said(line).c_str(), Volume);
  }
}

// Two numbers, the frame's size at least; a line of another shape is
// damaged and keeps the default quietly.
void read_window(const char* text) {
  Variable* variable = FindVariable("WINDOW", text);
  if (variable == nullptr) return;
  if (variable->Count == 2 && variable->Items[0].Type == ItemNumber &&
      variable->Items[1].Type == ItemNumber) {
    const int width = variable->Items[0].Number;
    const int height = variable->Items[1].Number;
    if (width >= HostFrameWidth && width <= MaxWindowSide && height >= HostFrameHeight &&
        height <= MaxWindowSide) {
      WindowWidth = width;
      WindowHeight = height;
    } else {
      std::printf(
          "WINDOW=%d,%d is not a window size from %d,%d to %d,%d; keeping the window's own\n",
          width, height, HostFrameWidth, HostFrameHeight, MaxWindowSide, MaxWindowSide);
    }
  }
  KillVariable(variable);
}

// LINK_LISTEN: a port, 1 to 65535.
void read_link_listen(const char* text) {
  const NumberLine line = find_number(text, "LINK_LISTEN");
  if (line.read == NumberRead::Absent) return;
  if (line.read == NumberRead::Number && line.number >= 1 && line.number <= 65535) {
    LinkListenPort = line.number;
  } else {
    std::printf("LINK_LISTEN=%s is not a port from 1 to 65535; the link cable stays off\n",
                said(line).c_str());
  }
}

// LINK_CONNECT: "HOST:PORT" as a quoted item; its shape is checked where it
// is used.
void read_link_connect(const char* text) {
  Variable* variable = FindVariable("LINK_CONNECT", text);
  if (variable == nullptr) return;
  const VariableItem& item = variable->Items[0];
  if (item.Type == ItemString && std::strlen(item.String) < LinkConnectTo.size())
    std::snprintf(LinkConnectTo.data(), LinkConnectTo.size(), "%s", item.String);
  KillVariable(variable);
}

const std::array<RememberedKey, 7> Remembered = {{
    {"LASTDIR", read_last_directory, [] { return quoted(LastDirectory.data()); },
     [] { return quoted(""); }},
    {"VIEW", [](const char* text) { read_switch(text, "VIEW", GameView); },
     [] { return std::to_string(GameView); }, [] { return std::string("0"); }},
    {"WINDOW", read_window, live_window, [] { return std::string(); }},
    {"FULLSCREEN", [](const char* text) { read_switch(text, "FULLSCREEN", FullScreen); },
     [] { return std::string(window_state().FullScreen ? "1" : "0"); },
     [] { return std::string("0"); }},
    {"VOLUME", read_volume, [] { return std::to_string(Volume); },
     [] { return std::string("100"); }},
    {"LINK_LISTEN", read_link_listen, [] { return std::to_string(LinkListenPort); },
     [] { return std::string("0"); }},
    {"LINK_CONNECT", read_link_connect, [] { return quoted(LinkConnectTo.data()); },
     [] { return quoted(""); }},
}};

// What the prefs file holds of each remembered value, as `live` gives it:
// read by LoadPrefs, written by SavePrefs.
std::array<std::string, Remembered.size()> remembered_in_file = [] {
  std::array<std::string, Remembered.size()> values{};
  for (std::size_t i = 0; i < Remembered.size(); ++i) values[i] = Remembered[i].initial();
  return values;
}();

void note_remembered_in_file() {
  for (std::size_t i = 0; i < Remembered.size(); ++i) remembered_in_file[i] = Remembered[i].live();
}

// A prefs file LoadPrefs found but did not read.
bool file_unread = false;

void reset_remembered() {
  LastDirectory.fill('\0');
  GameView = 0;
  Volume = 100;
  LinkListenPort = 0;
  LinkConnectTo.fill('\0');
  WindowWidth = 0;
  WindowHeight = 0;
  FullScreen = 0;
  file_unread = false;
  note_remembered_in_file();
}

void save_remembered(PrefsText& out) {
  for (const RememberedKey& entry : Remembered) {
    const std::string value = entry.live();
    if (value != entry.initial()) put_line(out, "%s=%s\n", entry.key, value.c_str());
  }
}

void save_setting(const Setting& entry, PrefsText& out) {
  switch (entry.kind) {
    case Kind::Number:
    case Kind::Method:
      put_line(out, "%s=%d\n", entry.key, saved_value(entry));
      return;
    case Kind::Verbose:
    case Kind::Byte:
      put_line(out, "%s=%u\n", entry.key, byte_setting(saved_value(entry)));
      return;
    case Kind::Palette:
      for (std::size_t n = 0; n < GameBoyPalette.size(); ++n) {
        const GXColor& colour = GameBoyPalette[n];
        put_line(out, "%s%d=%d,%d,%d\n", entry.key, static_cast<int>(n), colour.Red, colour.Green,
                 colour.Blue);
      }
      return;
    case Kind::FileName:
      put_line(out, "%s=\"%s\"\n", entry.key, *entry.name != nullptr ? *entry.name : "");
      return;
    case Kind::KeyBindings:
      put_line(out, "%s=%d,%d,%d,%d,%d,%d,%d,%d\n", entry.key, KeyPrefs[0], KeyPrefs[1],
               KeyPrefs[2], KeyPrefs[3], KeyPrefs[4], KeyPrefs[5], KeyPrefs[6], KeyPrefs[7]);
      return;
    case Kind::Texts:
      if (entry.only_when_changed && texts_at_default(entry)) return;
      put_strings(out, entry.key, entry.texts);
      return;
    case Kind::KeyNameGroups:
      for (int k = 0; k < KeyNameLines; ++k) {
        char key[32];
        std::snprintf(key, sizeof key, "%s%d", entry.key, k);
        put_strings(out, key, key_name_line(k));
      }
      return;
    case Kind::Switch:
      if (*entry.byte != entry.initial)
        put_line(out, "%s=%u\n", entry.key, byte_setting(*entry.byte));
      return;
  }
}

void reset_setting(const Setting& entry) {
  switch (entry.kind) {
    case Kind::Number:
    case Kind::Verbose:
    case Kind::Method:
      *entry.number = entry.initial;
      return;
    case Kind::Byte:
    case Kind::Switch:
      *entry.byte = static_cast<std::uint8_t>(entry.initial);
      return;
    case Kind::Palette:
      GameBoyPalette = DefaultGameBoyPalette;
      return;
    case Kind::FileName:
      reset_string(*entry.name, *entry.owned_name, entry.default_name);
      return;
    case Kind::KeyBindings:
      KeyPrefs = DefaultKeyPrefs;
      return;
    case Kind::Texts:
      for (std::size_t i = 0; i < entry.texts.size(); ++i) {
        reset_string(entry.texts[i], entry.owned_texts[i], entry.default_texts[i]);
      }
      return;
    case Kind::KeyNameGroups:
      for (int i = 0; i < NKeyNames; ++i) {
        reset_string(KeyNames[i].Name, OwnedKeyNames[i], DefaultKeyNames[i].Name);
        KeyNames[i].Code = DefaultKeyNames[i].Code;
      }
      return;
  }
}

}  // namespace

char* StringClone(const char* text) {
  if (text == nullptr) {
    text = "";
  }
  const std::size_t length = std::strlen(text);
  auto* copy = static_cast<char*>(GXGetMem(static_cast<int>(length) + 1, MemFatal));
  std::memcpy(copy, text, length + 1);
  return copy;
}

void ReadStringArray(const char* text, const char* key, std::span<const char*> strings) {
  read_strings(text, key, strings, {});
}

int WriteStringArray(const char* key, char* line, int room, std::span<const char* const> strings) {
  std::int64_t length = std::strlen(key) + 1;  // the key and "="
  for (std::size_t i = 0; i < strings.size(); ++i) {
    length += std::strlen(strings[i] != nullptr ? strings[i] : "") + 2 + (i > 0 ? 1 : 0);
  }
  length += 1;  // the line feed
  if (length > std::numeric_limits<int>::max() - 1) {
    return -1;
  }
  if (line == nullptr || room <= 0) {
    return static_cast<int>(length);
  }

  // Copies as much as fits and always leaves the buffer terminated.
  std::int64_t at = 0;
  auto put = [&](const char* text) {
    for (; *text != '\0'; ++text) {
      if (at < room - 1) {
        line[at] = *text;
      }
      ++at;
    }
  };
  put(key);
  put("=");
  for (std::size_t i = 0; i < strings.size(); ++i) {
    if (i > 0) {
      put(",");
    }
    put("\"");
    put(strings[i] != nullptr ? strings[i] : "");
    put("\"");
  }
  put("\n");
  line[at < room ? at : room - 1] = '\0';
  return static_cast<int>(length);
}

int LoadPrefs() {
  GXPrintf("Loading variables\n");
  remember_user_values();
  // Without a file, or with one that is not read, it holds none of them.
  note_remembered_in_file();
  // Reading a huge file line by line for every key would take a long time.
  if (FileHandle file = GXOpenRegularFile(PrefsFileName)) {
    struct stat info {};
    if (::fstat(::fileno(file.get()), &info) == 0 && info.st_size > MaxPrefsBytes) {
      std::printf(
          "%s is larger than 1 MB (%lld bytes); it is not read, every setting keeps its "
          "default\n",
          PrefsFileName, static_cast<long long>(info.st_size));
      file_unread = true;
      return 0;
    }
  }
  char* text = GXLoadTextFile(PrefsFileName);
  if (text == nullptr) {
    // A file that is there but was not read holds the user's settings all
    // the same: the program's own remembering does not replace it.
    file_unread = ::access(PrefsFileName, F_OK) == 0;
    return 0;
  }

  for (int index : LoadOrder) load_setting(setting(index), text);
  remember_user_values();
  for (const RememberedKey& entry : Remembered) entry.read(text);
  note_remembered_in_file();

  GXFreeMem(text);
  return 1;
}

int SavePrefs() {
  PrefsText measure{nullptr, 0, 0};
  for (const Setting& entry : Settings) save_setting(entry, measure);
  save_remembered(measure);
  const std::int64_t total = measure.Used;
  if (total + 1 > std::numeric_limits<int>::max()) {
    return 0;
  }
  auto* block = static_cast<char*>(GXGetMem(static_cast<int>(total) + 1, MemFatal));
  PrefsText out{block, total + 1, 0};
  for (const Setting& entry : Settings) save_setting(entry, out);
  save_remembered(out);
  block[total] = '\0';
  const int written = GXSaveMemoryToFile(block, static_cast<int>(total), PrefsFileName);
  GXFreeMem(block);
  if (written != 0) note_remembered_in_file();
  return written;
}

void NoteRemembered() {
  note_remembered_in_file();
}

int SaveRemembered() {
  if (file_unread) return 1;
  for (std::size_t i = 0; i < Remembered.size(); ++i) {
    if (Remembered[i].live() != remembered_in_file[i]) return SavePrefs();
  }
  return 1;
}

void ResetPrefs() {
  user_values_known = false;
  for (const Setting& entry : Settings) reset_setting(entry);
  reset_remembered();
}

}  // namespace gb
