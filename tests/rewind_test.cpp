// The rewind buffer on states of its own, the window's rewinding on a game
// in play, and gbrun's --rewind-test end to end.
#include "machine/rewind.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/main.h"
#include "app/rewind_play.h"
#include "cpu/z80.h"
#include "machine/gb.h"
#include "machine/port.h"
#include "machine/savegame.h"
#include "tests/gbrun_fixture.h"

namespace gb {
namespace {

using testing::Bytes;
using testing::Cartridge;
using testing::ReadLines;
using testing::RunGbrun;
using testing::TempDir;
using testing::WriteBytes;
using testing::WriteText;

// States as a frame of play makes them: mostly the one before, a few bytes
// and a stretch changed, now and then a state of another size.
std::vector<Bytes> made_states(int count, std::size_t size) {
  std::vector<Bytes> states;
  Bytes state(size);
  std::uint32_t seed = 12345;
  const auto next = [&seed] { return seed = seed * 1103515245 + 12345; };
  for (std::uint8_t& byte : state) byte = static_cast<std::uint8_t>(next() >> 16);
  for (int i = 0; i < count; ++i) {
    for (int k = 0; k < 5; ++k) state[next() % state.size()] ^= static_cast<std::uint8_t>(1 + k);
    const std::size_t from = next() % (state.size() - 200);
    for (std::size_t j = from; j < from + 150; ++j) state[j] = static_cast<std::uint8_t>(i + j);
    if (i == count / 2) state.resize(state.size() + 77, 0xAB);
    if (i == count / 2 + 1) state.back() = 0x5A;  // the last block, shorter than the others
    states.push_back(state);
  }
  return states;
}

std::size_t counted_bytes(const RewindBuffer& buffer) {
  std::size_t bytes = buffer.Newest.size();
  for (const Bytes& delta : buffer.Deltas) bytes += delta.size() + RewindEntryBytes;
  return bytes;
}

// Stepping back gives each state pushed, byte for byte, newest first, across
// a change of size too, and stops at the oldest.
TEST(Rewind, StepsBackThroughEveryStateExactly) {
  const std::vector<Bytes> states = made_states(12, 5000);
  RewindBuffer buffer;
  for (const Bytes& state : states) buffer.Push(state);
  EXPECT_EQ(buffer.States(), states.size());
  EXPECT_EQ(buffer.Bytes, counted_bytes(buffer));
  // Differences, not copies: the newest and the one state of another size
  // whole, each of the other ten in under a fifth of a state.
  const std::size_t size = states.back().size();
  EXPECT_LT(buffer.Bytes, 2 * size + 10 * size / 5);
  EXPECT_EQ(buffer.Newest, states.back());
  for (std::size_t i = states.size() - 1; i-- > 0;) {
    ASSERT_TRUE(buffer.StepBack()) << i;
    EXPECT_EQ(buffer.Newest, states[i]) << i;
    EXPECT_EQ(buffer.Bytes, counted_bytes(buffer));
  }
  EXPECT_FALSE(buffer.StepBack());
  EXPECT_EQ(buffer.Newest, states.front());
  EXPECT_EQ(buffer.States(), 1u);

  // Play goes on from the state stepped back to.
  buffer.Push(states[5]);
  ASSERT_TRUE(buffer.StepBack());
  EXPECT_EQ(buffer.Newest, states.front());
}

// A state given in pieces, cut where the blocks and stretches are not, is
// kept as the same state given whole, and steps back as exactly.
TEST(Rewind, StatesInPiecesStepBackExactly) {
  const std::vector<Bytes> states = made_states(12, 5000);
  RewindBuffer buffer;
  for (const Bytes& state : states) {
    const std::span<const std::uint8_t> all(state);
    const std::vector<std::span<const std::uint8_t>> pieces = {
        all.first(1),          all.subspan(1, 63),     all.subspan(64, 0),
        all.subspan(64, 2049), all.subspan(2113, 100), all.subspan(2213)};
    buffer.Push(pieces);
    ASSERT_EQ(buffer.Newest, state);
  }
  EXPECT_EQ(buffer.Bytes, counted_bytes(buffer));
  const std::size_t size = states.back().size();
  EXPECT_LT(buffer.Bytes, 2 * size + 10 * size / 5);
  for (std::size_t i = states.size() - 1; i-- > 0;) {
    ASSERT_TRUE(buffer.StepBack()) << i;
    EXPECT_EQ(buffer.Newest, states[i]) << i;
  }
}

// However much is pushed, the buffer never holds more than its cap; what it
// gives up is the oldest, and what it keeps still steps back exactly.
TEST(Rewind, StaysWithinItsCapDroppingTheOldest) {
  const std::vector<Bytes> states = made_states(60, 3000);
  RewindBuffer buffer;
  buffer.CapBytes = 8000;
  for (const Bytes& state : states) {
    buffer.Push(state);
    ASSERT_LE(buffer.Bytes, buffer.CapBytes);
    ASSERT_EQ(buffer.Bytes, counted_bytes(buffer));
  }
  const std::size_t kept = buffer.States();
  EXPECT_GT(kept, 2u);
  EXPECT_LT(kept, states.size());
  while (buffer.StepBack()) {
  }
  EXPECT_EQ(buffer.Newest, states[states.size() - kept]);

  buffer.Reset();
  EXPECT_EQ(buffer.States(), 0u);
  EXPECT_EQ(buffer.Bytes, 0u);
  EXPECT_EQ(buffer.CapBytes, 8000u);
}

Bytes word(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

Bytes joined(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A damaged difference changes nothing: not the state it was applied to,
// and in the buffer not the newest state, whose older past is given up.
TEST(Rewind, DamagedDifferencesAreRefused) {
  const Bytes state(100, 7);
  struct Case {
    const char* Why;
    Bytes Delta;
  };
  const std::vector<Case> cases = {
      {"empty", {}},
      {"cut inside the size", {100, 0}},
      {"cut inside a run's header", joined({word(100), word(0)})},
      {"a run longer than the bytes left", joined({word(100), word(0), word(8), Bytes(4, 1)})},
      {"a run past the state's end", joined({word(100), word(98), word(4), Bytes(4, 1)})},
      {"an offset past the end", joined({word(100), word(0xFFFFFFF0), word(16), Bytes(16, 1)})},
      {"another size, not whole", joined({word(120), word(0), word(4), Bytes(4, 1)})},
      {"a huge size", joined({word(0xFFFFFFFF), word(0), word(4), Bytes(4, 1)})},
  };
  for (const Case& c : cases) {
    Bytes target = state;
    EXPECT_FALSE(ApplyRewindDelta(c.Delta, &target)) << c.Why;
    EXPECT_EQ(target, state) << c.Why;
  }

  RewindBuffer buffer;
  EXPECT_FALSE(buffer.StepBack());
  EXPECT_EQ(RestoreNewest(buffer), 0);
  const std::vector<Bytes> states = made_states(4, 1000);
  for (const Bytes& s : states) buffer.Push(s);
  // The first run's offset past any state.
  std::fill_n(buffer.Deltas.back().begin() + 4, 4, std::uint8_t{0xFF});
  EXPECT_FALSE(buffer.StepBack());
  EXPECT_EQ(buffer.Newest, states.back());
  EXPECT_EQ(buffer.States(), 1u);
  EXPECT_EQ(buffer.Bytes, counted_bytes(buffer));
}

// ---- On a game in play ---------------------------------------------------------

// The window's rewinding, frame end by frame end: 30 frames of play keep a
// state every RewindFramePeriod frames, then 4 frames of rewinding each put back the
// state before the last one put back, then play goes on, and every state
// met is the one the game had at that frame the first time.
struct WindowRewind {
  RewindPlay Play;
  std::vector<Bytes> Original;  // SaveRewindState at every frame end of the first pass
  std::vector<int> PutBackAt;   // the frame of each state put back, -1 for none
  std::vector<bool> PutBackSame;
  std::vector<bool> PlayedOnSame;
  int Frame = 0;  // the frame the machine stands at
  int Ends = 0;   // frame ends so far
  bool FrameEnded = false;
};
WindowRewind window_run;

int state_frame(const Bytes& state) {
  for (std::size_t i = 0; i < window_run.Original.size(); ++i) {
    if (window_run.Original[i] == state) return static_cast<int>(i) + 1;
  }
  return -1;
}

void window_frame_end(bool /*drawn*/) {
  window_run.FrameEnded = true;
}

void window_line_end(std::uint8_t /*ly*/) {
  WindowRewind& r = window_run;
  if (!r.FrameEnded) return;
  r.FrameEnded = false;
  ++r.Ends;
  ++r.Frame;
  Bytes now;
  SaveRewindState(&now);
  if (r.Ends <= 30) {
    r.Original.push_back(now);
    r.Play.PlayOn();
  } else if (r.Ends <= 34) {
    ASSERT_TRUE(r.Play.StepBack());
    Bytes put_back;
    SaveRewindState(&put_back);
    r.PutBackAt.push_back(state_frame(put_back));
    r.PutBackSame.push_back(put_back == r.Play.Buffer.Newest);
    r.Frame = r.PutBackAt.back();
  } else {
    r.PlayedOnSame.push_back(now == r.Original[static_cast<std::size_t>(r.Frame) - 1]);
    r.Play.PlayOn();
  }
  if (r.Ends == 40) GB->CPU.CPURunning = 0;
}

TEST(Rewind, TheWindowPlaysBackwardsAndOnFromThere) {
  TempDir dir;
  const std::string path = dir / "game.gb";
  WriteBytes(path, Cartridge(testing::AnimatedBody));
  window_run = WindowRewind{};
  GB->Game.SaveName = nullptr;
  GB->Port.FrameEnd = window_frame_end;
  GB->Port.LineEnd = window_line_end;
  ASSERT_EQ(StartGB(path.c_str()), 1);
  GB->Port.FrameEnd = nullptr;
  GB->Port.LineEnd = nullptr;
  TrashGB();
  ASSERT_EQ(window_run.Original.size(), 30u);
  EXPECT_NE(window_run.Original[0], window_run.Original[1]) << "the game moves";
  // States were kept at frames 1, 1 + Period, ... up to 30: the newest put
  // back first, then Period frames further back each time.
  constexpr int Period = RewindFramePeriod;
  const int newest = 1 + (29 / Period) * Period;
  EXPECT_EQ(window_run.PutBackAt,
            (std::vector<int>{newest, newest - Period, newest - 2 * Period, newest - 3 * Period}));
  EXPECT_EQ(window_run.PutBackSame, (std::vector<bool>(4, true)));
  EXPECT_EQ(window_run.PlayedOnSame, (std::vector<bool>(6, true)));
}

// A game that switches its ROM bank at every frame end and copies the
// bank's first byte, its number, to C020. The second game is the same but
// for one byte of its last bank, which its header's checksum shows.
constexpr const char* BankingBody = R"(
start:
  ld a, $01          ; V-blank only
  ldh ($FF), a
  ei
main:
  halt
  jr main

vblank:
  push af
  ld a, ($C010)
  inc a
  ld ($C010), a
  and $03
  ld ($2000), a      ; bank 0 selects bank 1
  ld a, ($4000)
  ld ($C020), a
  pop af
  reti

  org $40
  jp vblank
  bank 1
  db 1
  bank 2
  db 2
  bank 3
  db 3
)";
constexpr std::uint8_t MBC1 = 1;
constexpr std::uint8_t ROMCode64KB = 1;

struct BankingRewind {
  RewindBuffer Buffer;
  std::vector<Bytes> Original;  // SaveRewindState at every frame end before the rewind
  int SavedBank = 0, BankBefore = 0;
  int Ends = 0;
  bool Restored = false, PageIsSavedBank = false, SameState = false, PlayedOn = false;
  std::vector<std::string> Problems;
  std::vector<bool> Untouched;
  bool FrameEnded = false;
};
BankingRewind banking_run;

void banking_frame_end(bool /*drawn*/) {
  banking_run.FrameEnded = true;
}

// Damaged states, and the first game's state in the second game, are
// refused, the machine untouched.
void expect_refused(const std::vector<Bytes>& states) {
  BankingRewind& r = banking_run;
  for (const Bytes& state : states) {
    Bytes before;
    SaveRewindState(&before);
    RewindBuffer damaged;
    damaged.Push(state);
    EXPECT_EQ(RestoreNewest(damaged), 0);
    r.Problems.emplace_back(SnapshotProblem());
    Bytes after;
    SaveRewindState(&after);
    r.Untouched.push_back(after == before);
  }
}

void banking_line_end(std::uint8_t /*ly*/) {
  BankingRewind& r = banking_run;
  if (!r.FrameEnded) return;
  r.FrameEnded = false;
  ++r.Ends;
  Bytes now;
  SaveRewindState(&now);
  if (r.Ends <= 7) r.Original.push_back(now);
  if (r.Ends == 5) {
    CaptureMachine(&r.Buffer);
    r.SavedBank = GB->Cart.ROMBank;
  }
  if (r.Ends == 7) {
    r.BankBefore = GB->Cart.ROMBank;
    const Bytes& saved = r.Original[4];
    Bytes cut(saved.begin(), saved.begin() + 3000);
    Bytes snapshot;
    SaveMachine(&snapshot);
    snapshot.push_back(0);
    expect_refused({cut, snapshot});
    r.Restored = RestoreNewest(r.Buffer) == 1;
    r.PageIsSavedBank = GB->CPU.Page[2] == GB->Cart.ROMMap[r.SavedBank];
    Bytes put_back;
    SaveRewindState(&put_back);
    r.SameState = put_back == saved;
  }
  // The frame played from the state put back is the original's next one.
  if (r.Ends == 8) r.PlayedOn = now == r.Original[5];
  if (r.Ends == 9) GB->CPU.CPURunning = 0;
}

void other_game_line_end(std::uint8_t /*ly*/) {
  BankingRewind& r = banking_run;
  if (!r.FrameEnded) return;
  r.FrameEnded = false;
  expect_refused({r.Buffer.Newest});
  GB->CPU.CPURunning = 0;
}

// A state leaves the ROM out and is put back into the ROM in play: the read
// window shows the bank the game had then, wherever it has switched since,
// and the game plays on as it did; the ROM in play is another game's, and
// the state is refused.
TEST(Rewind, StatesPutBackTheBankTheGameHadIntoItsOwnROM) {
  TempDir dir;
  const Bytes game = Cartridge(BankingBody, MBC1, ROMCode64KB);
  std::string other_body = BankingBody;
  other_body.replace(other_body.rfind("db 3"), 4, "db 4");
  const Bytes other = Cartridge(other_body.c_str(), MBC1, ROMCode64KB);
  ASSERT_EQ(game.size(), other.size());
  WriteBytes(dir / "game.gb", game);
  WriteBytes(dir / "other.gb", other);
  banking_run = BankingRewind{};
  GB->Game.SaveName = nullptr;
  GB->Port.FrameEnd = banking_frame_end;
  GB->Port.LineEnd = banking_line_end;
  ASSERT_EQ(StartGB((dir / "game.gb").c_str()), 1);
  BankingRewind& r = banking_run;
  EXPECT_NE(r.SavedBank, r.BankBefore) << "the game switched banks since";
  EXPECT_TRUE(r.Restored);
  EXPECT_TRUE(r.PageIsSavedBank);
  EXPECT_TRUE(r.SameState);
  EXPECT_TRUE(r.PlayedOn);
  for (int b = 1; b < 4; ++b) EXPECT_EQ(GB->Cart.ROMMap[b][0], b) << "the ROM is untouched";
  TrashGB();

  GB->Port.LineEnd = other_game_line_end;
  ASSERT_EQ(StartGB((dir / "other.gb").c_str()), 1);
  GB->Port.FrameEnd = nullptr;
  GB->Port.LineEnd = nullptr;
  TrashGB();
  EXPECT_EQ(r.Problems, (std::vector<std::string>{
                            "the file ends inside section RAMH",
                            "section RAMH is missing or out of order",
                            "it was made from another cartridge than the game in play",
                        }));
  EXPECT_EQ(r.Untouched, (std::vector<bool>(3, true)));
}

// ---- gbrun --rewind-test ---------------------------------------------------------

// A game steered by an input script, its timer counting, frames skipped as
// by default, under either rule set: rewound 20 frames at frame 40, the machine is as it was,
// and from there the run draws the original's frames and runs its
// instructions again.
void expect_rewind_test_plays_on(const std::string& prefs) {
  SCOPED_TRACE(prefs);
  TempDir dir;
  WriteText(dir / "prefs", prefs);
  // The timer counts too, at its fastest.
  std::string body = testing::JoypadBody;
  body.replace(body.find("start:\n"), 7, "start:\n  ld a, $05\n  ldh ($07), a\n");
  WriteBytes(dir / "pad.gb", Cartridge(body.c_str()));
  WriteText(dir / "pad.in", "1 none\n12 a\n25 b\n33 a,b\n45 none\n52 a\n");
  const std::vector<std::string> common = {"--frames", "70", "--input", "pad.in", "pad.gb"};
  std::vector<std::string> plain = common;
  plain.insert(plain.end(), {"--frame-log", "a.log", "--trace", "a.trace"});
  std::vector<std::string> rewound = common;
  rewound.insert(rewound.end(),
                 {"--frame-log", "b.log", "--trace", "b.trace", "--rewind-test", "20"});
  ASSERT_EQ(RunGbrun(dir, plain).Status, 0);
  const testing::RunResult run = RunGbrun(dir, rewound);
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out, "rewound 20 frames: the machine is as it was at the end of frame 20\n");

  const std::vector<std::string> a_log = ReadLines(dir / "a.log");
  const std::vector<std::string> b_log = ReadLines(dir / "b.log");
  std::vector<std::string> expected;
  for (const std::string& line : a_log) {
    if (std::stoul(line) <= 40) expected.push_back(line);
  }
  const std::size_t first_pass = expected.size();
  for (const std::string& line : a_log) {
    if (std::stoul(line) > 20) expected.push_back(line);
  }
  EXPECT_EQ(b_log, expected);
  EXPECT_GT(b_log.size(), first_pass + 10);
  std::vector<std::string> differ(a_log.size());
  std::transform(a_log.begin(), a_log.end(), differ.begin(),
                 [](const std::string& line) { return line.substr(line.find(' ')); });
  std::sort(differ.begin(), differ.end());
  EXPECT_GT(std::unique(differ.begin(), differ.end()) - differ.begin(), 1) << "the picture moves";

  // The trace is the original's with the stretch from frame 20 to frame 40
  // run twice: after the longest common start, the rest is the original's
  // from that stretch's length earlier.
  const std::vector<std::string> a = ReadLines(dir / "a.trace");
  const std::vector<std::string> b = ReadLines(dir / "b.trace");
  ASSERT_GT(b.size(), a.size());
  const std::size_t twice = b.size() - a.size();
  std::size_t same = 0;
  while (same < a.size() && a[same] == b[same]) ++same;
  ASSERT_GE(same, twice);
  EXPECT_TRUE(std::equal(b.begin() + static_cast<std::ptrdiff_t>(same), b.end(),
                         a.begin() + static_cast<std::ptrdiff_t>(same - twice)));
}

TEST(Rewind, GbrunRewindTestPlaysOnAsTheOriginal) {
  expect_rewind_test_plays_on("");
  expect_rewind_test_plays_on("CPU=1\n");
}

TEST(Rewind, GbrunRewindTestRefusesWhatItCannotDo) {
  TempDir dir;
  WriteBytes(dir / "pad.gb", Cartridge(testing::JoypadBody));
  struct Case {
    std::vector<std::string> Args;
    std::string Err;
  };
  const std::vector<Case> cases = {
      {{"--rewind-test", "30", "--frames", "60", "pad.gb"},
       "gbrun: --rewind-test 30 needs --frames above 60\n"},
      {{"--rewind-test", "0", "pad.gb"},
       "gbrun: --rewind-test needs a frame count from 1 to 100000, not '0'\n"},
      {{"--rewind-test", "x", "pad.gb"},
       "gbrun: --rewind-test needs a frame count from 1 to 100000, not 'x'\n"},
  };
  for (const Case& c : cases) {
    const testing::RunResult run = RunGbrun(dir, c.Args);
    EXPECT_EQ(run.Status, 2) << c.Err;
    EXPECT_EQ(run.Err, c.Err);
  }
}

}  // namespace
}  // namespace gb
