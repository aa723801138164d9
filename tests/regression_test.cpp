// Inputs found by fuzzing the program's readers or by reading their code, each
// reduced to what matters, with the clean outcome they must now have.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/system.h"
#include "cpu/z80.h"
#include "machine/gb.h"
#include "machine/joypad.h"
#include "machine/port.h"
#include "machine/savegame.h"
#include "platform/gfx_mem.h"
#include "settings/prefs.h"
#include "tests/gbrun_fixture.h"
#include "video/display.h"

namespace gb {
namespace {

using testing::Bytes;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// Offsets of two fields in a snapshot: behind the magic and a section header
// come the CPU globals, then the machine's.
constexpr int CPUData = 4 + SectionHeaderBytes;
constexpr int IPeriodAt = CPUData + 15;
constexpr int MachineData = CPUData + Z80StaticBytes + SectionHeaderBytes;
constexpr int VPeriodAt = MachineData + 37;

void put_i32(Bytes& file, int at, std::int32_t value) {
  std::memcpy(file.data() + at, &value, sizeof value);
}

int frames_seen = 0;
void stop_cpu(bool /*drawn*/) {
  ++frames_seen;
  GB->CPU.CPURunning = 0;
}

void save_and_stop(bool /*drawn*/) {
  GB->CPU.CPURunning = 0;
}

// A snapshot of a 32 KB cartridge whose program waits in a loop.
Bytes looping_snapshot(const TempDir& dir) {
  Bytes image(2 * ROMBankBytes, 0);
  image[0x100] = 0x18;  // jr -2
  image[0x101] = 0xFE;
  const std::string cart = dir / "loop.gb";
  WriteBytes(cart, image);
  SetMethod(0);
  GB->Config.CheckCRC = 0;
  GB->Config.Verbose = 0;
  GB->Config.VPeriod = 10000;
  GB->Port.FrameEnd = save_and_stop;
  EXPECT_EQ(StartGB(cart.c_str()), 1);
  GB->Port.FrameEnd = nullptr;
  const std::string path = dir / "loop.sna";
  EXPECT_EQ(SaveSnapshot(path.c_str()), 1);
  TrashGB();
  return ReadBytes(path);
}

// A snapshot's line and frame periods are the CPU budget between two line
// events. A hostile one asked for a hundred million instructions a line: no
// frame, and with it no Escape, was ever seen again.
TEST(FuzzRegression, SnapshotPeriodsBeyondTheLimitAreRefused) {
  struct Case {
    const char* Name;
    std::int32_t IPeriod;
    std::int32_t VPeriod;
    int Played;
    const char* Message;
  };
  const Case cases[] = {
      {"largest line period", 10000, 10000, 1, ""},
      {"largest frame period", 64, 10000 * 154 + 153, 1, ""},
      {"line period above it", 10001, 10000, 0, "IPeriod 10001 is above 10000 instructions a line"},
      {"hostile line period", 100000000, 10000, 0, "IPeriod 100000000 is above"},
      {"frame period above it", 64, 10000 * 154 + 154, 0, "VPeriod 1540154 is above 1540153"},
  };
  TempDir dir;
  const Bytes snapshot = looping_snapshot(dir);
  ASSERT_EQ(snapshot.size(), 84296u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Bytes file = snapshot;
    put_i32(file, IPeriodAt, c.IPeriod);
    put_i32(file, VPeriodAt, c.VPeriod);
    const std::string path = dir / "hostile.sna";
    WriteBytes(path, file);
    frames_seen = 0;
    GB->Port.FrameEnd = stop_cpu;
    ::testing::internal::CaptureStdout();
    const int played = LoadSnapshot(path.c_str());
    const std::string output = ::testing::internal::GetCapturedStdout();
    GB->Port.FrameEnd = nullptr;
    EXPECT_EQ(played, c.Played);
    EXPECT_EQ(frames_seen, c.Played);
    EXPECT_NE(output.find(c.Message), std::string::npos) << output;
    EXPECT_EQ(ReadBytes(path), file);
  }
  GB->Config.VPeriod = 10000;
  GB->CPU.IPeriod = GB->Config.VPeriod / 154;
}

// The same limit holds for the frame period of the prefs file: a damaged
// line of eleven digits had the first frame take minutes. The slow-down, a
// busy wait after each frame that not even Escape ends, has one of its own.
TEST(FuzzRegression, PrefsPeriodsBeyondTheirLimitsAreIgnored) {
  struct Case {
    const char* Line;
    int VPeriod;
    int SlowDown;
  };
  const Case cases[] = {
      {"VPERIOD=1540153\n", 1540153, 0},   {"VPERIOD=1540154\n", 10000, 0},
      {"VPERIOD=99999999999\n", 10000, 0}, {"SLOW_DOWN=500\n", 10000, 500},
      {"SLOW_DOWN=501\n", 10000, 0},       {"SLOW_DOWN=2000000000\n", 10000, 0},
  };
  TempDir dir;
  const std::filesystem::path back = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Line);
    testing::WriteText(PrefsFileName, c.Line);
    GB->Config.VPeriod = 10000;
    SlowDown = 0;
    ::testing::internal::CaptureStdout();
    LoadPrefs();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(GB->Config.VPeriod, c.VPeriod);
    EXPECT_EQ(SlowDown, c.SlowDown);
  }
  std::filesystem::current_path(back);
  ResetPrefs();
  GB->Config.VPeriod = 10000;
  SlowDown = 0;
}

// A FIFO named as the game blocked the snapshot test's open for ever, before
// the cartridge loader's own check for a regular file was reached.
TEST(HostileInput, AFifoNamedAsTheGameIsRefusedAtOnce) {
  TempDir dir;
  const std::string fifo = dir / "pipe.gb";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(LoadSnapshot(fifo.c_str()), 0);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(StartGB(fifo.c_str()), 0);
  ::testing::internal::GetCapturedStdout();
  const testing::RunResult run = testing::RunGbrun(dir, {"--frames", "1", "pipe.gb"});
  EXPECT_EQ(run.Status, 2);
  EXPECT_NE(run.Err.find("cannot read pipe.gb: not a regular file"), std::string::npos) << run.Err;
}

}  // namespace
}  // namespace gb
