// The preferences file.
//
// LoadPrefs loads "prefs" whole, terminates a copy of it and looks each key
// up with FindVariable, in a fixed order: colours, font names, key bindings,
// key names, the string arrays, then the settings. SavePrefs produces the
// lines twice through the same code: once to add up their length, once to
// copy them into one block, which is written in one piece (the file ends with
// the block's zero byte).
//
// Strings read from the file replace built-in constants. Each slot remembers
// the copy it was last given, so a later replacement (or ResetPrefs) can
// release that copy and never a constant.
#include "settings/prefs.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "cpu/z80.h"
#include "machine/gb.h"
#include "machine/joypad.h"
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

// The number of the line's first item, when there is a line and that item is
// a number.
bool find_number(const char* text, const char* key, int& number) {
  Variable* variable = FindVariable(key, text);
  if (variable == nullptr) {
    return false;
  }
  const bool found = variable->Items[0].Type == ItemNumber;
  if (found) {
    number = variable->Items[0].Number;
  }
  KillVariable(variable);
  return found;
}

void read_int(const char* text, const char* key, int& setting) {
  int number = 0;
  if (find_number(text, key, number)) {
    setting = number;
  }
}

// A setting with an upper limit: a number above it is ignored, with a line
// that says so, like an unreadable one.
void read_limited(const char* text, const char* key, int& setting, int limit) {
  int number = 0;
  if (!find_number(text, key, number)) return;
  if (number <= limit) {
    setting = number;
  } else {
    std::printf("%s=%d is above %d; keeping %d\n", key, number, limit, setting);
  }
}

void read_byte(const char* text, const char* key, std::uint8_t& setting) {
  int number = 0;
  if (find_number(text, key, number)) {
    setting = static_cast<std::uint8_t>(number & ByteMask);
  }
}

// The CPU rules: 0 or 1; anything else is ignored with a line that says so.
void read_cpu_rules(const char* text) {
  int number = 0;
  if (!find_number(text, "CPU", number)) return;
  if (number == RulesOwn || number == RulesConsole) {
    CPUSetting = static_cast<std::uint8_t>(number);
  } else {
    std::printf("CPU=%d is neither 0 nor 1; keeping %u\n", number, unsigned{CPUSetting});
  }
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

void read_method(const char* text) {
  read_int(text, "METHOD", method);
  if (method < 0 || method >= NumMethods) {
    std::printf("METHOD=%d is not a display method; using method %d\n", method, DefaultMethod);
    method = DefaultMethod;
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

void put_prefs(PrefsText& out) {
  put_line(out, "SLOW_DOWN=%d\n", SlowDown);
  put_line(out, "VERBOSE=%u\n", byte_setting(Verbose));
  put_line(out, "VPERIOD=%d\n", VPeriod);
  put_line(out, "UPERIOD=%u\n", byte_setting(UPeriod));
  put_line(out, "LINEDELAY=%u\n", byte_setting(LineDelay));
  put_line(out, "CHECKCRC=%u\n", byte_setting(CheckCRC));
  put_line(out, "SCROLL_OFFSET=%d\n", ScrollOffset);
  put_line(out, "METHOD=%d\n", method);
  put_line(out, "SPRITES_ON=%d\n", SpritesOn);
  put_line(out, "WINDOW_ON=%d\n", WindowOn);
  put_line(out, "BACKGROUND_ON=%d\n", BackgroundOn);
  for (std::size_t n = 0; n < GameBoyPalette.size(); ++n) {
    const GXColor& colour = GameBoyPalette[n];
    put_line(out, "GB_PALETTE%d=%d,%d,%d\n", static_cast<int>(n), colour.Red, colour.Green,
             colour.Blue);
  }
  put_line(out, "FONT_GFX=\"%s\"\n", FontGfxName != nullptr ? FontGfxName : "");
  put_line(out, "FONT_CUT=\"%s\"\n", FontCutName != nullptr ? FontCutName : "");
  put_line(out, "KEY_PREFS=%d,%d,%d,%d,%d,%d,%d,%d\n", KeyPrefs[0], KeyPrefs[1], KeyPrefs[2],
           KeyPrefs[3], KeyPrefs[4], KeyPrefs[5], KeyPrefs[6], KeyPrefs[7]);
  put_strings(out, "JOYPAD_NAMES", KeyStrings);
  put_strings(out, "ERROR_MESSAGES", ErrorString);
  put_strings(out, "FILE_REQUESTOR", FileStrings);
  put_strings(out, "PALETTE_STRINGS", PaletteStrings);
  put_strings(out, "SIDE_MENU", MenuStrings);
  put_strings(out, "TITLE_STRINGS", TitleStrings);
  for (int k = 0; k < KeyNameLines; ++k) {
    char key[32];
    std::snprintf(key, sizeof key, "KEYNAMES_%d", k);
    std::array<const char*, KeyNamesPerLine> names{};
    for (int i = 0; i < KeyNamesPerLine; ++i) {
      names[i] = KeyNames[k * KeyNamesPerLine + i].Name;
    }
    put_strings(out, key, names);
  }
  // Written only when it is not the default, so that every file written
  // before the setting existed is still written byte for byte.
  if (CPUSetting != RulesOwn) put_line(out, "CPU=%u\n", byte_setting(CPUSetting));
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
std::array<KeyNameEntry, NKeyNames> KeyNames = DefaultKeyNames;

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
  char* text = GXLoadTextFile(PrefsFileName);
  if (text == nullptr) return 0;

  read_palette(text);
  read_name(text, "FONT_GFX", FontGfxName, OwnedFontGfxName, FallbackFontGfxName);
  read_name(text, "FONT_CUT", FontCutName, OwnedFontCutName, DefaultFontCutName);
  read_key_prefs(text);
  read_key_names(text);
  read_strings(text, "JOYPAD_NAMES", KeyStrings, OwnedKeyStrings);
  read_strings(text, "ERROR_MESSAGES", ErrorString, OwnedErrorString);
  read_strings(text, "FILE_REQUESTOR", FileStrings, OwnedFileStrings);
  read_strings(text, "PALETTE_STRINGS", PaletteStrings, OwnedPaletteStrings);
  read_strings(text, "SIDE_MENU", MenuStrings, OwnedMenuStrings);
  read_strings(text, "TITLE_STRINGS", TitleStrings, OwnedTitleStrings);
  read_method(text);
  read_int(text, "SPRITES_ON", SpritesOn);
  read_int(text, "WINDOW_ON", WindowOn);
  read_int(text, "BACKGROUND_ON", BackgroundOn);
  read_int(text, "SCROLL_OFFSET", ScrollOffset);
  // Beyond their limits, the busy wait after each frame and the frame period
  // would freeze the program where not even Escape is seen.
  read_limited(text, "SLOW_DOWN", SlowDown, MaxSlowDown);
  int verbose = 0;
  if (find_number(text, "VERBOSE", verbose)) {
    Verbose = static_cast<int>(byte_setting(verbose));
  }
  read_limited(text, "VPERIOD", VPeriod, MaxVPeriod);
  read_byte(text, "UPERIOD", UPeriod);
  read_byte(text, "LINEDELAY", LineDelay);
  read_byte(text, "CHECKCRC", CheckCRC);
  read_cpu_rules(text);

  GXFreeMem(text);
  return 1;
}

int SavePrefs() {
  PrefsText measure{nullptr, 0, 0};
  put_prefs(measure);
  const std::int64_t total = measure.Used;
  if (total + 1 > std::numeric_limits<int>::max()) {
    return 0;
  }
  auto* block = static_cast<char*>(GXGetMem(static_cast<int>(total) + 1, MemFatal));
  PrefsText out{block, total + 1, 0};
  put_prefs(out);
  block[total] = '\0';
  const int written = GXSaveMemoryToFile(block, static_cast<int>(total) + 1, PrefsFileName);
  GXFreeMem(block);
  return written;
}

void ResetPrefs() {
  GameBoyPalette = DefaultGameBoyPalette;
  reset_string(FontGfxName, OwnedFontGfxName, DefaultFontGfxName);
  reset_string(FontCutName, OwnedFontCutName, DefaultFontCutName);
  ScrollOffset = 0;
  SpritesOn = 1;
  WindowOn = 1;
  BackgroundOn = 1;
  auto reset_all = [](auto& strings, auto& owned, const auto& defaults) {
    for (std::size_t i = 0; i < strings.size(); ++i) {
      reset_string(strings[i], owned[i], defaults[i]);
    }
  };
  reset_all(KeyStrings, OwnedKeyStrings, DefaultKeyStrings);
  reset_all(ErrorString, OwnedErrorString, DefaultErrorString);
  reset_all(FileStrings, OwnedFileStrings, DefaultFileStrings);
  reset_all(PaletteStrings, OwnedPaletteStrings, DefaultPaletteStrings);
  reset_all(MenuStrings, OwnedMenuStrings, DefaultMenuStrings);
  reset_all(TitleStrings, OwnedTitleStrings, DefaultTitleStrings);
  for (int i = 0; i < NKeyNames; ++i) {
    reset_string(KeyNames[i].Name, OwnedKeyNames[i], DefaultKeyNames[i].Name);
    KeyNames[i].Code = DefaultKeyNames[i].Code;
  }
}

}  // namespace gb
