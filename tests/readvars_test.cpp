// The variable-file reader: lines and the items they give, rule by rule.
#include "settings/readvars.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace gb {
namespace {

// Runs FindVariable over text held in memory and compares the variable it returns, item by item,
// with hand-written expectations. A table of short texts covers matching, parsing and malformed
// values, and a second test covers lists at and beyond MaxVariableItems. Item is the expected side
// of each comparison. A variable that was found goes to KillVariable once its checks are done.
struct Item {
  std::uint8_t type;
  int number;
  std::string text;
};

Item None() {
  return {ItemNone, 0, ""};
}
Item Num(int value) {
  return {ItemNumber, value, ""};
}
Item Str(const char* text) {
  return {ItemString, 0, text};
}

TEST(ReadVars, LinesGiveTheirItems) {
  struct Case {
    const char* text;
    const char* name;
    std::vector<Item> items;  // empty: no variable found
  };
  // A name counts only at the start of a line with "=" right behind it, and the first of two
  // matching lines wins. Commas split before quotes are paired, so "a,b" in quotes becomes two
  // broken halves, each None. An empty value still gives one None item, which differs from no
  // variable at all.
  const Case cases[] = {
      {"VERBOSE=1", "VERBOSE", {Num(1)}},
      {"XVERBOSE=1", "VERBOSE", {}},
      {"A=1\nVERBOSE=2\nVERBOSE=3\n", "VERBOSE", {Num(2)}},
      {"A=1 VERBOSE=2\n", "VERBOSE", {}},
      {"verbose=1\n", "VERBOSE", {}},
      {"VERBOSE =1\n", "VERBOSE", {}},
      {"GB_PALETTE10=1,2,3\n", "GB_PALETTE1", {}},
      {"GB_PALETTE10=1,2,3\nGB_PALETTE1=4,5,6", "GB_PALETTE1", {Num(4), Num(5), Num(6)}},
      {"KEY_PREFS=47,45,62\n", "KEY_PREFS", {Num(47), Num(45), Num(62)}},
      {"FONT_GFX=\"gfx/a.pic\"\n", "FONT_GFX", {Str("gfx/a.pic")}},
      {"X=12abc", "X", {Num(12)}},
      {"X=-5", "X", {None()}},
      {"X= 5", "X", {None()}},
      {"X=\"a,b\"", "X", {None(), None()}},
      {"X=1,,3", "X", {Num(1), None(), Num(3)}},
      {"X=", "X", {None()}},
      {"X=\"\"", "X", {Str("")}},
      {"X=\"", "X", {None()}},
      {"X=\"ab\"cd,\"e", "X", {Str("ab"), None()}},
      {"X=abc,7", "X", {None(), Num(7)}},
      {"X=7\r\nY=2", "X", {Num(7)}},
      {"X=\"name\"\r\n", "X", {Str("name")}},
      {"X=\r\n", "X", {None()}},
      {"X=99999999999999999999", "X", {Num(std::numeric_limits<int>::max())}},
      {"", "X", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "text " << testing::PrintToString(std::string(c.text)) << " name " << c.name);
    Variable* variable = FindVariable(c.name, c.text);
    if (c.items.empty()) {
      EXPECT_EQ(nullptr, variable);
      continue;
    }
    ASSERT_NE(nullptr, variable);
    // The loop below indexes Items by the expected size, so a wrong count has to end the test
    // here, before a read past the parsed items.
    ASSERT_EQ(static_cast<int>(c.items.size()), variable->Count);
    for (std::size_t i = 0; i < c.items.size(); ++i) {
      const VariableItem& item = variable->Items[i];
      EXPECT_EQ(c.items[i].type, item.Type) << "item " << i;
      if (item.Type == ItemNumber) {
        EXPECT_EQ(c.items[i].number, item.Number) << "item " << i;
      }
      if (item.Type == ItemString) {
        EXPECT_EQ(c.items[i].text, item.String) << "item " << i;
      }
    }
    KillVariable(variable);
  }
  // Releasing a null pointer, which is what a failed search returns, must be harmless.
  KillVariable(nullptr);
}

// A line of a million commas keeps its first items and costs no more than
// a small multiple of its length: the item list stops at MaxVariableItems.
TEST(ReadVars, HugeListsStopAtTheItemLimit) {
  struct Case {
    std::string Line;
    std::uint8_t FirstType;
  };
  // Unbounded, these lines would give 1,000,001 and 2,000,001 items, since each comma starts
  // another.
  const Case cases[] = {{"7" + std::string(1'000'000, ','), ItemNumber},
                        {"\"s\"" + std::string(2'000'000, ','), ItemString}};
  for (const Case& c : cases) {
    const std::string text = "GB_PALETTE0=" + c.Line + "\nX=1";
    Variable* variable = FindVariable("GB_PALETTE0", text.c_str());
    ASSERT_NE(variable, nullptr);
    EXPECT_EQ(variable->Count, MaxVariableItems);
    EXPECT_EQ(variable->Items[0].Type, c.FirstType);
    KillVariable(variable);
  }
  // Up to the limit every item counts.
  std::string text = "X=1";
  // Starts at 1 because "X=1" already holds the first item; the appended ones are 2, so the last
  // can be told from the first.
  for (int i = 1; i < MaxVariableItems; ++i) text += ",2";
  Variable* variable = FindVariable("X", text.c_str());
  ASSERT_NE(variable, nullptr);
  EXPECT_EQ(variable->Count, MaxVariableItems);
  EXPECT_EQ(variable->Items[MaxVariableItems - 1].Number, 2);
  KillVariable(variable);
}

}  // namespace
}  // namespace gb
