// Whole runs with sound: gbrun --wav on a fixture cartridge that plays two
// channels, and method 3 leaving every other output of a run as method 1's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/gbrun_fixture.h"

namespace gb {
namespace {

using testing::Bytes;
using testing::Cartridge;
using testing::ReadBytes;
using testing::RunGbrun;
using testing::TempDir;
using testing::WriteBytes;
using testing::WriteText;

// Channel 2 plays x = 1750 (439.84 Hz) on the left, the wave channel a table
// of eight samples of 15 and eight of 0 at x = 1984 (1,024 Hz) on the right,
// the table written by the CPU. Every 32nd V-blank triggers channel 2 again;
// the frame count is at C010. Each V-blank reads NR52 into C011 and NR24 into
// the background palette, so the trace, the snapshot and the picture show
// what a read of the sound registers gives.
constexpr const char* ToneBody = R"(
start:
  di
  ld a, $80
  ldh ($26), a
  ld a, $77
  ldh ($24), a
  ld a, $24
  ldh ($25), a
  ld hl, $FF30
  ld b, 4
.high:
  ld a, $FF
  ld (hl+), a
  dec b
  jr nz, .high
  ld b, 12
.low:
  xor a
  ld (hl+), a
  dec b
  jr nz, .low
  ld a, $80
  ldh ($1A), a
  ld a, $20
  ldh ($1C), a
  ld a, $C0
  ldh ($1D), a
  ld a, $87
  ldh ($1E), a
  ld a, $80
  ldh ($16), a
  ld a, $F0
  ldh ($17), a
  ld a, $D6
  ldh ($18), a
  ld a, $86
  ldh ($19), a
  ld a, $01
  ldh ($FF), a
  ei
main:
  halt
  jr main

vblank:
  push af
  ldh a, ($26)
  ld ($C011), a
  ldh a, ($19)
  ldh ($47), a
  ld a, ($C010)
  inc a
  ld ($C010), a
  and $1F
  jr nz, .done
  ld a, $86
  ldh ($19), a
.done:
  pop af
  reti

  org $40
  jp vblank
)";

std::uint32_t le32(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t le16(const Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

struct Wav {
  bool Ok = false;
  std::uint16_t Format = 0, Channels = 0, Bits = 0;
  std::uint32_t Rate = 0;
  std::vector<double> Left, Right;
};

// Reads a RIFF/WAVE file chunk by chunk; 16-bit stereo data only.
Wav read_wav(const Bytes& b) {
  Wav w;
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 ||
      std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
    return w;
  }
  for (std::size_t at = 12; at + 8 <= b.size();) {
    const std::uint32_t size = le32(b, at + 4);
    if (at + 8 + size > b.size()) return w;
    if (std::memcmp(b.data() + at, "fmt ", 4) == 0 && size >= 16) {
      w.Format = le16(b, at + 8);
      w.Channels = le16(b, at + 10);
      w.Rate = le32(b, at + 12);
      w.Bits = le16(b, at + 22);
    } else if (std::memcmp(b.data() + at, "data", 4) == 0) {
      for (std::size_t i = at + 8; i + 4 <= at + 8 + size; i += 4) {
        w.Left.push_back(static_cast<std::int16_t>(le16(b, i)));
        w.Right.push_back(static_cast<std::int16_t>(le16(b, i + 2)));
      }
      w.Ok = true;
    }
    at += 8 + size + (size & 1);
  }
  return w;
}

// Frequency from the upward zero crossings between two times.
double frequency(const std::vector<double>& x, double from, double to) {
  const std::size_t a = static_cast<std::size_t>(from * 48000);
  const std::size_t b = std::min(x.size(), static_cast<std::size_t>(to * 48000));
  double first = -1, last = -1;
  int crossings = 0;
  for (std::size_t n = a + 1; n < b; ++n) {
    if (x[n - 1] < 0 && x[n] >= 0) {
      const double t = static_cast<double>(n - 1) + -x[n - 1] / (x[n] - x[n - 1]);
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
  }
  return crossings < 2 ? 0 : (crossings - 1) / ((last - first) / 48000);
}

double loudest(const std::vector<double>& x, double from, double to) {
  double m = 0;
  for (std::size_t n = static_cast<std::size_t>(from * 48000);
       n < std::min(x.size(), static_cast<std::size_t>(to * 48000)); ++n) {
    m = std::max(m, std::abs(x[n]));
  }
  return m;
}

TEST(SoundRun, WavHoldsTheGamesChannelsForTheRunsLineEvents) {
  TempDir dir;
  WriteBytes(dir / "tone.gb", Cartridge(ToneBody));
  const testing::RunResult run = RunGbrun(dir, {"--frames", "60", "--wav", "tone.wav", "tone.gb"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  const Wav wav = read_wav(ReadBytes(dir / "tone.wav"));
  ASSERT_TRUE(wav.Ok);
  EXPECT_EQ(wav.Format, 1) << "PCM";
  EXPECT_EQ(wav.Channels, 2);
  EXPECT_EQ(wav.Rate, 48000u);
  EXPECT_EQ(wav.Bits, 16);
  // Frame 60 ends at line event 144 + 59 x 154.
  const double lines = 144 + 59 * 154;
  EXPECT_NEAR(static_cast<double>(wav.Left.size()), lines * 456 * 48000 / 4194304, 2);
  EXPECT_NEAR(frequency(wav.Left, 0.1, 0.9), 131072.0 / 298, 0.05);
  EXPECT_NEAR(frequency(wav.Right, 0.1, 0.9), 65536.0 / 64, 0.1);
}

TEST(SoundRun, SnapshotSoundIsSilentUntilTheNextTrigger) {
  TempDir dir;
  WriteBytes(dir / "tone.gb", Cartridge(ToneBody));
  ASSERT_EQ(RunGbrun(dir, {"--frames", "12", "--save-at", "11", "tone.gbs", "tone.gb"}).Status, 0);
  // Restored in frame 11, the game triggers channel 2 again in its V-blank
  // of frame 32, 21 frames (0.35 s) on.
  const testing::RunResult run = RunGbrun(dir, {"--frames", "60", "--wav", "snap.wav", "tone.gbs"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  const Wav wav = read_wav(ReadBytes(dir / "snap.wav"));
  ASSERT_TRUE(wav.Ok);
  EXPECT_EQ(loudest(wav.Left, 0, 0.3), 0);
  EXPECT_EQ(loudest(wav.Right, 0, 0.9), 0) << "the wave channel is never triggered again";
  EXPECT_NEAR(frequency(wav.Left, 0.45, 0.95), 131072.0 / 298, 0.1);
}

// The longest run of samples that are exactly 0 from `from` seconds on.
double longest_silence(const std::vector<double>& x, double from) {
  std::size_t longest = 0, run = 0;
  for (std::size_t n = static_cast<std::size_t>(from * 48000); n < x.size(); ++n) {
    run = x[n] == 0 ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return static_cast<double>(longest) / 48000;
}

// Made while the sound plays, a snapshot holds the sound unit's state: both
// channels play on at once where they were, the wave channel that the game
// never triggers again included.
TEST(SoundRun, ASnapshotMadeWithSoundPlaysOnWhereItWas) {
  TempDir dir;
  WriteBytes(dir / "tone.gb", Cartridge(ToneBody));
  ASSERT_EQ(RunGbrun(dir, {"--frames", "12", "--save-at", "11", "tone.gbs", "--wav", "made.wav",
                           "tone.gb"})
                .Status,
            0);
  const testing::RunResult run = RunGbrun(dir, {"--frames", "30", "--wav", "snap.wav", "tone.gbs"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  const Wav wav = read_wav(ReadBytes(dir / "snap.wav"));
  ASSERT_TRUE(wav.Ok);
  EXPECT_LT(longest_silence(wav.Left, 0.01), 0.002);
  EXPECT_LT(longest_silence(wav.Right, 0.01), 0.002);
  EXPECT_NEAR(frequency(wav.Left, 0.05, 0.45), 131072.0 / 298, 0.1);
  EXPECT_NEAR(frequency(wav.Right, 0.05, 0.45), 65536.0 / 64, 0.2);
}

// F5 then F8 in play: the music goes on across the quick load with no gap.
TEST(SoundRun, TheMusicGoesOnAcrossAQuickSaveAndLoad) {
  TempDir dir;
  WriteBytes(dir / "tone.gb", Cartridge(ToneBody));
  WriteText(dir / "script.txt",
            "40 key 3F down\n41 key 3F up\n60 key 42 down\n61 key 42 up\n140 key 01 down\n");
  const testing::RunResult run = RunGbrun(
      dir, {"--frames", "100000", "--script", "script.txt", "--wav", "play.wav", "tone.gb"});
  ASSERT_EQ(run.Status, 1) << run.Err;  // Escape
  ASSERT_FALSE(ReadBytes(dir / "TONE.QS").empty());
  const Wav wav = read_wav(ReadBytes(dir / "play.wav"));
  ASSERT_TRUE(wav.Ok);
  ASSERT_GT(wav.Right.size(), 48000u);  // past the quick load
  EXPECT_LT(longest_silence(wav.Left, 0.01), 0.002);
  EXPECT_LT(longest_silence(wav.Right, 0.01), 0.002);
}

// A snapshot records host addresses of the saving run (fields of the machine
// section), which differ from run to run; zeroed, two snapshots of the same
// machine are equal.
Bytes without_host_addresses(Bytes b) {
  constexpr std::size_t machine = 4 + 8 + 26 + 8;  // magic, the CPU section, the header
  constexpr std::size_t fields[][2] = {{1, 5},     {5, 37},      {44, 48},
                                       {52, 1076}, {1082, 2106}, {2125, 2137}};
  for (const auto& f : fields) {
    for (std::size_t i = machine + f[0]; i < machine + f[1] && i < b.size(); ++i) b[i] = 0;
  }
  return b;
}

// Method 3's snapshot is method 1's with the sound unit's section after it.
Bytes without_sound_section(Bytes b) {
  constexpr std::size_t Section = 8 + 136;
  EXPECT_GE(b.size(), Section);
  if (b.size() < Section) return b;
  EXPECT_EQ(std::string(b.end() - Section, b.end() - Section + 4), "SND_");
  b.resize(b.size() - Section);
  return b;
}

TEST(SoundRun, MethodThreeRunsAndDrawsAsMethodOne) {
  for (const char* body : {ToneBody, testing::AnimatedBody}) {
    TempDir dir;
    WriteBytes(dir / "game.gb", Cartridge(body));
    const std::vector<std::string> outputs = {"trace", "events", "frames", "snap"};
    auto run_with = [&](const std::string& tag, std::vector<std::string> extra) {
      std::vector<std::string> args = {
          "--frames",      "40",          "--trace",       tag + ".trace", "--events",
          tag + ".events", "--frame-log", tag + ".frames", "--save-at",    "23",
          tag + ".snap"};
      args.insert(args.end(), extra.begin(), extra.end());
      args.push_back("game.gb");
      const testing::RunResult run = RunGbrun(dir, args);
      EXPECT_EQ(run.Status, 0) << run.Err;
      return run.Out;
    };
    const std::string out1 = run_with("one", {});
    const std::string out_wav = run_with("wav", {"--wav", "game.wav"});
    WriteText(dir / "prefs", "METHOD=3\n");
    const std::string out3 = run_with("three", {});
    EXPECT_EQ(out1, out_wav);
    EXPECT_EQ(out1, out3);
    for (const std::string& kind : outputs) {
      auto read = [&](const std::string& tag) {
        std::string name = tag;
        name += '.';
        name += kind;
        const Bytes b = ReadBytes(dir / name);
        return kind == "snap" ? without_host_addresses(b) : b;
      };
      const Bytes one = read("one");
      EXPECT_FALSE(one.empty()) << kind;
      const bool snap = kind == "snap";
      const Bytes wav = read("wav"), three = read("three");
      EXPECT_TRUE(one == (snap ? without_sound_section(wav) : wav)) << kind << " under --wav";
      EXPECT_TRUE(one == (snap ? without_sound_section(three) : three))
          << kind << " under METHOD=3";
    }
  }
}

TEST(SoundRun, TheDemoSoundsItsBouncesOnly) {
  // The title screen is silent; Start at frame 130 serves, and the ball then
  // meets bricks, walls and the paddle.
  TempDir dir;
  WriteText(dir / "keys.txt", "0 none\n130 start\n135 none\n");
  const testing::RunResult run =
      RunGbrun(dir, {"--frames", "600", "--input", "keys.txt", "--wav", "demo.wav",
                     std::string(GB_BINARY_DIR) + "/games/DEMO.GB"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  const Wav wav = read_wav(ReadBytes(dir / "demo.wav"));
  ASSERT_TRUE(wav.Ok);
  EXPECT_EQ(loudest(wav.Left, 0, 2.1), 0);
  EXPECT_GT(loudest(wav.Left, 2.2, 10), 1000);
  EXPECT_GT(loudest(wav.Right, 2.2, 10), 1000);
}

TEST(SoundRun, AnUnwritableWavIsABadRun) {
  TempDir dir;
  WriteBytes(dir / "tone.gb", Cartridge(ToneBody));
  const testing::RunResult run =
      RunGbrun(dir, {"--frames", "5", "--wav", (dir / "missing/tone.wav"), "tone.gb"});
  EXPECT_EQ(run.Status, 2);
  EXPECT_NE(run.Err.find("cannot write"), std::string::npos) << run.Err;
}

}  // namespace
}  // namespace gb
