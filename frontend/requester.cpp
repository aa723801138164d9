// The file requester.
//
// One opening draws the backdrop, the buttons, the arrows, the title and the
// name field, then runs one pass per displayed frame: it presents the screen,
// reads the mouse, feeds the name field everything typed since the last pass
// (in order: characters and editing keys from platform/typing.h), follows a
// knob drag or finds the area under the mouse and acts on it, then scrolls
// the list, puts it and the knob on the screen and flushes. Listing a
// directory (or the volumes) replaces the window's items, renders them from
// the top and writes the directory into the title field.
//
// DeviceString + DirectoryString is the directory shown (the working
// directory when both are empty), and with the name field's text the path
// returned; a path typed from the root or from "~" stands on its own. A
// path never exceeds 255 characters, so a step that would make it longer is
// refused and the requester stays as it was. Confirming looks at what the
// typed path names: a directory is entered, a file chosen, and Save or Grab
// ask before a file of their kind is replaced (AskYesNo, over the requester).
#include "frontend/requester.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frontend/scroll.h"
#include "frontend/widgets.h"
#include "machine/savegame.h"
#include "media/png.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/printable.h"
#include "settings/prefs.h"

namespace gb {

std::array<char, RequesterPathBytes> DeviceString{};
std::array<char, RequesterPathBytes> DirectoryString{};
std::array<char, RequesterPathBytes> SuggestedName{};

namespace {

constexpr int MaxPathChars = RequesterPathBytes - 1;

// The name field's starting text: never changed, so the field starts empty
// (but for the name the Save requester suggests).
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
  AreaTrack = 8,
  NumAreas = 9,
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
    SlideSide,
};

constexpr int KeyScrollRows = 2;        // pixel rows per pass while a cursor key is held
constexpr int WheelLinesPerNotch = 3;   // list lines one notch of the mouse wheel scrolls
constexpr int TitleMargin = 4;          // pixels kept free at each end of the title field
constexpr const char* TitleGap = "  ";  // between the title and the directory shown
constexpr const char* CutMark = "...";  // in place of the start of a directory too long to show

// The slider of the list: its knob runs from just inside the track's top to
// where the knob's foot meets the track's bottom.
constexpr int KnobTop = SlideSide.Y + 1;
constexpr int KnobBottom = KnobTop + SlideSide.Height - DownKnob.Height - 2;

// What the requester is asked for; the title given says which.
enum class Purpose { Load, Save, Grab, Other };

struct Requester {
  WindowData* Window;
  StringGadgetData* Gadget;
  SliderData Slider;
  GXImage* Screen;
  const char* Title;
  Purpose Asked;
  int Scroll;   // the list's y offset wanted for this pass
  int KnobRow;  // the knob row wanted for this pass
  int ShowingVolumes;
  int Selected;  // highlighted line, or -1
  int PassesSinceClick;
  int Dragging;
  int ArrowPasses;    // passes an arrow has been held since its click, -1 when none is
  int ArrowHeld;      // an arrow was held in this pass
  int ReturnWasDown;  // Return confirms once per press
  int Done;
  int Result;
  std::string Chosen;  // the path returned, once Done with Result 1
  GXMouse Previous;
};

// Where the last game was chosen in this session, for the Load requester's
// next opening; empty until then.
std::array<char, RequesterPathBytes> load_device{};
std::array<char, RequesterPathBytes> load_directory{};
bool load_place_known = false;

bool same_text(const char* a, const char* b) {
  return a == b || (a != nullptr && b != nullptr && std::strcmp(a, b) == 0);
}

Purpose purpose_of(const char* title) {
  if (same_text(title, TitleStrings[0])) return Purpose::Load;
  if (same_text(title, TitleStrings[1])) return Purpose::Save;
  if (same_text(title, TitleStrings[2])) return Purpose::Grab;
  return Purpose::Other;
}

// DeviceString + DirectoryString, followed by `name`.
std::string joined_path(const char* name) {
  std::string path(DeviceString.data());
  path += DirectoryString.data();
  path += name;
  return path;
}

// The working directory, ending with "/"; empty when it cannot be named.
std::string working_directory() {
  std::array<char, PATH_MAX> buffer{};
  if (::getcwd(buffer.data(), buffer.size()) == nullptr) return "";
  std::string path(buffer.data());
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

// The directory shown, as a path from the root; the working directory stands
// for the empty volume.
std::string shown_directory() {
  if (DeviceString[0] != '\0') return joined_path("");
  const std::string here = working_directory();
  return here.empty() ? std::string{} : here + DirectoryString.data();
}

std::string home_directory() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return "";
  std::string path(home);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// A path as the user reads it: the home directory as "~".
std::string for_display(const std::string& path) {
  const std::string home = home_directory();
  if (home.size() > 1 && path.compare(0, home.size(), home) == 0 &&
      (path.size() == home.size() || path[home.size()] == '/'))
    return "~" + path.substr(home.size());
  return path;
}

// Where a typed name leads: from the root when it starts with "/", from the
// home directory when it starts with "~" alone or "~/", else from the
// directory shown.
std::string typed_path(const char* typed) {
  if (typed[0] == '/') return typed;
  if (typed[0] == '~' && (typed[1] == '\0' || typed[1] == '/')) {
    const std::string home = home_directory();
    if (!home.empty()) return home + (typed + 1);
  }
  return joined_path(typed);
}

// A name of the directory shown, typed as a double click on it would open it.
bool is_plain_name(const char* typed) {
  return std::strchr(typed, '/') == nullptr && std::strcmp(typed, ".") != 0 &&
         std::strcmp(typed, "..") != 0 && std::strcmp(typed, "~") != 0;
}

// The directory part of a path, up to and with its last "/"; "" for none.
std::string directory_part(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string{} : path.substr(0, slash + 1);
}

std::string file_part(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The canonical form of an existing directory, ending with "/"; "" when it
// cannot be had.
std::string real_directory(const std::string& path) {
  std::array<char, PATH_MAX> buffer{};
  if (::realpath(path.empty() ? "." : path.c_str(), buffer.data()) == nullptr) return "";
  std::string real(buffer.data());
  if (real.back() != '/') real += '/';
  return real;
}

// Shows `directory` (a path from the root, ending with "/") from the next
// listing on; 0 when it would not fit.
int store_directory(const std::string& directory) {
  if (directory.empty() || directory.size() > static_cast<std::size_t>(MaxPathChars) ||
      directory.front() != '/')
    return 0;
  std::snprintf(DeviceString.data(), DeviceString.size(), "/");
  std::snprintf(DirectoryString.data(), DirectoryString.size(), "%s", directory.c_str() + 1);
  return 1;
}

// DeviceString + DirectoryString become the parent of the directory shown;
// 0 at the root, where only the volumes are above.
int step_up() {
  if (CutLastDirectory(DirectoryString.data())) return 1;
  std::string top =
      DeviceString[0] != '\0' ? std::string(DeviceString.data()) : working_directory();
  if (top.size() < 2 || top.front() != '/') return 0;
  top.pop_back();
  return store_directory(top.substr(0, top.rfind('/') + 1));
}

int list_path(Requester& requester) {
  return MakeFileList(requester.Window, joined_path("").c_str());
}

// The title field: the title, then the directory shown, cut from the left
// with CutMark when both do not fit.
void draw_title(Requester& requester) {
  GXImage* screen = requester.Screen;
  QueueFill(screen, BlackIndex, FileTitle);
  QueueCopy(GadgetsImage, FileTitle, screen, FileTitle.X, FileTitle.Y);
  std::string text = requester.Title != nullptr ? requester.Title : "";
  if (!requester.ShowingVolumes) {
    const std::string lead = text.empty() ? text : text + TitleGap;
    const std::string directory = PrintableName(for_display(shown_directory()));
    const int room = FileTitle.Width - 2 * TitleMargin;
    text = lead + directory;
    for (std::size_t cut = 1;
         cut < directory.size() && TXStringWidth(text.c_str(), BlackFont) > room; ++cut)
      text = lead + CutMark + directory.substr(cut);
  }
  TXPrintString(
      text.c_str(), FileTitle.X + FileTitle.Width / 2 - TXStringWidth(text.c_str(), BlackFont) / 2,
      FileTitle.Y + FileTitle.Height / 2 - TXFONTHeight(BlackFont) / 2, screen, BlackFont);
}

void set_knob_from_scroll(Requester& requester) {
  requester.KnobRow =
      KnobRowFromScroll(KnobTop, KnobBottom, requester.Scroll, requester.Window->MaxScroll);
}

void scroll_to(Requester& requester, long long scroll) {
  requester.Scroll =
      static_cast<int>(std::clamp<long long>(scroll, 0, requester.Window->MaxScroll));
  set_knob_from_scroll(requester);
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
  draw_title(requester);
}

// The list now shows a directory that was read. A name from the directory
// before would name a file of this one, which the user never chose.
void show_directory(Requester& requester) {
  requester.ShowingVolumes = 0;
  at_top_of_new_list(requester);
  requester.Selected = -1;
  ChangeStringGadget("", requester.Gadget, requester.Screen);
  draw_title(requester);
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

const char* refusal_text(const Requester& requester) {
  switch (requester.Asked) {
    case Purpose::Save:
      return CannotSaveText;
    case Purpose::Grab:
      return CannotGrabText;
    default:
      return CannotLoadText;
  }
}

// Lists the path now in DeviceString + DirectoryString. When it cannot be
// read the requester says why and goes back to `device` + `directory`, the
// place it came from.
void list_or_go_back(Requester& requester, const std::array<char, RequesterPathBytes>& device,
                     const std::array<char, RequesterPathBytes>& directory) {
  KillWindowItemData(requester.Window);
  PrintLoadingMessage();
  if (list_path(requester)) {
    GXPrintf("*** Made file list\n");
    show_directory(requester);
    return;
  }
  const int error = errno;
  GXPrintf("*** Failed to make list of files!!\n");
  const std::string path = joined_path("");
  DeviceString = device;
  DirectoryString = directory;
  refuse("Cannot open this directory", path + ": " + std::strerror(error));
  PrintLoadingMessage();
  if (list_path(requester)) {
    show_directory(requester);
  } else {
    show_volumes(requester);
  }
}

void go_to_parent(Requester& requester) {
  requester.Selected = -1;
  KillWindowItemData(requester.Window);
  PrintLoadingMessage();
  if (!step_up()) {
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
  const std::array<char, RequesterPathBytes> device = DeviceString;
  const std::array<char, RequesterPathBytes> directory = DirectoryString;
  if (!AppendDirectory(DirectoryString.data(), DeviceString.data(), name)) {
    refuse_long_path("Cannot open this directory", joined_path(name).size() + 1);
    return;
  }
  list_or_go_back(requester, device, directory);
}

// A typed path that leads to a directory: a plain name opens as a double
// click would, anything else by the directory's path from the root.
void enter_typed_directory(Requester& requester, const char* typed, const std::string& path) {
  if (is_plain_name(typed)) {
    open_directory(requester, typed);
    return;
  }
  const std::string real = real_directory(path);
  if (real.empty()) {
    const int error = errno;
    refuse("Cannot open this directory", path + ": " + std::strerror(error));
    return;
  }
  const std::array<char, RequesterPathBytes> device = DeviceString;
  const std::array<char, RequesterPathBytes> directory = DirectoryString;
  if (!store_directory(real)) {
    refuse_long_path("Cannot open this directory", real.size());
    return;
  }
  list_or_go_back(requester, device, directory);
}

// The first bytes of a file, as many as it has up to `bytes`; "" when it
// cannot be read.
std::string file_start(const std::string& path, std::size_t bytes) {
  std::string start(bytes, '\0');
  FileHandle file = GXOpenRegularFile(path.c_str());
  if (!file) return "";
  start.resize(std::fread(start.data(), 1, bytes, file.get()));
  return start;
}

// Save and Grab replace only a file of their own kind: a snapshot, or a
// picture this program could have written.
bool is_own_kind(Purpose asked, const std::string& path) {
  const std::string start = file_start(path, PngSignature.size());
  if (asked == Purpose::Save) return start.compare(0, 4, SnapshotMagic) == 0;
  return start.compare(0, 4, "FORM") == 0 || start == PngSignature;
}

// The Load requester remembers where its game was chosen.
void remember_load_place(const std::string& path) {
  const std::string real = real_directory(directory_part(path));
  if (directory_part(path) == joined_path("") || real.empty()) {
    load_device = DeviceString;
    load_directory = DirectoryString;
  } else if (real.size() <= static_cast<std::size_t>(MaxPathChars)) {
    load_device = {"/"};
    std::snprintf(load_directory.data(), load_directory.size(), "%s", real.c_str() + 1);
  }
  load_place_known = true;
  // The working directory is where the program looks first anyway; a name
  // the prefs file could not hold is not kept: a quote or a line's end, or a
  // comma, where the file's reader cuts an item.
  std::string kept = real == working_directory() ? std::string{} : real;
  if (kept.size() > 1) kept.pop_back();
  if (kept.size() < LastDirectory.size() && std::none_of(kept.begin(), kept.end(), [](char c) {
        return c == '"' || c == ',' || c < ' ';
      }))
    std::snprintf(LastDirectory.data(), LastDirectory.size(), "%s", kept.c_str());
}

void choose(Requester& requester, const std::string& path) {
  if (requester.Asked == Purpose::Load) remember_load_place(path);
  requester.Chosen = path;
  requester.Result = 1;
  requester.Done = 1;
}

// OK, Return and a double click on a file. A typed path that leads to a
// directory enters it; a file is chosen, when it fits the caller's buffer
// and, for Save and Grab, may be replaced; otherwise the requester says why
// and stays open.
void confirm(Requester& requester) {
  const char* typed = GetStringGadget(requester.Gadget);
  // An empty field returns the directory shown itself.
  const std::string path = typed[0] == '\0' ? joined_path("") : typed_path(typed);
  if (path.size() > static_cast<std::size_t>(MaxPathChars)) {
    refuse_long_path(refusal_text(requester), path.size());
    return;
  }
  if (typed[0] == '\0') {
    choose(requester, path);
    return;
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      enter_typed_directory(requester, typed, path);
      return;
    }
    if (requester.Asked == Purpose::Save || requester.Asked == Purpose::Grab) {
      const std::string name = PrintableName(file_part(path));
      if (!is_own_kind(requester.Asked, path)) {
        refuse(refusal_text(requester),
               name + (requester.Asked == Purpose::Save ? NotASnapshotReason : NotAPictureReason));
        return;
      }
      if (!AskYesNo(ReplaceQuestion, name.c_str())) return;
    }
    choose(requester, path);
    return;
  }
  const int error = errno;
  if (requester.Asked == Purpose::Save || requester.Asked == Purpose::Grab) {
    // A new file: its directory has to be there.
    const std::string directory = directory_part(path);
    if (directory.empty() || (::stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode))) {
      choose(requester, path);
      return;
    }
    const int missing = errno;
    refuse(refusal_text(requester),
           directory + ": " + std::strerror(missing != 0 ? missing : ENOTDIR));
    return;
  }
  if (requester.Asked == Purpose::Other) {
    choose(requester, path);
    return;
  }
  refuse(refusal_text(requester), path + ": " + std::strerror(error));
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

// An arrow held with the left button: a line at its click, then more and
// more rows a pass the longer it is held.
void follow_arrow(Requester& requester, int direction, int click) {
  if (click) {
    requester.ArrowPasses = 0;
  } else if (requester.ArrowPasses >= 0) {
    ++requester.ArrowPasses;
  } else {
    return;  // the button went down elsewhere
  }
  requester.ArrowHeld = 1;
  const int rows = ArrowScrollRows(requester.ArrowPasses, TXFONTHeight(BlackFont));
  if (rows != 0 && requester.Window->MaxScroll != 0)
    scroll_to(requester, static_cast<long long>(requester.Scroll) + direction * rows);
}

void act_on_area(Requester& requester, int area, int click, const GXMouse& mouse) {
  WindowData* window = requester.Window;
  switch (area) {
    case AreaDownArrow:
      if (mouse.Left) follow_arrow(requester, 1, click);
      break;
    case AreaUpArrow:
      if (mouse.Left) follow_arrow(requester, -1, click);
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
    case AreaTrack:
      // A page of the list toward the click; the knob itself is dragged.
      if (click && window->MaxScroll != 0) {
        const int direction = mouse.Y < requester.KnobRow ? -1 : 1;
        scroll_to(requester, static_cast<long long>(requester.Scroll) + direction * window->Height);
      }
      break;
    default:
      break;
  }
}

void open_requester(Requester& requester, const char* title) {
  requester.Screen = GXStartDrawing(0);
  GXImage* screen = requester.Screen;
  requester.Title = title;
  requester.Asked = purpose_of(title);
  requester.Slider = SliderData{KnobTop, KnobBottom, SlideSide.X + 1, KnobTop, WhiteIndex};
  requester.Window = MakeScrollWindow(List.Width, List.Height);
  // Load opens where the last game was chosen: in this session, or in the
  // one the prefs file remembers.
  if (requester.Asked == Purpose::Load) {
    if (load_place_known) {
      DeviceString = load_device;
      DirectoryString = load_directory;
    } else if (LastDirectory[0] == '/') {
      std::string last(LastDirectory.data());
      if (last.back() != '/') last += '/';
      store_directory(last);
    }
  }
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
  requester.ShowingVolumes = 0;
  draw_title(requester);
  requester.Gadget = MakeStringGadget(SuggestedName[0] != '\0' ? SuggestedName.data() : FileString,
                                      &StringGadget, screen);
  SuggestedName[0] = '\0';

  GXReadMouse(&requester.Previous);
  requester.Scroll = 0;
  requester.KnobRow = KnobTop;
  requester.Selected = -1;
  requester.PassesSinceClick = 0;
  requester.Dragging = 0;
  requester.ArrowPasses = -1;
  requester.ReturnWasDown = GXKeyDown(KeyReturn) != 0 ? 1 : 0;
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
  // Saving over a dropped file would destroy it: only Load takes drops, the
  // others leave them for the game to play once they are closed.
  if (std::array<char, RequesterPathBytes> dropped{};
      requester.Asked == Purpose::Load && GXTakeDrop(dropped.data(), RequesterPathBytes)) {
    requester.Chosen = dropped.data();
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

  requester.ArrowHeld = 0;
  if (requester.Dragging) {
    requester.KnobRow =
        std::clamp(requester.KnobRow + mouse.Y - requester.Previous.Y, KnobTop, KnobBottom);
    requester.Scroll = ScrollFromKnobRow(KnobTop, KnobBottom, requester.KnobRow, window->MaxScroll);
  } else {
    GXReadMouse(&mouse);
    act_on_area(requester, UpdateButtons(Areas, NumAreas), click, mouse);
  }
  if (!requester.ArrowHeld) requester.ArrowPasses = -1;

  window = requester.Window;
  if (MouseWheel != 0 && window->MaxScroll != 0) {
    const long long rows =
        static_cast<long long>(MouseWheel) * WheelLinesPerNotch * TXFONTHeight(BlackFont);
    scroll_to(requester, requester.Scroll - rows);
  }
  if (GXKeyDown(KeyCursorDown) && window->MaxScroll != 0) {
    requester.Scroll = std::min(requester.Scroll + KeyScrollRows, window->MaxScroll);
    set_knob_from_scroll(requester);
  }
  if (GXKeyDown(KeyCursorUp)) {
    requester.Scroll = std::max(requester.Scroll - KeyScrollRows, 0);
    set_knob_from_scroll(requester);
  }
  // Return acts once per press: entering a typed directory empties the
  // field, and a held Return would then confirm the directory itself.
  const int return_down = GXKeyDown(KeyReturn) != 0 ? 1 : 0;
  if (return_down && !requester.ReturnWasDown && !requester.ShowingVolumes && !requester.Done)
    confirm(requester);
  requester.ReturnWasDown = return_down;

  window = requester.Window;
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

int ArrowScrollRows(int passes_held, int line_rows) {
  if (passes_held <= 0) return line_rows;
  if (passes_held < ArrowRepeatPasses) return 0;
  const int doublings = std::min((passes_held - ArrowRepeatPasses) / ArrowFasterPasses, 3);
  return std::min(1 << doublings, ArrowFastestRows);
}

int FileRequestor(char* result, const char* title) {
  Requester requester{};
  // A quit from inside (Escape, a signal) unwinds through here: what the
  // requester holds is let go of however it ends.
  struct Release {
    explicit Release(Requester& held) : Held(held) {}
    Release(const Release&) = delete;
    Release& operator=(const Release&) = delete;
    ~Release() {
      KillWindowItemData(Held.Window);
      KillScrollWindow(Held.Window);
      KillStringGadget(Held.Gadget);
    }
    Requester& Held;
  } release(requester);
  open_requester(requester, title);
  ShowWindowTitle(nullptr);
  StartTyping();
  while (!requester.Done) run_pass(requester);
  StopTyping();

  if (result != nullptr) {
    if (requester.Result) {
      const std::size_t length = std::min<std::size_t>(requester.Chosen.size(), MaxPathChars);
      std::memcpy(result, requester.Chosen.data(), length);
      result[length] = '\0';
    } else {
      result[0] = '\0';
    }
  }
  return requester.Result;
}

void ResetRequester() {
  DeviceString.fill('\0');
  DirectoryString.fill('\0');
  SuggestedName.fill('\0');
  load_device.fill('\0');
  load_directory.fill('\0');
  load_place_known = false;
}

}  // namespace gb
