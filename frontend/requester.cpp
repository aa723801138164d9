// The file requester.
//
// One opening draws the backdrop, the buttons, the arrows, the title and the
// name field, then runs one pass per displayed frame: it presents the screen,
// reads the mouse, feeds the name field everything typed since the last pass
// (in order: characters and editing keys from platform/typing.h), follows a
// knob drag or finds the area under the mouse and acts on it, then scrolls
// the list, puts it and the knob on the screen and flushes. Listing a directory (or the
// volumes) replaces the window's items and renders them from the top.
//
// DeviceString + DirectoryString is the directory shown, and with the name
// field's text the path returned; the three together never exceed 255
// characters, so a step that would make them longer is refused and the
// requester stays as it was.
#include "frontend/requester.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "frontend/scroll.h"
#include "frontend/widgets.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/printable.h"
#include "settings/prefs.h"

namespace gb {

std::array<char, RequesterPathBytes> DeviceString{};
std::array<char, RequesterPathBytes> DirectoryString{};

namespace {

constexpr int MaxPathChars = RequesterPathBytes - 1;

// The name field's starting text: never changed, so the field starts empty.
constexpr const char* FileString = "";

// Areas tested against the mouse, in this order.
enum Area {
  AreaDownArrow = 0,
  AreaUpArrow = 1,
  AreaParent = 2,
  AreaVolumes = 3,
  AreaOk = 4,
  AreaCancel = 5,
  AreaList = 6,
  AreaName = 7,
  NumAreas = 8,
};

constexpr int ButtonX = 234;
constexpr int ButtonY[4] = {66, 89, 112, 135};
constexpr GXRect DownArrowPlace{208, 181, SliderDown.Width, SliderDown.Height};
constexpr GXRect UpArrowPlace{208, 21, SliderUp.Width, SliderUp.Height};

constexpr GXRect Areas[NumAreas] = {
    DownArrowPlace,
    UpArrowPlace,
    {ButtonX, ButtonY[0], ButtonUp.Width, ButtonUp.Height},
    {ButtonX, ButtonY[1], ButtonUp.Width, ButtonUp.Height},
    {ButtonX, ButtonY[2], ButtonUp.Width, ButtonUp.Height},
    {ButtonX, ButtonY[3], ButtonUp.Width, ButtonUp.Height},
    List,
    StringGadget,
};

constexpr int KeyScrollRows = 2;       // pixel rows per pass while a cursor key is held
constexpr int WheelLinesPerNotch = 3;  // list lines one notch of the mouse wheel scrolls

// The slider of the list: its knob runs from just inside the track's top to
// where the knob's foot meets the track's bottom.
constexpr int KnobTop = SlideSide.Y + 1;
constexpr int KnobBottom = KnobTop + SlideSide.Height - DownKnob.Height - 2;

struct Requester {
  WindowData* Window;
  StringGadgetData* Gadget;
  SliderData Slider;
  GXImage* Screen;
  int Scroll;   // the list's y offset wanted for this pass
  int KnobRow;  // the knob row wanted for this pass
  int ShowingVolumes;
  int Selected;  // highlighted line, or -1
  int PassesSinceClick;
  int Dragging;
  int Done;
  int Result;
  int TakesDrops;  // a file dropped on the window is the answer (Load only)
  std::array<char, RequesterPathBytes> Dropped;  // that file, when Done by a drop
  GXMouse Previous;
};

// DeviceString + DirectoryString, followed by `name`.
std::string joined_path(const char* name) {
  std::string path(DeviceString.data());
  path += DirectoryString.data();
  path += name;
  return path;
}

int list_path(Requester& requester) {
  return MakeFileList(requester.Window, joined_path("").c_str());
}

void set_knob_from_scroll(Requester& requester) {
  requester.KnobRow =
      KnobRowFromScroll(KnobTop, KnobBottom, requester.Scroll, requester.Window->MaxScroll);
}

void at_top_of_new_list(Requester& requester) {
  requester.Scroll = 0;
  requester.KnobRow = KnobTop;
}

void show_volumes(Requester& requester) {
  MakeVolumeList(requester.Window);
  requester.ShowingVolumes = 1;
  at_top_of_new_list(requester);
  requester.Selected = -1;
}

// The list now shows a directory that was read. A name from the directory
// before would name a file of this one, which the user never chose.
void show_directory(Requester& requester) {
  requester.ShowingVolumes = 0;
  at_top_of_new_list(requester);
  requester.Selected = -1;
  ChangeStringGadget("", requester.Gadget, requester.Screen);
}

// Says why the requester did not do what was asked: a line on standard
// output, and the error box, after which the requester is as it was.
void refuse(const char* text, const std::string& detail) {
  std::printf("%s: %s\n", text, PrintableName(detail).c_str());
  std::fflush(stdout);
  ErrorMessage(text, PrintableName(detail).c_str());
}

void refuse_long_path(const char* text, std::size_t length) {
  refuse(text, "the path would be " + std::to_string(length) + " characters long, at most " +
                   std::to_string(MaxPathChars));
}

// OK, Return and a double click on a file: the joined path must fit the
// caller's buffer, or the requester stays open.
void confirm(Requester& requester) {
  const std::size_t length = joined_path(GetStringGadget(requester.Gadget)).size();
  if (length > static_cast<std::size_t>(MaxPathChars)) {
    refuse_long_path("Cannot load this file", length);
    return;
  }
  requester.Result = 1;
  requester.Done = 1;
}

void go_to_parent(Requester& requester) {
  requester.Selected = -1;
  KillWindowItemData(requester.Window);
  PrintLoadingMessage();
  if (!CutLastDirectory(DirectoryString.data())) {
    show_volumes(requester);
    return;
  }
  if (list_path(requester)) {
    show_directory(requester);
  } else {
    const int error = errno;
    refuse("Cannot open this directory", joined_path("") + ": " + std::strerror(error));
    show_volumes(requester);
  }
}

void open_volume(Requester& requester, const char* volume) {
  // A volume whose name would not leave room in the path is not opened.
  if (std::strlen(volume) > static_cast<std::size_t>(MaxPathChars)) return;
  std::memcpy(DeviceString.data(), volume, std::strlen(volume) + 1);
  DirectoryString[0] = '\0';
  KillWindowItemData(requester.Window);
  PrintLoadingMessage();
  if (!list_path(requester)) {
    const int error = errno;
    refuse("Cannot open this volume", std::string(volume) + ": " + std::strerror(error));
    show_volumes(requester);
    return;
  }
  show_directory(requester);
  GXPrintf("Volume selected!!\n");
  GXPrintf("%s\n", DeviceString.data());
}

void open_directory(Requester& requester, const char* name) {
  if (!AppendDirectory(DirectoryString.data(), DeviceString.data(), name)) {
    refuse_long_path("Cannot open this directory", joined_path(name).size() + 1);
    return;
  }
  KillWindowItemData(requester.Window);
  PrintLoadingMessage();
  if (!list_path(requester)) {
    const int error = errno;
    GXPrintf("*** Failed to make list of files!!\n");
    const std::string path = joined_path("");
    CutLastDirectory(DirectoryString.data());
    refuse("Cannot open this directory", path + ": " + std::strerror(error));
    // Back where it was: the directory the user came from, listed again.
    PrintLoadingMessage();
    if (list_path(requester)) {
      show_directory(requester);
    } else {
      show_volumes(requester);
    }
    return;
  }
  GXPrintf("*** Made file list\n");
  show_directory(requester);
}

void highlight(Requester& requester, ItemData* item) {
  item->Background = item->Key == ItemDirectory ? RedIndex : BlackIndex;
  item->Font = WhiteFont;
  RedrawItem(requester.Window, item);
}

void unhighlight(Requester& requester, ItemData* item) {
  item->Font = item->Key == ItemDirectory ? RedFont : BlackFont;
  item->Background = WhiteIndex;
  RedrawItem(requester.Window, item);
}

void click_line(Requester& requester, int line) {
  ItemData* item = requester.Window->Items[line];
  if (line == requester.Selected) {
    if (requester.PassesSinceClick < GXTicksPerSecond()) {
      // The item goes with the old list, so its text is taken first.
      char text[RequesterPathBytes];
      std::snprintf(text, sizeof text, "%s", item->Text);
      const bool fits = std::strlen(item->Text) <= static_cast<std::size_t>(MaxPathChars);
      if (requester.ShowingVolumes) {
        if (fits) open_volume(requester, text);
      } else if (item->Key == ItemDirectory) {
        if (fits) open_directory(requester, text);
      } else {
        confirm(requester);
      }
    }
  } else {
    if (!requester.ShowingVolumes && item->Key == ItemFile)
      ChangeStringGadget(item->Text, requester.Gadget, requester.Screen);
    highlight(requester, item);
    if (requester.Selected >= 0)
      unhighlight(requester, requester.Window->Items[requester.Selected]);
    requester.Selected = line;
  }
  requester.PassesSinceClick = 0;
}

void act_on_area(Requester& requester, int area, int click, const GXMouse& mouse) {
  WindowData* window = requester.Window;
  switch (area) {
    case AreaDownArrow:
      if (mouse.Left && window->MaxScroll != 0) {
        requester.Scroll = std::min(requester.Scroll + 1, window->MaxScroll);
        set_knob_from_scroll(requester);
      }
      break;
    case AreaUpArrow:
      if (mouse.Left && window->MaxScroll != 0) {
        requester.Scroll = std::max(requester.Scroll - 1, 0);
        set_knob_from_scroll(requester);
      }
      break;
    case AreaParent:
      if (click) go_to_parent(requester);
      break;
    case AreaVolumes:
      if (click) {
        KillWindowItemData(window);
        PrintLoadingMessage();
        show_volumes(requester);
      }
      break;
    case AreaOk:
      if (click && !requester.ShowingVolumes) confirm(requester);
      break;
    case AreaCancel:
      if (click) {
        requester.Result = 0;
        requester.Done = 1;
      }
      break;
    case AreaList:
      if (click) {
        const int line = GetFileSelection(mouse.Y - List.Y + window->YOffset, window->Items);
        if (line >= 0) click_line(requester, line);
      }
      break;
    default:
      break;
  }
}

void open_requester(Requester& requester, const char* title) {
  requester.Screen = GXStartDrawing(0);
  GXImage* screen = requester.Screen;
  requester.Slider = SliderData{KnobTop, KnobBottom, SlideSide.X + 1, KnobTop, WhiteIndex};
  requester.Window = MakeScrollWindow(List.Width, List.Height);
  if (!list_path(requester)) {
    DeviceString[0] = '\0';
    DirectoryString[0] = '\0';
    if (!list_path(requester)) GXQuitCode("%s\n", ErrorString[1]);
  }

  QueueFill(screen, BlackIndex, GXRect{0, 0, ScreenWidth, ScreenHeight});
  QueueCopy(GadgetsImage, FileSelector, screen, 0, 0);
  DrawWindow(requester.Window, List.X, List.Y, screen);
  QueueCopy(GadgetsImage, SliderUp, screen, UpArrowPlace.X, UpArrowPlace.Y);
  QueueCopy(GadgetsImage, SliderDown, screen, DownArrowPlace.X, DownArrowPlace.Y);
  for (int i = 0; i < 4; ++i) DrawButton(screen, FileStrings[i], ButtonX, ButtonY[i]);
  const char* shown_title = title != nullptr ? title : "";
  TXPrintString(
      shown_title, FileTitle.X + FileTitle.Width / 2 - TXStringWidth(shown_title, BlackFont) / 2,
      FileTitle.Y + FileTitle.Height / 2 - TXFONTHeight(BlackFont) / 2, screen, BlackFont);
  requester.Gadget = MakeStringGadget(FileString, &StringGadget, screen);

  GXReadMouse(&requester.Previous);
  requester.Scroll = 0;
  requester.KnobRow = KnobTop;
  requester.ShowingVolumes = 0;
  requester.Selected = -1;
  requester.PassesSinceClick = 0;
  requester.Dragging = 0;
  requester.Done = 0;
  requester.Result = 0;
}

void run_pass(Requester& requester) {
  WindowData* window = requester.Window;
  ++requester.PassesSinceClick;
  GXSystemUpdate();
  GXMouse mouse{};
  GXReadMouse(&mouse);

  // A file dropped on the window is chosen as if typed and confirmed.
  if (requester.TakesDrops && GXTakeDrop(requester.Dropped.data(), RequesterPathBytes)) {
    requester.Result = 1;
    requester.Done = 1;
    return;
  }
  const int click = MouseClick();
  // The name field reads its own queue of what was typed; the key codes are
  // not wanted here.
  while (KeyRead != KeyWrite) GXNextKey();
  for (int typed = NextTyped(); typed != TypedNothing; typed = NextTyped())
    UpdateStringGadget(requester.Gadget, typed, requester.Screen, 1);
  UpdateStringGadget(requester.Gadget, 0, requester.Screen, 1);

  const long long knob_dx = static_cast<long long>(mouse.X) - requester.Slider.X;
  const long long knob_dy = static_cast<long long>(mouse.Y) - requester.KnobRow;
  if (click && knob_dx >= 0 && knob_dx < DownKnob.Width && knob_dy >= 0 &&
      knob_dy < DownKnob.Height)
    requester.Dragging = 1;
  if (!mouse.Left) requester.Dragging = 0;

  if (requester.Dragging) {
    requester.KnobRow =
        std::clamp(requester.KnobRow + mouse.Y - requester.Previous.Y, KnobTop, KnobBottom);
    requester.Scroll = ScrollFromKnobRow(KnobTop, KnobBottom, requester.KnobRow, window->MaxScroll);
  } else {
    GXReadMouse(&mouse);
    act_on_area(requester, UpdateButtons(Areas, NumAreas), click, mouse);
  }

  window = requester.Window;
  if (MouseWheel != 0 && window->MaxScroll != 0) {
    const long long rows =
        static_cast<long long>(MouseWheel) * WheelLinesPerNotch * TXFONTHeight(BlackFont);
    requester.Scroll =
        static_cast<int>(std::clamp<long long>(requester.Scroll - rows, 0, window->MaxScroll));
    set_knob_from_scroll(requester);
  }
  if (GXKeyDown(KeyCursorDown) && window->MaxScroll != 0) {
    requester.Scroll = std::min(requester.Scroll + KeyScrollRows, window->MaxScroll);
    set_knob_from_scroll(requester);
  }
  if (GXKeyDown(KeyCursorUp)) {
    requester.Scroll = std::max(requester.Scroll - KeyScrollRows, 0);
    set_knob_from_scroll(requester);
  }
  if (GXKeyDown(KeyReturn) && !requester.ShowingVolumes) confirm(requester);

  ScrollWindow(window, requester.Scroll);
  DrawWindow(window, List.X, List.Y, requester.Screen);
  UpdateSlider(&requester.Slider, requester.KnobRow, requester.Screen);
  GXDoBlit();
  requester.Previous = mouse;
}

}  // namespace

int CutLastDirectory(char* directory) {
  const std::size_t length = std::strlen(directory);
  if (length == 0) return 0;
  // The last "/" ends the last directory; the one before it ends its parent.
  std::size_t end = length;
  if (directory[end - 1] == '/') --end;
  while (end > 0 && directory[end - 1] != '/') --end;
  directory[end] = '\0';
  return 1;
}

int AppendDirectory(char* directory, const char* device, const char* name) {
  const std::size_t directory_length = std::strlen(directory);
  const std::size_t name_length = std::strlen(name);
  const std::size_t joined = std::strlen(device) + directory_length + name_length + 1;
  if (joined > static_cast<std::size_t>(MaxPathChars)) return 0;
  std::memcpy(directory + directory_length, name, name_length);
  directory[directory_length + name_length] = '/';
  directory[directory_length + name_length + 1] = '\0';
  return 1;
}

int KnobRowFromScroll(int top, int bottom, int scroll, int max_scroll) {
  // An empty or short list has nothing to scroll: the knob stays at the top.
  if (max_scroll <= 0) return top;
  return top + static_cast<int>(static_cast<long long>(bottom - top) * scroll / max_scroll);
}

int ScrollFromKnobRow(int top, int bottom, int row, int max_scroll) {
  if (bottom <= top) return 0;
  return static_cast<int>(static_cast<long long>(row - top) * max_scroll / (bottom - top));
}

void PrintLoadingMessage() {
  GXImage* screen = GXStartDrawing(0);
  QueueFill(screen, WhiteIndex, List);
  TXPrintString(FileStrings[4], List.X, List.Y, screen, BlackFont);
  GXDoBlit();
  GXSystemUpdate();
}

int FileRequestor(char* result, const char* title) {
  Requester requester{};
  open_requester(requester, title);
  // Saving over a dropped file would destroy it: only Load takes drops, the
  // others leave them for the game to play once they are closed.
  requester.TakesDrops = title != nullptr && title == TitleStrings[0] ? 1 : 0;
  ShowWindowTitle(nullptr);
  StartTyping();
  while (!requester.Done) run_pass(requester);
  StopTyping();

  if (result != nullptr) {
    if (requester.Result) {
      const std::string path = requester.Dropped[0] != '\0'
                                   ? std::string(requester.Dropped.data())
                                   : joined_path(GetStringGadget(requester.Gadget));
      const std::size_t length = std::min<std::size_t>(path.size(), MaxPathChars);
      std::memcpy(result, path.data(), length);
      result[length] = '\0';
    } else {
      result[0] = '\0';
    }
  }
  KillWindowItemData(requester.Window);
  KillScrollWindow(requester.Window);
  KillStringGadget(requester.Gadget);
  return requester.Result;
}

}  // namespace gb
