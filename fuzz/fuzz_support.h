// What every harness shares: a private scratch directory in memory for the
// files the program reads by name, and a trap for the program's quit path.
//
// A fatal condition ("Invalid address", "Ran out of memory") is a quit
// request (GXQuitCode), which only the program's entry turns into the end
// of the process: for a hostile file that is a clean outcome, not a crash.
// QuitTrap catches the request instead, so the run counts as handled and
// the fuzzer goes on.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/gfx_mem.h"

namespace gb::fuzz {

// A directory of this process's own, in memory where the machine has it.
// Removed when the process ends. The name lives in static storage that is
// never destroyed, since the removal runs at exit.
inline const char* ScratchDir() {
  static char dir[64] = "";
  if (dir[0] == '\0') {
    const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    std::snprintf(dir, sizeof dir, "%s/gbfuzz-XXXXXX", base);
    if (mkdtemp(dir) == nullptr) std::abort();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
    });
  }
  return dir;
}

inline std::string ScratchPath(const char* name) {
  return std::string(ScratchDir()) + "/" + name;
}

inline void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
}

// The program's reports go to standard output; a fuzzer only wants its own
// lines (standard error) on the terminal.
inline void SilenceStandardOutput() {
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
}

inline int quits_trapped = 0;

// Runs body(); returns true when it ended in a quit request instead of
// returning.
template <class Body>
bool QuitTrap(Body body) {
  try {
    body();
  } catch (const QuitRequest&) {
    ++quits_trapped;
    return true;
  }
  return false;
}

}  // namespace gb::fuzz
