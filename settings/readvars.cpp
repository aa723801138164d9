// The variable-file reader.
//
// FindVariable walks the line starts of the text until one holds the name and
// "=", copies the rest of that line, cuts the copy at every comma and reads
// each piece as a number, a string or nothing. The caller owns the result and
// gives it back with KillVariable.
#include "settings/readvars.h"

#include <cstring>
#include <limits>

#include "platform/gfx_mem.h"

namespace gb {

namespace {

constexpr char LineFeed = '\n';
constexpr char Quote = '"';
constexpr char Comma = ',';

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The start of the line after `line`, or null after the last one. A loop of
// its own rather than strchr: under the sanitizers' strict string checks
// strchr first reads the whole rest of the text, which over the lines of a
// megabyte of settings took minutes.
const char* next_line(const char* line) {
  while (*line != '\0' && *line != LineFeed) ++line;
  return *line == LineFeed ? line + 1 : nullptr;
}

// The first line start at which `name` and "=" stand, or null.
const char* find_key(const char* name, const char* text) {
  const std::size_t name_length = std::strlen(name);
  for (const char* line = text; line != nullptr; line = next_line(line)) {
    if (std::strncmp(line, name, name_length) == 0 && line[name_length] == '=') {
      return line;
    }
  }
  return nullptr;
}

// Leading decimal digits of `item`; a value too large for an int reads as the
// largest int, so that no digit string can overflow.
int read_number(const char* item) {
  constexpr int largest = std::numeric_limits<int>::max();
  int value = 0;
  for (; is_digit(*item); ++item) {
    const int digit = *item - '0';
    value = value > (largest - digit) / 10 ? largest : value * 10 + digit;
  }
  return value;
}

void read_item(const char* item, VariableItem& out) {
  if (is_digit(item[0])) {
    out.Type = ItemNumber;
    out.Number = read_number(item);
    return;
  }
  if (item[0] == Quote) {
    const char* close = std::strchr(item + 1, Quote);
    if (close == nullptr) {
      return;  // no closing quote: no value
    }
    const std::size_t length = static_cast<std::size_t>(close - (item + 1));
    out.String = static_cast<char*>(GXGetMem(static_cast<int>(length) + 1, MemClear | MemFatal));
    std::memcpy(out.String, item + 1, length);
    out.Type = ItemString;
  }
}

}  // namespace

const char* FindValue(const char* name, const char* text) {
  if (name == nullptr || text == nullptr) {
    return nullptr;
  }
  const char* key = find_key(name, text);
  return key != nullptr ? key + std::strlen(name) + 1 : nullptr;
}

Variable* FindVariable(const char* name, const char* text) {
  const char* value = FindValue(name, text);
  if (value == nullptr) {
    return nullptr;
  }
  const char* end = std::strchr(value, LineFeed);
  const std::size_t length =
      end != nullptr ? static_cast<std::size_t>(end - value) : std::strlen(value);

  auto* line = static_cast<char*>(GXGetMem(static_cast<int>(length) + 1, MemFatal));
  std::memcpy(line, value, length);
  line[length] = '\0';
  int commas = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (line[i] == Comma) {
      line[i] = '\0';
      ++commas;
    }
  }

  auto* variable = static_cast<Variable*>(GXGetMem(sizeof(Variable), MemClear | MemFatal));
  variable->Count = commas < MaxVariableItems ? commas + 1 : MaxVariableItems;
  variable->Items = static_cast<VariableItem*>(
      GXGetMem(static_cast<int>(sizeof(VariableItem)) * variable->Count, MemClear | MemFatal));
  const char* item = line;
  for (int i = 0; i < variable->Count; ++i) {
    read_item(item, variable->Items[i]);
    item += std::strlen(item) + 1;
  }
  GXFreeMem(line);
  return variable;
}

void KillVariable(Variable* variable) {
  if (variable == nullptr) {
    return;
  }
  if (variable->Items != nullptr) {
    for (int i = 0; i < variable->Count; ++i) {
      if (variable->Items[i].String != nullptr) {
        GXFreeMem(variable->Items[i].String);
      }
    }
    GXFreeMem(variable->Items);
  }
  GXFreeMem(variable);
}

}  // namespace gb
