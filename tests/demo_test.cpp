// The bundled demo cartridge: its images and whole runs of it on gbrun with a
// scripted joypad (title, play, score, scroll, the battery-kept high score,
// the sound effects).
//
// Pictures are compared cell by cell as masks: a pixel is "ink" when it
// differs from the cell's bottom right pixel, which every glyph of the font
// leaves blank. So text drawn by the background and by the window can be
// compared whatever colours each layer is shown in.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "tests/gbrun_fixture.h"
#include "tools/gbasm/gbasm.h"

namespace gb {
namespace {

using testing::Bytes;
using testing::ReadBytes;
using testing::RunGbrun;
using testing::TempDir;
using testing::WriteBytes;
using testing::WriteText;

const std::string GamesDir = std::string(GB_BINARY_DIR) + "/games/";
const std::string DemoSourceDir = std::string(GB_SOURCE_DIR) + "/demo/";

// Frames with Start pressed: the title hands over to the first serve, which
// launches by itself 120 frames later and hits the bottom row (10 points).
constexpr const char* StartScript = "0 none\n130 start\n135 none\n";

// ---- Screenshots ----

// The 160 x 144 RGB picture of a gbrun screenshot, or an empty one when the
// file is not such a picture.
struct Picture {
  std::vector<std::array<std::uint8_t, 3>> Pixels;
  const std::array<std::uint8_t, 3>& At(int x, int y) const { return Pixels[y * 160 + x]; }
};

Picture read_screenshot(const std::string& path) {
  const testing::RgbImage image = testing::ReadPng(path);
  Picture picture;
  if (image.Width != 160 || image.Height != 144) return picture;
  for (int y = 0; y < 144; ++y)
    for (int x = 0; x < 160; ++x) picture.Pixels.push_back(image.At(x, y));
  return picture;
}

// The ink mask of the 8 x 8 cell at map column col, screen row row.
std::array<bool, 64> ink(const Picture& p, int col, int row) {
  std::array<bool, 64> mask{};
  const auto& paper = p.At(col * 8 + 7, row * 8 + 7);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) mask[y * 8 + x] = p.At(col * 8 + x, row * 8 + y) != paper;
  return mask;
}

bool blank(const Picture& p, int col, int row) {
  const std::array<bool, 64> mask = ink(p, col, row);
  for (bool b : mask)
    if (b) return false;
  return true;
}

// Runs a demo image in its own directory up to frame n and returns the
// screenshot of the last drawn frame.
Picture run_to_frame(const TempDir& dir, const std::string& rom, int frames,
                     const std::string& script = "0 none\n") {
  WriteText(dir / "keys.txt", script);
  const testing::RunResult run = RunGbrun(dir, {"--frames", std::to_string(frames), "--input",
                                                "keys.txt", "--screenshot", "shot.png", rom});
  EXPECT_EQ(run.Status, 0) << run.Out << run.Err;
  return read_screenshot(dir / "shot.png");
}

// Cells of the status bar (screen rows 16 and 17), as the window draws it:
// "SCORE 00000  BALLS 3" / "HI    00000  LEVEL 1".
constexpr int ScoreRow = 16;
constexpr int HiRow = 17;
constexpr int DigitsCol = 6;
constexpr int CountCol = 19;

// ---- The images ----

TEST(Demo, ImagesBuildReproduciblyWithValidHeaders) {
  struct Case {
    const char* source;
    const char* rom;
    std::uint8_t type, ram_code;
  };
  const Case cases[] = {{"demo.asm", "DEMO.GB", 0x00, 0x00},
                        {"demobat.asm", "DEMOBAT.GB", 0x03, 0x02}};
  for (const Case& c : cases) {
    AsmResult first = AssembleFile(DemoSourceDir + c.source);
    AsmResult second = AssembleFile(DemoSourceDir + c.source);
    ASSERT_TRUE(first.Ok) << first.Error;
    ASSERT_TRUE(second.Ok) << second.Error;
    EXPECT_EQ(first.Image, second.Image) << c.source;
    FixChecksums(first.Image);
    const Bytes built = ReadBytes(GamesDir + c.rom);
    EXPECT_EQ(built, first.Image) << c.rom << " is not what its sources assemble to";

    ASSERT_EQ(built.size(), 32768u) << c.rom;
    EXPECT_EQ(built[0x147], c.type) << c.rom;
    EXPECT_EQ(built[0x148], 0x00) << c.rom;
    EXPECT_EQ(built[0x149], c.ram_code) << c.rom;
    int complement = 0;
    for (std::size_t i = 0x134; i <= 0x14D; ++i) complement += built[i];
    EXPECT_EQ((complement + 0x19) & 0xFF, 0) << c.rom;
    unsigned sum = 0;
    for (std::size_t i = 0; i < built.size(); ++i)
      if (i != 0x14E && i != 0x14F) sum += built[i];
    EXPECT_EQ(sum & 0xFFFF, static_cast<unsigned>(built[0x14E] << 8 | built[0x14F])) << c.rom;
  }
}

// ---- Playing it ----

TEST(Demo, TitleScreenWaitsForStart) {
  TempDir dir;
  const Picture title = run_to_frame(dir, GamesDir + "DEMO.GB", 600);
  ASSERT_FALSE(title.Pixels.empty());
  // "BRICK BOUNCE" at row 3 from column 4: its B and O are the status bar's.
  EXPECT_EQ(ink(title, 4, 3), ink(title, 13, ScoreRow)) << "B";
  EXPECT_EQ(ink(title, 11, 3), ink(title, 2, ScoreRow)) << "O";
  // No bricks: the brick rows are empty.
  for (int col = 0; col < 20; ++col) EXPECT_TRUE(blank(title, col, 2)) << col;
}

TEST(Demo, StartServesAndTheFirstBrickScores) {
  TempDir dir;
  const std::string rom = GamesDir + "DEMO.GB";
  const Picture serve = run_to_frame(dir, rom, 200, StartScript);
  const Picture later = run_to_frame(dir, rom, 400, StartScript);
  ASSERT_FALSE(serve.Pixels.empty());
  ASSERT_FALSE(later.Pixels.empty());

  // The wall stands in the four brick rows, the paddle waits at row 104.
  for (int row = 2; row < 6; ++row)
    for (int col = 0; col < 20; ++col) EXPECT_FALSE(blank(serve, col, row)) << col << "," << row;
  const auto& paddle = serve.At(69, 104);
  EXPECT_NE(paddle, serve.At(20, 104));
  for (int x = 69; x <= 90; ++x) EXPECT_EQ(serve.At(x, 104), paddle) << x;

  // SCORE 00000 while serving; 00010 once the ball has hit the bottom row:
  // the tens digit then looks like the 1 of "LEVEL 1".
  const auto zero = ink(serve, DigitsCol, ScoreRow);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ink(serve, DigitsCol + i, ScoreRow), zero) << i;
  EXPECT_EQ(ink(later, DigitsCol + 3, ScoreRow), ink(later, CountCol, HiRow));
  EXPECT_NE(ink(later, DigitsCol + 3, ScoreRow), zero);
  EXPECT_EQ(ink(later, DigitsCol + 4, ScoreRow), zero);
}

TEST(Demo, BrickWallScrollsSideways) {
  TempDir dir;
  const std::string rom = GamesDir + "DEMO.GB";
  const Picture before = run_to_frame(dir, rom, 150, StartScript);
  const Picture after = run_to_frame(dir, rom, 240, StartScript);  // still serving
  ASSERT_FALSE(before.Pixels.empty());
  ASSERT_FALSE(after.Pixels.empty());
  // The brick rows (screen lines 16 to 47) move left by some pixels, whole.
  auto shifted_by = [&](int k) {
    for (int y = 16; y < 48; ++y)
      for (int x = 0; x + k < 160; ++x)
        if (after.At(x, y) != before.At(x + k, y)) return false;
    return true;
  };
  EXPECT_FALSE(shifted_by(0));
  int shift = 0;
  for (int k = 1; k <= 40 && shift == 0; ++k)
    if (shifted_by(k)) shift = k;
  EXPECT_GT(shift, 0) << "the wall did not scroll as a whole";
}

// The high score as the title shows it: for each digit, whether it is a 0
// (the same cell as the fresh score's digits).
std::array<bool, 5> hiscore_zero_digits(const Picture& title) {
  std::array<bool, 5> zero{};
  for (int i = 0; i < 5; ++i)
    zero[i] = ink(title, DigitsCol + i, HiRow) == ink(title, DigitsCol + i, ScoreRow);
  return zero;
}

// A battery file holding the high score record: "HS", five digits, and the
// digits' sum xor $5A.
Bytes battery_record(std::array<std::uint8_t, 5> digits, int check_delta = 0,
                     const char* signature = "HS") {
  Bytes file(8192, 0);
  file[0] = static_cast<std::uint8_t>(signature[0]);
  file[1] = static_cast<std::uint8_t>(signature[1]);
  int sum = 0;
  for (int i = 0; i < 5; ++i) {
    file[2 + i] = digits[i];
    sum += digits[i];
  }
  file[7] = static_cast<std::uint8_t>((sum ^ 0x5A) + check_delta);
  return file;
}

// The score the battery file records, or -1 when it holds no valid record.
int recorded_score(const Bytes& battery) {
  if (battery.size() != 8192 || battery[0] != 'H' || battery[1] != 'S') return -1;
  int score = 0;
  int sum = 0;
  for (int i = 0; i < 5; ++i) {
    if (battery[2 + i] > 9) return -1;
    score = score * 10 + battery[2 + i];
    sum += battery[2 + i];
  }
  return battery[7] == ((sum ^ 0x5A) & 0xFF) ? score : -1;
}

// Plays one game without moving the paddle (a few bricks, then game over)
// on the battery image in dir and returns the score recorded afterwards.
int play_one_game(const TempDir& dir) {
  run_to_frame(dir, "DEMOBAT.GB", 2000, StartScript);
  return recorded_score(ReadBytes(dir / "DEMOBAT.SAV"));
}

TEST(Demo, HighScoreSurvivesARestartThroughTheBatteryFile) {
  TempDir dir;
  WriteBytes(dir / "DEMOBAT.GB", ReadBytes(GamesDir + "DEMOBAT.GB"));
  const int score = play_one_game(dir);
  ASSERT_GT(score, 0);

  // The next start shows it as the high score.
  const Bytes battery = ReadBytes(dir / "DEMOBAT.SAV");
  const Picture title = run_to_frame(dir, "DEMOBAT.GB", 60);
  ASSERT_FALSE(title.Pixels.empty());
  const std::array<bool, 5> zero = hiscore_zero_digits(title);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(zero[i], battery[2 + i] == 0) << "digit " << i;

  // A lower record gives way to the game's score; a higher one stays.
  struct Case {
    std::array<std::uint8_t, 5> record;
    int expected;
  };
  const Case cases[] = {{{0, 0, 0, 1, 0}, score}, {{0, 9, 9, 9, 0}, 9990}};
  for (const Case& c : cases) {
    TempDir again;
    WriteBytes(again / "DEMOBAT.GB", ReadBytes(GamesDir + "DEMOBAT.GB"));
    WriteBytes(again / "DEMOBAT.SAV", battery_record(c.record));
    EXPECT_EQ(play_one_game(again), c.expected);
  }
}

TEST(Demo, FreshOrDamagedBatteryReadsAsNoHighScore) {
  struct Case {
    const char* what;
    Bytes file;
    bool shown;
  };
  const Case cases[] = {
      {"a valid record", battery_record({0, 1, 2, 3, 0}), true},
      {"zeroed RAM", Bytes(8192, 0), false},
      {"a short file", Bytes{'H', 'S', 0, 1}, false},
      {"a wrong check byte", battery_record({0, 1, 2, 3, 0}, 1), false},
      {"a wrong first signature byte", battery_record({0, 1, 2, 3, 0}, 0, "XS"), false},
      {"a wrong second signature byte", battery_record({0, 1, 2, 3, 0}, 0, "HX"), false},
      {"a digit above 9", battery_record({0, 12, 0, 0, 0}), false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteBytes(dir / "DEMOBAT.GB", ReadBytes(GamesDir + "DEMOBAT.GB"));
    WriteBytes(dir / "DEMOBAT.SAV", c.file);
    const Picture title = run_to_frame(dir, "DEMOBAT.GB", 60);
    ASSERT_FALSE(title.Pixels.empty()) << c.what;
    const std::array<bool, 5> zero = hiscore_zero_digits(title);
    const std::array<bool, 5> expected = c.shown
                                             ? std::array<bool, 5>{true, false, false, false, true}
                                             : std::array<bool, 5>{true, true, true, true, true};
    EXPECT_EQ(zero, expected) << c.what;
  }
}

// The console's rules have no LDIR or NEG and time the game by machine
// cycles: the game must still reach play, score and keep its record.
TEST(Demo, PlaysUnderTheConsolesRules) {
  TempDir dir;
  WriteText(dir / "prefs", "CPU=1\n");
  WriteBytes(dir / "DEMOBAT.GB", ReadBytes(GamesDir + "DEMOBAT.GB"));
  EXPECT_GT(play_one_game(dir), 0);
}

TEST(Demo, RomOnlyImageKeepsNoBatteryFile) {
  TempDir dir;
  WriteBytes(dir / "DEMO.GB", ReadBytes(GamesDir + "DEMO.GB"));
  run_to_frame(dir, "DEMO.GB", 2000, StartScript);
  EXPECT_FALSE(std::filesystem::exists(dir / "DEMO.SAV"));
}

// ---- Sound ----

constexpr double WavRate = 48000;

// The left channel of a gbrun recording, or nothing when the file is not a
// 48 kHz stereo recording.
std::vector<double> read_left(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return {};
  std::vector<short> frames;
  if (info.channels == 2 && info.samplerate == WavRate) {
    frames.resize(static_cast<std::size_t>(info.frames) * 2);
    frames.resize(static_cast<std::size_t>(sf_readf_short(file, frames.data(), info.frames)) * 2);
  }
  sf_close(file);
  std::vector<double> left;
  for (std::size_t i = 0; i < frames.size(); i += 2) left.push_back(frames[i]);
  return left;
}

// The samples between two times in seconds.
std::vector<double> span(const std::vector<double>& x, double from_s, double to_s) {
  const auto at = [&](double t) {
    return x.begin() + std::min(x.size(), static_cast<std::size_t>(t * WavRate));
  };
  return {at(from_s), at(to_s)};
}

double loudest(const std::vector<double>& x) {
  double m = 0;
  for (double v : x) m = std::max(m, std::abs(v));
  return m;
}

double rms(const std::vector<double>& x) {
  double sum = 0;
  for (double v : x) sum += v * v;
  return x.empty() ? 0 : std::sqrt(sum / static_cast<double>(x.size()));
}

// Hertz from the rises through +200 that follow a dip below -200, so the
// resampler's ripple around 0 counts no extra periods.
double pitch_hz(const std::vector<double>& x) {
  constexpr double Hysteresis = 200;
  long first = -1, last = -1;
  int rises = 0;
  bool armed = false;
  for (std::size_t n = 0; n < x.size(); ++n) {
    if (x[n] < -Hysteresis) armed = true;
    if (armed && x[n] >= Hysteresis) {
      if (first < 0) first = static_cast<long>(n);
      last = static_cast<long>(n);
      ++rises;
      armed = false;
    }
  }
  return rises < 2 ? 0 : (rises - 1) * WavRate / static_cast<double>(last - first);
}

// One run of StartScript, frames at 59.73 a second: Start in frame 130
// (2.18 s) starts the jingle, four wave notes six frames apart; the serve
// launches by itself at about 4.2 s, the ball breaks a brick of the bottom
// row at 5.03 s, and with the paddle never moved the ball is lost at 6.26 s.
TEST(Demo, SoundsItsJingleBricksAndLostBall) {
  TempDir dir;
  WriteText(dir / "keys.txt", StartScript);
  const testing::RunResult run = RunGbrun(
      dir, {"--frames", "900", "--input", "keys.txt", "--wav", "run.wav", GamesDir + "DEMO.GB"});
  ASSERT_EQ(run.Status, 0) << run.Out << run.Err;
  const std::vector<double> left = read_left(dir / "run.wav");
  ASSERT_GT(left.size(), 14 * WavRate);

  // Quiet where nothing happens: the title, and the serve after the jingle.
  EXPECT_LT(loudest(span(left, 0.1, 2.1)), 64) << "the title";
  EXPECT_LT(loudest(span(left, 2.8, 4.95)), 64) << "a drone after the jingle";

  // The jingle's first and last notes: C and the C above on the wave,
  // 65,536 / (2048 - x) Hz.
  EXPECT_NEAR(pitch_hz(span(left, 2.21, 2.26)), 65536.0 / 125, 5);
  EXPECT_NEAR(pitch_hz(span(left, 2.52, 2.68)), 65536.0 / 63, 10);

  // The bottom row's brick note, 131,072 / (2048 - x) Hz on a square.
  EXPECT_NEAR(pitch_hz(span(left, 5.04, 5.10)), 131072.0 / 199, 7);

  // The lost ball's tone falls and is still heard half a second on.
  const double early_hz = pitch_hz(span(left, 6.40, 6.48));
  const double late_hz = pitch_hz(span(left, 6.60, 6.75));
  EXPECT_GT(late_hz, 0);
  EXPECT_GT(early_hz, 1.5 * late_hz);
  EXPECT_GT(loudest(span(left, 6.60, 6.75)), 500);

  // Heard through the run, and never near full scale.
  const std::vector<double> play = span(left, 2.1, 15);
  EXPECT_GT(rms(play), 200);
  EXPECT_LT(loudest(play), 16384);
}

}  // namespace
}  // namespace gb
