// Any text as a variable file, looked up under every name the program asks
// for and under a name taken from the input itself (its first line).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "settings/readvars.h"

using namespace gb;

namespace {

constexpr const char* Names[] = {
    "SLOW_DOWN",       "VERBOSE",       "VPERIOD",       "UPERIOD",        "LINEDELAY",
    "CHECKCRC",        "SCROLL_OFFSET", "METHOD",        "SPRITES_ON",     "WINDOW_ON",
    "BACKGROUND_ON",   "GB_PALETTE0",   "GB_PALETTE1",   "GB_PALETTE15",   "FONT_GFX",
    "FONT_CUT",        "KEY_PREFS",     "JOYPAD_NAMES",  "ERROR_MESSAGES", "FILE_REQUESTOR",
    "PALETTE_STRINGS", "SIDE_MENU",     "TITLE_STRINGS", "KEYNAMES_0",     "KEYNAMES_8",
};

// A null result is an accepted outcome for any text; a variable that is returned must pass every
// check below, and an abort is what makes the fuzzer keep the input.
void look_up(const char* name, const char* text) {
  Variable* variable = FindVariable(name, text);
  if (variable == nullptr) return;
  if (variable->Count < 1 || variable->Items == nullptr) std::abort();
  for (int i = 0; i < variable->Count; ++i) {
    const VariableItem& item = variable->Items[i];
    if (item.Type > ItemString) std::abort();
    // The null test comes first because strchr needs a real string; a quote, comma or newline left
    // inside means the parser ran past the end of the item.
    if (item.Type == ItemString &&
        (item.String == nullptr || std::strchr(item.String, '"') || std::strchr(item.String, ',') ||
         std::strchr(item.String, '\n')))
      std::abort();
    if (item.Type == ItemNumber && item.Number < 0) std::abort();
  }
  KillVariable(variable);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The fuzzer's bytes carry no terminator, so this copy supplies one; a zero byte inside the
  // input still ends the C string early.
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::size_t line_end = text.find('\n');
  // "AB\nAB=1" gives the name "AB" and the body "AB=1"; without a newline the name is empty and
  // the body is the whole input.
  const std::string own_name = text.substr(0, line_end == std::string::npos ? 0 : line_end);
  const std::string body = line_end == std::string::npos ? text : text.substr(line_end + 1);
  for (const char* name : Names) look_up(name, body.c_str());
  look_up(own_name.c_str(), body.c_str());
  // Here the text still begins with the name's own line, so the search meets the bare name first.
  look_up(own_name.c_str(), text.c_str());
  return 0;
}
