// Scroll lists (sort order, layout, the ring of rows, the copies of the
// view, line clipping), the slider knob and the string gadget.
#include "frontend/scroll.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/widgets.h"
#include "platform/dirs.h"
#include "platform/host_headless.h"
#include "tests/frontend_stage.h"

namespace gb {
namespace {

using testing::FrontendStage;
constexpr int GlyphHeight = FrontendStage::GlyphHeight;
constexpr int GlyphWidth = FrontendStage::GlyphWidth;

struct Entry {
  std::string text;
  int key;
  bool operator==(const Entry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Entry& e) {
  return out << (e.key ? "dir " : "") << '"' << e.text << '"';
}

std::vector<Entry> entries_of(ItemData* const* items) {
  std::vector<Entry> out;
  for (; items != nullptr && *items != nullptr; ++items)
    out.push_back({(*items)->Text, (*items)->Key});
  return out;
}

// Items of `entries` in one font; the caller releases them.
ItemData** make_items(const std::vector<Entry>& entries, const TXFont* font) {
  std::vector<const char*> texts;
  std::vector<const TXFont*> fonts;
  std::vector<int> keys;
  for (const Entry& e : entries) {
    texts.push_back(e.text.c_str());
    fonts.push_back(font);
    keys.push_back(e.key);
  }
  return MakeItemData(static_cast<int>(entries.size()), texts.data(), fonts.data(), keys.data());
}

void kill_items(ItemData** items) {
  WindowData holder{};
  holder.Items = items;
  KillWindowItemData(&holder);
}

struct Fill {
  int colour, x, y, width, height;
  bool operator==(const Fill&) const = default;
};

std::vector<Fill> queued_fills() {
  std::vector<Fill> fills;
  for (int i = 0; i < IBlit; ++i)
    if (BlitList[i].Type == BlitFill)
      fills.push_back({BlitList[i].Color, BlitList[i].DestX, BlitList[i].DestY, BlitList[i].Width,
                       BlitList[i].Height});
  return fills;
}

TEST(Scroll, ItemsSortDirectoriesFirstThenByTextWithoutCase) {
  const TXFont font{};
  struct Case {
    std::vector<Entry> in, out;
  };
  const Case cases[] = {
      {{{"d", 0}, {"b", 0}, {"A", 0}, {"Z", 1}}, {{"Z", 1}, {"A", 0}, {"b", 0}, {"d", 0}}},
      // A text that ends first goes first.
      {{{"abc", 0}, {"ab", 0}, {"a", 0}}, {{"a", 0}, {"ab", 0}, {"abc", 0}}},
      // Texts equal but for case swap, so the later one comes first.
      {{{"abc", 0}, {"ABC", 0}}, {{"ABC", 0}, {"abc", 0}}},
      {{{"ABC", 0}, {"abc", 0}}, {{"abc", 0}, {"ABC", 0}}},
      // Only a to z fold: "_" sorts after every letter; bytes are signed, so
      // bytes from 0x80 on come before everything.
      {{{"_x", 0}, {"zz", 0}, {"\xc3\xa9t\xc3\xa9", 0}, {"Ab", 0}},
       {{"\xc3\xa9t\xc3\xa9", 0}, {"Ab", 0}, {"zz", 0}, {"_x", 0}}},
      {{{"roms", 1}, {"a.gb", 0}, {"Games", 1}, {"B.GB", 0}, {"games", 1}},
       {{"games", 1}, {"Games", 1}, {"roms", 1}, {"a.gb", 0}, {"B.GB", 0}}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    ItemData** items = make_items(c.in, &font);
    EXPECT_EQ(entries_of(items), c.out);
    kill_items(items);
  }
}

// The list's sort gives the order of the exchange sort it always had, in
// which items that compare equal swap: each item carries its own font, so
// the order of items with equal texts shows too.
TEST(Scroll, SortKeepsTheExchangeSortsOrderOfEqualNames) {
  // Names equal under the rule (a to z in either case), prefixes of each
  // other, bytes from 0x80 on, and the empty name, of both kinds, mixed.
  const std::vector<std::string> names = {"a", "A", "ab", "AB", "aB",   "abc",     "_",
                                          "Z", "z", "",   "b",  "\xe9", "\xe9\x61"};
  std::uint32_t seed = 12345;
  const auto next = [&seed](std::uint32_t below) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % below;
  };
  constexpr std::size_t MaxItems = 40;
  std::vector<TXFont> identities(MaxItems);
  for (int round = 0; round < 400; ++round) {
    const std::size_t count = next(MaxItems + 1);
    std::vector<const char*> texts(count);
    std::vector<const TXFont*> fonts(count);
    std::vector<int> keys(count);
    std::vector<ItemData> originals(count);
    std::vector<ItemData*> expected(count);
    for (std::size_t i = 0; i < count; ++i) {
      texts[i] = names[next(static_cast<std::uint32_t>(names.size()))].c_str();
      fonts[i] = &identities[i];
      keys[i] = static_cast<int>(next(2));
      originals[i] = ItemData{0, 0, 0, const_cast<char*>(texts[i]), 0, fonts[i], keys[i]};
      expected[i] = &originals[i];
    }
    for (std::size_t i = 0; i + 1 < count; ++i) {
      for (std::size_t j = i + 1; j < count; ++j) {
        if (ItemGoesFirst(*expected[j], *expected[i])) std::swap(expected[i], expected[j]);
      }
    }
    ItemData** items =
        MakeItemData(static_cast<int>(count), texts.data(), fonts.data(), keys.data());
    for (std::size_t i = 0; i < count; ++i) {
      ASSERT_EQ(items[i]->Font, expected[i]->Font) << "round " << round << ", item " << i;
    }
    kill_items(items);
  }
}

TEST(Scroll, LinesFollowEachOtherAndAreFoundByRow) {
  FrontendStage stage;
  TXFont tall{};
  tall.Height = 12;
  const TXFont* fonts[] = {BlackFont, &tall, BlackFont};
  const char* texts[] = {"a", "b", "c"};
  const int keys[] = {0, 0, 0};
  ItemData** items = MakeItemData(3, texts, fonts, keys);
  EXPECT_EQ(items[3], nullptr);
  EXPECT_EQ(items[0]->Y, 0);
  EXPECT_EQ(items[1]->Y, 8);
  EXPECT_EQ(items[2]->Y, 20);
  EXPECT_EQ(items[1]->Height, 12);
  EXPECT_EQ(items[0]->Background, WhiteIndex);
  EXPECT_EQ(ListHeight(items), 28);
  const int rows[][2] = {{0, 0}, {7, 0}, {8, 1}, {19, 1}, {20, 2}, {27, 2}, {28, -1}, {-1, -1}};
  for (const auto& [row, line] : rows) EXPECT_EQ(GetFileSelection(row, items), line) << row;
  EXPECT_EQ(GetFileSelection(0, nullptr), -1);
  EXPECT_EQ(ListHeight(nullptr), 0);
  kill_items(items);
}

// A window of 16-pixel-wide view rows whose line n (4 rows high) has
// background n + 1, so every fill tells which content row was rendered.
class ScrollRing : public ::testing::Test {
 protected:
  static constexpr int LineRows = 4;
  void SetUp() override {
    font_.Height = LineRows;
    window_ = MakeScrollWindow(16, 156);
    std::vector<Entry> entries;
    entries.reserve(175);
    for (int i = 0; i < 175; ++i)
      entries.push_back({std::string(1, 'a') + std::to_string(1000 + i), 0});
    window_->Items = make_items(entries, &font_);
    for (int i = 0; window_->Items[i] != nullptr; ++i) window_->Items[i]->Background = i + 1;
    IBlit = 0;
  }
  void TearDown() override {
    IBlit = 0;
    KillWindowItemData(window_);
    KillScrollWindow(window_);
  }
  // The content rows rendered, by the fills queued, in order.
  std::vector<int> rendered_rows() {
    std::vector<int> rows;
    for (const Fill& f : queued_fills()) {
      EXPECT_EQ(f.width, 16);
      EXPECT_EQ(f.height, 1);
      rows.push_back(f.y);  // image row; checked against the content row below
    }
    return rows;
  }
  FrontendStage stage_;  // the screen image the view is copied to
  TXFont font_{};
  WindowData* window_ = nullptr;
};

std::vector<int> range(int first, int last) {
  std::vector<int> out;
  for (int r = first; first <= last ? r <= last : r >= last; r += first <= last ? 1 : -1)
    out.push_back(r);
  return out;
}

TEST_F(ScrollRing, ScrollingRendersOnlyTheRowsThatComeIntoView) {
  struct Case {
    int from, to;
    std::vector<int> content_rows;
  };
  const Case cases[] = {
      {0, 10, range(156, 165)},   // into image rows 0 to 9
      {10, 0, range(9, 0)},       // back again, top first from the bottom up
      {500, 0, range(155, 0)},    // a jump: the whole view, bottom up
      {0, 400, range(400, 555)},  // a jump down: the whole view, top down
      {100, 256, range(256, 411)}, {100, 100, {}},
  };
  for (const Case& c : cases) {
    window_->YOffset = c.from;
    IBlit = 0;
    ScrollWindow(window_, c.to);
    EXPECT_EQ(window_->YOffset, c.to);
    std::vector<Fill> expected;
    for (int row : c.content_rows) expected.push_back({row / LineRows + 1, 0, row % 156, 16, 1});
    EXPECT_EQ(queued_fills(), expected) << c.from << " -> " << c.to;
  }
}

TEST_F(ScrollRing, ViewReachesTheScreenInOneOrTwoCopies) {
  struct Case {
    int offset;
    std::vector<std::array<int, 6>> copies;  // source x, y, width, height, dest x, y
  };
  const Case cases[] = {
      {0, {{0, 0, 16, 156, 10, 20}}},
      {10, {{0, 10, 16, 146, 10, 20}, {0, 0, 16, 10, 10, 166}}},
      {156 * 3, {{0, 0, 16, 156, 10, 20}}},
      {156 * 3 + 155, {{0, 155, 16, 1, 10, 20}, {0, 0, 16, 155, 10, 21}}},
  };
  for (const Case& c : cases) {
    window_->YOffset = c.offset;
    IBlit = 0;
    DrawWindow(window_, 10, 20, ScreenImage);
    std::vector<std::array<int, 6>> got;
    for (int i = 0; i < IBlit; ++i) {
      const BlitEntry& b = BlitList[i];
      EXPECT_EQ(b.Source, window_->Image);
      got.push_back({b.SourceX, b.SourceY, b.Width, b.Height, b.DestX, b.DestY});
    }
    EXPECT_EQ(got, c.copies) << c.offset;
  }
}

TEST_F(ScrollRing, ScrolledViewShowsTheContentRowsInOrder) {
  // Render the top, scroll down in small and large steps, then check that the
  // view put on the screen holds content rows offset to offset + 155.
  ClearWindow(window_, 0);
  for (int row = 0; row < 156; ++row) DrawLine(window_, row);
  for (int offset : {3, 40, 41, 200, 199, 60, 520}) {
    ScrollWindow(window_, offset);
    DrawWindow(window_, 0, 0, ScreenImage);
    GXDoBlit();
    for (int y = 0; y < 156; ++y)
      ASSERT_EQ(ScreenImage->Pixels[y * 320 + 15], (offset + y) / LineRows + 1)
          << "offset " << offset << " row " << y;
  }
}

TEST(Scroll, LineIsClippedAtTheViewsRightEdge) {
  FrontendStage stage;
  WindowData* window = MakeScrollWindow(20, 16);
  const char* texts[] = {"ab cd"};
  const TXFont* fonts[] = {BlackFont};
  const int keys[] = {0};
  window->Items = MakeItemData(1, texts, fonts, keys);
  IBlit = 0;
  DrawLine(window, 5);  // row 5 of the line: glyph row 5 of the font image
  ASSERT_EQ(IBlit, 4);
  EXPECT_EQ(BlitList[0].Type, BlitFill);
  // "a" and "b" whole, the space advances, "c" cut to 2 columns at 18 and 19,
  // "d" beyond the edge queues nothing.
  const int sources[] = {('a' - 32) * GlyphWidth, ('b' - 32) * GlyphWidth, ('c' - 32) * GlyphWidth};
  const int dests[] = {0, 6, 18};
  const int widths[] = {6, 6, 2};
  for (int i = 0; i < 3; ++i) {
    const BlitEntry& b = BlitList[1 + i];
    EXPECT_EQ(b.Type, BlitCopy);
    EXPECT_EQ(b.SourceX, sources[i]);
    EXPECT_EQ(b.SourceY, 5);
    EXPECT_EQ(b.Height, 1);
    EXPECT_EQ(b.DestX, dests[i]);
    EXPECT_EQ(b.DestY, 5);
    EXPECT_EQ(b.Width, widths[i]);
  }
  // Rows no line covers are left alone.
  IBlit = 0;
  DrawLine(window, 8);
  EXPECT_EQ(IBlit, 0);
  KillWindowItemData(window);
  KillScrollWindow(window);
}

TEST(Scroll, RedrawItemRendersOnlyItsRowsInTheView) {
  FrontendStage stage;
  WindowData* window = MakeScrollWindow(16, 10);
  const char* texts[] = {"a", "b", "c"};
  const TXFont* fonts[] = {BlackFont, BlackFont, BlackFont};
  const int keys[] = {0, 0, 0};
  window->Items = MakeItemData(3, texts, fonts, keys);
  window->YOffset = 4;  // the view holds content rows 4 to 13
  const std::pair<int, std::vector<int>> cases[] = {
      {0, {4, 5, 6, 7}}, {1, {8, 9, 10, 11, 12, 13}}, {2, {}}};
  for (const auto& [line, rows] : cases) {
    IBlit = 0;
    RedrawItem(window, window->Items[line]);
    std::vector<int> got;
    for (const Fill& f : queued_fills()) got.push_back(f.y);
    std::vector<int> expected;
    for (int row : rows) expected.push_back(row % 10);
    EXPECT_EQ(got, expected) << line;
  }
  IBlit = 0;
  KillWindowItemData(window);
  KillScrollWindow(window);
}

TEST(Scroll, FileListFromADirectory) {
  FrontendStage stage;
  WindowData* window = MakeScrollWindow(192, 156);
  // Empty: a white view, nothing to scroll.
  std::filesystem::create_directory(stage.Dir() / "empty");
  ASSERT_EQ(MakeFileList(window, (stage.Dir() / "empty/").c_str()), 1);
  EXPECT_EQ(window->Items, nullptr);
  EXPECT_EQ(window->MaxScroll, 0);
  for (int i = 0; i < 192 * 156; ++i) ASSERT_EQ(window->Image->Pixels[i], WhiteIndex);

  for (const char* name : {"d", "b", "A"}) FrontendStage::WriteFile(stage.Dir() / name, "x");
  std::filesystem::create_directory(stage.Dir() / "Z");
  ASSERT_EQ(MakeFileList(window, (stage.Dir().string() + "/").c_str()), 1);
  EXPECT_EQ(entries_of(window->Items),
            (std::vector<Entry>{{"empty", 1}, {"Z", 1}, {"A", 0}, {"b", 0}, {"d", 0}}));
  EXPECT_EQ(window->Items[0]->Font, RedFont);
  EXPECT_EQ(window->Items[2]->Font, BlackFont);
  EXPECT_EQ(window->MaxScroll, 0);
  // Rendered and flushed: "empty" in red ink at the top left, white behind.
  EXPECT_EQ(IBlit, 0);
  EXPECT_EQ(window->Image->Pixels[0], RedIndex);
  EXPECT_EQ(window->Image->Pixels[5], WhiteIndex);
  EXPECT_EQ(window->Image->Pixels[16 * 192], BlackIndex);

  // A path that cannot be listed changes nothing.
  ItemData** before = window->Items;
  EXPECT_EQ(MakeFileList(window, (stage.Dir() / "missing/").c_str()), 0);
  EXPECT_EQ(window->Items, before);
  KillWindowItemData(window);

  // A long listing: max scroll is the content below the view.
  for (int i = 0; i < 30; ++i)
    FrontendStage::WriteFile(stage.Dir() / "empty" / std::to_string(i), "");
  ASSERT_EQ(MakeFileList(window, (stage.Dir() / "empty/").c_str()), 1);
  EXPECT_EQ(window->MaxScroll, 30 * GlyphHeight - 156);
  KillWindowItemData(window);
  KillScrollWindow(window);
}

// What a killed write left behind is not offered; a directory of such a
// name is, as is a file whose name only resembles one.
TEST(Scroll, FileListLeavesOutTheWritersTemporaryFiles) {
  FrontendStage stage;
  WindowData* window = MakeScrollWindow(192, 156);
  for (const char* name : {".gb-save-4242-Qx7Lm2.tmp", ".gb-save-4242-1.tmp", "GAME.SAV",
                           ".gb-save-4242-Qx7Lm2.tmp.gb"})
    FrontendStage::WriteFile(stage.Dir() / name, "x");
  std::filesystem::create_directory(stage.Dir() / ".gb-save-1-dir.tmp");
  ASSERT_EQ(MakeFileList(window, (stage.Dir().string() + "/").c_str()), 1);
  EXPECT_EQ(entries_of(window->Items),
            (std::vector<Entry>{
                {".gb-save-1-dir.tmp", 1}, {".gb-save-4242-Qx7Lm2.tmp.gb", 0}, {"GAME.SAV", 0}}));
  KillWindowItemData(window);
  KillScrollWindow(window);
}

TEST(Scroll, VolumeListFromTheMountTable) {
  FrontendStage stage;
  const std::string table = (stage.Dir() / "mounts").string();
  FrontendStage::WriteFile(table, "/dev/sdb1 /media/usb vfat rw 0 0\n/dev/sda1 / ext4 rw 0 0\n");
  const char* saved = MountTablePath;
  MountTablePath = table.c_str();
  WindowData* window = MakeScrollWindow(192, 156);
  MakeVolumeList(window);
  MountTablePath = saved;
  EXPECT_EQ(entries_of(window->Items), (std::vector<Entry>{{"/", 0}, {"/media/usb/", 0}}));
  EXPECT_EQ(window->Items[0]->Font, BlackFont);
  EXPECT_EQ(window->MaxScroll, 0);
  IBlit = 0;
  KillWindowItemData(window);
  KillScrollWindow(window);
}

TEST(Scroll, KnobLeavesTrackColourWhereItWas) {
  FrontendStage stage;
  struct Case {
    int from, to, lands;
    std::vector<Fill> fills;
  };
  const Case cases[] = {
      {33, 40, 40, {{2, 210, 33, 6, 7}}},  // moving down frees rows above
      {40, 35, 35, {{2, 210, 48, 6, 5}}},  // moving up frees rows below
      {100, 500, 167, {{2, 210, 100, 6, 67}}},
      {50, -9, 33, {{2, 210, 46, 6, 17}}},
      {60, 60, 60, {}},
  };
  for (const Case& c : cases) {
    SliderData slider{33, 167, 210, c.from, 2};
    IBlit = 0;
    UpdateSlider(&slider, c.to, ScreenImage);
    EXPECT_EQ(slider.Y, c.lands);
    EXPECT_EQ(queued_fills(), c.fills) << c.from << " -> " << c.to;
    const BlitEntry& knob = BlitList[IBlit - 1];
    EXPECT_EQ(knob.Type, BlitCopy);
    EXPECT_EQ(knob.SourceX, DownKnob.X);
    EXPECT_EQ(knob.DestY, c.lands);
  }
  IBlit = 0;
}

TEST(Scroll, StringGadgetEditing) {
  FrontendStage stage;
  struct Case {
    const char* text;
    int cursor;
    int character;
    const char* after;
    int cursor_after;
    int taken;
  };
  const Case cases[] = {
      {"abc", 1, CharBackspace, "bc", 0, 1},
      {"bc", 0, CharDelete, "c", 0, 1},
      {"abc", 0, CharBackspace, "abc", 0, 1},
      {"abc", 3, CharDelete, "abc", 3, 1},
      {"abc", 3, CharCursorRight, "abc", 3, 1},
      {"abc", 1, CharCursorRight, "abc", 2, 1},
      {"abc", 0, CharCursorLeft, "abc", 0, 1},
      {"abc", 2, CharCursorLeft, "abc", 1, 1},
      {"ac", 1, 'b', "abc", 2, 1},
      {"", 0, ' ', " ", 1, 1},
      {"", 0, '.', ".", 1, 1},
      {"", 0, '7', "7", 1, 1},
      // Every printable character, capitals and the "/" of a path too.
      {"", 0, ',', ",", 1, 1},
      {"DEMO.GB", 7, '_', "DEMO.GB_", 8, 1},
      {"x", 0, '~', "~x", 1, 1},
      {"x-1", 1, 'Q', "xQ-1", 2, 1},
      {"games", 5, '/', "games/", 6, 1},
      {"", 0, 0x80, "", 0, 0},
      {"", 0, CharTab, "", 0, 0},
      {"", 0, CharCursorUp, "", 0, 0},
      {"", 0, 0, "", 0, 0},
      {"abc", 2, CharHome, "abc", 0, 1},
      {"abc", 1, CharEnd, "abc", 3, 1},
      {"abcdefghijklmnop", 16, 'q', "abcdefghijklmnopq", 17, 1},
      {"abcdefghijklmnop", 0, CharDelete, "bcdefghijklmnop", 0, 1},
  };
  // Up to 255 characters are typed; the 256th is refused.
  const std::string full(MaxTypedChars, 'n');
  const std::string almost(MaxTypedChars - 1, 'n');
  {
    StringGadgetData* gadget = MakeStringGadget(almost.c_str(), &StringGadget, ScreenImage);
    EXPECT_EQ(EditStringGadget(gadget, 'n'), 1);
    EXPECT_EQ(GetStringGadget(gadget), full);
    EXPECT_EQ(EditStringGadget(gadget, 'n'), 0);
    EXPECT_EQ(GetStringGadget(gadget), full);
    EXPECT_EQ(EditStringGadget(gadget, CharBackspace), 1);
    EXPECT_EQ(GetStringGadget(gadget), almost);
    KillStringGadget(gadget);
  }
  for (const Case& c : cases) {
    StringGadgetData* gadget = MakeStringGadget(c.text, &StringGadget, ScreenImage);
    gadget->Cursor = c.cursor;
    EXPECT_EQ(EditStringGadget(gadget, c.character), c.taken) << c.text << " " << c.character;
    EXPECT_STREQ(GetStringGadget(gadget), c.after) << c.text << " " << c.character;
    EXPECT_EQ(gadget->Cursor, c.cursor_after) << c.text << " " << c.character;
    KillStringGadget(gadget);
  }
  IBlit = 0;
}

TEST(Scroll, StringGadgetDrawsItsTextCentredWithTheCursorCell) {
  FrontendStage stage;
  StringGadgetData* gadget = MakeStringGadget("ab", &StringGadget, ScreenImage);
  EXPECT_EQ(CursorIsOn, 0);
  EXPECT_EQ(gadget->Cursor, 2);
  GXDoBlit();
  // total = 12 + 0 + 6: x = 5 + 201 / 2 - 9 = 96; y = 181 + 6 - 4 = 183.
  EXPECT_EQ(stage.ScreenPixel(96, 183), BlackIndex);
  EXPECT_EQ(stage.ScreenPixel(95, 183), WhiteIndex);
  EXPECT_EQ(stage.ScreenPixel(108, 183), WhiteIndex);  // the cell, cursor off
  PrintStringGadget(gadget, ScreenImage, 1);
  GXDoBlit();
  EXPECT_EQ(CursorIsOn, 1);
  for (int x = 108; x < 114; ++x) EXPECT_EQ(stage.ScreenPixel(x, 183), OrangeIndex) << x;
  EXPECT_EQ(stage.ScreenPixel(114, 183), WhiteIndex);
  EXPECT_EQ(stage.ScreenPixel(108, 190), OrangeIndex);
  EXPECT_EQ(stage.ScreenPixel(108, 191), WhiteIndex);

  // The tail does not move when the cursor blinks off.
  gadget->Cursor = 1;
  PrintStringGadget(gadget, ScreenImage, 1);
  GXDoBlit();
  EXPECT_EQ(stage.ScreenPixel(102, 183), OrangeIndex);
  EXPECT_EQ(stage.ScreenPixel(108, 183), BlackIndex);  // "b" after the cell
  PrintStringGadget(gadget, ScreenImage, 0);
  GXDoBlit();
  EXPECT_EQ(stage.ScreenPixel(102, 183), WhiteIndex);
  EXPECT_EQ(stage.ScreenPixel(108, 183), BlackIndex);
  KillStringGadget(gadget);
}

TEST(Scroll, StringGadgetKeepsATooLongTextInsideItsField) {
  FrontendStage stage;
  std::fill_n(ScreenImage->Pixels, 320 * 200, 77);
  const std::string long_name(60, 'w');  // 360 pixels in a 201-pixel field
  StringGadgetData* gadget = MakeStringGadget("", &StringGadget, ScreenImage);
  ChangeStringGadget(long_name.c_str(), gadget, ScreenImage);
  PrintStringGadget(gadget, ScreenImage, 1);
  GXDoBlit();
  for (int y = 175; y < 200; ++y) {
    EXPECT_EQ(stage.ScreenPixel(4, y), 77) << y;
    EXPECT_EQ(stage.ScreenPixel(206, y), 77) << y;
  }
  EXPECT_EQ(stage.ScreenPixel(5 + 200, 183), OrangeIndex);  // the cursor cell ends at the edge
  EXPECT_EQ(stage.ScreenPixel(5 + 195, 183), OrangeIndex);
  EXPECT_EQ(stage.ScreenPixel(5 + 194, 183), WhiteIndex);  // the gap column of the last "w"

  // Longer than the buffer: cut at 255 characters.
  const std::string huge(1000, 'x');
  ChangeStringGadget(huge.c_str(), gadget, ScreenImage);
  EXPECT_EQ(std::strlen(GetStringGadget(gadget)), 255u);
  EXPECT_EQ(gadget->Cursor, 255);
  KillStringGadget(gadget);
  IBlit = 0;
}

TEST(Scroll, StringGadgetRedrawRules) {
  FrontendStage stage;
  HeadlessSetManualClock(true);
  const std::string full(MaxTypedChars, 'a');
  StringGadgetData* gadget = MakeStringGadget(full.c_str(), &StringGadget, ScreenImage);
  const auto advance_to_tick = [](int tick) {
    while (GXTimer() < tick) HeadlessAdvanceClock(1'000'000 / 91 / 4);
  };
  const int start = GXTimer() - GXTimer() % 91 + 91;  // the start of a second
  advance_to_tick(start);
  struct Step {
    int tick_in_second;
    int character;
    int active;
    int cursor_before;
    bool redraws;
    int cursor_after;
  };
  const Step steps[] = {
      {0, 0, 0, 0, true, 1},    // inactive: a steady cursor, drawn once
      {50, 0, 0, 1, false, 1},  // ...and then left alone, blink or not
      {50, 0, 1, 1, true, 0},   // active, second half: blinks off
      {60, 0, 1, 0, false, 0},
      {60, 'q', 1, 1, false, 1},  // full: refused, nothing drawn though the blink is stale
      {60, CharBackspace, 1, 1, true, 0},
      {90, CharCursorLeft, 1, 0, true, 0},
  };
  int second = start;
  for (const Step& step : steps) {
    if (GXTimer() % 91 > step.tick_in_second) second += 91;
    advance_to_tick(second + step.tick_in_second);
    CursorIsOn = step.cursor_before;
    IBlit = 0;
    UpdateStringGadget(gadget, step.character, ScreenImage, step.active);
    EXPECT_EQ(IBlit > 0, step.redraws) << step.tick_in_second << " " << step.character;
    EXPECT_EQ(CursorIsOn, step.cursor_after) << step.tick_in_second << " " << step.character;
  }
  EXPECT_EQ(GetStringGadget(gadget), full.substr(1));
  // Typing in the first half of a second draws the cursor on.
  second += 91;
  advance_to_tick(second + 10);
  CursorIsOn = 0;
  UpdateStringGadget(gadget, 'x', ScreenImage, 1);
  EXPECT_EQ(CursorIsOn, 1);
  EXPECT_EQ(GetStringGadget(gadget), full.substr(2) + "xa");
  KillStringGadget(gadget);
  IBlit = 0;
}

}  // namespace
}  // namespace gb
