// The variable-file reader: one line NAME=items out of a whole file's text.
//
// A variable line starts at the beginning of the text or right after a line
// feed with the exact name and "=". The rest of the line, up to the line feed
// or the end of the text, is a list of items split at every comma (quotes do
// not protect a comma). An item that starts with a digit is a number (its
// leading decimal digits; no sign), one that starts with a double quote and
// has a closing quote is a string, and anything else has no value. Lines not
// asked about are never read, so the file needs no comment syntax.
#pragma once

#include <cstdint>

namespace gb {

// A line of more items keeps its first MaxVariableItems (and counts that
// many): no setting takes nearly as many, and a line of commas must not cost
// memory many times its length.
constexpr int MaxVariableItems = 1024;

// Item types.
constexpr std::uint8_t ItemNone = 0;    // empty or unreadable
constexpr std::uint8_t ItemNumber = 1;  // Number holds the value
constexpr std::uint8_t ItemString = 2;  // String holds the text, owned by the variable

struct VariableItem {
  std::uint8_t Type;
  int Number;    // ItemNumber: the value; a value beyond int reads as the largest int
  char* String;  // ItemString: the characters between the quotes, zero-terminated
};

struct Variable {
  int Count;            // number of items, at least 1
  VariableItem* Items;  // Count items in the order of the line
};

// The first line of `text` (zero-terminated) that begins with `name` and "=",
// read into a new Variable; null when there is none. Out of memory is fatal.
Variable* FindVariable(const char* name, const char* text);
// The same line's value as it stands in `text`: the first character after
// the "=" (its line ends at the next line feed or with the text); null when
// there is no such line.
const char* FindValue(const char* name, const char* text);
// Releases every string item, the item list and the record; null is allowed.
void KillVariable(Variable* variable);

}  // namespace gb
