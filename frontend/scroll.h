// Scroll lists, the slider knob and the one-line text field (string gadget).
//
// A scroll window keeps its content in an off-screen image used as a ring:
// content row r lives in image row r mod height. Scrolling renders only the
// rows that come into view, one pixel row at a time, and the view reaches the
// screen with at most four copies. Its lines are items sorted directories
// first, each group in ascending order regardless of letter case.
//
// The string gadget holds at most 255 characters with a cursor, typed or
// given; a text wider than the field scrolls so that the cursor stays in
// view. All drawing is queued; callers flush with GXDoBlit.
#pragma once

#include <array>
#include <cstdint>

#include "media/font.h"
#include "platform/gfx_mem.h"

namespace gb {

// One line of a list: the fields, then the text in the same block.
struct ItemData {
  int X;           // left edge of the text in content coordinates; always 0
  int Y;           // top row of the line in content coordinates
  int Height;      // the height of the line's font
  char* Text;      // points just behind the fields, in the same block
  int Background;  // screen colour of the line's rows; WhiteIndex when made
  const TXFont* Font;
  int Key;  // ItemDirectory or ItemFile
};

constexpr int ItemFile = 0;       // a file or a volume
constexpr int ItemDirectory = 1;  // sorts first

struct WindowData {
  int XOffset;       // always 0
  int YOffset;       // the content row at the top of the view, pixel rows
  int MaxScroll;     // content height minus view height, never below 0
  int Width;         // of the view, pixels
  int Height;        // of the view, rows
  GXImage* Image;    // Width x Height, opaque: the ring of content rows
  ItemData** Items;  // null-terminated, owned; or null
};

struct SliderData {
  int Top;     // smallest knob row
  int Bottom;  // largest knob row
  int X;       // column of the knob
  int Y;       // current knob row
  int Colour;  // screen colour of the empty track
};

constexpr int StringGadgetBytes = 256;                // text buffer, terminator included
constexpr int MaxTypedChars = StringGadgetBytes - 1;  // typing stops at this length

struct StringGadgetData {
  GXRect Area;       // where the field lies on its image
  char* Text;        // StringGadgetBytes, NUL-terminated, owned
  int Cursor;        // insertion position, 0 to the text's length
  GXImage* Scratch;  // the field is drawn here first, Area's size, owned
};

// Characters of the editing keys, as the typing queue gives them
// (platform/typing.h uses the same numbers).
constexpr int CharBackspace = 1;
constexpr int CharHome = 2;
constexpr int CharEnd = 3;
constexpr int CharTab = 9;
constexpr int CharCursorRight = 28;
constexpr int CharCursorLeft = 29;
constexpr int CharCursorUp = 30;
constexpr int CharCursorDown = 31;
constexpr int CharDelete = 127;

extern int CursorIsOn;  // 1 when the gadget's cursor was last drawn on, else 0

// ---- Scroll lists

WindowData* MakeScrollWindow(int width, int height);
// Releases the image and the record (the items must be released first);
// null is allowed.
void KillScrollWindow(WindowData* window);
// Fills the whole image with the colour and flushes.
void ClearWindow(WindowData* window, int colour);

// A new null-terminated array of `count` items, sorted and laid out one under
// the other. Each array holds `count` entries.
ItemData** MakeItemData(int count, const char* const* texts, const TXFont* const* fonts,
                        const int* keys);
// The sort's rule: 1 when `later` goes before `earlier`.
int ItemGoesFirst(const ItemData& later, const ItemData& earlier);
// Releases every item and the array; the window's items become null.
void KillWindowItemData(WindowData* window);
// The content height: the last line's y + height, 0 for an empty or null list.
int ListHeight(const ItemData* const* items);

// Renders one content row into its ring row, clipped at the view's right edge.
void DrawLine(WindowData* window, int row);
// Renders the rows that come into view and sets the y offset.
void ScrollWindow(WindowData* window, int new_offset);
// Copies the view onto `dest` with its top-left at x, y.
void DrawWindow(WindowData* window, int x, int y, GXImage* dest);
// Renders the item's rows that lie in the view.
void RedrawItem(WindowData* window, const ItemData* item);
// The index of the line covering the content row, or -1 (also for null items).
int GetFileSelection(int row, const ItemData* const* items);

// Replaces the window's items (already released) by the volumes and renders
// the view from row 0.
void MakeVolumeList(WindowData* window);
// Replaces the window's items (already released) by the entries of the
// directory `path` and renders the view from row 0; 0, with nothing changed,
// when the directory cannot be listed.
int MakeFileList(WindowData* window, const char* path);

// Moves the knob to `row` (clamped to Top..Bottom), filling the rows it
// leaves with the track colour.
void UpdateSlider(SliderData* slider, int row, GXImage* image);

// ---- String gadget

// A new gadget holding `text` with the cursor at its end, drawn cursor off.
StringGadgetData* MakeStringGadget(const char* text, const GXRect* area, GXImage* image);
// Null is allowed.
void KillStringGadget(StringGadgetData* gadget);
// Replaces the text (cut at 255 characters), cursor at its end, drawn cursor off.
void ChangeStringGadget(const char* text, StringGadgetData* gadget, GXImage* image);
char* GetStringGadget(StringGadgetData* gadget);
// Redraws the field, the text centred with the cursor cell (orange when
// cursor_on) behind the head; a text too wide for the field is cut at its
// edges with the cursor kept in view. Sets CursorIsOn.
void PrintStringGadget(StringGadgetData* gadget, GXImage* image, int cursor_on);
// Applies one character of input (0 for none) and keeps the cursor blinking
// while active; an inactive gadget shows a steady cursor.
void UpdateStringGadget(StringGadgetData* gadget, int character, GXImage* image, int active);
// The gadget's editing rule alone, without drawing: 1 when the character is
// one the gadget takes (a cursor key, Home, End, delete, backspace, or a
// printable character typed while the text is shorter than MaxTypedChars),
// which redraws the field.
int EditStringGadget(StringGadgetData* gadget, int character);

}  // namespace gb
