// The fast run loop against the stepping one: a trace makes the CPU take
// every instruction one at a time, so a run with --trace and one without
// must end in the same machine. bench/edges.asm walks the places where the
// fast loop takes short cuts (instructions across the end of a read window,
// code that switches its own bank, self-changing code in RAM, HALT, block
// moves, interrupts).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "machine/savegame.h"
#include "tests/gbrun_fixture.h"
#include "tools/gbasm/gbasm.h"

namespace gb {
namespace {

using testing::Bytes;
using testing::ReadBytes;
using testing::ReadText;
using testing::RunGbrun;
using testing::SectionOffset;
using testing::TempDir;
using testing::WriteBytes;

// The machine section records some host addresses of the saving run (the
// memory, the bank tables, the video pointers), which differ between two
// processes; they are cleared before comparing.
Bytes without_host_addresses(Bytes snapshot) {
  const long machine = SectionOffset(snapshot, "GBD_");
  if (machine < 0) return {};
  std::size_t at = static_cast<std::size_t>(machine);
  for (const StaticEntry& entry : GBStatic(*GB)) {
    const std::size_t size = static_cast<std::size_t>(entry.Size);
    if (at + size > snapshot.size()) return {};
    if (entry.Use == StaticUse::Address) std::fill_n(snapshot.begin() + at, size, 0);
    at += size;
  }
  return snapshot;
}

TEST(FastLoop, EndsWhereTheTracedLoopEnds) {
  AsmResult edges = AssembleFile(GB_SOURCE_DIR "/bench/edges.asm");
  ASSERT_TRUE(edges.Ok) << edges.Error;
  FixChecksums(edges.Image);

  struct Outcome {
    Bytes Snapshot;
    std::string Events;
    std::string Frames;
  };
  const auto play = [&](bool traced) {
    TempDir dir;
    WriteBytes(dir / "EDGES.GB", edges.Image);
    // Every frame drawn, so the frame log shows each picture.
    testing::WriteText(dir / "prefs", "UPERIOD=0\n");
    std::vector<std::string> args{"--frames", "160",        "--save-at",   "150",       "snap.gbs",
                                  "--events", "events.txt", "--frame-log", "frames.txt"};
    if (traced) args.insert(args.end(), {"--trace", "/dev/null"});
    args.emplace_back("EDGES.GB");
    const testing::RunResult run = RunGbrun(dir, args);
    EXPECT_EQ(run.Status, 0) << run.Err;
    return Outcome{without_host_addresses(ReadBytes(dir / "snap.gbs")),
                   ReadText(dir / "events.txt"), ReadText(dir / "frames.txt")};
  };
  const Outcome fast = play(false);
  const Outcome traced = play(true);
  ASSERT_FALSE(fast.Snapshot.empty());
  EXPECT_TRUE(fast.Snapshot == traced.Snapshot) << "the snapshots differ";
  EXPECT_FALSE(fast.Events.empty());
  EXPECT_TRUE(fast.Events == traced.Events) << "the event logs differ";
  EXPECT_TRUE(fast.Frames == traced.Frames) << "the frame logs differ";
}

}  // namespace
}  // namespace gb
