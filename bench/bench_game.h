// The game-like cartridge the frame benchmarks play, the temporary file they
// play it from, and the play itself on the headless host.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/main.h"
#include "app/system.h"
#include "machine/gb.h"
#include "platform/gfx_mem.h"
#include "tools/gbasm/gbasm.h"
#include "video/display.h"

namespace gb::bench {

// The game but its V-blank routine: 32 tiles of patterns, a map of them, the
// window over the bottom of the screen, 40 sprites in work RAM at C100 that
// the main loop moves every frame, and HALT until V-blank. The routine
// follows it, labelled vblank, and then the jump to it at 0040.
constexpr const char* GameMain = R"(
start:
  di
  ld hl, $8000       ; 32 tiles of patterns
  ld bc, $0200
.tiles:
  ld a, l
  xor h
  ld (hl+), a
  dec bc
  ld a, b
  or c
  jr nz, .tiles
  ld hl, $9800       ; the map: tiles 0 to 31 in every row
  ld bc, $0400
.map:
  ld a, l
  and $1F
  ld (hl+), a
  dec bc
  ld a, b
  or c
  jr nz, .map
  ld hl, $C100       ; 40 sprites in work RAM, copied to OAM by DMA
  ld b, 40
  ld c, 16
.sprites:
  ld a, c
  ld (hl+), a
  ld (hl+), a
  ld a, b
  and $1F
  ld (hl+), a
  xor a
  ld (hl+), a
  ld a, c
  add a, 3
  ld c, a
  dec b
  jr nz, .sprites
  ld a, 96           ; the window over the bottom of the screen
  ldh ($4A), a
  ld a, 7
  ldh ($4B), a
  ld a, $B3          ; LCD, window, tile data at $8000, sprites, background
  ldh ($40), a
  ld a, $01
  ldh ($FF), a
  ei
main:
  ld hl, $C101
  ld b, 40
.move:
  inc (hl)
  inc hl
  inc hl
  inc hl
  inc hl
  dec b
  jr nz, .move
  halt
  jr main

)";

// Assembles the game into a cartridge of this type and RAM size code in a
// temporary file, removed when the program ends, and returns its path; a
// game that does not assemble or a file that cannot be written ends the
// program.
inline std::string WriteGameCartridge(const std::string& source, std::uint8_t type = 0,
                                      std::uint8_t ram_code = 0) {
  static std::vector<std::string> written;
  const AsmResult game = BuildCartridge(source.c_str(), type, 0, ram_code);
  if (!game.Ok) {
    std::fprintf(stderr, "gb_bench: %s\n", game.Error.c_str());
    std::exit(1);
  }
  std::string name = (std::filesystem::temp_directory_path() / "gb_bench-XXXXXX").string();
  const int fd = mkstemp(name.data());
  if (fd < 0 ||
      write(fd, game.Image.data(), game.Image.size()) != static_cast<ssize_t>(game.Image.size())) {
    std::fprintf(stderr, "gb_bench: cannot write %s\n", name.c_str());
    std::exit(1);
  }
  close(fd);
  if (written.empty()) {
    std::atexit([] {
      for (const std::string& path : written) std::filesystem::remove(path);
    });
  }
  written.push_back(name);
  return name;
}

// Plays the cartridge at `path` under display method 1 on the headless host
// (set up once for every benchmark), these frames skipped after each drawn
// one, with these hooks in the port (line_end may be null) until one of them
// stops the CPU. False, with the benchmark skipped and why, when the display
// or the cartridge does not start.
inline bool PlayGame(benchmark::State& state, const std::string& path, std::uint8_t frames_skipped,
                     void (*frame_end)(bool), void (*line_end)(std::uint8_t) = nullptr) {
  static const bool started = [] {
    InstallPorts({});
    GXInitiateHardware();
    SetMethod(1);
    return InitMachine() != 0;
  }();
  if (!started) {
    state.SkipWithError("the display method did not start");
    return false;
  }
  SetEmulationDefaults();
  GB->Config.UPeriod = frames_skipped;
  GB->Game.SaveName = nullptr;
  GB->Port.FrameEnd = frame_end;
  GB->Port.LineEnd = line_end;
  const bool loaded = StartGB(path.c_str()) != 0;
  if (loaded) TrashGB();
  GB->Port.FrameEnd = nullptr;
  GB->Port.LineEnd = nullptr;
  if (!loaded) state.SkipWithError("the cartridge did not load");
  return loaded;
}

}  // namespace gb::bench
