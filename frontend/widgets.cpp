// The front end's shared pieces.
//
// SetupGFX lays out the screen palette before any artwork is converted: the
// interface colours at 1 to 5, the Game Boy's sixteen at 16 to 31 (reserved,
// since the palette dialog changes them while artwork stays put), the
// dialog's swatches at 32 to 47 (reserved), then each picture's own first 32
// colours, unreserved, so that converting a picture maps every colour onto an
// exact copy of itself. Everything else on the screen is drawn from the two
// artwork images and the three fonts made here, through the blit queue.
#include "frontend/widgets.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "machine/joypad.h"
#include "media/picture.h"
#include "platform/keyboard.h"
#include "settings/prefs.h"
#include "video/display.h"

namespace gb {

GXImage* GadgetsImage = nullptr;
GXImage* GameBoyImage = nullptr;
TXFont* BlackFont = nullptr;
TXFont* RedFont = nullptr;
TXFont* WhiteFont = nullptr;

const GXColor White{255, 255, 255, 0};
const GXColor Black{0, 0, 0, 0};
const GXColor Red{255, 0, 0, 0};
const GXColor Orange{255, 156, 0, 0};
const GXColor Grey{112, 112, 112, 0};
int BlackIndex = 0;
int WhiteIndex = 0;
int RedIndex = 0;
int OrangeIndex = 0;
int GreyIndex = 0;

GXImage* ScreenSaveImage = nullptr;
GXMouse LastMouse{};

namespace {

constexpr int NumMouseButtons = 3;  // the Left, Spare and Right fields of GXMouse
constexpr int KeySpace = 0x40;
constexpr int KeyPrefsA = 4;                    // the entry of KeyPrefs bound to A
constexpr int NumClosingKeys = 3;               // Return, Space and the key bound to A
constexpr int DetailMarginPixels = 12;          // between the detail's lines and the screen's sides
constexpr int DetailGapRows = 4;                // between the text and the detail
constexpr GXRect QuestionBox{30, 62, 260, 76};  // the yes/no box on the screen
// A black line around the yes/no box, which also fills its rounded
// corners, so that the dialog beneath neither shows through nor runs into it.
constexpr int QuestionFrame = 1;
constexpr int QuestionMargin = 8;       // inside the box, around what it holds
constexpr int QuestionDetailLines = 2;  // of the detail, at most

// `text` broken at spaces into lines no wider than `width` pixels in `font`;
// a word wider than that on its own is broken where it has to be.
std::vector<std::string> wrap_lines(const char* text, const TXFont* font, int width) {
  std::vector<std::string> lines;
  std::string line;
  const auto fits = [&](const std::string& candidate) {
    return TXStringWidth(candidate.c_str(), font) <= width;
  };
  for (const char* c = text; *c != '\0';) {
    while (*c == ' ') ++c;
    if (*c == '\0') break;
    const char* end = std::strchr(c, ' ');
    if (end == nullptr) end = c + std::strlen(c);
    std::string word(c, end);
    c = end;
    std::string joined = line;
    if (!joined.empty()) joined += ' ';
    joined += word;
    if (fits(joined)) {
      line = std::move(joined);
      continue;
    }
    if (!line.empty()) lines.push_back(std::move(line));
    line.clear();
    // Character by character: a long file name has no spaces to break at.
    for (const char ch : word) {
      if (!line.empty() && !fits(line + ch)) {
        lines.push_back(std::move(line));
        line.clear();
      }
      line += ch;
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

// The detail's lines centred on `image` from row `top` on, as many as end
// above row `bottom`.
void draw_detail(GXImage* image, const char* detail, int top, int margin, int bottom) {
  const int line_height = TXFONTHeight(BlackFont);
  if (line_height <= 0) return;
  const int width = GXImageWidth(image);
  int y = top;
  for (const std::string& line : wrap_lines(detail, BlackFont, width - 2 * margin)) {
    if (y + line_height > bottom) break;
    TXPrintString(line.c_str(), (width - TXStringWidth(line.c_str(), BlackFont)) / 2, y, image,
                  BlackFont);
    y += line_height;
  }
}

// Waits until one of `inputs` (each polled once a presentation) is pressed
// after having been seen up, then until all are let go, and empties the key
// queue; the index of the one pressed.
template <std::size_t Count, typename Poll>
std::size_t wait_fresh_press(Poll poll) {
  std::array<bool, Count> seen_up{};
  std::size_t pressed = Count;
  while (pressed == Count) {
    GXSystemUpdate();
    const std::array<std::int32_t, Count> inputs = poll();
    for (std::size_t i = 0; i < Count && pressed == Count; ++i) {
      if (inputs[i] == 0) {
        seen_up[i] = true;
      } else if (seen_up[i]) {
        pressed = i;
      }
    }
  }
  // Used up: what follows starts with every input let go, and the click
  // test with the button up.
  for (bool held = true; held;) {
    GXSystemUpdate();
    const std::array<std::int32_t, Count> inputs = poll();
    held = std::any_of(inputs.begin(), inputs.end(), [](std::int32_t v) { return v != 0; });
  }
  while (KeyRead != KeyWrite) GXNextKey();
  GXReadMouse(&LastMouse);
  return pressed;
}

// What may close the box: the three mouse buttons, then the keys.
std::array<std::int32_t, NumMouseButtons + NumClosingKeys> closing_inputs() {
  GXMouse mouse{};
  GXReadMouse(&mouse);
  return {mouse.Left,           mouse.Spare,         mouse.Right,
          GXKeyDown(KeyReturn), GXKeyDown(KeySpace), GXKeyDown(KeyPrefs[KeyPrefsA])};
}

// Copies at most NumArtworkColours of a picture's palette into the screen
// palette from `first` on.
void install_picture_colours(const Picture* picture, int first) {
  if (picture->Palette == nullptr) return;
  const int count = std::clamp(picture->NumColors, 0, NumArtworkColours);
  if (count > 0) GXSetPaletteRange(picture->Palette, first, count);
}

// A picture that cannot be had, or cannot become an image, leaves the
// front end without its artwork: nothing can be shown, so the program ends,
// saying which file it looked for, where, and how it is usually found.
[[noreturn]] void setup_failed(Picture* first, Picture* second, const char* path) {
  KillPicture(first);
  KillPicture(second);
  std::error_code error;
  const std::string where = std::filesystem::current_path(error).string();
  const char* what = std::filesystem::exists(path, error) ? "cannot be read" : "is missing";
  GXQuitCode(
      "%s%s %s in %s (the working directory): gb runs from the project root, or from a "
      "directory beside a copy of gfx/\n",
      SetupFailedMessage, path, what, where.c_str());
}

// The first tile column (or row) of a grid of `tile`-sized cells that
// reaches past `start`; a start left of the grid begins at the grid's edge.
int first_cell(int start, int tile) {
  return start > 0 ? start / tile : 0;
}

}  // namespace

void SetupGFX() {
  // The screen's size is fixed (ScreenWidth by ScreenHeight) and so is the
  // image GXStartDrawing hands out.
  GXPrintf("Entry SetupGFX()\n");
  for (int colour = 0; colour < NumScreenColours; ++colour) GXSetPaletteRange(&Black, colour, 1);
  GXSetPaletteRange(GameBoyPalette.data(), FirstGameBoyColour, NumGameBoyColours);

  GXReserveColors(0, FirstPointerColour, 0);
  GXReserveColors(FirstGameBoyColour, 2 * NumGameBoyColours, 1);
  GXReserveColors(0, 1, 1);

  const GXColor interface_colours[] = {Black, White, Red, Orange, Grey};
  GXSetPaletteRange(interface_colours, FirstInterfaceColour, 5);
  BlackIndex = FirstInterfaceColour;
  WhiteIndex = FirstInterfaceColour + 1;
  RedIndex = FirstInterfaceColour + 2;
  OrangeIndex = FirstInterfaceColour + 3;
  GreyIndex = FirstInterfaceColour + 4;

  Picture* gadgets = LoadPicture(GadgetsPicturePath);
  Picture* backdrop = LoadPicture(GameBoyPicturePath);
  if (gadgets == nullptr) setup_failed(gadgets, backdrop, GadgetsPicturePath);
  if (backdrop == nullptr) setup_failed(gadgets, backdrop, GameBoyPicturePath);

  install_picture_colours(gadgets, FirstGadgetsColour);
  install_picture_colours(backdrop, FirstBackdropColour);

  GadgetsImage = GXPictureToImage(gadgets, 1, 0);
  GameBoyImage = GXPictureToImage(backdrop, 0, 0);
  if (GadgetsImage == nullptr) setup_failed(gadgets, backdrop, GadgetsPicturePath);
  if (GameBoyImage == nullptr) setup_failed(gadgets, backdrop, GameBoyPicturePath);
  KillPicture(gadgets);
  KillPicture(backdrop);

  Picture* font_picture = LoadPicture(FontGfxName);
  if (font_picture == nullptr) setup_failed(nullptr, nullptr, FontGfxName);
  BlackFont = TXLoadFont(font_picture, FontCutName, &Black);
  RedFont = TXLoadFont(font_picture, FontCutName, &Red);
  WhiteFont = TXLoadFont(font_picture, FontCutName, &White);
  if (BlackFont == nullptr || RedFont == nullptr || WhiteFont == nullptr)
    setup_failed(font_picture, nullptr, FontCutName);
  KillPicture(font_picture);
}

void DrawBackground(GXImage* image, const GXRect* area) {
  if (image == nullptr) return;
  const int width = image->Width;
  const int height = image->Height;
  const GXRect whole{0, 0, width, height};
  const GXRect cover = area != nullptr ? *area : whole;
  const int tile_width = BackTile.Width;
  const int tile_height = BackTile.Height;

  // The grid's columns and rows reach the image's far edges; only the tiles
  // that meet the area are visited, each copied as far as it lies inside.
  const long long cover_right = static_cast<long long>(cover.X) + cover.Width;
  const long long cover_bottom = static_cast<long long>(cover.Y) + cover.Height;
  const int columns = (width + tile_width - 1) / tile_width;
  const int rows = (height + tile_height - 1) / tile_height;
  if (cover.Width > 0 && cover.Height > 0) {
    for (int row = first_cell(cover.Y, tile_height); row < rows; ++row) {
      const long long tile_y = static_cast<long long>(row) * tile_height;
      if (tile_y >= cover_bottom) break;
      const long long top = std::max<long long>(tile_y, cover.Y);
      const long long bottom = std::min<long long>(tile_y + tile_height, cover_bottom);
      if (top >= bottom) continue;
      for (int column = first_cell(cover.X, tile_width); column < columns; ++column) {
        const long long tile_x = static_cast<long long>(column) * tile_width;
        if (tile_x >= cover_right) break;
        const long long left = std::max<long long>(tile_x, cover.X);
        const long long right = std::min<long long>(tile_x + tile_width, cover_right);
        if (left >= right) continue;
        const GXRect from{BackTile.X + static_cast<int>(left - tile_x),
                          BackTile.Y + static_cast<int>(top - tile_y),
                          static_cast<int>(right - left), static_cast<int>(bottom - top)};
        QueueCopy(GadgetsImage, from, image, static_cast<int>(left), static_cast<int>(top));
      }
    }
  }

  QueueCopy(GadgetsImage, CornerTL, image, 0, 0);
  QueueCopy(GadgetsImage, CornerTR, image, width - CornerTR.Width, 0);
  QueueCopy(GadgetsImage, CornerBR, image, width - CornerBR.Width, height - CornerBR.Height);
  QueueCopy(GadgetsImage, CornerBL, image, 0, height - CornerBL.Height);
}

void DrawButton(GXImage* image, const char* text, int x, int y) {
  QueueCopy(GadgetsImage, ButtonUp, image, x, y);
  const int text_x = x + (ButtonUp.Width - TXStringWidth(text, BlackFont)) / 2;
  const int text_y = y + (ButtonUp.Height - TXFONTHeight(BlackFont)) / 2;
  TXPrintString(text, text_x, text_y, image, BlackFont);
}

int PointInButton(const GXRect& rect, int x, int y) {
  const long long dx = static_cast<long long>(x) - rect.X;
  const long long dy = static_cast<long long>(y) - rect.Y;
  return dx >= 0 && dx <= rect.Width && dy >= 0 && dy <= rect.Height ? 1 : 0;
}

int UpdateButtons(const GXRect* rects, int count) {
  GXMouse mouse{};
  GXReadMouse(&mouse);
  if (rects == nullptr) return -1;
  for (int i = 0; i < count; ++i) {
    if (PointInButton(rects[i], mouse.X, mouse.Y)) return i;
  }
  return -1;
}

void SaveScreen() {
  // A save left without its restore would only leak; the newer one wins.
  if (ScreenSaveImage != nullptr) GXKillImage(ScreenSaveImage);
  ScreenSaveImage = GXMakeImage(ScreenWidth, ScreenHeight);
  QueueCopy(ScreenImage, GXRect{0, 0, ScreenWidth, ScreenHeight}, ScreenSaveImage, 0, 0);
  GXDoBlit();
}

void RestoreScreen() {
  if (ScreenSaveImage == nullptr) return;
  QueueCopy(ScreenSaveImage, GXRect{0, 0, ScreenWidth, ScreenHeight}, ScreenImage, 0, 0);
  GXDoBlit();
  GXKillImage(ScreenSaveImage);
  ScreenSaveImage = nullptr;
}

void ErrorMessage(const char* text) {
  ErrorMessage(text, nullptr);
}

void ErrorMessage(const char* text, const char* detail) {
  if (text == nullptr) text = "";
  // A dialog beneath (Save's requester, say) may hold the one saved screen:
  // it is kept aside while the box saves its own.
  GXImage* outer_save = ScreenSaveImage;
  ScreenSaveImage = nullptr;
  SaveScreen();
  GXImage* screen = GXStartDrawing(0);
  DrawBackground(screen, nullptr);
  const int text_y = (ScreenHeight - TXFONTHeight(RedFont)) / 2;
  TXPrintString(text, (ScreenWidth - TXStringWidth(text, RedFont)) / 2, text_y, screen, RedFont);
  if (detail != nullptr && *detail != '\0')
    draw_detail(screen, detail, text_y + TXFONTHeight(RedFont) + DetailGapRows, DetailMarginPixels,
                ScreenHeight - DetailMarginPixels);
  GXDoBlit();
  GXPrintf("%s", text);

  // An input closes the box only once it has been seen up during this wait,
  // so the click or the Return that led here does not close it at once.
  wait_fresh_press<NumMouseButtons + NumClosingKeys>(closing_inputs);
  RestoreScreen();
  ScreenSaveImage = outer_save;
}

int AskYesNo(const char* question, const char* detail) {
  GXImage* screen = GXStartDrawing(0);
  const GXRect& box = QuestionBox;
  const GXRect framed{box.X - QuestionFrame, box.Y - QuestionFrame, box.Width + 2 * QuestionFrame,
                      box.Height + 2 * QuestionFrame};
  GXImage* under = GXMakeImage(framed.Width, framed.Height);
  GXImage* drawn = GXMakeImage(box.Width, box.Height);
  QueueCopy(screen, framed, under, 0, 0);
  QueueFill(screen, BlackIndex, framed);
  QueueFill(drawn, BlackIndex, GXRect{0, 0, box.Width, box.Height});
  DrawBackground(drawn, nullptr);
  const char* text = question != nullptr ? question : "";
  const int line_height = TXFONTHeight(RedFont);
  TXPrintString(text, (box.Width - TXStringWidth(text, RedFont)) / 2, QuestionMargin, drawn,
                RedFont);
  const int buttons_y = box.Height - QuestionMargin - ButtonUp.Height;
  if (detail != nullptr && *detail != '\0')
    draw_detail(drawn, detail, QuestionMargin + line_height + DetailGapRows, QuestionMargin,
                std::min(buttons_y, QuestionMargin + line_height + DetailGapRows +
                                        QuestionDetailLines * TXFONTHeight(BlackFont)));
  const int yes_x = box.Width / 2 - QuestionMargin - ButtonUp.Width;
  const int no_x = box.Width / 2 + QuestionMargin;
  DrawButton(drawn, YesText, yes_x, buttons_y);
  DrawButton(drawn, NoText, no_x, buttons_y);
  QueueCopy(drawn, GXRect{0, 0, box.Width, box.Height}, screen, box.X, box.Y);
  GXDoBlit();

  const GXRect yes{box.X + yes_x, box.Y + buttons_y, ButtonUp.Width, ButtonUp.Height};
  const GXRect no{box.X + no_x, box.Y + buttons_y, ButtonUp.Width, ButtonUp.Height};
  // The button has to go down on "Yes" or "No": held down elsewhere and
  // moved onto one, it answers nothing. Return is "No".
  enum { PressYes, PressNo, PressReturn, NumAnswers };
  GXMouse before{};
  GXReadMouse(&before);
  const std::size_t answer = wait_fresh_press<NumAnswers>([&yes, &no, &before] {
    GXMouse mouse{};
    GXReadMouse(&mouse);
    const bool went_down = mouse.Left != 0 && before.Left == 0;
    before = mouse;
    return std::array<std::int32_t, NumAnswers>{
        went_down && PointInButton(yes, mouse.X, mouse.Y) ? 1 : 0,
        went_down && PointInButton(no, mouse.X, mouse.Y) ? 1 : 0, GXKeyDown(KeyReturn)};
  });

  QueueCopy(under, GXRect{0, 0, framed.Width, framed.Height}, screen, framed.X, framed.Y);
  GXDoBlit();
  GXKillImage(drawn);
  GXKillImage(under);
  return answer == PressYes ? 1 : 0;
}

void ShowWindowTitle(const char* name) {
  static std::string shown;
  std::string title = "gb";
  if (name != nullptr && *name != '\0') title = title + " - " + name;
  if (title == shown) return;
  shown = title;
  GXSetTitle(title.c_str());
}

std::string CleanGameTitle(const std::uint8_t* name, int bytes) {
  std::string title;
  for (int i = 0; i < bytes && name[i] != 0; ++i) {
    if (name[i] >= ' ' && name[i] <= '~') title += static_cast<char>(name[i]);
  }
  const std::size_t first = title.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return title.substr(first, title.find_last_not_of(' ') - first + 1);
}

int MouseClick() {
  GXMouse mouse{};
  GXReadMouse(&mouse);
  const int click = LastMouse.Left == 0 && mouse.Left != 0 ? 1 : 0;
  LastMouse = mouse;
  return click;
}

void WaitNoKeys() {
  for (bool held = true; held;) {
    GXSystemUpdate();
    held = false;
    for (int code = 0; code < 256 && !held; ++code) held = GXKeyDown(code) != 0;
  }
  // Drained by the ring's indices rather than until a 0 comes back: 0 is
  // itself a key's code, and would stop the draining early.
  while (KeyRead != KeyWrite) GXNextKey();
}

}  // namespace gb
