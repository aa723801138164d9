// The printer end to end: a cartridge that prints a known picture through
// the link port under the console's rules, run by gbrun with the printer
// attached (by option and by prefs) and without, and the PNG it leaves.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/gbrun_fixture.h"
#include "tests/printer_packets.h"

namespace gb {
namespace {

using testing::Bytes;
using testing::Cartridge;
using testing::PrinterPacket;
using testing::ReadBytes;
using testing::ReadPng;
using testing::RunGbrun;
using testing::SectionOffset;
using testing::TempDir;
using testing::WriteBytes;
using testing::WriteText;

// Sends each packet a byte at a time on the internal clock and logs the two
// bytes that came back at its end (the alive byte and the status) from C100
// on; polls the status while it says "printing" (8 polls at most), then
// sends a packet with a wrong checksum. At the end C0FE holds the log's
// length in bytes and C0FF is 42.
constexpr const char* PrintsCode = R"(
start:
  di
  ld sp, $DFF0
  ld de, $C100
  ld hl, p_init
  ld bc, p_init_end - p_init
  call packet
  ld hl, p_data
  ld bc, p_data_end - p_data
  call packet
  ld hl, p_packed
  ld bc, p_packed_end - p_packed
  call packet
  ld hl, p_status
  ld bc, p_status_end - p_status
  call packet
  ld hl, p_empty
  ld bc, p_empty_end - p_empty
  call packet
  ld hl, p_print
  ld bc, p_print_end - p_print
  call packet
  ld a, 8
  ld ($C0F2), a
poll:
  ld hl, p_status
  ld bc, p_status_end - p_status
  call packet
  dec de
  ld a, (de)
  inc de
  bit 1, a
  jr z, polled
  ld a, ($C0F2)
  dec a
  ld ($C0F2), a
  jr nz, poll
polled:
  ld hl, p_bad
  ld bc, p_bad_end - p_bad
  call packet
  ld a, e
  ld ($C0FE), a
  ld a, $42
  ld ($C0FF), a
done:
  jr done

packet:
  ld a, (hl+)
  call send
  push af
  ld a, ($C0F1)
  ld ($C0F0), a
  pop af
  ld ($C0F1), a
  dec bc
  ld a, b
  or c
  jr nz, packet
  ld a, ($C0F0)
  ld (de), a
  inc de
  ld a, ($C0F1)
  ld (de), a
  inc de
  ret

send:
  ldh ($01), a
  ld a, $81
  ldh ($02), a
.wait:
  ldh a, ($02)
  bit 7, a
  jr nz, .wait
  ldh a, ($01)
  ret
)";

void AppendBytes(std::string* out, const char* label, const Bytes& bytes) {
  *out += std::string(label) + ":\n";
  for (std::size_t i = 0; i < bytes.size(); i += 16) {
    *out += "  db ";
    for (std::size_t j = i; j < bytes.size() && j < i + 16; ++j) {
      char number[8];
      std::snprintf(number, sizeof number, "%s$%02X", j == i ? "" : ", ", bytes[j]);
      *out += number;
    }
    *out += "\n";
  }
  *out += std::string(label) + "_end:\n";
}

// The picture: tile row 0 with colours 0 1 2 3 across every tile, sent as
// it is; tile row 1 with its first tile colour 2 and the rest colour 3, sent
// compressed (a run of 16 literals, then runs). Printed with one feed
// before, two after, and palette 93: colours 0 1 2 3 as shades 3 0 1 2.
std::string PrintsCartridgeBody() {
  Bytes stripes;
  for (int i = 0; i < 160; ++i) {
    stripes.push_back(0x55);
    stripes.push_back(0x33);
  }
  Bytes packed{0x0F};
  for (int i = 0; i < 8; ++i) {
    packed.push_back(0x00);
    packed.push_back(0xFF);
  }
  for (const std::uint8_t control : {0xFF, 0xFF, 0xAC}) {
    packed.push_back(control);
    packed.push_back(0xFF);
  }
  std::string body = PrintsCode;
  AppendBytes(&body, "p_init", PrinterPacket(0x01, {}));
  AppendBytes(&body, "p_data", PrinterPacket(0x04, stripes));
  AppendBytes(&body, "p_packed", PrinterPacket(0x04, packed, 1));
  AppendBytes(&body, "p_status", PrinterPacket(0x0F, {}));
  AppendBytes(&body, "p_empty", PrinterPacket(0x04, {}));
  AppendBytes(&body, "p_print", PrinterPacket(0x02, {1, 0x12, 0x93, 0x40}));
  AppendBytes(&body, "p_bad", PrinterPacket(0x0F, {}, 0, 1));
  return body;
}

// The log the cartridge left in the snapshot: (alive, status) pairs.
Bytes ReplyLog(const std::string& snapshot_path) {
  const Bytes snapshot = ReadBytes(snapshot_path);
  const long ram = SectionOffset(snapshot, "RAM_");
  if (ram < 0 || snapshot[static_cast<std::size_t>(ram) + 0xC0FF] != 0x42) return {};
  const auto start = snapshot.begin() + ram + 0xC100;
  return Bytes(start, start + snapshot[static_cast<std::size_t>(ram) + 0xC0FE]);
}

constexpr std::array<std::uint8_t, 3> White = {0xFF, 0xFF, 0xFF};

std::array<std::uint8_t, 3> Grey(std::uint8_t level) {
  return {level, level, level};
}

class PrinterRun : public ::testing::Test {
 protected:
  void SetUp() override {
    games_ = dir_ / "my games";
    std::filesystem::create_directory(games_);
    WriteBytes(games_ + "/prints.gb", Cartridge(PrintsCartridgeBody().c_str()));
  }

  testing::RunResult Run(const std::string& prefs, bool option) {
    WriteText(dir_ / "prefs", prefs);
    std::vector<std::string> args{"--frames", "60", "--save-at", "59", "s.gbs"};
    if (option) args.emplace_back("--printer");
    args.push_back(games_ + "/prints.gb");
    return RunGbrun(dir_, args, 60);
  }

  std::string Print(int number) const {
    char name[32];
    std::snprintf(name, sizeof name, "/prints-print-%03d.png", number);
    return games_ + name;
  }

  TempDir dir_;
  std::string games_;
};

// With the printer: the replies of the printing states, a checksum error,
// and the picture with its margins through the palette, beside the
// cartridge; PRINTER=1 in prefs attaches it as the option does, and a
// second print takes the next number.
TEST_F(PrinterRun, PrintsTheCartridgesPictureBesideIt) {
  const Bytes expected = {0x81, 0x00,  // initialise
                          0x81, 0x00,  // the stripes
                          0x81, 0x08,  // the compressed row: the stripes unprocessed
                          0x81, 0x08,  // status
                          0x81, 0x08,  // the empty data packet
                          0x81, 0x08,  // print
                          0x81, 0x06, 0x81, 0x06, 0x81, 0x06,  // printing
                          0x81, 0x04,                          // printed
                          0x81, 0x05};                         // the wrong checksum
  const testing::RunResult run = Run("CPU=1\n", true);
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(ReplyLog(dir_ / "s.gbs"), expected);

  const testing::RgbImage image = ReadPng(Print(1));
  ASSERT_EQ(image.Width, 160);
  ASSERT_EQ(image.Height, 16 + 16 + 32);
  const std::array<std::array<std::uint8_t, 3>, 4> stripes = {Grey(0x00), White, Grey(0xAA),
                                                              Grey(0x55)};
  for (int y = 0; y < image.Height; ++y) {
    for (int x = 0; x < image.Width; ++x) {
      std::array<std::uint8_t, 3> want = White;
      if (y >= 16 && y < 24) want = stripes[static_cast<std::size_t>(x % 4)];
      if (y >= 24 && y < 32) want = x < 8 ? Grey(0xAA) : Grey(0x55);
      ASSERT_EQ(image.At(x, y), want) << "pixel " << x << ", " << y;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(Print(2)));

  const testing::RunResult again = Run("CPU=1\nPRINTER=1\n", false);
  ASSERT_EQ(again.Status, 0) << again.Err;
  EXPECT_EQ(ReplyLog(dir_ / "s.gbs"), expected);
  EXPECT_EQ(ReadBytes(Print(2)), ReadBytes(Print(1)));
}

// Nothing attached, every byte comes back FF and the polls run out; under
// this core's own rules the printer is not on the port. Nothing is written.
TEST_F(PrinterRun, WithoutAPrinterEveryByteComesBackFF) {
  for (const auto& [prefs, option] : {std::pair{"CPU=1\n", false}, std::pair{"", true}}) {
    SCOPED_TRACE(prefs);
    const testing::RunResult run = Run(prefs, option);
    ASSERT_EQ(run.Status, 0) << run.Err;
    if (prefs[0] != '\0') {
      EXPECT_EQ(ReplyLog(dir_ / "s.gbs"), Bytes((6 + 8 + 1) * 2, 0xFF));
    }
    EXPECT_FALSE(std::filesystem::exists(Print(1)));
  }
}

// Every name taken: a line on standard error, and the game goes on.
TEST_F(PrinterRun, APrintThatCannotBeWrittenIsSaidAndPlayGoesOn) {
  for (int number = 1; number <= 999; ++number) WriteText(Print(number), "");
  const testing::RunResult run = Run("CPU=1\n", true);
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(ReplyLog(dir_ / "s.gbs").size(), 22u) << "the cartridge ran to its end";
  EXPECT_NE(run.Err.find("Could not write the print: "), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find("prints-print-999.png and every number before it are taken"),
            std::string::npos)
      << run.Err;
  EXPECT_EQ(ReadBytes(Print(1)).size(), 0u);
}

}  // namespace
}  // namespace gb
