// The CPU setting end to end: a cartridge of checks that prints its verdict
// into the background map as the console's test programs print theirs, run
// by gbrun under each rule set, and the rule set carried by its snapshots.
#include <gtest/gtest.h>

#include <string>

#include "tests/gbrun_fixture.h"

namespace gb {
namespace {

using testing::Bytes;
using testing::Cartridge;
using testing::ReadBytes;
using testing::RunGbrun;
using testing::SectionOffset;
using testing::TempDir;
using testing::WriteBytes;
using testing::WriteText;

// Runs its checks in order and writes "PASSED", or "FAILED n" with n the
// number of the first check that failed, at $9800, one character code per
// map cell. Check 1 is what a homebrew compiler's code relies on: XOR A,
// RRCA, PUSH AF pushes a zero word.
constexpr const char* ChecksBody = R"(
start:
  di
  ld sp, $DFF0
  ld d, 1            ; RRCA clears Z, and F is in the console's layout
  xor a
  rrca
  push af
  pop bc
  ld a, c
  or b
  jp nz, fail
  ld d, 2            ; SCF: C is bit 4
  ld a, 1
  or a
  scf
  push af
  pop bc
  ld a, c
  cp $10
  jp nz, fail
  ld d, 3            ; POP AF drops bits 3-0
  ld bc, $12FF
  push bc
  pop af
  push af
  pop bc
  ld a, c
  cp $F0
  jp nz, fail
  ld d, 4            ; DAA after an addition
  ld a, $45
  add a, $38
  daa
  cp $83
  jp nz, fail
  ld d, 5            ; SWAP of zero sets Z
  ld a, 1
  or a
  ld a, 0
  swap a
  jp nz, fail
  ld d, 6            ; the halt bug: V-blank pending, interrupts disabled
  ld a, $01
  ldh ($FF), a
  ldh ($0F), a
  ld e, 0
  halt
  inc e
  ld a, e
  cp 2
  jp nz, fail
  ld d, 7            ; DIV at 16,384 Hz: about 16 counts in 1,023 cycles
  xor a
  ldh ($0F), a
  ldh ($04), a
  ld b, 0
.wait:
  dec b
  jr nz, .wait
  ldh a, ($04)
  cp 13
  jp c, fail
  cp 19
  jp nc, fail
  ld d, 8            ; EI lets one instruction run before the routine
  ld e, 0
  ld a, $01
  ldh ($0F), a
  ei
  inc e
  inc e
  di
  ld a, ($C000)
  cp 1
  jp nz, fail
  ld hl, $9800
  ld de, passed
  call print
done:
  jr done
fail:
  ld b, d
  ld hl, $9800
  ld de, failed
  call print
  ld a, b
  add a, '0'
  ld (hl), a
  jr done
print:
  ld a, (de)
  or a
  ret z
  ld (hl+), a
  inc de
  jr print
passed:
  db "PASSED", 0
failed:
  db "FAILED ", 0
vblank:
  ld a, e
  ld ($C000), a
  reti

  org $40
  jp vblank
)";

std::string map_text(const Bytes& snapshot, std::size_t length) {
  const long image = SectionOffset(snapshot, "RAM_");
  if (image < 0) return "no RAM_ section";
  return std::string(snapshot.begin() + image + 0x9800,
                     snapshot.begin() + image + 0x9800 + static_cast<long>(length));
}

// gbrun reads CPU from prefs like gb: the checks pass under the console's
// rules, stop at the first under this core's own, and the snapshot made
// under the console's rules carries them into a play with no prefs at all.
TEST(ConsoleRules, FixtureCartridgePrintsItsVerdict) {
  TempDir dir;
  WriteBytes(dir / "checks.gb", Cartridge(ChecksBody));

  const testing::RunResult own =
      RunGbrun(dir, {"--frames", "6", "--save-at", "5", "own.gbs", "checks.gb"}, 60);
  ASSERT_EQ(own.Status, 0) << own.Err;
  const Bytes own_snapshot = ReadBytes(dir / "own.gbs");
  EXPECT_EQ(map_text(own_snapshot, 8), "FAILED 1");
  EXPECT_EQ(SectionOffset(own_snapshot, "RULE"), -1) << "no section of the default rules";

  WriteText(dir / "prefs", "CPU=1\n");
  const testing::RunResult console =
      RunGbrun(dir, {"--frames", "6", "--save-at", "5", "console.gbs", "checks.gb"}, 60);
  ASSERT_EQ(console.Status, 0) << console.Err;
  const Bytes snapshot = ReadBytes(dir / "console.gbs");
  EXPECT_EQ(map_text(snapshot, 6), "PASSED");
  const long rules = SectionOffset(snapshot, "RULE");
  ASSERT_GE(rules, 0);
  EXPECT_EQ(snapshot[rules], 1);

  // The snapshot plays by its own rules whatever prefs say, and says so again.
  std::filesystem::remove(dir / "prefs");
  const testing::RunResult again =
      RunGbrun(dir, {"--frames", "3", "--save-at", "2", "again.gbs", "console.gbs"}, 60);
  ASSERT_EQ(again.Status, 0) << again.Err;
  const Bytes resaved = ReadBytes(dir / "again.gbs");
  EXPECT_EQ(map_text(resaved, 6), "PASSED");
  EXPECT_GE(SectionOffset(resaved, "RULE"), 0);
}

// Damaged rule sections are refused with a line that says why.
TEST(ConsoleRules, DamagedRuleSectionIsRefused) {
  TempDir dir;
  WriteBytes(dir / "checks.gb", Cartridge(ChecksBody));
  WriteText(dir / "prefs", "CPU=1\n");
  ASSERT_EQ(RunGbrun(dir, {"--frames", "6", "--save-at", "5", "s.gbs", "checks.gb"}, 60).Status, 0);
  std::filesystem::remove(dir / "prefs");
  const Bytes good = ReadBytes(dir / "s.gbs");
  const long rules = SectionOffset(good, "RULE");
  ASSERT_GE(rules, 0);
  struct Damage {
    const char* what;
    long offset;
    std::uint8_t value;
    const char* said;
  };
  for (const Damage& d :
       {Damage{"rule set 2", 0, 2, "rule set 2"}, Damage{"DIV cycles 64", 1, 64, "cycle counts 64"},
        Damage{"TIMA cycles 256", 6, 1, "beyond 63 and 255"}}) {
    SCOPED_TRACE(d.what);
    Bytes bad = good;
    bad[static_cast<std::size_t>(rules + d.offset)] = d.value;
    WriteBytes(dir / "bad.gbs", bad);
    const testing::RunResult run = RunGbrun(dir, {"--frames", "1", "bad.gbs"}, 60);
    EXPECT_NE(run.Out.find("refused"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find(d.said), std::string::npos) << run.Out;
  }
}

}  // namespace
}  // namespace gb
