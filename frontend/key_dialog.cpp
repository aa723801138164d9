// The keyboard dialog.
//
// On opening, the keys still held from the menu are waited out, the screen
// is saved and KeyPrefs is copied into NewKeys, which the dialog edits. The
// passes are paced by the clock (about sixty a second) because the repeat of
// the Up and Down keys counts passes. Each pass presents the screen, takes
// one key press (discarding the rest), handles a click on a row or a button,
// moves the selection with the bindings in force, and, while a key is awaited
// after Return, blinks the selected row's key name until a key comes.
#include "frontend/key_dialog.h"

#include <algorithm>

#include "frontend/widgets.h"
#include "machine/joypad.h"
#include "media/font.h"
#include "platform/keyboard.h"
#include "platform/save_file.h"
#include "settings/prefs.h"

namespace gb {

std::array<int, 8> NewKeys{};

namespace {

constexpr int NumRows = 8;
constexpr int RowsY = 30;
constexpr int RowStepY = 16;
constexpr int NameGap = 10;  // pixels between the middle of the screen and each column
constexpr int RowAreaX = 10;
constexpr int HintGap = 4;  // rows between the last row and the hint under it
constexpr int ButtonsFromBottom = 20;
constexpr int RepeatPasses = 20;  // a held Up or Down moves again after this many passes
constexpr int PassesPerSecond = 60;

// The areas tested against the mouse, in this order.
constexpr int AreaOkay = NumRows;
constexpr int AreaCancel = NumRows + 1;
constexpr int NumAreas = NumRows + 2;

// Entries of KeyStrings and KeyPrefs.
constexpr int StringTitle = 8;
constexpr int StringUnnamed = 9;
constexpr int BindingUp = 2;
constexpr int BindingDown = 3;

constexpr const char* OkayText = "Okay";
constexpr const char* CancelText = "Cancel";

int row_y(int row) {
  return RowsY + RowStepY * row;
}

int name_x() {
  return ScreenWidth / 2 + NameGap;
}

bool valid_row(int row) {
  return row >= 0 && row < NumRows;
}

void print_key_name(int row, GXImage* image, const TXFont* font) {
  TXPrintString(KeyName(NewKeys[row]), name_x(), row_y(row), image, font);
}

// Covers the selected row's key name with the dialog's background.
void cover_key_name(int row, GXImage* image) {
  const GXRect name{name_x(), row_y(row), TXStringWidth(KeyName(NewKeys[row]), RedFont),
                    TXFONTHeight(RedFont)};
  DrawBackground(image, &name);
}

// Empties the key queue. A press of the key with code 0 reads like an empty
// queue, so the queue's own indices tell when it is empty.
void discard_keys() {
  while (KeyRead != KeyWrite) GXNextKey();
}

void draw_layout(GXImage* screen) {
  DrawBackground(screen, nullptr);
  QueueCopy(GadgetsImage, TitleBox, screen, 0, 0);
  const char* title = KeyStrings[StringTitle];
  TXPrintString(title, TitleBox.X + TitleBox.Width / 2 - TXStringWidth(title, BlackFont) / 2,
                TitleBox.Y + TitleBox.Height / 2 - TXFONTHeight(BlackFont) / 2, screen, BlackFont);
  for (int row = 0; row < NumRows; ++row) {
    const char* control = KeyStrings[row];
    TXPrintString(control, ScreenWidth / 2 - TXStringWidth(control, BlackFont) - NameGap,
                  row_y(row), screen, BlackFont);
    print_key_name(row, screen, row == 0 ? RedFont : BlackFont);
  }
  // How a key is bound, said under the rows.
  const char* hint = KeyHintStrings[0];
  TXPrintString(hint, (ScreenWidth - TXStringWidth(hint, BlackFont)) / 2, row_y(NumRows) + HintGap,
                screen, BlackFont);
  const int okay_x = (ScreenWidth - 2 * ButtonUp.Width) / 4;
  const int buttons_y = ScreenHeight - ButtonsFromBottom;
  DrawButton(screen, OkayText, okay_x, buttons_y);
  DrawButton(screen, CancelText, ScreenWidth - okay_x - ButtonUp.Width, buttons_y);
}

std::array<GXRect, NumAreas> make_areas() {
  std::array<GXRect, NumAreas> areas{};
  for (int row = 0; row < NumRows; ++row)
    areas[row] = GXRect{RowAreaX, row_y(row), ScreenWidth - 2 * RowAreaX, TXFONTHeight(BlackFont)};
  const int okay_x = (ScreenWidth - 2 * ButtonUp.Width) / 4;
  const int buttons_y = ScreenHeight - ButtonsFromBottom;
  areas[AreaOkay] = GXRect{okay_x, buttons_y, ButtonUp.Width, ButtonUp.Height};
  areas[AreaCancel] =
      GXRect{ScreenWidth - okay_x - ButtonUp.Width, buttons_y, ButtonUp.Width, ButtonUp.Height};
  return areas;
}

}  // namespace

const char* KeyName(int code) {
  for (const KeyNameEntry& entry : KeyNames) {
    if (entry.Code == code) return entry.Name;
  }
  return KeyStrings[StringUnnamed];
}

void ChangeKeySelection(int old_row, int new_row, GXImage* image) {
  if (valid_row(old_row)) print_key_name(old_row, image, BlackFont);
  if (valid_row(new_row)) print_key_name(new_row, image, RedFont);
}

void KeyOptions() {
  WaitNoKeys();
  SaveScreen();
  NewKeys = KeyPrefs;
  GXImage* screen = GXStartDrawing(0);
  draw_layout(screen);
  const std::array<GXRect, NumAreas> areas = make_areas();
  const int ticks_per_second = std::max(1, GXTicksPerSecond());
  const int pass_delay = std::max(1, ticks_per_second / PassesPerSecond);

  int selected = 0;
  bool waiting = false;
  bool repeating = false;
  int passes = 0;
  // The first pass runs at once; each later one waits for the clock to have
  // moved on by the delay since the one before.
  int pass_start = GXTimer() - pass_delay;

  const auto move_selection = [&](int step) {
    const int next = (selected + step + NumRows) % NumRows;
    ChangeKeySelection(selected, next, screen);
    selected = next;
    repeating = true;
    passes = 0;
  };

  for (;;) {
    while (GXTimer() - pass_start < pass_delay) {
    }
    pass_start = GXTimer();
    ++passes;
    GXSystemUpdate();
    GXDoBlit();

    const int click = MouseClick();
    const int key = GXNextKey();
    discard_keys();

    const int hit = UpdateButtons(areas.data(), NumAreas);
    if (click && hit == AreaOkay) {
      KeyPrefs = NewKeys;
      // The bindings hold for this session even when they cannot be kept.
      if (SavePrefs() == 0) ErrorMessage(PrefsFailedMessage, SaveRefusalOf(PrefsFileName).c_str());
      break;
    }
    if (click && hit == AreaCancel) break;
    if (click && valid_row(hit)) {
      ChangeKeySelection(selected, hit, screen);
      selected = hit;
      waiting = false;
    }

    if (!waiting) {
      // A pass count past the repeat (the count runs on while a key is
      // awaited) repeats at once rather than never.
      const bool may_act = !repeating || passes >= RepeatPasses;
      if (GXKeyDown(KeyPrefs[BindingDown])) {
        if (may_act) move_selection(1);
      } else if (GXKeyDown(KeyPrefs[BindingUp])) {
        if (may_act) move_selection(-1);
      } else {
        repeating = false;
      }
    }

    if (waiting) {
      if (GXTimer() % ticks_per_second < ticks_per_second / 2)
        print_key_name(selected, screen, RedFont);
      else
        cover_key_name(selected, screen);
    }

    // A key without a key code could be neither named nor pressed in play:
    // the dialog waits on for one that has a code.
    if (waiting && key != 0 && key != NoKeyCode) {
      cover_key_name(selected, screen);
      NewKeys[selected] = key;
      waiting = false;
      print_key_name(selected, screen, RedFont);
    } else if (key == KeyReturn) {
      waiting = true;
    }
  }

  RestoreScreen();
}

}  // namespace gb
