// Any text as the "prefs" file: every key read into its global; then the
// file written back and read again, which must give the same values whenever
// no text of the first file holds a double quote or a comma (the two
// characters the file's syntax cannot carry inside a string).
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/main.h"
#include "app/system.h"
#include "frontend/game_screen.h"
#include "fuzz/fuzz_support.h"
#include "machine/gb.h"
#include "machine/joypad.h"
#include "settings/prefs.h"
#include "video/display.h"

using namespace gb;

namespace {

constexpr std::array<int, 8> DefaultKeyPrefs = {47, 45, 62, 30, 96, 66, 100, 99};

// Every value the file can set, as text, in one list.
std::vector<std::string> values() {
  std::vector<std::string> out;
  auto number = [&](long n) { out.push_back(std::to_string(n)); };
  number(SlowDown);
  number(GB->Config.Verbose);
  number(GB->Config.VPeriod);
  number(GB->Config.UPeriod);
  number(GB->Config.LineDelay);
  number(GB->Config.CheckCRC);
  number(ScrollOffset);
  number(method);
  number(SpritesOn);
  number(WindowOn);
  number(BackgroundOn);
  for (const GXColor& c : GameBoyPalette) {
    number(c.Red);
    number(c.Green);
    number(c.Blue);
  }
  out.push_back(FontGfxName);
  out.push_back(FontCutName);
  for (int key : KeyPrefs) number(key);
  auto strings = [&](const auto& array) {
    for (const char* s : array) out.push_back(s);
  };
  strings(KeyStrings);
  strings(ErrorString);
  strings(FileStrings);
  strings(PaletteStrings);
  strings(MenuStrings);
  strings(TitleStrings);
  for (const KeyNameEntry& entry : KeyNames) out.push_back(entry.Name);
  return out;
}

bool round_trips(const std::string& text) {
  return text.find('"') == std::string::npos && text.find(',') == std::string::npos;
}

void reset_all() {
  ResetPrefs();
  SetEmulationDefaults();
  SlowDown = 0;
  method = 1;
  KeyPrefs = DefaultKeyPrefs;
}

}  // namespace

namespace {

// The file is read from the current directory, by its fixed name, so each
// run works in the scratch directory and goes back afterwards: the fuzzer
// itself names its files relative to where it was started.
std::array<char, 4096> start_dir{};

void run(const std::uint8_t* data, std::size_t size) {
  fuzz::WriteFile(PrefsFileName, data, size);
  reset_all();
  if (LoadPrefs() != 1) std::abort();
  const std::vector<std::string> first = values();

  if (SavePrefs() != 1) std::abort();
  reset_all();
  if (LoadPrefs() != 1) std::abort();
  const std::vector<std::string> second = values();

  bool well_formed = true;
  for (const std::string& value : first) well_formed = well_formed && round_trips(value);
  if (well_formed && first != second) std::abort();
  reset_all();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  fuzz::SilenceStandardOutput();
  if (getcwd(start_dir.data(), start_dir.size()) == nullptr) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (chdir(fuzz::ScratchDir()) != 0) std::abort();
  run(data, size);
  if (chdir(start_dir.data()) != 0) std::abort();
  return 0;
}
