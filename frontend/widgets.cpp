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
#include <string>
#include <string_view>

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

// Copies at most NumArtworkColours of a picture's palette into the screen
// palette from `first` on.
void install_picture_colours(const Picture* picture, int first) {
  if (picture->Palette == nullptr) return;
  const int count = std::clamp(picture->NumColors, 0, NumArtworkColours);
  if (count > 0) GXSetPaletteRange(picture->Palette, first, count);
}

// A picture that cannot be had, or cannot become an image, leaves the
// front end without its artwork: nothing can be shown, so the program ends.
[[noreturn]] void setup_failed(Picture* first, Picture* second) {
  KillPicture(first);
  KillPicture(second);
  GXQuitCode("%s", SetupFailedMessage);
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
  if (gadgets == nullptr || backdrop == nullptr) setup_failed(gadgets, backdrop);

  install_picture_colours(gadgets, FirstGadgetsColour);
  install_picture_colours(backdrop, FirstBackdropColour);

  GadgetsImage = GXPictureToImage(gadgets, 1, 0);
  GameBoyImage = GXPictureToImage(backdrop, 0, 0);
  if (GadgetsImage == nullptr || GameBoyImage == nullptr) setup_failed(gadgets, backdrop);
  KillPicture(gadgets);
  KillPicture(backdrop);

  Picture* font_picture = LoadPicture(FontGfxName);
  if (font_picture == nullptr) setup_failed(nullptr, nullptr);
  BlackFont = TXLoadFont(font_picture, FontCutName, &Black);
  RedFont = TXLoadFont(font_picture, FontCutName, &Red);
  WhiteFont = TXLoadFont(font_picture, FontCutName, &White);
  if (BlackFont == nullptr || RedFont == nullptr || WhiteFont == nullptr)
    setup_failed(font_picture, nullptr);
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
  SaveScreen();
  GXImage* screen = GXStartDrawing(0);
  DrawBackground(screen, nullptr);
  const int text_y = (ScreenHeight - TXFONTHeight(RedFont)) / 2;
  TXPrintString(text, (ScreenWidth - TXStringWidth(text, RedFont)) / 2, text_y, screen, RedFont);
  // The detail in lines broken at spaces, each as wide as the screen allows.
  int y = text_y + 2 * TXFONTHeight(RedFont);
  for (std::string_view rest = detail != nullptr ? detail : ""; !rest.empty();) {
    std::string line(rest);
    while (line.size() > 1 && TXStringWidth(line.c_str(), BlackFont) > ScreenWidth - 16) {
      const std::size_t space = line.rfind(' ', line.size() - 2);
      line.resize(space == std::string::npos || space == 0 ? line.size() - 1 : space);
    }
    rest.remove_prefix(std::min(rest.size(), line.size()));
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    TXPrintString(line.c_str(), (ScreenWidth - TXStringWidth(line.c_str(), BlackFont)) / 2, y,
                  screen, BlackFont);
    y += TXFONTHeight(BlackFont);
  }
  GXDoBlit();
  GXPrintf("%s", text);

  // A button closes the box only once it has been seen up during this wait,
  // so the click that led here does not close it at once.
  bool seen_up[NumMouseButtons] = {false, false, false};
  for (bool pressed = false; !pressed;) {
    GXSystemUpdate();
    GXMouse mouse{};
    GXReadMouse(&mouse);
    const std::int32_t buttons[NumMouseButtons] = {mouse.Left, mouse.Spare, mouse.Right};
    for (int i = 0; i < NumMouseButtons; ++i) {
      if (buttons[i] == 0) {
        seen_up[i] = true;
      } else if (seen_up[i]) {
        pressed = true;
      }
    }
  }
  RestoreScreen();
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
