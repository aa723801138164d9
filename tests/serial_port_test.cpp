// The serial port on the timer's clock: a byte's time, what comes in with
// nothing attached, an external clock with no partner, the partner's seam,
// and the snapshot bytes.
#include "machine/serial_port.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "cpu/hardware.h"
#include "machine/timer_circuit.h"

namespace gb {
namespace {

struct Transfer {
  int clocks = 0;  // from the SC write to the interrupt; -1: none came
  std::uint8_t sb = 0;
  std::uint8_t sc = 0;
};

// Starts SB = `out` with SC = `sc` at the counter, then runs the timer and
// the port together for up to `max_cycles`.
Transfer RunTransfer(std::uint16_t counter, std::uint8_t out, std::uint8_t sc,
                     const SerialLink& link, int max_cycles = 2000) {
  TimerCircuit timer;
  timer.Reset(counter);
  SerialPort port;
  port.Write(RegSB, out);
  port.Write(RegSC, sc);
  Transfer t{.clocks = -1};
  for (int cycle = 1; cycle <= max_cycles; ++cycle) {
    if (!timer.Tick().SerialClock) continue;
    if (port.Clock(link) == IntSerial) {
      t.clocks = 4 * cycle;
      break;
    }
    EXPECT_NE(port.Read(RegSC) & SCStart, 0);  // under way
  }
  t.sb = port.Read(RegSB);
  t.sc = port.Read(RegSC);
  return t;
}

TEST(SerialPort, InternalClockWithNothingAttachedEndsWithFF) {
  struct Case {
    std::uint16_t counter;
    int clocks;
  };
  const Case cases[] = {
      {0x0000, 4096},        // started on an edge: 8 bits of 512 clocks
      {0x0100, 4096 - 256},  // bit 8 set: the first edge is half a bit away
      {0x01FC, 4096 - 508},  // the first edge in the next cycle
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.counter);
    const Transfer t = RunTransfer(c.counter, 0x5A, 0x81, SerialLink{});
    EXPECT_EQ(t.clocks, c.clocks);
    EXPECT_EQ(t.sb, 0xFF);
    EXPECT_EQ(t.sc, 0x7F);  // bit 7 clear, the internal clock kept
  }
}

TEST(SerialPort, BitsShiftOutFromTheTopAndInAtTheBottom) {
  SerialPort port;
  port.Write(RegSB, 0x5A);
  port.Write(RegSC, 0x81);
  for (int bit = 0; bit < 4; ++bit) EXPECT_EQ(port.Clock(SerialLink{}), 0);
  EXPECT_EQ(port.Read(RegSB), 0xAF);
}

TEST(SerialPort, ExternalClockWithNoPartnerWaits) {
  const Transfer t = RunTransfer(0, 0x5A, 0x80, SerialLink{}, 20000);
  EXPECT_EQ(t.clocks, -1);
  EXPECT_EQ(t.sb, 0x5A);
  EXPECT_EQ(t.sc, 0xFE);
}

TEST(SerialPort, StoppedTransferShiftsNoMore) {
  SerialPort port;
  port.Write(RegSB, 0x00);
  port.Write(RegSC, 0x81);
  for (int bit = 0; bit < 3; ++bit) port.Clock(SerialLink{});
  port.Write(RegSC, 0x01);
  for (int bit = 0; bit < 8; ++bit) EXPECT_EQ(port.Clock(SerialLink{}), 0);
  EXPECT_EQ(port.Read(RegSB), 0x07);
  EXPECT_EQ(port.Read(RegSC), 0x7F);
}

// A partner that sends its byte and keeps what it is sent, bit 7 first.
struct Partner {
  std::uint8_t out = 0;
  std::uint8_t in = 0;

  static std::uint8_t Exchange(void* self, std::uint8_t bit_out) {
    auto* p = static_cast<Partner*>(self);
    p->in = static_cast<std::uint8_t>(p->in << 1 | bit_out);
    const auto bit = static_cast<std::uint8_t>(p->out >> 7);
    p->out = static_cast<std::uint8_t>(p->out << 1);
    return bit;
  }
};

TEST(SerialPort, PartnerTradesAByteOnEitherClock) {
  for (const bool internal : {true, false}) {
    SCOPED_TRACE(internal ? "internal clock" : "the partner's clock");
    Partner partner{.out = 0x3C};
    const SerialLink link{.Exchange = Partner::Exchange, .Partner = &partner};
    SerialPort port;
    port.Write(RegSB, 0xA5);
    port.Write(RegSC, internal ? 0x81 : 0x80);
    // The other side's edges move nothing.
    EXPECT_EQ(internal ? port.PartnerClock(link) : port.Clock(link), 0);
    std::uint8_t interrupts = 0;
    for (int bit = 0; bit < 8; ++bit) {
      interrupts = internal ? port.Clock(link) : port.PartnerClock(link);
    }
    EXPECT_EQ(interrupts, IntSerial);
    EXPECT_EQ(port.Read(RegSB), 0x3C);
    EXPECT_EQ(partner.in, 0xA5);
    EXPECT_EQ(port.Read(RegSC) & SCStart, 0);
  }
}

TEST(SerialPort, SavedMidTransferGoesOnTheSame) {
  SerialPort port;
  port.Write(RegSB, 0x12);
  port.Write(RegSC, 0x81);
  for (int bit = 0; bit < 5; ++bit) port.Clock(SerialLink{});
  std::array<std::uint8_t, SerialPortBytes> bytes{};
  port.Save(bytes);
  SerialPort restored;
  ASSERT_TRUE(restored.Load(bytes));
  for (int bit = 5; bit < 8; ++bit)
    EXPECT_EQ(restored.Clock(SerialLink{}), port.Clock(SerialLink{}));
  EXPECT_EQ(restored, port);
}

TEST(SerialPort, LoadRefusesBytesNoPortHolds) {
  const std::array<std::array<std::uint8_t, SerialPortBytes>, 4> bad = {{
      {0x00, 0x83, 0x04},  // an SC bit a DMG does not hold
      {0x00, 0x81, 0x09},  // more bits than a byte
      {0x00, 0x81, 0x00},  // under way with nothing left to shift
      {0x00, 0x01, 0x04},  // bits left with no transfer
  }};
  for (const auto& bytes : bad) {
    SerialPort port;
    port.Write(RegSB, 0x66);
    const SerialPort before = port;
    EXPECT_FALSE(port.Load(bytes));
    EXPECT_EQ(port, before);
  }
}

}  // namespace
}  // namespace gb
