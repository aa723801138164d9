// The timer's circuit, cycle by cycle: TIMA's rates, the ticks that DIV and
// TAC writes cause, the overflow's two cycles and the writes inside them,
// the counter's other taps, and the snapshot bytes.
#include "machine/timer_circuit.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "cpu/hardware.h"

namespace gb {
namespace {

constexpr std::uint8_t TACOn = 0x04;

TimerCircuit Timer(std::uint16_t counter, std::uint8_t tac, std::uint8_t tima = 0,
                   std::uint8_t tma = 0) {
  TimerCircuit t;
  t.Reset(counter);
  t.Write(RegTAC, tac);
  t.Write(RegTIMA, tima);
  t.Write(RegTMA, tma);
  return t;
}

TEST(TimerCircuit, TIMACountsAtTheSelectedRate) {
  struct Case {
    std::uint8_t tac;
    int clocks_per_count;
  };
  const Case cases[] = {{TACOn | 0, 1024}, {TACOn | 1, 16}, {TACOn | 2, 64}, {TACOn | 3, 256}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tac);
    TimerCircuit t = Timer(0, c.tac);
    int clocks = 0;
    while (t.Read(RegTIMA) == 0 && clocks < 4096) {
      t.Tick();
      clocks += 4;
    }
    EXPECT_EQ(clocks, c.clocks_per_count);
    for (int i = 0; i < c.clocks_per_count / 4; ++i) t.Tick();
    EXPECT_EQ(t.Read(RegTIMA), 2);
  }
}

TEST(TimerCircuit, StoppedTimerCountsNothingButDIVRuns) {
  for (std::uint8_t tac = 0; tac < 4; ++tac) {
    TimerCircuit t = Timer(0, tac);
    for (int i = 0; i < 4096; ++i) t.Tick();
    EXPECT_EQ(t.Read(RegTIMA), 0) << int{tac};
    EXPECT_EQ(t.Read(RegDIV), 0x40) << int{tac};  // 16,384 clocks
  }
}

TEST(TimerCircuit, DIVIsTheCounterUpperByteAndAWriteClearsIt) {
  TimerCircuit t;
  t.Reset(0xABCC);
  EXPECT_EQ(t.Read(RegDIV), 0xAB);
  for (int i = 0; i < 12; ++i) t.Tick();
  EXPECT_EQ(t.Read(RegDIV), 0xAB);
  t.Tick();  // 0xAC00
  EXPECT_EQ(t.Read(RegDIV), 0xAC);
  t.Write(RegDIV, 0x5A);
  EXPECT_EQ(t.Counter, 0);
  EXPECT_EQ(t.Read(RegDIV), 0);
  EXPECT_EQ(t.Read(RegTAC), 0xF8);  // only three bits of TAC are held
}

// TAC 05 counts on bit 3 of the counter: from 0 the first count comes 16
// clocks (4 cycles) on. FE then overflows at cycle 8; cycle 9 reloads.
TEST(TimerCircuit, OverflowReadsZeroForOneCycleThenReloadsAndRequests) {
  struct Cycle {
    std::uint8_t tima;
    std::uint8_t interrupts;
  };
  const Cycle cycles[] = {
      {0xFE, 0}, {0xFE, 0},        {0xFE, 0}, {0xFF, 0}, {0xFF, 0}, {0xFF, 0}, {0xFF, 0},
      {0x00, 0}, {0x23, IntTimer}, {0x23, 0}, {0x23, 0}, {0x24, 0}, {0x24, 0},
  };
  TimerCircuit t = Timer(0, TACOn | 1, 0xFE, 0x23);
  int n = 1;
  for (const Cycle& c : cycles) {
    SCOPED_TRACE(n++);
    EXPECT_EQ(t.Tick().Interrupts, c.interrupts);
    EXPECT_EQ(t.Read(RegTIMA), c.tima);
    EXPECT_EQ(t.Read(RegTMA), 0x23);
  }
}

TEST(TimerCircuit, WritesInTheOverflowCycles) {
  struct Case {
    const char* what;
    int cycle;  // 8: TIMA reads 00; 9: TMA is loaded
    std::uint16_t address;
    std::uint8_t value;
    std::uint8_t tima_after;     // at the end of cycle 9
    std::uint8_t interrupts;     // what cycle 9 requested
    std::uint8_t tima_cycle_12;  // the next count
  };
  const Case cases[] = {
      {"TIMA written at 00 cancels the reload", 8, RegTIMA, 0x50, 0x50, 0, 0x51},
      {"TMA written at 00 is what is loaded", 8, RegTMA, 0x77, 0x77, IntTimer, 0x78},
      {"TIMA written at the reload is lost", 9, RegTIMA, 0x50, 0x23, IntTimer, 0x24},
      {"TMA written at the reload is loaded", 9, RegTMA, 0x77, 0x77, IntTimer, 0x78},
      {"DIV written at 00 keeps the reload", 8, RegDIV, 0x00, 0x23, IntTimer, 0x24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TimerCircuit t = Timer(0, TACOn | 1, 0xFE, 0x23);
    std::uint8_t interrupts = 0;
    for (int cycle = 1; cycle <= 9; ++cycle) {
      const std::uint8_t requested = t.Tick().Interrupts;
      if (cycle == 9) interrupts = requested;
      if (cycle == c.cycle) t.Write(c.address, c.value);
    }
    EXPECT_EQ(t.Read(RegTIMA), c.tima_after);
    EXPECT_EQ(interrupts, c.interrupts);
    for (int cycle = 10; cycle <= 12; ++cycle) EXPECT_EQ(t.Tick().Interrupts, 0);
    EXPECT_EQ(t.Read(RegTIMA), c.tima_cycle_12);
  }
}

TEST(TimerCircuit, DIVWriteTicksTIMAWhenTheSelectedBitWasSet) {
  struct Case {
    std::uint8_t tac;
    std::uint16_t counter;
    std::uint8_t tima_after;
  };
  const Case cases[] = {
      {TACOn | 1, 0x0008, 1},                          // bit 3 set: it falls
      {TACOn | 1, 0x0010, 0},                          // bit 3 clear
      {TACOn | 0, 0x0200, 1},                          // bit 9
      {TACOn | 0, 0x01FC, 0}, {TACOn | 3, 0xFF80, 1},  // bit 7
      {1, 0x0008, 0},                                  // stopped: nothing falls
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.tac} << " " << c.counter);
    TimerCircuit t = Timer(c.counter, c.tac);
    t.Write(RegDIV, 0);
    EXPECT_EQ(t.Read(RegTIMA), c.tima_after);
  }
}

TEST(TimerCircuit, DIVWriteAtFFOverflowsAndReloadsNextCycle) {
  TimerCircuit t = Timer(0x0008, TACOn | 1, 0xFF, 0x42);
  t.Write(RegDIV, 0);
  EXPECT_EQ(t.Read(RegTIMA), 0);
  EXPECT_EQ(t.Tick().Interrupts, IntTimer);
  EXPECT_EQ(t.Read(RegTIMA), 0x42);
}

// The counter 3FF0 in machine cycles is FFC0 in clocks: bits 9 and 7 are
// set, bits 5 and 3 clear.
TEST(TimerCircuit, TACWriteTicksWhenTheSignalFalls) {
  struct Case {
    std::uint8_t from;
    std::uint8_t to;
    std::uint8_t tima_after;
  };
  const Case cases[] = {
      {0xFC, 0x05, 1}, {0xFC, 0x06, 1}, {0xFC, 0x04, 0},
      {0xFC, 0x07, 0}, {0x04, 0x00, 1},  // stopping while the selected bit is set
      {0x05, 0x01, 0},                   // stopping while it is clear
      {0x00, 0x04, 0},                   // starting while it is set: a rise
      {0x07, 0x06, 1},                   // 1 to 0 through the select alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.from} << " to " << int{c.to});
    TimerCircuit t = Timer(0xFFC0, c.from);
    t.Write(RegTAC, c.to);
    EXPECT_EQ(t.Read(RegTIMA), c.tima_after);
  }
}

TEST(TimerCircuit, TapsReportTheSequencerAndSerialEdges) {
  TimerCircuit t;
  t.Reset(0);
  int steps = 0;
  int serial = 0;
  int first_step_cycle = 0;
  for (int cycle = 1; cycle <= 4 * 2048; ++cycle) {
    const TimerEvents e = t.Tick();
    EXPECT_EQ(e.Interrupts, 0);
    if (e.SequencerStep && steps++ == 0) first_step_cycle = cycle;
    serial += e.SerialClock ? 1 : 0;
  }
  EXPECT_EQ(steps, 4);                    // 8,192 clocks each
  EXPECT_EQ(first_step_cycle * 4, 8192);  // the fall of bit 12
  EXPECT_EQ(serial, 64);                  // 512 clocks each

  struct Case {
    std::uint16_t counter;
    TimerEvents events;  // of a DIV write
  };
  const Case cases[] = {
      {0x1000, {0, true, false}},
      {0x0100, {0, false, true}},
      {0xF1FC, {0, true, true}},
      {0xEEFC, {0, false, false}},
  };
  for (const Case& c : cases) {
    t.Reset(c.counter);
    EXPECT_EQ(t.Write(RegDIV, 0), c.events) << c.counter;
  }
}

TEST(TimerCircuit, SavedMidOverflowGoesOnTheSame) {
  TimerCircuit t = Timer(0, TACOn | 1, 0xFE, 0x23);
  for (int cycle = 1; cycle <= 8; ++cycle) t.Tick();  // TIMA reads 00
  std::array<std::uint8_t, TimerCircuitBytes> bytes{};
  t.Save(bytes);
  TimerCircuit restored;
  ASSERT_TRUE(restored.Load(bytes));
  EXPECT_EQ(restored, t);
  for (int cycle = 9; cycle <= 40; ++cycle) {
    EXPECT_EQ(restored.Tick(), t.Tick());
    EXPECT_EQ(restored, t);
  }
}

TEST(TimerCircuit, LoadRefusesBytesNoTimerHolds) {
  const std::array<std::array<std::uint8_t, TimerCircuitBytes>, 3> bad = {{
      {0x00, 0x10, 0x00, 0x00, 0x08, 0x00},  // a TAC bit beyond the three
      {0x00, 0x10, 0x00, 0x00, 0x05, 0x03},  // no such overflow stage
      {0x00, 0x10, 0x07, 0x00, 0x05, 0x01},  // overflowed but TIMA not 00
  }};
  for (const auto& bytes : bad) {
    TimerCircuit t = Timer(0x1234, TACOn | 2, 0x56, 0x78);
    const TimerCircuit before = t;
    EXPECT_FALSE(t.Load(bytes));
    EXPECT_EQ(t, before);
  }
}

}  // namespace
}  // namespace gb
