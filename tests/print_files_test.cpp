// Prints as files: their names beside the game, the picture with its margins,
// the first free number, and a write that fails.
#include "app/print_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/gfx_mem.h"
#include "tests/gbrun_fixture.h"

namespace gb {
namespace {

// Only the last extension of the last path component is cut. In "a.b/c.d.gb" just ".gb" goes, the
// dot of "old.dir" is no extension, and neither is the one that begins ".hidden". The number is
// padded to three digits.
TEST(PrintFiles, NameIsTheGamesWithoutItsExtension) {
  struct Case {
    const char* game;
    int number;
    const char* print;
  };
  const Case cases[] = {
      {"games/Quest.gb", 1, "games/Quest-print-001.png"},
      {"Quest.GB", 42, "Quest-print-042.png"},
      {"roms/tetris", 7, "roms/tetris-print-007.png"},
      {"a.b/c.d.gb", 999, "a.b/c.d-print-999.png"},
      {"old.dir/tetris", 1, "old.dir/tetris-print-001.png"},
      {"/tmp/.hidden", 1, "/tmp/.hidden-print-001.png"},
      {"SNAP.GBS", 3, "SNAP-print-003.png"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PrintFileName(c.game, c.number), c.print) << c.game;
  }
}

TEST(PrintFiles, PictureHasItsMarginsAsWhiteRows) {
  const std::vector<std::uint8_t> shades = {0, 1, 2, 3};
  std::vector<std::uint8_t> row(PrintWidth * 2);
  // A row is 160 pixels, a multiple of 4, so both rows start at shade 0 and the shade at x is x %
  // 4.
  for (std::size_t i = 0; i < row.size(); ++i) row[i] = shades[i % 4];
  const PrintJob job{.MarginBefore = 2, .MarginAfter = 1, .Rows = 2, .Shades = row};
  int height = 0;
  const std::vector<std::uint8_t> rgb = PrintPicture(job, &height);
  ASSERT_EQ(height, 2 * PrintMarginRows + 2 + PrintMarginRows);
  ASSERT_EQ(rgb.size(), static_cast<std::size_t>(height) * PrintWidth * 3);
  // Reads the first of a pixel's three bytes, which is enough for a grey.
  const auto at = [&](int x, int y) {
    return rgb[(static_cast<std::size_t>(y) * PrintWidth + x) * 3];
  };
  const int first = 2 * PrintMarginRows;
  // Columns 159 and 3 hold shade 3, black inside the picture, so finding white there just above
  // and just below it shows exactly where the margins meet it.
  EXPECT_EQ(at(159, first - 1), 0xFF);
  EXPECT_EQ(at(0, first), 0xFF);
  EXPECT_EQ(at(1, first), 0xAA);
  EXPECT_EQ(at(2, first + 1), 0x55);
  EXPECT_EQ(at(159, first + 1), 0x00);
  EXPECT_EQ(at(3, first + 2), 0xFF);
  EXPECT_EQ(at(159, height - 1), 0xFF);
}

TEST(PrintFiles, WriteTakesTheFirstFreeNameAndKeepsWhatIsThere) {
  testing::TempDir dir;
  const std::string game = dir / "Quest.gb";
  const std::vector<std::uint8_t> shades(PrintWidth * 8, 3);
  const PrintJob job{.Rows = 8, .Shades = shades};
  testing::WriteText(dir / "Quest-print-001.png", "someone's");
  // A dangling link counts as taken. A check that follows links would call 002 free, and the write
  // would then create "nowhere" through it.
  std::filesystem::create_symlink("nowhere", dir / "Quest-print-002.png");

  std::string written;
  std::string why;
  ASSERT_EQ(WritePrint(job, game, &written, &why), 1) << why;
  EXPECT_EQ(written, dir / "Quest-print-003.png");
  const testing::RgbImage image = testing::ReadPng(written);
  EXPECT_EQ(image.Width, PrintWidth);
  // With no margins named in the job, the picture is its 8 rows alone.
  EXPECT_EQ(image.Height, 8);
  EXPECT_EQ(testing::ReadText(dir / "Quest-print-001.png"), "someone's");
  EXPECT_FALSE(std::filesystem::exists(dir / "nowhere"));

  // The setting outlives the call, so it goes back to -1 straight after it, before another test
  // writes a file.
  FailWriteAfterBytes = 10;
  EXPECT_EQ(WritePrint(job, game, &written, &why), 0);
  FailWriteAfterBytes = -1;
  // The first print took 003, so the failing one tries 004, names it in the reason and leaves no
  // partial file behind.
  EXPECT_EQ(why, dir / "Quest-print-004.png");
  EXPECT_FALSE(std::filesystem::exists(dir / "Quest-print-004.png"));
}

}  // namespace
}  // namespace gb
