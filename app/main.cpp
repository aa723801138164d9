// The play driver: start-up in a fixed order, the first name, then one
// snapshot or cartridge after another until the user quits.
//
// Every name is tried as a snapshot first and only then as a cartridge.
// While a cartridge plays, the quit path is armed to write its battery RAM,
// so that leaving the program any way other than the menu (Escape, a fatal
// error, the window closed) keeps the player's save; the menu's way out
// writes it through TrashGB instead, and the write happens once either way.
#include "app/main.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "app/net_link.h"
#include "app/print_files.h"
#include "app/system.h"
#include "cpu/z80.h"
#include "frontend/game_screen.h"
#include "frontend/options.h"
#include "frontend/play_window.h"
#include "frontend/widgets.h"
#include "machine/gb.h"
#include "machine/joypad.h"
#include "machine/savegame.h"
#include "platform/gamepad.h"
#include "platform/gfx_mem.h"
#include "platform/host.h"
#include "platform/printable.h"
#include "platform/save_file.h"
#include "settings/prefs.h"
#include "video/display.h"

namespace gb {

int MethodOverride = -1;
bool PrinterOverride = false;

namespace {

constexpr char SaveSuffix[] = ".SAV";
constexpr char CartSuffix[] = ".GB";

// The quit path's work (the platform port's Quit), in this order, each part
// at most once: the battery RAM of the cartridge in play, then the settings
// the program remembers by itself, once the prefs have been read, then the
// driver's own (gbrun's outputs). Each part is disarmed before it runs, and
// a quit inside one (writing may end the program again) ends only that
// part, so the parts after it still run.
bool battery_armed = false;     // while a cartridge plays: TrashGB writes it otherwise
bool remembered_armed = false;  // from the prefs read on
void (*driver_quit)() = nullptr;

void save_remembered() {
  // The window may be gone already: the reason goes to standard output.
  if (SaveRemembered() == 0) {
    const std::string why = SaveRefusalOf(PrefsFileName);
    std::printf("%s%s%s\n", PrefsFailedMessage, why.empty() ? "" : ": ", why.c_str());
    std::fflush(stdout);
  }
}

void quit_work() {
  if (std::exchange(battery_armed, false)) GXRunQuitPart([] { SaveBattery(); });
  if (std::exchange(remembered_armed, false)) GXRunQuitPart(save_remembered);
  if (void (*own)() = std::exchange(driver_quit, nullptr); own != nullptr) GXRunQuitPart(own);
}

// The remembered window and volume put in force; the file's values are
// taken again from them, as the window now holds them.
void apply_remembered() {
  HostPlaceWindow(HostWindowPlace{WindowWidth, WindowHeight, FullScreen != 0, 0, 0});
  ApplyVolume();
  NoteRemembered();
  remembered_armed = true;
}

const char* file_part(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

// Set when PlayCart refuses a name before the cartridge is even opened.
const char* name_problem = nullptr;

// The reason under the box's text: the snapshot's when the file starts as
// one, else the cartridge's.
const char* load_problem() {
  if (*SnapshotProblem() != '\0') return SnapshotProblem();
  if (name_problem != nullptr) return name_problem;
  return CartridgeProblem();
}

// With a hook answering in place of the user, no one would see the error
// box, nor close it: the text goes to standard output instead.
void show_load_error() {
  if (FrontendHooks.Requester != nullptr) {
    std::printf("%s\n", ErrorString[0]);
  } else {
    ErrorMessage(ErrorString[0], load_problem());
  }
}

// A quick save brought back with F8: a snapshot that keeps the battery
// file of the cartridge its game came from, written when it is left
// however it is left, as the cartridge's would be.
int play_quick_save(const char* path) {
  name_problem = nullptr;
  MessageAtPlay((std::string(QuickLoadedMessage) + file_part(path)).c_str());
  if (QuickBatteryName[0] == '\0') {
    const int played = LoadSnapshot(path, QuickCartridge.data());
    MessageAtPlay(nullptr);
    return played;
  }
  std::array<char, NameBytes> battery = QuickBatteryName;
  GB->Game.SaveName = battery.data();
  battery_armed = true;
  const int played = LoadSnapshot(path, QuickCartridge.data(), SnapshotBattery::Cartridge);
  MessageAtPlay(nullptr);
  battery_armed = false;
  GB->Game.SaveName = nullptr;
  return played;
}

// The requester that opens while no game plays: its Cancel ends the
// program, after a failed load as at the start. A hook answering in place
// of the user after a failure cancelled nothing: it has said why the run
// ends.
void request_game(bool after_failure) {
  if (RequestFile(GameToLoad.data(), TitleStrings[0]) != 0) return;
  if (after_failure && FrontendHooks.Requester != nullptr) GXQuitCode(nullptr);
  GXQuitCode("game loading canceled\n");
}

char upper_case(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

void SetEmulationDefaults() {
  SetMachineSettingDefaults();
  GB->CPU.IntSync = 1;
}

int MakeSaveName(const char* path, std::span<char, NameBytes> out) {
  const std::size_t length = std::strlen(path);
  if (length >= NameBytes) return 0;
  const char* slash = std::strrchr(path, '/');
  const std::size_t file_start = slash == nullptr ? 0 : static_cast<std::size_t>(slash - path) + 1;
  for (std::size_t i = 0; i < length; ++i) out[i] = i < file_start ? path[i] : upper_case(path[i]);
  out[length] = '\0';

  constexpr std::size_t cart_suffix_length = sizeof CartSuffix - 1;
  constexpr std::size_t save_suffix_length = sizeof SaveSuffix - 1;
  std::size_t stem = length;
  if (length > 2 &&
      std::memcmp(out.data() + length - cart_suffix_length, CartSuffix, cart_suffix_length) == 0) {
    stem = length - cart_suffix_length;
  }
  if (stem + save_suffix_length >= NameBytes) return 0;
  std::memcpy(out.data() + stem, SaveSuffix, sizeof SaveSuffix);
  return 1;
}

int MakeQuickSaveName(const char* path, std::span<char, NameBytes> out) {
  if (!MakeSaveName(path, out)) return 0;
  constexpr char QuickSuffix[] = ".QS";
  const std::size_t stem = std::strlen(out.data()) - (sizeof SaveSuffix - 1);
  std::memcpy(out.data() + stem, QuickSuffix, sizeof QuickSuffix);
  return 1;
}

int PlayCart(const char* path) {
  auto* block = static_cast<char*>(GXGetMem(NameBytes, MemFatal));
  name_problem = nullptr;
  if (!MakeSaveName(path, std::span<char, NameBytes>(block, NameBytes))) {
    name_problem = "Its battery file name would be too long";
    std::printf("Cannot play %s: its battery file name would be longer than %zu characters\n",
                PrintableName(path).c_str(), NameBytes - 1);
    GXFreeMem(block);
    return 0;
  }
  GB->Game.SaveName = block;
  GXPrintf("SaveName:%s\n", GB->Game.SaveName);

  battery_armed = true;
  const int played = StartGB(path);
  battery_armed = false;

  if (played == 0) {
    GXPrintf("Failed to load cart\n");
  } else {
    GXPrintf("Game boy ending normally\n");
    TrashGB();
  }
  GXFreeMem(block);
  GB->Game.SaveName = nullptr;
  return played != 0 ? 1 : 0;
}

namespace {

// Plays until the user quits: every way out is a quit request.
[[noreturn]] void play(int argc, char** argv, const DriverSlots& driver) {
  DriverSlots slots = driver;
  driver_quit = driver.Quit;
  slots.Quit = quit_work;
  InstallPorts(slots);
  if (std::string error; !TakeLinkOptions(&argc, argv, &error)) {
    QuitStatus = 2;
    GXQuitCode("%s\n", error.c_str());
  }
  SetEmulationDefaults();
  GXInitiateHardware();
  SetupGamepads(KeyPrefs.data());
  LoadPrefs();
  apply_remembered();
  SetMethod(MethodOverride >= 0 ? MethodOverride : method);
  if (GB->Config.PrinterSetting != 0 || PrinterOverride) AttachPrinter();
  SetupGFX();
  InitMachine();
  StartNetLink(driver.LinkLost);

  if (argc >= 2) {
    // A longer name cannot be held; cutting it would name another file.
    const std::size_t length = std::strlen(argv[1]);
    if (length >= NameBytes) {
      GXQuitCode("File name too long: %zu characters, at most %zu\n", length, NameBytes - 1);
    }
    std::memcpy(GameToLoad.data(), argv[1], length + 1);
  } else {
    request_game(false);
  }

  for (;;) {
    GameOption = 1;
    const bool quick = QuickLoad != 0;
    QuickLoad = 0;
    // A game F8 brings back keeps the names of the game it came from.
    if (!quick && !MakeQuickSaveName(GameToLoad.data(), QuickSaveName)) QuickSaveName[0] = '\0';
    MakeGameScreen();
    if (quick) {
      if (play_quick_save(GameToLoad.data()) == 0) {
        show_load_error();
        request_game(true);
      }
    } else if (LoadSnapshot(GameToLoad.data()) == 0 && PlayCart(GameToLoad.data()) == 0) {
      show_load_error();
      request_game(true);
    }
    if (GameOption == 0) break;
  }
  GXQuitCode(nullptr);
}

}  // namespace

int GBMain(int argc, char** argv, const DriverSlots& driver) {
  GXLeaveOnQuit([&] { play(argc, argv, driver); });
  return 0;
}

}  // namespace gb
