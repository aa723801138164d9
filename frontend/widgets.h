// The front end's shared pieces: start-up of the artwork and fonts, the
// catalogue of artwork rectangles, the tiled dialog background, buttons and
// their hit test, the one-level save of the whole screen, the error box (a
// line of text and, when given, the reason under it) and two input helpers.
//
// Everything is drawn by queueing copies and fills on the blit queue; unless
// a comment says otherwise nothing here flushes it, and callers flush with
// GXDoBlit and present with GXSystemUpdate once a screenful is complete.
#pragma once

#include <cstdint>
#include <string>

#include "media/font.h"
#include "platform/gfx_mem.h"
#include "platform/mouse.h"

namespace gb {

// The artwork, made by SetupGFX and kept for the whole run.
extern GXImage* GadgetsImage;  // at least 320 x 256, transparent: pixel 0 is see-through
extern GXImage* GameBoyImage;  // the game screen's backdrop, opaque

// The three fonts, all cut from the font picture; only the ink differs.
extern TXFont* BlackFont;
extern TXFont* RedFont;
extern TXFont* WhiteFont;

// The interface colours and the screen colour numbers that hold them (1 to 5).
extern const GXColor White;   // 255, 255, 255
extern const GXColor Black;   // 0, 0, 0
extern const GXColor Red;     // 255, 0, 0
extern const GXColor Orange;  // 255, 156, 0
extern const GXColor Grey;    // 112, 112, 112
extern int BlackIndex;        // 1
extern int WhiteIndex;        // 2
extern int RedIndex;          // 3
extern int OrangeIndex;       // 4
extern int GreyIndex;         // 5

// The copy of the screen while a dialog covers it; null between a
// RestoreScreen and the next SaveScreen.
extern GXImage* ScreenSaveImage;

// The mouse at the previous click test, all zero at start; MouseClick and the
// dialogs' own click tests share it.
extern GXMouse LastMouse;

// The screen palette layout (colour numbers).
constexpr int FirstInterfaceColour = 1;  // 1 to 5: Black, White, Red, Orange, Grey
constexpr int FirstGameBoyColour = 16;   // 16 to 31: GameBoyPalette, reserved
constexpr int NumGameBoyColours = 16;
constexpr int FirstSwatchReserve = 32;   // 32 to 47: the palette dialog's working copy, reserved
constexpr int FirstBackdropColour = 48;  // 48 to 79: the backdrop picture's first 32 colours
constexpr int FirstGadgetsColour = 80;   // 80 to 111: the gadgets picture's first 32 colours
constexpr int NumArtworkColours = 32;

// Artwork rectangles cut from GadgetsImage.
constexpr GXRect FileSelector{0, 0, 320, 196};  // the file requester's backdrop
constexpr GXRect ButtonUp{0, 197, 75, 17};      // face of every button
constexpr GXRect SliderDown{76, 197, 10, 11};   // arrow below the file list
constexpr GXRect SliderUp{76, 209, 10, 11};     // arrow above the file list
constexpr GXRect DownKnob{87, 203, 6, 13};      // knob of every slider
constexpr GXRect PaletteNormal{132, 203, 15, 15};
constexpr GXRect PaletteHighlight{178, 203, 15, 15};
constexpr GXRect BackTile{145, 218, 31, 31};  // tile of the dialog background
constexpr GXRect CornerTL{232, 203, 7, 7};
constexpr GXRect CornerTR{239, 203, 7, 7};
constexpr GXRect CornerBR{239, 211, 7, 7};
constexpr GXRect CornerBL{232, 211, 7, 7};
constexpr GXRect TitleBox{0, 0, 320, 18};  // title bar, drawn at the screen's top-left
constexpr GXRect PaletteSlider{177, 226, 142, 30};
constexpr GXRect PaletteLine{1, 235, 142, 20};

// Places on the 320 x 200 screen.
constexpr GXRect StringGadget{5, 181, 201, 12};  // the file requester's name field
constexpr GXRect FileTitle{12, 3, 301, 12};      // the file requester's title field
constexpr GXRect List{10, 20, 192, 156};         // the file requester's list
constexpr GXRect SlideSide{209, 32, 8, 149};     // track of the list's slider
constexpr GXRect GameBoyDisplay{96, 33, 160, 144};

// Artwork and font names SetupGFX loads (the font names are FontGfxName and
// FontCutName of settings/prefs.h).
constexpr const char* GadgetsPicturePath = "gfx/gadgets.pic";
constexpr const char* GameBoyPicturePath = "gfx/gameboy.pic";
constexpr const char* SetupFailedMessage = "Failed to find setup graphics\n";

// Builds the screen palette, loads the artwork and the three fonts; ends the
// program with SetupFailedMessage when any of them cannot be had.
void SetupGFX();

// Queues the tiled background over `area` of `image` (all of it for null),
// the tiles anchored at the image's top-left, then the image's four rounded
// corners.
void DrawBackground(GXImage* image, const GXRect* area);

// Queues a button face at x, y with `text` centred on it in BlackFont.
void DrawButton(GXImage* image, const char* text, int x, int y);

// The index of the first rectangle under the mouse, or -1. A rectangle takes
// Width + 1 columns and Height + 1 rows: both far edges count.
int UpdateButtons(const GXRect* rects, int count);
// The same test for one rectangle and a point.
int PointInButton(const GXRect& rect, int x, int y);

// One saved screen at a time: each SaveScreen is followed by its
// RestoreScreen before the next SaveScreen. Both flush the blit queue.
void SaveScreen();
void RestoreScreen();

// Shows `text` in red on a full-screen background until a mouse button,
// Return, Space or the key bound to A is pressed (one held from before must
// be released first), then puts the screen back as it was. The press that
// closes the box is used up: the box waits until it is let go, and neither
// the click nor the key reaches what lies beneath.
void ErrorMessage(const char* text);
// The same box with `detail` (the reason, say) under the text, in black,
// broken into lines that fit the screen; null or "" shows none.
void ErrorMessage(const char* text, const char* detail);

// A small box over the middle of the screen: `question` in red, `detail`
// (the file's name, say) under it in black, and the buttons "Yes" and "No".
// 1 for a click on "Yes"; 0 for "No" or Return. As with the error box, an
// input held from before counts only once it has been let go, the answer is
// used up, and the screen under the box is put back; a screen saved with
// SaveScreen stays saved.
int AskYesNo(const char* question, const char* detail);
constexpr const char* YesText = "Yes";
constexpr const char* NoText = "No";

// What the palette and key dialogs show when Okay cannot write the prefs.
constexpr const char* PrefsFailedMessage = "Could not save the settings";

// The window's title: "gb", or "gb - " and `name` when it is not null or
// empty. Only a change reaches the window.
void ShowWindowTitle(const char* name);

// The game's name as its header holds it (`bytes` bytes): the printable
// characters before the first NUL, without the spaces around them.
std::string CleanGameTitle(const std::uint8_t* name, int bytes);

// 1 when the left button is down now and was not at the previous call.
int MouseClick();

// Presents the screen until no key is held, then empties the key queue.
void WaitNoKeys();

}  // namespace gb
