// Scroll lists, the slider knob and the string gadget.
//
// A list's lines are laid out one under the other in content rows; the
// window's image holds content row r at image row r mod height, so the image
// is a ring that never moves. ScrollWindow renders just the rows entering the
// view (DrawLine, one pixel row across every glyph of the line), and
// DrawWindow puts the view on the screen in up to four copies: the ring cut
// at the view's top row, and at its left column, which stays 0 as nothing
// scrolls sideways.
//
// The string gadget edits a text with a cursor cell that blinks on for the
// first half of every second while the field takes keys.
#include "frontend/scroll.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/widgets.h"
#include "platform/dirs.h"
#include "platform/save_file.h"
#include "platform/typing.h"

namespace gb {

int CursorIsOn = 0;

namespace {

static_assert(CharBackspace == TypedBackspace && CharHome == TypedHome && CharEnd == TypedEnd &&
                  CharCursorLeft == TypedLeft && CharCursorRight == TypedRight &&
                  CharDelete == TypedDelete,
              "the typing queue's editing keys are the gadget's characters");

// Characters the gadget takes as typed text: every printable one, "/" of a
// path included.
bool is_typed_character(int character) {
  return character >= ' ' && character <= '~';
}

// The byte as the list's sort compares it: a to z as capitals, signed.
int sort_byte(char byte) {
  char c = byte;
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return static_cast<std::int8_t>(c);
}

// <0 when a goes before b, 0 when equal, >0 when after; a text that ends
// first goes first.
int compare_texts(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (*a == '\0' || *b == '\0') return (*a == '\0' ? 0 : 1) - (*b == '\0' ? 0 : 1);
    const int difference = sort_byte(*a) - sort_byte(*b);
    if (difference != 0) return difference;
  }
}

int positive_mod(long long value, int modulus) {
  const long long rest = value % modulus;
  return static_cast<int>(rest < 0 ? rest + modulus : rest);
}

int font_width(const TXFont* font) {
  return font != nullptr ? font->Width : 0;
}

// Renders content rows first to last (inclusive), in that order.
void render_rows(WindowData* window, long long first, long long last) {
  const int step = first <= last ? 1 : -1;
  for (long long row = first;; row += step) {
    DrawLine(window, static_cast<int>(row));
    if (row == last) break;
  }
}

void set_max_scroll(WindowData* window) {
  window->MaxScroll = std::max(0, ListHeight(window->Items) - window->Height);
}

// Fills the view white and renders its first screenful of rows.
void render_from_top(WindowData* window) {
  ClearWindow(window, WhiteIndex);
  if (window->Height > 0) render_rows(window, 0, window->Height - 1);
}

}  // namespace

// ---------------------------------------------------------------- lists

WindowData* MakeScrollWindow(int width, int height) {
  auto* window = static_cast<WindowData*>(GXGetMem(sizeof(WindowData), MemClear | MemFatal));
  window->Image = GXMakeImage(width, height);
  window->Width = window->Image->Width;
  window->Height = window->Image->Height;
  return window;
}

void KillScrollWindow(WindowData* window) {
  if (window == nullptr) return;
  GXKillImage(window->Image);
  GXFreeMem(window);
}

void ClearWindow(WindowData* window, int colour) {
  QueueFill(window->Image, colour, GXRect{0, 0, window->Width, window->Height});
  GXDoBlit();
}

int ItemGoesFirst(const ItemData& later, const ItemData& earlier) {
  if (later.Key != earlier.Key) return later.Key > earlier.Key ? 1 : 0;
  return compare_texts(later.Text, earlier.Text) <= 0 ? 1 : 0;
}

ItemData** MakeItemData(int count, const char* const* texts, const TXFont* const* fonts,
                        const int* keys) {
  count = std::max(count, 0);
  // An array of pointers, ended by a null one.
  auto* items = static_cast<ItemData**>(
      // NOLINTNEXTLINE(bugprone-sizeof-expression)
      GXGetMem(static_cast<int>(sizeof(ItemData*)) * (count + 1), MemClear | MemFatal));
  for (int i = 0; i < count; ++i) {
    const char* text = texts[i] != nullptr ? texts[i] : "";
    const std::size_t length = std::strlen(text);
    auto* item = static_cast<ItemData*>(
        GXGetMem(static_cast<int>(sizeof(ItemData) + length + 1), MemClear | MemFatal));
    item->Text = reinterpret_cast<char*>(item + 1);
    std::memcpy(item->Text, text, length + 1);
    item->Font = fonts[i];
    item->Key = keys[i];
    item->Background = WhiteIndex;
    items[i] = item;
  }
  // The order users have always seen is that of an exchange sort in which
  // items that compare equal swap: it puts equal items in the reverse of
  // their given order, which is a stable sort of the reversed array. Each
  // text is compared through a key that orders as the rule does when taken
  // as unsigned bytes, so a directory of 40,000 names with a long common
  // prefix sorts in milliseconds.
  struct Sorted {
    ItemData* Item;
    std::string Key;
  };
  std::vector<Sorted> sorted(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    Sorted& entry = sorted[static_cast<std::size_t>(count - 1 - i)];
    entry.Item = items[i];
    entry.Key.assign(items[i]->Text);
    for (char& c : entry.Key) c = static_cast<char>(static_cast<std::uint8_t>(sort_byte(c)) ^ 0x80);
  }
  std::stable_sort(sorted.begin(), sorted.end(), [](const Sorted& a, const Sorted& b) {
    return a.Item->Key != b.Item->Key ? a.Item->Key > b.Item->Key : a.Key < b.Key;
  });
  for (int i = 0; i < count; ++i) items[i] = sorted[static_cast<std::size_t>(i)].Item;
  int y = 0;
  for (int i = 0; i < count; ++i) {
    items[i]->X = 0;
    items[i]->Y = y;
    items[i]->Height = TXFONTHeight(items[i]->Font);
    y += items[i]->Height;
  }
  return items;
}

void KillWindowItemData(WindowData* window) {
  if (window == nullptr || window->Items == nullptr) return;
  for (ItemData** item = window->Items; *item != nullptr; ++item) GXFreeMem(*item);
  GXFreeMem(window->Items);
  window->Items = nullptr;
}

int ListHeight(const ItemData* const* items) {
  if (items == nullptr || items[0] == nullptr) return 0;
  const ItemData* last = items[0];
  for (const ItemData* const* item = items; *item != nullptr; ++item) last = *item;
  return last->Y + last->Height;
}

void DrawLine(WindowData* window, int row) {
  if (window == nullptr || window->Items == nullptr || window->Height <= 0) return;
  const int image_row = positive_mod(row, window->Height);
  for (ItemData* const* entry = window->Items; *entry != nullptr; ++entry) {
    const ItemData& item = **entry;
    if (row < item.Y || row >= static_cast<long long>(item.Y) + item.Height) continue;
    QueueFill(window->Image, item.Background, GXRect{0, image_row, window->Width, 1});
    const TXFont* font = item.Font;
    if (font == nullptr || font->Chars == nullptr) continue;
    long long pen = static_cast<long long>(item.X) - window->XOffset;
    const int glyph_row = row - item.Y;
    for (const char* c = item.Text; *c != '\0' && pen < window->Width; ++c) {
      const TXChar& glyph = font->Chars[static_cast<unsigned char>(*c)];
      if (glyph.Blank) {
        pen += font->Width;
        continue;
      }
      const long long right = pen + glyph.Width - 1;
      if (right >= 0) {
        const long long left = std::max<long long>(pen, 0);
        const long long clipped_right = std::min<long long>(right, window->Width - 1);
        if (clipped_right >= left) {
          const GXRect from{glyph.SourceX + static_cast<int>(left - pen), glyph_row,
                            static_cast<int>(clipped_right - left + 1), 1};
          QueueCopy(font->Image, from, window->Image, static_cast<int>(left), image_row);
        }
      }
      pen += static_cast<long long>(glyph.XOffset) + glyph.Width;
    }
  }
}

void ScrollWindow(WindowData* window, int new_offset) {
  const long long old_offset = window->YOffset;
  const long long height = window->Height;
  const long long moved = new_offset - old_offset;
  if (height > 0 && moved > 0) {
    if (moved > height) {
      render_rows(window, new_offset, new_offset + height - 1);
    } else {
      render_rows(window, old_offset + height, old_offset + height + moved - 1);
    }
  } else if (height > 0 && moved < 0) {
    if (-moved > height) {
      render_rows(window, new_offset + height - 1, new_offset);
    } else {
      render_rows(window, old_offset - 1, new_offset);
    }
  }
  window->YOffset = new_offset;
}

void DrawWindow(WindowData* window, int x, int y, GXImage* dest) {
  const int width = window->Width;
  const int height = window->Height;
  if (width <= 0 || height <= 0) return;
  const int sx = positive_mod(window->XOffset, width);
  const int sy = positive_mod(window->YOffset, height);
  const GXRect pieces[] = {
      {sx, sy, width - sx, height - sy},
      {0, sy, sx, height - sy},
      {sx, 0, width - sx, sy},
      {0, 0, sx, sy},
  };
  const int to_x[] = {x, x + width - sx, x, x + width - sx};
  const int to_y[] = {y, y, y + height - sy, y + height - sy};
  for (int i = 0; i < 4; ++i) {
    if (pieces[i].Width > 0 && pieces[i].Height > 0)
      QueueCopy(window->Image, pieces[i], dest, to_x[i], to_y[i]);
  }
}

void RedrawItem(WindowData* window, const ItemData* item) {
  if (window == nullptr || item == nullptr) return;
  const long long first = std::max<long long>(item->Y, window->YOffset);
  const long long end =
      std::min<long long>(static_cast<long long>(item->Y) + item->Height,
                          static_cast<long long>(window->YOffset) + window->Height);
  for (long long row = first; row < end; ++row) DrawLine(window, static_cast<int>(row));
}

int GetFileSelection(int row, const ItemData* const* items) {
  if (items == nullptr) return -1;
  for (int i = 0; items[i] != nullptr; ++i) {
    if (items[i]->Y <= row && row < static_cast<long long>(items[i]->Y) + items[i]->Height)
      return i;
  }
  return -1;
}

void MakeVolumeList(WindowData* window) {
  int count = 0;
  char** names = GXMakeVolumeInfo(&count);
  const std::vector<const TXFont*> fonts(static_cast<std::size_t>(count), BlackFont);
  const std::vector<int> keys(static_cast<std::size_t>(count), ItemFile);
  window->Items = MakeItemData(count, names, fonts.data(), keys.data());
  GXKillVolumeInfo(names);
  render_from_top(window);
  set_max_scroll(window);
}

int MakeFileList(WindowData* window, const char* path) {
  GXDirEntry* listing = nullptr;
  if (!GXMakeDirectoryInfo(path, &listing)) return 0;
  if (listing == nullptr) {
    window->MaxScroll = 0;
    ClearWindow(window, WhiteIndex);
    return 1;
  }
  std::vector<const char*> texts;
  std::vector<const TXFont*> fonts;
  std::vector<int> keys;
  for (const GXDirEntry* entry = listing; entry != nullptr; entry = entry->Next) {
    // The program's own temporary files are nothing to pick.
    if (entry->IsFile != 0 && IsSaveTemporaryName(entry->Name)) continue;
    texts.push_back(entry->Name);
    fonts.push_back(entry->IsFile ? BlackFont : RedFont);
    keys.push_back(entry->IsFile ? ItemFile : ItemDirectory);
  }
  window->Items =
      MakeItemData(static_cast<int>(texts.size()), texts.data(), fonts.data(), keys.data());
  GXKillDirectoryInfo(listing);
  set_max_scroll(window);
  GXPrintf("MaxY=%d\n", window->MaxScroll);
  render_from_top(window);
  GXDoBlit();
  return 1;
}

void UpdateSlider(SliderData* slider, int row, GXImage* image) {
  row = std::clamp(row, slider->Top, std::max(slider->Top, slider->Bottom));
  const int delta = row - slider->Y;
  if (delta > 0) {
    QueueFill(image, slider->Colour, GXRect{slider->X, slider->Y, DownKnob.Width, delta});
  } else if (delta < 0) {
    QueueFill(image, slider->Colour,
              GXRect{slider->X, row + DownKnob.Height, DownKnob.Width, -delta});
  }
  QueueCopy(GadgetsImage, DownKnob, image, slider->X, row);
  slider->Y = row;
}

// ---------------------------------------------------------------- string gadget

StringGadgetData* MakeStringGadget(const char* text, const GXRect* area, GXImage* image) {
  auto* gadget =
      static_cast<StringGadgetData*>(GXGetMem(sizeof(StringGadgetData), MemClear | MemFatal));
  gadget->Text = static_cast<char*>(GXGetMem(StringGadgetBytes, MemClear | MemFatal));
  if (area != nullptr) gadget->Area = *area;
  gadget->Scratch = GXMakeImage(gadget->Area.Width, gadget->Area.Height);
  ChangeStringGadget(text, gadget, image);
  return gadget;
}

void KillStringGadget(StringGadgetData* gadget) {
  if (gadget == nullptr) return;
  GXKillImage(gadget->Scratch);
  GXFreeMem(gadget->Text);
  GXFreeMem(gadget);
}

void ChangeStringGadget(const char* text, StringGadgetData* gadget, GXImage* image) {
  const std::size_t length =
      text != nullptr ? std::min<std::size_t>(std::strlen(text), StringGadgetBytes - 1) : 0;
  if (length > 0) std::memcpy(gadget->Text, text, length);
  gadget->Text[length] = '\0';
  gadget->Cursor = static_cast<int>(length);
  PrintStringGadget(gadget, image, 0);
}

char* GetStringGadget(StringGadgetData* gadget) {
  return gadget->Text;
}

void PrintStringGadget(StringGadgetData* gadget, GXImage* image, int cursor_on) {
  CursorIsOn = cursor_on;
  const GXRect& area = gadget->Area;
  const int length = static_cast<int>(std::strlen(gadget->Text));
  const int cursor = std::clamp(gadget->Cursor, 0, length);
  char head[StringGadgetBytes];
  std::memcpy(head, gadget->Text, static_cast<std::size_t>(cursor));
  head[cursor] = '\0';
  const char* tail = gadget->Text + cursor;

  const int head_width = TXStringWidth(head, BlackFont);
  const int cell_width = font_width(BlackFont);
  const int font_height = TXFONTHeight(BlackFont);
  const long long total =
      static_cast<long long>(head_width) + TXStringWidth(tail, BlackFont) + cell_width;
  // Columns relative to the field. A text too wide for it starts at its left
  // edge, or further left when that is what keeps the cursor cell in view.
  long long x = area.Width / 2 - total / 2;
  if (total > area.Width) {
    x = std::min<long long>(0, static_cast<long long>(area.Width) - head_width - cell_width);
  }
  const int y = area.Height / 2 - font_height / 2;

  GXImage* scratch = gadget->Scratch;
  QueueFill(scratch, WhiteIndex, GXRect{0, 0, area.Width, area.Height});
  TXPrintString(head, static_cast<int>(x), y, scratch, BlackFont);
  if (cursor_on)
    QueueFill(scratch, OrangeIndex,
              GXRect{static_cast<int>(x + head_width), y, cell_width, font_height});
  TXPrintString(tail, static_cast<int>(x + head_width + cell_width), y, scratch, BlackFont);
  QueueCopy(scratch, GXRect{0, 0, area.Width, area.Height}, image, area.X, area.Y);
}

int EditStringGadget(StringGadgetData* gadget, int character) {
  char* text = gadget->Text;
  const int length = static_cast<int>(std::strlen(text));
  int& cursor = gadget->Cursor;
  cursor = std::clamp(cursor, 0, length);
  switch (character) {
    case CharCursorRight:
      cursor = std::min(cursor + 1, length);
      return 1;
    case CharCursorLeft:
      if (cursor > 0) --cursor;
      return 1;
    case CharHome:
      cursor = 0;
      return 1;
    case CharEnd:
      cursor = length;
      return 1;
    case CharDelete:
      if (cursor < length)
        std::memmove(text + cursor, text + cursor + 1, static_cast<std::size_t>(length - cursor));
      return 1;
    case CharBackspace:
      if (cursor > 0) {
        std::memmove(text + cursor - 1, text + cursor,
                     static_cast<std::size_t>(length - cursor) + 1);
        --cursor;
      }
      return 1;
    default:
      break;
  }
  if (!is_typed_character(character) || length >= MaxTypedChars) return 0;
  std::memmove(text + cursor + 1, text + cursor, static_cast<std::size_t>(length - cursor) + 1);
  text[cursor] = static_cast<char>(character);
  ++cursor;
  return 1;
}

void UpdateStringGadget(StringGadgetData* gadget, int character, GXImage* image, int active) {
  const int ticks_per_second = GXTicksPerSecond();
  const int blink = GXTimer() % ticks_per_second < ticks_per_second / 2 ? 1 : 0;
  if (!active) {
    if (CursorIsOn == 0) PrintStringGadget(gadget, image, 1);
    return;
  }
  // An edit redraws the field; otherwise only a change of the blink does, and
  // a character refused for want of room redraws nothing, blink or not.
  if (EditStringGadget(gadget, character) ||
      (!is_typed_character(character) && blink != CursorIsOn)) {
    PrintStringGadget(gadget, image, blink);
  }
}

}  // namespace gb
