// The game screen and the in-game menu.
//
// The menu is a pass loop paced by the clock: each pass presents the screen,
// reads the mouse and the held keys, and runs the menu's rules (MenuRules),
// which are kept apart from the drawing so that the double click and the key
// repeat can be tested rule by rule. The actions run once the menu has put
// the game screen back; "Save" and "Grab" take the screen through the file
// requester and put it back before a failure is shown, since the error box
// saves the screen itself and only one saved screen can exist at a time.
#include "frontend/game_screen.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "cpu/z80.h"
#include "frontend/key_dialog.h"
#include "frontend/options.h"
#include "frontend/palette_dialog.h"
#include "frontend/play_window.h"
#include "frontend/requester.h"
#include "frontend/widgets.h"
#include "machine/joypad.h"
#include "machine/savegame.h"
#include "media/font.h"
#include "media/picture.h"
#include "platform/gfx_mem.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/save_file.h"
#include "settings/prefs.h"

namespace gb {

std::array<char, NameBytes> GameToLoad{"aa.GB"};
int GameOption = 0;
std::array<char, NameBytes> QuickSaveName{};
std::array<char, NameBytes> QuickBatteryName{};
std::array<std::uint8_t, CartridgeIdBytes> QuickCartridge{};
int QuickLoad = 0;
int BackdropX = 40;
int BackdropY = 0;

namespace {

constexpr int SlidePositions = 25;  // the backdrop rises in steps of a 25th of the screen
constexpr int KeyPrefsUp = 2;       // KeyPrefs entries the menu listens to
constexpr int KeyPrefsDown = 3;
constexpr int KeyPrefsA = 4;
constexpr int PassesPerSecond = 60;
constexpr int HeaderTitle = 0x134;  // the game's name in the cartridge header
constexpr int HeaderTitleBytes = 16;

void print_entry(const char* text, const GXRect& rect, const TXFont* font) {
  TXPrintString(text, rect.X, rect.Y, ScreenImage, font);
}

int key_bound(int entry) {
  return GXKeyDown(KeyPrefs[static_cast<std::size_t>(entry)]);
}

void discard_keys() {
  // By the ring's indices: 0 is itself a key's code.
  while (KeyRead != KeyWrite) GXNextKey();
}

// "Save": the snapshot goes where the user says, its name suggested from
// the game's; the old file stays if the write fails.
void save_game() {
  std::array<char, RequesterPathBytes> name{};
  SaveScreen();
  int saved = 1;
  const std::string suggested = SuggestedSnapshotName(QuickSaveName.data());
  std::snprintf(SuggestedName.data(), SuggestedName.size(), "%s", suggested.c_str());
  if (RequestFile(name.data(), TitleStrings[1]) != 0) saved = SaveSnapshot(name.data());
  // Only the requester takes the suggestion; a hook answering instead leaves it.
  SuggestedName[0] = '\0';
  RestoreScreen();
  if (saved == 0) ErrorMessage(SaveFailedMessage, SaveRefusalOf(name.data()).c_str());
}

// "Grab": the Game Boy display as it stood when the menu closed, which is
// what the saved screen holds (the requester has the screen meanwhile).
void grab_screen() {
  std::array<char, RequesterPathBytes> name{};
  SaveScreen();
  int saved = 1;
  if (RequestFile(name.data(), TitleStrings[2]) != 0) {
    Picture* picture = GXGetPicture(ScreenSaveImage, &GameBoyDisplay);
    saved =
        picture != nullptr && SavePicture(name.data(), picture, GrabPictureType(name.data())) != 0;
    KillPicture(picture);
  }
  RestoreScreen();
  if (saved == 0) ErrorMessage(GrabFailedMessage, SaveRefusalOf(name.data()).c_str());
}

// Ends the game in play; the play loop goes on with `name`.
void play_next(const char* name) {
  GB->CPU.CPURunning = 0;
  // Both buffers hold RequesterPathBytes, terminator included.
  static_assert(RequesterPathBytes <= NameBytes);
  std::snprintf(GameToLoad.data(), RequesterPathBytes, "%s", name);
  GameOption = 1;
}

// A key the key dialog has bound to the joypad is the joypad's.
bool bound_to_joypad(int code) {
  return std::find(KeyPrefs.begin(), KeyPrefs.end(), code) != KeyPrefs.end();
}

// The program's keys struck since the last look, found in the key ring
// without taking anything from it: a tap may come and go between two looks
// at the keys held, but its press stays in the ring.
struct PlayKeys {
  bool View;
  bool Save;
  bool Load;
  bool VolumeDown;
  bool VolumeUp;
  bool Mute;
};
PlayKeys play_keys_struck() {
  constexpr std::int32_t RingMask = 0xFF;
  static std::int32_t looked = -1;  // KeyWrite at the last look
  const auto distance = [](std::int32_t from, std::int32_t to) { return (to - from) & RingMask; };
  std::int32_t start = looked < 0 ? KeyWrite : looked;
  // Presses someone has already read are not new either.
  if (distance(KeyRead, KeyWrite) < distance(start, KeyWrite)) start = KeyRead;
  PlayKeys keys{};
  const std::array<std::pair<int, bool*>, 6> wanted = {{{KeyF3, &keys.View},
                                                        {KeyF5, &keys.Save},
                                                        {KeyF8, &keys.Load},
                                                        {KeyF6, &keys.VolumeDown},
                                                        {KeyF7, &keys.VolumeUp},
                                                        {KeyF9, &keys.Mute}}};
  for (std::int32_t i = start; i != KeyWrite; i = (i + 1) & RingMask) {
    const std::int32_t code = KeyBuffer[static_cast<std::size_t>(i)];
    for (const auto& [key, struck] : wanted) {
      if (code == key && !bound_to_joypad(key)) *struck = true;
    }
  }
  looked = KeyWrite;
  return keys;
}

// The title's notice after a quick save, until its time is up.
std::string notice;
int notice_until = 0;

const char* file_part(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

void quick_save() {
  if (QuickSaveName[0] == '\0') {
    SetPlayView(false);
    ErrorMessage(QuickSaveFailedMessage, "Its name would be longer than 255 characters");
    return;
  }
  if (SaveSnapshot(QuickSaveName.data()) == 0) {
    SetPlayView(false);
    // What keeps the file from being replaced (a refused link, a directory
    // the user may not write into); a full disk has nothing to say.
    const std::string why = SaveRefusalOf(QuickSaveName.data());
    const std::string detail =
        why.empty() ? QuickSaveName.data() : std::string(QuickSaveName.data()) + " (" + why + ")";
    ErrorMessage(QuickSaveFailedMessage, detail.c_str());
    return;
  }
  notice = std::string(QuickSavedNotice) + file_part(QuickSaveName.data());
  notice_until = GXTimer() + 2 * GXTicksPerSecond();
  ShowMessage(notice.c_str());
}

// Only a quick save that would play, made from the cartridge in play, ends
// the game in play; anything else is said, and the game goes on.
void quick_load() {
  if (QuickSaveName[0] == '\0') return;
  std::copy_n(GB->CPU.RAM + HdrName, CartridgeIdBytes, QuickCartridge.begin());
  if (CheckSnapshot(QuickSaveName.data(), QuickCartridge.data()) == 0) {
    SetPlayView(false);
    if (*SnapshotProblem() != '\0') {
      ErrorMessage(QuickLoadRefusedMessage, SnapshotProblem());
    } else {
      ErrorMessage(QuickLoadFailedMessage, QuickSaveName.data());
    }
    return;
  }
  // The game restored keeps the battery file of the cartridge this one
  // came from: a cartridge's own, or the one it was given.
  std::snprintf(QuickBatteryName.data(), QuickBatteryName.size(), "%s",
                GB->Game.SaveName != nullptr ? GB->Game.SaveName : "");
  const std::array<char, NameBytes> name = QuickSaveName;
  play_next(name.data());
  QuickLoad = 1;
}

void show_title() {
  if (!notice.empty() && GXTimer() - notice_until < 0) {
    ShowWindowTitle(notice.c_str());
    return;
  }
  notice.clear();
  if (GB->CPU.RAM != nullptr)
    ShowWindowTitle(CleanGameTitle(GB->CPU.RAM + HeaderTitle, HeaderTitleBytes).c_str());
}

// Only a file that would play ends the game in play: one that would not is
// read whole first, its reason given, and the game goes on. True when it
// plays.
bool play_if_it_plays(const char* name) {
  if (CheckSnapshot(name) != 0 || CheckCartridge(name) != 0) {
    play_next(name);
    return true;
  }
  SetPlayView(false);
  ErrorMessage(ErrorString[0], *SnapshotProblem() != '\0' ? SnapshotProblem() : CartridgeProblem());
  return false;
}

void load_game() {
  std::array<char, RequesterPathBytes> name{};
  SaveScreen();
  const bool chosen = RequestFile(name.data(), TitleStrings[0]) != 0;
  RestoreScreen();
  if (chosen) play_if_it_plays(name.data());
}

// The keys of play: true when the game in play ends (F8).
bool act_on(const PlayKeys& keys) {
  if (keys.View) ToggleGameView();
  if (keys.VolumeDown) ChangeVolume(-VolumeStep);
  if (keys.VolumeUp) ChangeVolume(VolumeStep);
  if (keys.Mute) ToggleMute();
  // Only a game in play can be saved or replaced.
  if (GB->CPU.RAM != nullptr && keys.Save) quick_save();
  if (GB->CPU.RAM != nullptr && keys.Load) {
    quick_load();
    if (QuickLoad != 0) return true;
  }
  SetPlayView(true);
  return false;
}

// A file dropped on the window plays as one chosen with "Load" would.
enum class Drop { None, Refused, Plays };
Drop play_dropped() {
  std::array<char, RequesterPathBytes> dropped{};
  if (GXTakeDrop(dropped.data(), RequesterPathBytes) == 0) return Drop::None;
  return play_if_it_plays(dropped.data()) ? Drop::Plays : Drop::Refused;
}

bool menu_asked() {
  GXMouse mouse{};
  GXReadMouse(&mouse);
  return mouse.Right != 0 || GXKeyDown(KeyF2) != 0;
}

// The game stands still (its sound silent: these presentations are not
// play's) while the window goes on answering, until Pause again, the menu,
// or a key or a drop that ends the game. True when the game in play ends.
bool pause_play() {
  ShowMessage(PausedMessage);
  for (;;) {
    GXSystemUpdate();
    if (act_on(play_keys_struck())) return true;
    if (HostTakePauseKey() % 2 != 0) return false;
    if (play_dropped() == Drop::Plays) return true;
    if (menu_asked()) return false;
  }
}

bool fast_forward_seen = false;
bool rewind_seen = false;

void play_update() {
  GXSystemUpdate();
  if (FrontendHooks.Present != nullptr) FrontendHooks.Present();
  show_title();
  ShowMessageAtPlay();
  const bool fast = HostFastForward();
  if (fast && !fast_forward_seen) ShowMessage(FastForwardMessage);
  fast_forward_seen = fast;
  const bool back = HostRewind();
  if (back && !rewind_seen) ShowMessage(RewindMessage);
  rewind_seen = back;
  if (act_on(play_keys_struck())) return;
  if (HostTakePauseKey() % 2 != 0 && pause_play()) return;
  if (play_dropped() != Drop::None) return;
  if (!menu_asked()) return;

  SetPlayView(false);
  switch (DoMenu(MenuStrings[0], MenuStrings.data() + 1, NumMenuEntries)) {
    case MenuLoad:
      load_game();
      break;
    case MenuPalette:
      PalettePrefs();
      break;
    case MenuKeys:
      KeyOptions();
      break;
    case MenuSave:
      save_game();
      break;
    case MenuGrab:
      grab_screen();
      break;
    case MenuQuit:
      GB->CPU.CPURunning = 0;
      GameOption = 0;
      break;
    default:  // "Cancel"
      break;
  }
  // Pause struck in a dialog was meant for nothing there.
  HostTakePauseKey();
}

}  // namespace

void MakeGameScreen() {
  // A Pause struck before the game began (in the requester) is not its.
  HostTakePauseKey();
  GXImage* screen = GXStartDrawing(0);
  QueueFill(screen, BlackIndex, GXRect{0, 0, ScreenWidth, ScreenHeight});
  const int width = std::min(GXImageWidth(GameBoyImage), ScreenWidth - BackdropX);
  const int step = std::max(ScreenHeight / SlidePositions, 1);
  int y = ScreenHeight - 1;
  for (;;) {
    // Each copy reaches the screen's bottom, so nothing of the position
    // before remains.
    const int height = std::min(GXImageHeight(GameBoyImage), ScreenHeight - y);
    QueueCopy(GameBoyImage, GXRect{0, 0, width, height}, screen, BackdropX, y);
    GXDoBlit();
    if (y == BackdropY) break;
    y = std::max(y - step, BackdropY);
    GXSystemUpdate();
  }
  QueueFill(screen, FirstGameBoyColour, GameBoyDisplay);
  GXDoBlit();
}

void IngameUpdate() {
  play_update();
  // What follows a game that ended here is a dialog or another game's start.
  SetPlayView(GB->CPU.CPURunning != 0);
}

std::string SuggestedSnapshotName(const char* quick_save_name) {
  std::string name = file_part(quick_save_name);
  constexpr std::string_view QuickSuffix = ".QS";
  constexpr std::string_view SnapshotSuffix = ".GBS";
  if (!name.ends_with(QuickSuffix)) return "";
  name.resize(name.size() - QuickSuffix.size());
  if (name.empty()) return "";
  // A game restored from a snapshot suggests that snapshot's own name.
  if (!name.ends_with(SnapshotSuffix)) name += SnapshotSuffix;
  return name;
}

int GrabPictureType(const char* path) {
  const std::string_view name(path);
  constexpr std::string_view PngSuffix = ".png";
  if (name.size() < PngSuffix.size()) return PictureTypeLBM;
  const std::string_view suffix = name.substr(name.size() - PngSuffix.size());
  const bool png = std::equal(suffix.begin(), suffix.end(), PngSuffix.begin(), [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
  return png ? PictureTypePNG : PictureTypeLBM;
}

GXRect MenuEntryRect(int index, int width, int height) {
  return GXRect{(ScreenWidth - width) / 2, MenuTop + MenuLineSpacing * index, width, height};
}

MenuState StartMenu() {
  return MenuState{0, MenuStartPasses, 0, 0};
}

MenuPass MenuRules(MenuState* state, const MenuInput& input, int count) {
  ++state->PassCounter;
  MenuPass pass{state->Current, 0};
  if (input.Hit >= 0 && input.Click != 0) pass.Entry = input.Hit;

  // A quick second click confirms when it lands on the highlighted entry or
  // outside every entry, and moves the highlight when it lands on another.
  int confirm = 0;
  if (input.Click != 0) {
    if (state->PassesSinceClick <= MenuDoubleClick && pass.Entry == state->Current) confirm = 1;
    state->PassesSinceClick = 0;
  } else {
    ++state->PassesSinceClick;
  }

  // A held key moves at once, then once every MenuKeyRepeat passes.
  if (state->PassCounter == MenuKeyRepeat || state->Repeat == 0) {
    if (input.DownHeld != 0) {
      pass.Entry = state->Current + 1 < count ? state->Current + 1 : 0;
    } else if (input.UpHeld != 0) {
      pass.Entry = state->Current > 0 ? state->Current - 1 : count - 1;
    }
    state->Repeat = input.DownHeld != 0 || input.UpHeld != 0 ? 1 : 0;
    state->PassCounter = 0;
  }

  pass.Leave = confirm != 0 || input.Choose != 0 ? 1 : 0;
  return pass;
}

int DoMenu(const char* title, const char* const* entries, int count) {
  if (count <= 0) return 0;
  // The key that opened the menu must not act in it.
  WaitNoKeys();

  SaveScreen();
  GXImage* screen = GXStartDrawing(0);
  DrawBackground(screen, nullptr);
  QueueCopy(GadgetsImage, TitleBox, screen, 0, 0);
  TXPrintString(title, TitleBox.X + TitleBox.Width / 2 - TXStringWidth(title, BlackFont) / 2,
                TitleBox.Y + TitleBox.Height / 2 - TXFONTHeight(BlackFont) / 2, screen, BlackFont);

  auto* rects =
      static_cast<GXRect*>(GXGetMem(static_cast<int>(sizeof(GXRect)) * count, MemClear | MemFatal));
  for (int i = 0; i < count; ++i) {
    rects[i] = MenuEntryRect(i, TXStringWidth(entries[i], BlackFont), TXFONTHeight(BlackFont));
    print_entry(entries[i], rects[i], i == 0 ? RedFont : BlackFont);
  }

  GXMouse previous{};
  GXReadMouse(&previous);
  MenuState state = StartMenu();
  const int wait_ticks = std::max(GXTicksPerSecond() / PassesPerSecond, 1);
  // The first pass does not wait: the time is measured from one pass to the
  // next.
  int last_pass = GXTimer() - wait_ticks;
  for (;;) {
    while (GXTimer() - last_pass < wait_ticks) {
    }
    last_pass = GXTimer();
    GXSystemUpdate();
    GXMouse mouse{};
    GXReadMouse(&mouse);
    GXDoBlit();
    discard_keys();

    MenuInput input{};
    input.Click = mouse.Left != 0 && previous.Left == 0 ? 1 : 0;
    input.Hit = UpdateButtons(rects, count);
    input.DownHeld = key_bound(KeyPrefsDown);
    input.UpHeld = key_bound(KeyPrefsUp);
    input.Choose = key_bound(KeyPrefsA) != 0 || GXKeyDown(KeyReturn) != 0 ? 1 : 0;
    const MenuPass pass = MenuRules(&state, input, count);
    if (pass.Leave != 0) break;
    if (pass.Entry != state.Current) {
      print_entry(entries[state.Current], rects[state.Current], BlackFont);
      state.Current = pass.Entry;
      print_entry(entries[state.Current], rects[state.Current], RedFont);
    }
    previous = mouse;
  }

  GXFreeMem(rects);
  RestoreScreen();
  return state.Current;
}

void ResetGameScreen() {
  GameToLoad = {"aa.GB"};
  GameOption = 0;
  QuickSaveName.fill('\0');
  QuickBatteryName.fill('\0');
  QuickCartridge.fill(0);
  QuickLoad = 0;
  BackdropX = 40;
  BackdropY = 0;
  notice.clear();
  notice_until = 0;
  fast_forward_seen = false;
  rewind_seen = false;
  ResetPlayWindow();
}

}  // namespace gb
