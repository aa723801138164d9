// The printer's packet reader: packets sent bit by bit through the serial
// port, the replies through a print's states, bad packets, the run-length
// data, the image's shades and the state's bytes.
#include "machine/printer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cpu/hardware.h"
#include "tests/printer_packets.h"

namespace gb {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A packet is ten bytes longer than its data, and its checksum covers everything from the command
// to the last data byte. A status packet is 88 33 0F 00 00 00 0F 00 00 00: the sum is 000F, low
// byte first, and the printer answers during the last two bytes.
Bytes Packet(std::uint8_t command, const Bytes& data, std::uint8_t compressed = 0,
             int checksum_error = 0) {
  return testing::PrinterPacket(command, data, compressed, checksum_error);
}

struct Reply {
  std::uint8_t Alive;
  std::uint8_t Status;
  bool operator==(const Reply&) const = default;
};

// A printer on a serial port, clocked as a game clocks it: 8 edges a byte,
// 128 cycles apart, the bytes `gap` cycles apart.
struct Bench {
  Printer printer;
  // The time handed to the printer with each bit. Tests also set it directly, to make a silence or
  // to start the clock again.
  std::uint64_t cycle = 0;
  std::vector<PrintJob> jobs;
  // Copies of each job's shades, at the same index as in jobs, so that checks made after the
  // callback do not lean on what the job refers to.
  std::vector<Bytes> shades;

  Bench() {
    printer.Output = [](void* context, const PrintJob& job) {
      auto* bench = static_cast<Bench*>(context);
      bench->jobs.push_back(job);
      bench->shades.emplace_back(job.Shades.begin(), job.Shades.end());
    };
    // The printer keeps this address, so a Bench must stay where it was built: the output of a
    // copy's printer would still land in the first one.
    printer.OutputContext = this;
  }

  // SB holds the outgoing byte, and writing 81 to SC starts a transfer on the internal clock. Each
  // Clock call swaps one bit with the printer, so after eight of them SB holds the printer's byte.
  // With the default gap a byte takes 8 * 128 + 1000 = 2024 cycles.
  std::uint8_t Transfer(std::uint8_t out, std::uint64_t gap = 1000) {
    SerialPort port;
    port.Write(RegSB, out);
    port.Write(RegSC, 0x81);
    const SerialLink link{.Exchange =
                              [](void* partner, std::uint8_t bit) {
                                auto* bench = static_cast<Bench*>(partner);
                                bench->cycle += 128;
                                return bench->printer.Exchange(bit, bench->cycle);
                              },
                          .Partner = this};
    for (int bit = 0; bit < 8; ++bit) port.Clock(link);
    cycle += gap;
    return port.Read(RegSB);
  }

  // The result is as long as the input: in[i] is what came back while bytes[i] went out.
  Bytes Send(const Bytes& bytes) {
    Bytes in;
    for (const std::uint8_t byte : bytes) in.push_back(Transfer(byte));
    return in;
  }

  // Needs a packet of at least two bytes, since the reply is read from the last two places.
  Reply Ask(const Bytes& packet) {
    const Bytes in = Send(packet);
    return {in[in.size() - 2], in[in.size() - 1]};
  }
};

// 0x280 is 640 bytes: 40 tiles of 16 bytes, or two tile rows, 16 pixel rows high.
Bytes Band(std::uint8_t fill) {
  return Bytes(0x280, fill);
}

TEST(Printer, RepliesFollowAPrintThroughItsStates) {
  Bench bench;
  struct Step {
    const char* what;
    Bytes packet;
    Reply reply;
  };
  // The order matters, as one printer goes through all the steps. A reply gives the status from
  // before its own packet took effect: the band is answered with 00 and only the next packet sees
  // 08, and the later initialise still gets 04 before the status falls to 00.
  const Step steps[] = {
      {"status of a printer just attached", Packet(PrinterStatus, {}), {0x81, 0x00}},
      {"initialise", Packet(PrinterInitialise, {}), {0x81, 0x00}},
      {"a band of data", Packet(PrinterData, Band(0xFF)), {0x81, 0x00}},
      {"unprocessed data", Packet(PrinterStatus, {}), {0x81, 0x08}},
      {"the empty data packet", Packet(PrinterData, {}), {0x81, 0x08}},
      {"print", Packet(PrinterPrint, {1, 0x13, 0xE4, 0x40}), {0x81, 0x08}},
      {"printing 1", Packet(PrinterStatus, {}), {0x81, 0x06}},
      {"printing 2", Packet(PrinterStatus, {}), {0x81, 0x06}},
      {"printing 3", Packet(PrinterStatus, {}), {0x81, 0x06}},
      {"done", Packet(PrinterStatus, {}), {0x81, 0x04}},
      {"initialise after", Packet(PrinterInitialise, {}), {0x81, 0x04}},
      {"empty again", Packet(PrinterStatus, {}), {0x81, 0x00}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const Bytes in = bench.Send(step.packet);
    // Until the two reply bytes the printer sends zeros. Writing i + 2 < size avoids an unsigned
    // subtraction.
    for (std::size_t i = 0; i + 2 < in.size(); ++i) ASSERT_EQ(in[i], 0) << "byte " << i;
    EXPECT_EQ((Reply{in[in.size() - 2], in[in.size() - 1]}), step.reply);
  }
  ASSERT_EQ(bench.jobs.size(), 1u);
  const PrintJob& job = bench.jobs[0];
  EXPECT_EQ(job.Copies, 1);
  // The margins share the byte 0x13: the high four bits are the feed before, the low four the feed
  // after.
  EXPECT_EQ(job.MarginBefore, 1);
  EXPECT_EQ(job.MarginAfter, 3);
  EXPECT_EQ(job.Palette, 0xE4);
  EXPECT_EQ(job.Exposure, 0x40);
  EXPECT_EQ(job.Rows, 16);
  EXPECT_EQ(bench.shades[0], Bytes(16 * 160, 3)) << "all colour 3, black through E4";
}

// Each bad packet after a band of data and the empty packet: the reply it
// gets, the status the next status packet gets, and whether a print that
// follows still prints.
TEST(Printer, BadPacketsAreRefusedAndSaidInTheStatus) {
  struct Case {
    const char* what;
    Bytes packet;
    std::uint8_t status;  // of its reply
    std::uint8_t after;   // of the next status packet
    bool prints;
  };
  // In the replies 08 is the unprocessed data, 01 is added for a wrong checksum and 10 for a
  // packet that is refused otherwise. The error shows in that one reply and is gone from the next
  // status. The 0x100 error leaves the low checksum byte right, so the high one must be compared
  // too.
  const Case cases[] = {
      {"a data packet with a wrong checksum", Packet(PrinterData, Bytes(40, 0x55), 0, 1), 0x09,
       0x08, true},
      {"a print with a wrong checksum", Packet(PrinterPrint, {1, 0, 0xE4, 0}, 0, 0x100), 0x09, 0x08,
       true},
      {"an unknown command", Packet(0x07, {}), 0x18, 0x08, true},
      {"a print of three bytes", Packet(PrinterPrint, {1, 0, 0xE4}), 0x18, 0x08, true},
      {"more data: the image is open again", Packet(PrinterData, Bytes(40, 0)), 0x08, 0x08, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bench bench;
    bench.Send(Packet(PrinterInitialise, {}));
    bench.Send(Packet(PrinterData, Band(0)));
    bench.Send(Packet(PrinterData, {}));
    EXPECT_EQ(bench.Ask(c.packet).Status, c.status);
    EXPECT_EQ(bench.Ask(Packet(PrinterStatus, {})).Status, c.after);
    // Only the last case is a good packet: its 40 bytes go behind the band, giving 680.
    EXPECT_EQ(bench.printer.Filled, 0x280 + (c.prints ? 0 : 40)) << "a bad packet adds nothing";
    // A print needs the empty data packet after the last data, so the case that added more data
    // prints nothing.
    bench.Send(Packet(PrinterPrint, {1, 0, 0xE4, 0}));
    EXPECT_EQ(bench.jobs.size(), c.prints ? 1u : 0u);
  }
}

TEST(Printer, CompressedDataIsExpanded) {
  struct Case {
    const char* what;
    Bytes sent;
    Bytes image;
  };
  // A control byte below 80 is followed by that many plus one literals. From 80 on, the next byte
  // is repeated (control & 7F) + 2 times: 81 gives 3 and FF gives 129. A control byte with nothing
  // behind it adds nothing.
  const Case cases[] = {
      {"literals", {0x02, 1, 2, 3}, {1, 2, 3}},
      {"a run", {0x81, 0xAB}, {0xAB, 0xAB, 0xAB}},
      {"the longest run", {0xFF, 7}, Bytes(129, 7)},
      {"mixed", {0x00, 9, 0x80, 5, 0x01, 6, 7}, {9, 5, 5, 6, 7}},
      {"a control byte at the end", {0x00, 9, 0x83}, {9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bench bench;
    EXPECT_EQ(bench.Ask(Packet(PrinterData, c.sent, 1)).Status, 0x00);
    // Stops here on a wrong length, as the comparison below takes its range from the expected
    // size.
    ASSERT_EQ(bench.printer.Filled, c.image.size());
    EXPECT_EQ(Bytes(bench.printer.Image.begin(), bench.printer.Image.begin() + c.image.size()),
              c.image);
  }
}

// Tile n of the buffer is tile n % 20 of tile row n / 20; a pixel's colour
// has its low bit in the row's first byte.
TEST(Printer, ImageShadesGoThroughThePalette) {
  Bytes tiles(2 * PrintTileRowBytes, 0);
  // Tile 0, row 0: colours 0 1 2 3 0 1 2 3.
  tiles[0] = 0b01010101;
  // The leftmost pixel is the top bit. The second pixel has low bit 1 and high bit 0, colour 1;
  // the third has 0 and 1, colour 2.
  tiles[1] = 0b00110011;
  // Tile 21 (second tile row, second tile), row 7: colour 3 throughout.
  tiles[21 * 16 + 14] = 0xFF;
  // Tile 21 covers x 8 to 15 and y 8 to 15, and bytes 14 and 15 are its row 7, so the line lands
  // at y 15.
  tiles[21 * 16 + 15] = 0xFF;
  struct Case {
    std::uint8_t palette;
    Bytes first;  // pixels 0 to 3 of row 0
    std::uint8_t colour3;
  };
  // The palette holds two bits a colour, colour 0 lowest. E4 is 11 10 01 00 and keeps each colour
  // as its shade; 1B is 00 01 10 11 and reverses them.
  for (const Case& c :
       {Case{0xE4, {0, 1, 2, 3}, 3}, Case{0x1B, {3, 2, 1, 0}, 0}, Case{0x00, {0, 0, 0, 0}, 0}}) {
    SCOPED_TRACE(static_cast<int>(c.palette));
    // 9 is no shade, so a pixel left unwritten would show. The tiles fill 16 rows, and the other 8
    // must still be written.
    Bytes shades(24 * PrintWidth, 9);
    PrintShades(tiles, 24, c.palette, shades);
    EXPECT_EQ(Bytes(shades.begin(), shades.begin() + 4), c.first);
    EXPECT_EQ(shades[4], c.first[0]);
    // Both ends of the line are checked, then the pixel to its right and the one above, which are
    // colour 0. Pixel 0 of the picture is colour 0 as well, so first[0] is the shade they must
    // have.
    EXPECT_EQ(shades[15 * PrintWidth + 8], c.colour3);
    EXPECT_EQ(shades[15 * PrintWidth + 15], c.colour3);
    EXPECT_EQ(shades[15 * PrintWidth + 16], c.first[0]);
    EXPECT_EQ(shades[14 * PrintWidth + 8], c.first[0]);
    EXPECT_EQ(shades[23 * PrintWidth + 159], c.first[0]) << "past the tiles: colour 0";
  }
}

TEST(Printer, ImageKeepsToThePrintersMemory) {
  Bench bench;
  // Thirteen bands are 8320 bytes, more than the memory holds, and the excess is dropped.
  for (int band = 0; band < 13; ++band) bench.Send(Packet(PrinterData, Band(0xFF)));
  EXPECT_EQ(bench.printer.Filled, PrinterImageBytes);
  EXPECT_EQ(bench.Ask(Packet(PrinterData, {})).Status, PrinterImageFull | PrinterUnprocessed);
  bench.Send(Packet(PrinterPrint, {1, 0, 0xE4, 0}));
  ASSERT_EQ(bench.jobs.size(), 1u);
  // 25 tile rows take 8000 bytes, so the memory ends inside the 26th, which is still printed
  // whole.
  EXPECT_EQ(bench.jobs[0].Rows, 26 * 8) << "the last tile row part-filled";
  EXPECT_EQ(bench.shades[0].back(), 0) << "its missing tiles blank";
}

TEST(Printer, ReaderFindsThePacketAfterNoiseAndSilence) {
  Bench bench;
  // Noise, a false start, then a packet.
  bench.Send({0x00, 0x33, 0x88, 0x12});
  // An 88 before the packet's own 88 33: the second 88 must count as a new start, not end the
  // search.
  Bytes noisy{0x88};
  const Bytes init = Packet(PrinterInitialise, {});
  noisy.insert(noisy.end(), init.begin(), init.end());
  EXPECT_EQ(bench.Send(noisy)[noisy.size() - 2], PrinterAlive);

  // A data packet given up after its header, and a status packet long after.
  const Bytes data = Packet(PrinterData, Band(1));
  // Six header bytes and two of the 640 data bytes. Without the timeout the status packet would be
  // swallowed as more data.
  bench.Send(Bytes(data.begin(), data.begin() + 8));
  bench.cycle += PrinterByteTimeoutCycles + 1;
  EXPECT_EQ(bench.Ask(Packet(PrinterStatus, {})), (Reply{0x81, 0x00}));

  // Half a byte, then silence: the next byte is whole again.
  for (int bit = 0; bit < 4; ++bit) bench.printer.Exchange(1, bench.cycle);
  // Were the four bits kept, every later byte would be read four bits out of step.
  bench.cycle += PrinterByteTimeoutCycles + 1;
  EXPECT_EQ(bench.Ask(Packet(PrinterStatus, {})), (Reply{0x81, 0x00}));

  // A game started since counts its cycles from 0 again.
  bench.Send(Bytes(data.begin(), data.begin() + 8));
  // A clock earlier than the last byte's must also drop the unfinished packet.
  bench.cycle = 0;
  EXPECT_EQ(bench.Ask(Packet(PrinterStatus, {})), (Reply{0x81, 0x00}));
}

TEST(Printer, StateBytesCarryAPacketUnderWay) {
  Bench bench;
  bench.Send(Packet(PrinterData, Band(0x0F)));
  // Expands to F0 F0 1 2 3 4. The first eight bytes are the header and the whole run, so the state
  // is saved between two control bytes, one bit into the second.
  const Bytes data = Packet(PrinterData, {0x80, 0xF0, 0x03, 1, 2, 3, 4}, 1);
  const Bytes head(data.begin(), data.begin() + 8);
  const Bytes tail(data.begin() + 8, data.end());
  bench.Send(head);
  bench.printer.Exchange(tail[0] >> 7, bench.cycle);  // the first bit of the next byte

  std::vector<std::uint8_t> bytes(PrinterStateBytes);
  bench.printer.Save(std::span<std::uint8_t, PrinterStateBytes>(bytes));
  Bench restored;
  ASSERT_TRUE(restored.printer.Load(std::span<const std::uint8_t, PrinterStateBytes>(bytes)));
  // The saved state goes with this time; a clock starting at 0 would look like a new game and lose
  // the packet.
  restored.cycle = bench.cycle;
  EXPECT_EQ(restored.printer.Output, bench.printer.Output) << "the output is the printer's own";
  // Load must leave the output alone. Both benches install the same function, so the context is
  // what tells them apart.
  EXPECT_EQ(restored.printer.OutputContext, &restored);

  for (Bench* b : {&bench, &restored}) {
    // The seven bits still to come, highest first, with no time passing between them.
    for (int bit = 6; bit >= 0; --bit) b->printer.Exchange(tail[0] >> bit & 1, b->cycle);
    b->Send(Bytes(tail.begin() + 1, tail.end()));
    b->Send(Packet(PrinterData, {}));
    b->Send(Packet(PrinterPrint, {1, 0, 0xE4, 0}));
  }
  ASSERT_EQ(restored.jobs.size(), 1u);
  // 640 + 6 bytes reach into a third tile row, hence 24 rows.
  EXPECT_EQ(restored.jobs[0].Rows, 24) << "the packet's six bytes taken after the band";
  EXPECT_EQ(restored.shades, bench.shades);

  struct Damage {
    const char* what;
    std::size_t offset;
    std::uint8_t value;
  };
  // Each case spoils one byte of a state that loads, so the refusal can come only from that field.
  for (const Damage& d : {Damage{"bit count 8", 1, 8}, Damage{"phase 11", 12, 11},
                          Damage{"filled past the memory", 30, 0x21}, Damage{"a flag of 2", 34, 2},
                          Damage{"printing for 4", 37, 4}}) {
    SCOPED_TRACE(d.what);
    Bytes bad = bytes;
    bad[d.offset] = d.value;
    // A refused load must leave the printer as it was, so Filled and At are compared with a copy
    // taken before it.
    Printer untouched = restored.printer;
    EXPECT_FALSE(restored.printer.Load(std::span<const std::uint8_t, PrinterStateBytes>(bad)));
    EXPECT_EQ(restored.printer.Filled, untouched.Filled);
    EXPECT_EQ(restored.printer.At, untouched.At);
  }
}

}  // namespace
}  // namespace gb
