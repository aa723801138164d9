// Under the console's rules, the STAT interrupt from one source alone, once
// a line: the STAT line falls as mode 3 starts, so each line's mode 2 is a
// rising edge of its own, and mode 0 rises on its cycle while the timer
// runs towards a later request.
#include <gtest/gtest.h>

#include <string>

#include "tests/gbrun_fixture.h"

namespace gb {
namespace {

// Counts the STAT requests served during one frame, from line 144's poll
// to the next, into C001; STAT's sources and TAC as the test gives them.
std::string counting_body(int stat, int tac) {
  return R"(
start:
  di
  ld sp, $DFF0
  ld a, )" +
         std::to_string(tac) +
         R"(
  ldh ($07), a
  ld a, )" +
         std::to_string(stat) +
         R"(
  ldh ($41), a
  ld a, $02
  ldh ($FF), a
  xor a
  ldh ($0F), a
  ld ($C001), a
  ei
.first:
  ldh a, ($44)
  cp 144
  jr nz, .first
  xor a
  ld ($C000), a
.leave:
  ldh a, ($44)
  cp 144
  jr z, .leave
.again:
  ldh a, ($44)
  cp 144
  jr nz, .again
  ld a, ($C000)
  ld ($C001), a
done:
  jr done
stat:
  push af
  ld a, ($C000)
  inc a
  ld ($C000), a
  pop af
  reti

  org $48
  jp stat
)";
}

// Lines 0 to 143 each rise at mode 2, and line 144 rises once more (its
// mode 2 source counts at its start): 145 a frame. Mode 0 rises on lines 0
// to 143 with the timer counting at 4,096 Hz.
TEST(StatInterrupt, OneSourceRisesOnEveryLine) {
  struct Case {
    const char* what;
    int stat, tac, count;
  };
  for (const Case& c :
       {Case{"mode 2", 0x20, 0x00, 145}, Case{"mode 0, timer on", 0x08, 0x04, 144}}) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    testing::WriteBytes(dir / "count.gb", testing::Cartridge(counting_body(c.stat, c.tac).c_str()));
    testing::WriteText(dir / "prefs", "CPU=1\n");
    const testing::RunResult run =
        testing::RunGbrun(dir, {"--frames", "6", "--save-at", "5", "s.gbs", "count.gb"}, 60);
    ASSERT_EQ(run.Status, 0) << run.Err;
    const testing::Bytes snapshot = testing::ReadBytes(dir / "s.gbs");
    const long image = testing::SectionOffset(snapshot, "RAM_");
    ASSERT_GE(image, 0);
    EXPECT_EQ(snapshot[static_cast<std::size_t>(image + 0xC001)], c.count);
  }
}

}  // namespace
}  // namespace gb
