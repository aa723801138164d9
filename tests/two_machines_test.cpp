// Two machines in one process, taking turns a frame at a time: each one's
// trace, line events and pictures are what it gives when it runs alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/gbrun.h"
#include "cpu/z80.h"
#include "machine/gb.h"
#include "machine/machine.h"
#include "tests/temp_dir.h"
#include "video/pc1.h"

namespace gb {
namespace {

using testing::TempDir;

const std::string GamesDir = std::string(GB_BINARY_DIR) + "/games/";
constexpr int Frames = 40;

// What one machine showed: its trace, a line per line event and the CRC of
// each drawn picture.
struct Record {
  std::string Trace;
  std::vector<std::string> Events;
  std::vector<std::uint32_t> Pictures;
  bool operator==(const Record&) const = default;
};

struct Player {
  Machine M;
  Record Seen;
  std::FILE* Trace = nullptr;
  int FramesEnded = 0;
  bool TakeTurns = false;  // yield at each frame end
};

// The players in the game; the hooks find theirs by the machine in play.
std::vector<Player*> Players;

Player& in_play() {
  for (Player* p : Players) {
    if (&p->M == GB) return *p;
  }
  ADD_FAILURE() << "no player owns the machine in play";
  return *Players.front();
}

void offered(std::uint16_t vector) {
  char line[64];
  std::snprintf(line, sizeof line, "%04X %02X %02X %04X", GB->CPU.R.PC, GB->CPU.RAM[RegLY],
                GB->CPU.RAM[RegIF], vector);
  in_play().Seen.Events.emplace_back(line);
}

void frame_end(bool drawn) {
  Player& p = in_play();
  if (drawn) p.Seen.Pictures.push_back(PictureCrc());
  if (++p.FramesEnded == Frames) {
    GB->CPU.CPURunning = 0;
  } else if (p.TakeTurns) {
    GB->CPU.Yield = 1;
  }
}

// Starts `cartridge` on the player's machine, up to its first frame end
// when it takes turns, else to its end.
void start(Player& p, const std::string& cartridge, std::uint8_t rules) {
  GB = &p.M;
  p.M.Config.CPUSetting = rules;
  p.M.Config.UPeriod = 1;  // every other frame drawn: a skipped frame keeps the last picture
  p.M.Port = NullPort;
  p.M.Port.InitMachine = InitMachine1;
  p.M.Port.RefreshLine = RefreshLine1;
  p.M.Port.RefreshSprites = RefreshSprites1;
  p.M.Port.FrameEnd = frame_end;
  p.M.Port.RequestOffered = offered;
  p.Trace = std::tmpfile();
  ASSERT_NE(p.Trace, nullptr);
  p.M.CPU.TraceFile = p.Trace;
  ASSERT_EQ(StartGB(cartridge.c_str()), 1);
}

void finish(Player& p) {
  GB = &p.M;
  p.M.CPU.TraceFile = nullptr;
  TrashGB();
  TrashMachine1();
  std::rewind(p.Trace);
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, p.Trace)) > 0) p.Seen.Trace.append(buffer, n);
  std::fclose(p.Trace);
}

class TwoMachines : public ::testing::TestWithParam<std::uint8_t> {
 protected:
  TwoMachines() : program_(GB) {
    for (const char* name : {"DEMO.GB", "DEMOBAT.GB"}) {
      std::filesystem::copy_file(GamesDir + name, dir_ / name);
    }
  }
  ~TwoMachines() override {
    GB = program_;
    Players.clear();
  }

  // One cartridge on a machine of its own, run alone to the end.
  Record alone(const std::string& name) {
    auto p = std::make_unique<Player>();
    Players = {p.get()};
    start(*p, dir_ / name, GetParam());
    finish(*p);
    return p->Seen;
  }

  Machine* program_;
  TempDir dir_;
};

TEST_P(TwoMachines, EachRunsAsItRunsAlone) {
  const Record demo = alone("DEMO.GB");
  const Record bat = alone("DEMOBAT.GB");
  // The first frame ends at line 144, each after it 154 line events later.
  ASSERT_EQ(demo.Events.size(), static_cast<std::size_t>(Frames - 1) * LinesPerFrame + 144);
  ASSERT_NE(demo, bat);

  auto a = std::make_unique<Player>();
  auto b = std::make_unique<Player>();
  a->TakeTurns = b->TakeTurns = true;
  Players = {a.get(), b.get()};
  start(*a, dir_ / "DEMO.GB", GetParam());
  start(*b, dir_ / "DEMOBAT.GB", GetParam());
  // Frame by frame, each from where its last turn yielded.
  for (int frame = 1; frame < Frames; ++frame) {
    for (Player* p : Players) {
      GB = &p->M;
      Z80Resume(p->M.CPU);
    }
  }
  finish(*a);
  finish(*b);
  EXPECT_EQ(a->FramesEnded, Frames);
  EXPECT_EQ(b->FramesEnded, Frames);
  EXPECT_TRUE(a->Seen == demo) << "DEMO.GB, taking turns, differs from its run alone";
  EXPECT_TRUE(b->Seen == bat) << "DEMOBAT.GB, taking turns, differs from its run alone";
}

INSTANTIATE_TEST_SUITE_P(BothRuleSets, TwoMachines, ::testing::Values(RulesOwn, RulesConsole),
                         [](const auto& rules) {
                           return rules.param == RulesOwn ? "Own" : "Console";
                         });

}  // namespace
}  // namespace gb
