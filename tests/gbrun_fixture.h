// Helpers for the tests that play whole games: fixture cartridges, a fresh
// temporary directory, and gbrun run as a subprocess.
#pragma once

#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/temp_dir.h"
#include "tools/gbasm/gbasm.h"

namespace gb::testing {

using Bytes = std::vector<std::uint8_t>;

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

inline Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline Bytes Cartridge(const char* body, std::uint8_t type = 0, std::uint8_t rom_code = 0,
                       std::uint8_t ram_code = 0) {
  const AsmResult result = BuildCartridge(body, type, rom_code, ram_code);
  EXPECT_TRUE(result.Ok) << result.Error;
  return result.Image;
}

// Every pass of its loop stores the joypad lines, active low, at C000
// (buttons: A B Select Start in bits 0-3) and C001 (directions: Right Left
// Up Down), and puts the A and B bits into the background palette's shade
// of colour 0, so that the whole picture shows them: nothing held gives
// shade 3, A alone 2, B alone 1, both 0.
constexpr const char* JoypadBody = R"(
start:
loop:
  ld a, $10          ; select the buttons
  ldh ($00), a
  ldh a, ($00)
  and $0F
  ld ($C000), a
  ld b, a
  ld a, $20          ; select the directions
  ldh ($00), a
  ldh a, ($00)
  and $0F
  ld ($C001), a
  ld a, b
  and $03
  ldh ($47), a
  jr loop
)";

// A picture that changes in every frame: the V-blank routine scrolls the
// background one pixel and paints one more map cell with a solid tile, so
// no two frames look alike. Its 16-bit frame counter is at C010.
constexpr const char* AnimatedBody = R"(
start:
  di
  ld a, $91          ; LCD on, tile data at $8000, map at $9800
  ldh ($40), a
  ld hl, $8000
  ld b, 8
.tile0:
  ld a, $F0
  ld (hl+), a
  ld a, $CC
  ld (hl+), a
  dec b
  jr nz, .tile0
  ld b, 16
  ld a, $FF
.tile1:
  ld (hl+), a
  dec b
  jr nz, .tile1
  ld a, $01          ; V-blank only
  ldh ($FF), a
  ei
main:
  halt
  jr main

vblank:
  push af
  push de
  push hl
  ld a, ($C010)
  ld e, a
  ld a, ($C011)
  ld d, a
  inc de
  ld a, e
  ld ($C010), a
  ld a, d
  ld ($C011), a
  and $03
  ld d, a
  ld hl, $9800
  add hl, de
  ld a, 1
  ld (hl), a
  ldh a, ($43)
  inc a
  ldh ($43), a
  pop hl
  pop de
  pop af
  reti

  org $40
  jp vblank
)";

// An MBC1 cartridge with battery-backed RAM (type 3, one 8 KB bank): it
// stamps "SAVE" at A000 and then counts passes of its loop at A004.
constexpr const char* BatteryBody = R"(
  ld hl, $A000
  ld a, 'S'
  ld (hl+), a
  ld a, 'A'
  ld (hl+), a
  ld a, 'V'
  ld (hl+), a
  ld a, 'E'
  ld (hl+), a
loop:
  ld a, ($A004)
  inc a
  ld ($A004), a
  jr loop
)";
constexpr std::uint8_t BatteryCartType = 3;
constexpr std::uint8_t OneRAMBank = 2;

// The program reads its artwork from gfx/ in its working directory: the
// project's own is copied into dir (once; a gfx/ already there is kept).
inline void CopyArtwork(const TempDir& dir) {
  const std::filesystem::path target = dir.Path() / "gfx";
  if (std::filesystem::exists(target)) return;
  std::error_code failed;
  std::filesystem::copy(std::filesystem::path(GB_SOURCE_DIR) / "gfx", target,
                        std::filesystem::copy_options::recursive, failed);
  EXPECT_FALSE(failed) << "cannot copy the artwork: " << failed.message();
}

inline std::string GbrunPath() {
  return std::string(GB_BINARY_DIR) + "/gbrun";
}

struct RunResult {
  int Status = -1;
  std::string Out;
  std::string Err;
};

inline std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// Runs gbrun in dir (its prefs are read there, its artwork copied there)
// with these arguments; a run that could hang is killed after
// `limit_seconds` (0: no limit), its status then -1. `shell` runs in the
// shell just before, as in "ulimit -f 16;".
inline RunResult RunGbrun(const TempDir& dir, const std::vector<std::string>& args,
                          int limit_seconds = 0, const std::string& shell = "") {
  CopyArtwork(dir);
  // Built by appending: g++ 12 at -O3 misreads `"literal" + std::string&&` as
  // an overlapping copy (-Wrestrict).
  std::string command = "cd ";
  command += Quote(dir.Path().string());
  command += " && " + shell;
  if (limit_seconds > 0) command += "exec timeout -s KILL " + std::to_string(limit_seconds) + " ";
  command += Quote(GbrunPath());
  for (const std::string& arg : args) command += " " + Quote(arg);
  const std::string out = dir / "gbrun.out";
  const std::string err = dir / "gbrun.err";
  command += " >" + Quote(out) + " 2>" + Quote(err);
  RunResult result;
  const int status = std::system(command.c_str());
  result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.Out = ReadText(out);
  result.Err = ReadText(err);
  return result;
}

// A run restored from a snapshot goes on where the original was saved: its
// event log ("b.events") is the original's ("a.events") from `saved_step`
// on, `restored_frames` frames of 154 event steps, and its trace ("b.trace",
// "a.trace") likewise from that step's first instruction, 65 to a step.
// Call it inside ASSERT_NO_FATAL_FAILURE: it stops at the first difference.
inline void ExpectResumedAt(const TempDir& dir, std::size_t saved_step,
                            std::size_t restored_frames) {
  const std::vector<std::string> a_events = ReadLines(dir / "a.events");
  const std::vector<std::string> b_events = ReadLines(dir / "b.events");
  ASSERT_EQ(b_events.size(), restored_frames * 154);
  ASSERT_GE(a_events.size(), saved_step + b_events.size());
  for (std::size_t i = 0; i < b_events.size(); ++i) {
    ASSERT_EQ(b_events[i], a_events[saved_step + i]) << "event " << i;
  }
  const std::vector<std::string> a_trace = ReadLines(dir / "a.trace");
  const std::vector<std::string> b_trace = ReadLines(dir / "b.trace");
  ASSERT_EQ(b_trace.size(), (b_events.size() + 1) * 65);
  for (std::size_t i = 0; i < b_trace.size(); ++i) {
    ASSERT_EQ(b_trace[i], a_trace[saved_step * 65 + i]) << "instruction " << i;
  }
}

// A picture gbrun wrote: 8-bit RGB, rows top down.
struct RgbImage {
  int Width = 0;  // 0 when the file was not a PNG as gbrun writes them
  int Height = 0;
  Bytes Rgb;
  std::array<std::uint8_t, 3> At(int x, int y) const {
    const std::size_t at = (static_cast<std::size_t>(y) * Width + x) * 3;
    return {Rgb[at], Rgb[at + 1], Rgb[at + 2]};
  }
};

// A PNG file's picture as libpng reads it, or an empty one (Width 0) when
// the file is damaged or not 8-bit RGB, which is what gbrun writes.
inline RgbImage DecodePng(const Bytes& file) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&png, file.data(), file.size()) == 0) return {};
  if (png.format != PNG_FORMAT_RGB) {
    png_image_free(&png);
    return {};
  }
  RgbImage image;
  image.Rgb.resize(PNG_IMAGE_SIZE(png));
  if (png_image_finish_read(&png, nullptr, image.Rgb.data(), 0, nullptr) == 0) return {};
  image.Width = static_cast<int>(png.width);
  image.Height = static_cast<int>(png.height);
  return image;
}

inline RgbImage ReadPng(const std::string& path) {
  return DecodePng(ReadBytes(path));
}

// Offset of a section's data in a snapshot file, or -1: sections are walked
// from the magic on by their length fields.
inline long SectionOffset(const Bytes& file, const std::string& tag) {
  std::size_t at = 4;
  while (at + 8 <= file.size()) {
    const std::uint32_t length = file[at + 4] | file[at + 5] << 8 | file[at + 6] << 16 |
                                 static_cast<std::uint32_t>(file[at + 7]) << 24;
    if (std::string(file.begin() + static_cast<long>(at),
                    file.begin() + static_cast<long>(at) + 4) == tag) {
      return static_cast<long>(at + 8);
    }
    at += 8 + length;
  }
  return -1;
}

}  // namespace gb::testing
