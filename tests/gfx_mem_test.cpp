// Runtime services, images, the screen palette, the blit queue and the
// presentation, run on the headless host.
#include "platform/gfx_mem.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "media/picture.h"
#include "platform/host_headless.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/port.h"
#include "tests/temp_dir.h"

namespace gb {
namespace {

using testing::TempDir;

namespace fs = std::filesystem;

// A fresh directory for the files of one test, removed with everything in it.

void write_file(const std::string& path, const std::string& bytes) {
  // The stream is a temporary, so it is flushed and closed when this statement ends and the bytes
  // can be read back as soon as the helper returns. Binary mode keeps every byte as given.
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string read_file(const std::string& path) {
  // A file that cannot be opened gives an empty string, the same result as an empty file, because
  // the iterator over a failed stream equals the end iterator at once.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// In a death test's child: stdout from here on goes to `path`.
void send_stdout_to(const std::string& path) {
  // Flushing first sends text already buffered to the old stdout. Otherwise it would land in the
  // file and break the exact comparisons of the tests that read it.
  std::fflush(stdout);
  // The swap is made on the descriptor, so output through stdio and direct writes to STDOUT_FILENO
  // both reach the file. The extra descriptor can be closed because STDOUT_FILENO keeps the file
  // open.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(fd, STDOUT_FILENO);
  ::close(fd);
}

// Every test starts from the state after start-up, without a pointer.
class GfxMem : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both resets come before the screen image is made, so nothing from an earlier test is left in
    // the state this test builds on. The image is made directly, without GXInitiateHardware, so
    // these tests start with no open display.
    HeadlessReset();
    ResetGfxMem();
    ScreenImage = GXMakeImage(ScreenWidth, ScreenHeight);
    std::fill_n(ScreenImage->Pixels, ScreenWidth * ScreenHeight, 0);
    // Colours 254 and 255 belong to the pointer. Marking them reserved here gives colour matching
    // the same limits it has after start-up.
    Reserved[254] = Reserved[255] = 1;
  }
  void TearDown() override {
    ResetGfxMem();
    HeadlessReset();
  }
};

using GfxMemDeathTest = GfxMem;

// ---------------------------------------------------------------- memory

TEST_F(GfxMem, GetMemClearsUnderFlagOneAndFailsWithNullWithoutFlagTwo) {
  auto* cleared = static_cast<std::uint8_t*>(GXGetMem(4096, MemClear | MemFatal));
  ASSERT_NE(cleared, nullptr);
  EXPECT_TRUE(std::all_of(cleared, cleared + 4096, [](std::uint8_t b) { return b == 0; }));
  GXFreeMem(cleared);

  // A request for zero bytes is not a failure: it gives a block that has to be freed like any
  // other, so null can stand for failure alone.
  void* empty = GXGetMem(0, 0);
  EXPECT_NE(empty, nullptr);
  GXFreeMem(empty);

  EXPECT_EQ(GXGetMem(-1, 0), nullptr);
  // The countdown names the allocation that fails, counted from here. With 2, the first request
  // succeeds, the second returns null, and the counter then rests at 0, where it injects nothing
  // more.
  FailAllocationCountdown = 2;
  void* first = GXGetMem(16, 0);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(GXGetMem(16, MemClear), nullptr);
  EXPECT_EQ(FailAllocationCountdown, 0);
  GXFreeMem(first);
}

// The statement runs in a child process, so the redirected stdout and the armed countdown never
// reach the parent. The empty pattern accepts whatever is on stderr; the message itself goes to
// stdout and is read from the file once the child has ended.
TEST_F(GfxMemDeathTest, FailedAllocationUnderFlagTwoEndsTheProgram) {
  TempDir dir;
  const std::string out = dir / "stdout";
  EXPECT_EXIT(GXLeaveOnQuit([&] {
                send_stdout_to(out);
                FailAllocationCountdown = 1;
                GXGetMem(16, MemFatal);
              }),
              ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(read_file(out), "Ran out of memory\n");
}

// A way out met below the program is a request its caller may catch: the
// message and the hook wait for the program's GXLeave, and the process goes on.
TEST_F(GfxMem, AFatalConditionIsAQuitRequestTheCallerCatches) {
  static int hook_runs = 0;
  // The counter is static because the hook captures nothing, so it is set back here for the case
  // that the test runs more than once in one process.
  hook_runs = 0;
  PlatformHooks.Quit = [] { ++hook_runs; };
  FailAllocationCountdown = 1;
  bool caught = false;
  try {
    // No GXLeaveOnQuit surrounds this call, so the QuitRequest travels straight to the catch
    // below. The hook count staying at 0 shows that the throw alone does none of the closing work.
    GXGetMem(16, MemFatal);
  } catch (const QuitRequest& quit) {
    caught = true;
    EXPECT_TRUE(quit.HasMessage);
    EXPECT_STREQ(quit.Message.data(), "Ran out of memory\n");
  }
  EXPECT_TRUE(caught);
  EXPECT_EQ(hook_runs, 0);
  PlatformHooks.Quit = nullptr;
  FailAllocationCountdown = 0;

  // A message beyond 255 characters is cut there; a null format has none.
  try {
    GXQuitCode("%s", std::string(300, 'x').c_str());
  } catch (const QuitRequest& quit) {
    EXPECT_EQ(std::strlen(quit.Message.data()), QuitMessageChars);
  }
  try {
    GXQuitCode(nullptr);
  } catch (const QuitRequest& quit) {
    EXPECT_FALSE(quit.HasMessage);
  }
}

// ---------------------------------------------------------------- files

TEST_F(GfxMem, LoadAndSaveRoundTripEveryByte) {
  TempDir dir;
  std::string bytes;
  // The 768 bytes hold each byte value three times, among them zero, line feed and carriage
  // return, so an early stop at a zero or a translation of line ends would change the result.
  for (int i = 0; i < 3 * 256; ++i) bytes.push_back(static_cast<char>(i));
  write_file(dir / "in.bin", bytes);

  int size = -1;
  std::uint8_t* block = GXLoadFileToMemory((dir / "in.bin").c_str(), &size);
  ASSERT_NE(block, nullptr);
  ASSERT_EQ(size, static_cast<int>(bytes.size()));
  EXPECT_EQ(GXSaveMemoryToFile(block, size, (dir / "out.bin").c_str()), 1);
  GXFreeMem(block);
  EXPECT_EQ(read_file(dir / "out.bin"), bytes);
}

// The size starts at -1 to show that a 0 was really stored. An empty file must differ from a
// failed load: it gives a block the caller frees, while a failure gives null.
TEST_F(GfxMem, LoadOfAnEmptyFileGivesABlockAndSizeZero) {
  TempDir dir;
  write_file(dir / "empty", "");
  int size = -1;
  std::uint8_t* block = GXLoadFileToMemory((dir / "empty").c_str(), &size);
  EXPECT_NE(block, nullptr);
  EXPECT_EQ(size, 0);
  GXFreeMem(block);
}

// A refused load returns null and does not write the size, which is why 1234 has to survive. The
// limit is inclusive: a file of exactly MaxLoadFileBytes loads, one byte more is refused.
TEST_F(GfxMem, LoadRefusesWhatIsNoOrdinaryFileOrTooLargeLeavingTheSize) {
  TempDir dir;
  fs::create_directory(dir / "folder");
  // Opening a FIFO for reading normally blocks until something opens it for writing. Nothing does
  // here, so a load that simply opened the path would hang the test.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);  // must not wait for a writer
  { std::ofstream(dir / "huge"); }
  fs::resize_file(dir / "huge", MaxLoadFileBytes + 1);  // sparse: no real disk space
  write_file(dir / "limit", "");
  fs::resize_file(dir / "limit", MaxLoadFileBytes);

  for (const char* name : {"missing", "folder", "fifo", "huge"}) {
    SCOPED_TRACE(name);
    int size = 1234;
    EXPECT_EQ(GXLoadFileToMemory((dir / name).c_str(), &size), nullptr);
    EXPECT_EQ(size, 1234);
  }
  int size = 0;
  std::uint8_t* block = GXLoadFileToMemory((dir / "limit").c_str(), &size);
  EXPECT_NE(block, nullptr);
  EXPECT_EQ(size, MaxLoadFileBytes);
  GXFreeMem(block);
}

// A save that fails in any way returns 0, leaves the old file as it was and
// leaves no temporary file behind.
TEST_F(GfxMem, FailedSaveKeepsTheOldFile) {
  // The save writes 8 bytes, so budgets of 0, 3 and 7 stop it before the first byte, in the middle
  // and just before the last. The last two cases inject nothing and fail through the target path
  // itself.
  struct Case {
    const char* what;
    int fail_after_bytes;  // -1: no injected failure
    const char* target;    // inside the test directory
  };
  const Case cases[] = {
      {"write fails at once", 0, "game.sav"},
      {"write fails after a few bytes", 3, "game.sav"},
      {"write fails one byte short", 7, "game.sav"},
      {"target is a directory", -1, "folder"},
      {"directory missing", -1, "nowhere/game.sav"},
  };
  const std::string new_bytes = "NEWDATA!";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir / "game.sav", "old contents");
    fs::create_directory(dir / "folder");
    FailWriteAfterBytes = c.fail_after_bytes;
    EXPECT_EQ(GXSaveMemoryToFile(new_bytes.data(), static_cast<int>(new_bytes.size()),
                                 (dir / c.target).c_str()),
              0);
    // The injection is switched off before the checks, so it ends with the one save it is meant
    // for.
    FailWriteAfterBytes = -1;
    EXPECT_EQ(read_file(dir / "game.sav"), "old contents");
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
    // The two names are game.sav and folder. A temporary file left by the failed save would be a
    // third.
    EXPECT_EQ(dir.Names().size(), 2u);
  }
  // A read-only file system cannot take a temporary file, whoever asks.
  EXPECT_EQ(GXSaveMemoryToFile("x", 1, "/proc/gfx_mem_test.sav"), 0);
}

TEST_F(GfxMemDeathTest, SaveIntoAReadOnlyDirectoryFailsAndKeepsTheOldFile) {
  TempDir dir;
  const std::string target = dir / "game.sav";
  write_file(target, "old contents");
  // Without write permission on the directory no new name can be created in it, although game.sav
  // itself may still be writable. A save that fell back to writing over the old file in place
  // would therefore be noticed.
  fs::permissions(dir.Path(), fs::perms::owner_read | fs::perms::owner_exec |
                                  fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  // Root may write anywhere, so the save runs as an ordinary user.
  EXPECT_EXIT(
      {
        if (::geteuid() == 0 && ::setuid(65534) != 0) std::_Exit(3);
        std::_Exit(GXSaveMemoryToFile("new", 3, target.c_str()) == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // The child leaves with 0 when the save was refused, 1 when it was not, and 3 when it could not
  // give up root, so a problem with the set-up is not mistaken for a wrong save.
  EXPECT_EQ(read_file(target), "old contents");
  EXPECT_EQ(dir.Names().size(), 1u);
}

TEST_F(GfxMem, SaveReplacesTheFileALinkNamesAndKeepsItsPermissions) {
  TempDir dir;
  write_file(dir / "real.sav", "old");
  ::chmod((dir / "real.sav").c_str(), 0640);
  // The link's target is relative and so resolves from the link's own directory. A save that
  // renamed its new file over the link's path would replace the link and leave real.sav old.
  fs::create_symlink("real.sav", dir / "link.sav");

  EXPECT_EQ(GXSaveMemoryToFile("new bytes", 9, (dir / "link.sav").c_str()), 1);
  EXPECT_TRUE(fs::is_symlink(dir / "link.sav"));
  EXPECT_EQ(read_file(dir / "real.sav"), "new bytes");
  struct stat info {};
  ASSERT_EQ(::stat((dir / "real.sav").c_str(), &info), 0);
  // The file type bits are masked off so that only the permission bits are compared. Mode 0640
  // differs from what a new file gets under the common mask 022, which is 0644, so a replacement
  // with default permissions would show.
  EXPECT_EQ(info.st_mode & 07777, 0640u);

  // A new file gets the usual permissions, not a temporary file's private ones.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  EXPECT_EQ(GXSaveMemoryToFile("", 0, (dir / "fresh.sav").c_str()), 1);
  ASSERT_EQ(::stat((dir / "fresh.sav").c_str(), &info), 0);
  // A process can read its umask only by setting one, hence the set and restore above. With a mask
  // of 022 the expected mode is 0666 without 022, which is 0644.
  EXPECT_EQ(info.st_mode & 07777, 0666u & ~mask);
  EXPECT_EQ(info.st_size, 0);
}

// ---------------------------------------------------------------- clock

TEST_F(GfxMem, TimerCounts91TicksPerSecondAndNeverGoesBack) {
  EXPECT_EQ(GXTicksPerSecond(), 91);
  const int real_first = GXTimer();
  EXPECT_GE(GXTimer(), real_first);

  // From here time moves only when the test advances it, so exact tick counts can be compared.
  HeadlessSetManualClock(true);
  const int start = GXTimer();
  HeadlessAdvanceClock(1'000'000);
  EXPECT_EQ(GXTimer(), start + 91);
  HeadlessAdvanceClock(10'000'000);
  // The advances add up to 11 seconds, so the count is 91 * 11 = 1001 ticks past the start.
  // Measuring from the start also shows that no fraction is lost between the two calls.
  EXPECT_EQ(GXTimer(), start + 91 * 11);
  int previous = GXTimer();
  for (int step = 0; step < 200; ++step) {
    // One tick lasts about 10,989 microseconds, so a step of 1,013 usually leaves the count
    // unchanged and the 200 steps together cover about 18 ticks. Equal readings are therefore
    // allowed, smaller ones are not.
    HeadlessAdvanceClock(1'013);
    const int now = GXTimer();
    EXPECT_GE(now, previous);
    previous = now;
  }
  HeadlessSetManualClock(false);  // back on the real clock, which is behind
  EXPECT_GE(GXTimer(), previous);
}

// ---------------------------------------------------------------- quitting

void quit_hook() {
  // This puts a mark in the same stream as the message, so the captured file shows both that the
  // hook ran and that it ran after the message.
  std::fputs("[battery written]", stdout);
}

TEST_F(GfxMemDeathTest, QuitWritesTheMessageExactlyRunsTheHookAndExitsWithOne) {
  struct Case {
    const char* what;
    const char* format;
    const char* argument;
    std::string expected;
  };
  const std::string long_name(300, 'n');
  const Case cases[] = {
      {"per-cent signs in an argument stay as they are", "Cannot load %s\n", "100%s%d%n.gb",
       "Cannot load 100%s%d%n.gb\n"},
      {"null format writes nothing", nullptr, nullptr, ""},
      {"a long message is cut at 255 characters", "%s", long_name.c_str(), std::string(255, 'n')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string out = dir / "stdout";
    EXPECT_EXIT(GXLeaveOnQuit([&] {
                  send_stdout_to(out);
                  PlatformHooks.Quit = quit_hook;
                  // GXQuitCode leaves by throwing, so in the null case the call below is not
                  // reached with a null format.
                  if (c.format == nullptr) GXQuitCode(nullptr);
                  GXQuitCode(c.format, c.argument);
                }),
                ::testing::ExitedWithCode(1), "");
    // The whole output is compared, so a message written twice, a hook run twice or a mark ahead
    // of the message would all fail.
    EXPECT_EQ(read_file(out), c.expected + "[battery written]");
  }
}

// QuitStatus of 0 replaces the usual exit status of 1. Two other statuses tell failures apart: 3
// means the screen did not open, 4 that it was still open when the exit handlers ran. The handler
// works because the screen must be closed before the process begins its normal exit.
TEST_F(GfxMemDeathTest, QuitExitsWithTheRunnersStatusAndClosesTheScreen) {
  EXPECT_EXIT(GXLeaveOnQuit([&] {
                QuitStatus = 0;
                OpenScreen();
                if (!HeadlessFrameOpen()) std::_Exit(3);
                std::atexit([] {
                  if (HeadlessFrameOpen()) std::_Exit(4);
                });
                GXQuitCode("done\n");
              }),
              ::testing::ExitedWithCode(0), "");
}

// A fatal error inside the hook (say, out of memory while writing the battery)
// ends the program instead of running the hook again and again.
TEST_F(GfxMemDeathTest, HookThatQuitsRunsOnce) {
  TempDir dir;
  const std::string out = dir / "stdout";
  EXPECT_EXIT(GXLeaveOnQuit([&] {
                send_stdout_to(out);
                // The hook quits in its turn. Its message is still written, after the first one,
                // but the hook is not entered again, so each text appears once.
                PlatformHooks.Quit = [] { GXQuitCode("hook\n"); };
                GXQuitCode("first\n");
              }),
              ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(read_file(out), "first\nhook\n");
}

// ---------------------------------------------------------------- palette

std::vector<GXColor> ramp(int count) {
  // Entry i is (10 + i, 100 + i, 200 + i). The three channels lie far apart, so a swapped channel
  // or a wrong index gives a visibly different value. The counts used here are at most 10, so no
  // channel wraps past 255.
  std::vector<GXColor> colours;
  colours.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i)
    colours.push_back(GXColor{static_cast<std::uint8_t>(10 + i), static_cast<std::uint8_t>(100 + i),
                              static_cast<std::uint8_t>(200 + i), 0});
  return colours;
}

TEST_F(GfxMem, SetPaletteRangeStopsShortOfThePointerColours) {
  const std::vector<GXColor> colours = ramp(10);
  // Ramp entries 8 and 9 go to display colours 254 and 255. MasterPalette is left alone by
  // SetPalette, which is why its two entries are still 0 further down.
  SetPalette(254, 2, colours.data() + 8);  // the pointer colours, on the display only
  GXSetPaletteRange(colours.data(), 250, 10);
  for (int i = 250; i < 254; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(MasterPalette[i].Red, 10 + i - 250);
    // The display holds six bits per channel, while MasterPalette keeps all eight. A blue of 203,
    // for instance, is shown as 203 >> 2 = 50.
    EXPECT_EQ(HeadlessPalette()[i].R, (10 + i - 250) >> 2);
    EXPECT_EQ(HeadlessPalette()[i].B, (200 + i - 250) >> 2);
  }
  EXPECT_EQ(MasterPalette[254].Red, 0);
  EXPECT_EQ(MasterPalette[255].Red, 0);
  // The value is 108 >> 2 = 27, from the earlier SetPalette. Had the range call gone on to colour
  // 254, it would have put ramp entry 4 there, with a green of 104 >> 2 = 26.
  EXPECT_EQ(HeadlessPalette()[254].G, (100 + 8) >> 2);

  const auto before = MasterPalette;
  // These three calls have nothing left to set: one starts at the pointer colours, one beyond the
  // palette, and one has a count of 0.
  GXSetPaletteRange(colours.data(), 254, 2);
  GXSetPaletteRange(colours.data(), 300, 2);
  GXSetPaletteRange(colours.data(), 3, 0);
  EXPECT_EQ(std::memcmp(before.data(), MasterPalette.data(), sizeof before), 0);

  // Colours before 0 are skipped, the rest land where they belong.
  GXSetPaletteRange(colours.data(), -2, 4);
  // The range covers -2 to 1. Ramp entries 0 and 1 fall before the palette, so entries 2 and 3,
  // with reds 12 and 13, land in colours 0 and 1. Starting the ramp afresh at colour 0 would give
  // 10 instead.
  EXPECT_EQ(MasterPalette[0].Red, 12);
  EXPECT_EQ(MasterPalette[1].Red, 13);
  EXPECT_EQ(MasterPalette[2].Red, 0);
}

TEST_F(GfxMem, GetPaletteRangeCopiesWithoutCuttingTheCount) {
  const std::vector<GXColor> colours = ramp(4);
  GXSetPaletteRange(colours.data(), 250, 4);
  // The value 7 marks entries that were not written. Reading 8 colours from 252 reaches the end of
  // the palette after four, so the other four have to keep it.
  std::vector<GXColor> out(8, GXColor{7, 7, 7, 7});
  EXPECT_EQ(GXGetPaletteRange(out.data(), 252, 8), 1);
  EXPECT_EQ(out[0].Red, 12);
  EXPECT_EQ(out[1].Red, 13);
  EXPECT_EQ(out[2].Red, 0);  // colours 254 and 255 of MasterPalette
  EXPECT_EQ(out[3].Red, 0);
  EXPECT_EQ(out[4].Red, 7);  // nothing beyond the palette
}

TEST_F(GfxMem, ReserveColorsNeverReleasesThePointerColours) {
  GXReserveColors(0, 256, 0);
  EXPECT_TRUE(std::all_of(Reserved.begin(), Reserved.begin() + 254, [](auto f) { return f == 0; }));
  EXPECT_EQ(Reserved[254], 1);
  EXPECT_EQ(Reserved[255], 1);
  // The arguments are first colour, count and flag, so this reserves 16 to 47. The checks on 15
  // and 48 pin both ends.
  GXReserveColors(16, 32, 1);
  EXPECT_EQ(Reserved[15], 0);
  EXPECT_EQ(Reserved[16], 1);
  EXPECT_EQ(Reserved[47], 1);
  EXPECT_EQ(Reserved[48], 0);
}

TEST_F(GfxMem, MapColorPicksTheNearestFreeColourLowestFirst) {
  MasterPalette[3] = {100, 100, 100, 0};
  MasterPalette[5] = {110, 100, 100, 0};  // as far from 105 as colour 3
  MasterPalette[7] = {50, 60, 70, 9};
  MasterPalette[8] = {50, 60, 70, 0};
  MasterPalette[9] = {200, 0, 0, 0};
  struct Case {
    GXColor wanted;
    std::vector<int> reserved;
    int expected;
  };
  // The last case fits a sum of channel differences and not a sum of squares. With 9 reserved,
  // (200, 10, 0) is 210 away from black and 280 from colour 5, so colour 0 wins; by squares colour
  // 5 would be nearer, at 26,200 against 40,100.
  const Case cases[] = {
      {{105, 100, 100, 0}, {}, 3},   // tie: the lower number
      {{109, 100, 100, 0}, {}, 5},   // nearer one
      {{50, 60, 70, 0}, {}, 7},      // exact twice: the first; the spare byte plays no part
      {{50, 60, 70, 0}, {7}, 8},     // reserved colours are passed over
      {{0, 0, 0, 0}, {}, 0},         // all-black entries: colour 0 first
      {{0, 0, 0, 0}, {0, 1, 2}, 4},  // next black one
      {{200, 10, 0, 0}, {}, 9},     {{200, 10, 0, 0}, {9}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    Reserved.fill(0);
    Reserved[254] = Reserved[255] = 1;
    for (int r : c.reserved) Reserved[r] = 1;
    EXPECT_EQ(GXMapColor(&c.wanted), c.expected);
  }
  // With every colour reserved there is no candidate, and the result is -1. A caller has to check
  // for it before using the result as a pixel value.
  Reserved.fill(1);
  const GXColor any{1, 2, 3, 0};
  EXPECT_EQ(GXMapColor(&any), -1);
}

// ---------------------------------------------------------------- images

TEST_F(GfxMem, PictureToImageMapsEachPaletteEntryOnce) {
  MasterPalette[20] = {255, 0, 0, 0};
  MasterPalette[21] = {0, 255, 0, 0};
  MasterPalette[22] = {0, 0, 255, 0};
  // Keeping 0 out of the matching leaves it free to mean a clear pixel, so no picture colour can
  // become transparent by accident.
  Reserved[0] = 1;  // as after front-end start-up: nothing maps to 0
  std::array<GXColor, 3> palette{{{250, 5, 5, 0}, {0, 0, 240, 0}, {10, 240, 0, 0}}};
  // 3 x 2 pixels, rows 4 bytes apart; value 3 has no palette entry.
  std::array<std::uint8_t, 8> pixels{0, 1, 2, 99, 2, 3, 0, 99};
  Picture picture{3, 2, 4, pixels.data(), 3, palette.data()};

  // Picture values 0, 1 and 2 match screen colours 20, 22 and 21, and value 3, having no entry,
  // becomes 0. The 99s are row padding and must not appear in the image, whose rows are packed to
  // 3 bytes. The last argument has no effect here, since value 1 still becomes 22.
  GXImage* opaque = GXPictureToImage(&picture, 0, 1);
  ASSERT_NE(opaque, nullptr);
  EXPECT_EQ(opaque->Width, 3);
  EXPECT_EQ(opaque->BytesPerRow, 3);
  EXPECT_EQ(opaque->Transparent, 0);
  EXPECT_EQ(std::vector<std::uint8_t>(opaque->Pixels, opaque->Pixels + 6),
            (std::vector<std::uint8_t>{20, 22, 21, 21, 0, 20}));
  GXKillImage(opaque);

  // With the transparent flag set, the last argument names the picture value that is clear. Value
  // 2 now becomes 0 instead of 21; the other values map as before.
  GXImage* cut_out = GXPictureToImage(&picture, 1, 2);
  ASSERT_NE(cut_out, nullptr);
  EXPECT_EQ(cut_out->Transparent, 1);
  EXPECT_EQ(std::vector<std::uint8_t>(cut_out->Pixels, cut_out->Pixels + 6),
            (std::vector<std::uint8_t>{20, 22, 0, 0, 0, 20}));
  GXKillImage(cut_out);

  // Rows 2 bytes apart cannot hold 3 pixels, so the picture is refused with null, as a null
  // picture is.
  Picture short_rows{3, 2, 2, pixels.data(), 3, palette.data()};
  EXPECT_EQ(GXPictureToImage(&short_rows, 0, 0), nullptr);
  EXPECT_EQ(GXPictureToImage(nullptr, 0, 0), nullptr);
}

TEST_F(GfxMem, GetPictureOfTheGameBoyDisplayCarriesTheWholePalette) {
  for (int y = 0; y < ScreenHeight; ++y)
    for (int x = 0; x < ScreenWidth; ++x)
      ScreenImage->Pixels[y * ScreenWidth + x] = static_cast<std::uint8_t>(x + 3 * y);
  MasterPalette[17] = {1, 2, 3, 0};
  const GXRect game_boy_display{96, 33, 160, 144};

  Picture* grab = GXGetPicture(ScreenImage, &game_boy_display);
  ASSERT_NE(grab, nullptr);
  EXPECT_EQ(grab->Width, 160);
  EXPECT_EQ(grab->Height, 144);
  EXPECT_EQ(grab->BytesPerRow, 160);
  EXPECT_EQ(grab->NumColors, 256);
  EXPECT_EQ(std::memcmp(grab->Palette, MasterPalette.data(), sizeof MasterPalette), 0);
  EXPECT_EQ(grab->Pixels[0], static_cast<std::uint8_t>(96 + 3 * 33));
  // The last pixel is at column 96 + 159 = 255 and row 33 + 143 = 176 of the screen, so the fill
  // pattern gives 255 + 3 * 176, kept to its low byte.
  EXPECT_EQ(grab->Pixels[143 * 160 + 159], static_cast<std::uint8_t>(255 + 3 * 176));
  KillPicture(grab);

  // Whatever of the rectangle lies off the image reads as 0.
  const GXRect corner{318, 198, 4, 3};
  // Only columns 318 and 319 of rows 198 and 199 lie on the screen. The terms 594 and 597 are 3 *
  // 198 and 3 * 199; the right half of both rows and the whole third row are 0.
  Picture* edge = GXGetPicture(ScreenImage, &corner);
  ASSERT_NE(edge, nullptr);
  EXPECT_EQ(std::vector<std::uint8_t>(edge->Pixels, edge->Pixels + 12),
            (std::vector<std::uint8_t>{static_cast<std::uint8_t>(318 + 594),
                                       static_cast<std::uint8_t>(319 + 594), 0, 0,
                                       static_cast<std::uint8_t>(318 + 597),
                                       static_cast<std::uint8_t>(319 + 597), 0, 0, 0, 0, 0, 0}));
  KillPicture(edge);
}

TEST_F(GfxMemDeathTest, GetPictureOutOfMemoryIsFatal) {
  TempDir dir;
  const std::string out = dir / "stdout";
  const GXRect rect{0, 0, 8, 8};
  EXPECT_EXIT(GXLeaveOnQuit([&] {
                send_stdout_to(out);
                // The first allocation inside GXGetPicture succeeds and the second fails. The
                // message is its own, not the one GXGetMem gives under MemFatal.
                FailAllocationCountdown = 2;
                GXGetPicture(ScreenImage, &rect);
              }),
              ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(read_file(out), "GXGetPicture():Whoops!\n");
}

// ---------------------------------------------------------------- blits

BlitEntry* queue_fill(GXImage* dest, int x, int y, int width, int height, int colour) {
  // This only queues the fill; nothing is drawn until the queue runs. The whole entry is assigned
  // because a slot keeps its old contents, and the pointer is returned so that a test can alter
  // the entry before the run.
  BlitEntry* blit = GXNextBlit();
  *blit = BlitEntry{BlitFill, colour, nullptr, dest, 0, 0, width, height, x, y};
  return blit;
}

BlitEntry* queue_copy(GXImage* source, int sx, int sy, GXImage* dest, int dx, int dy, int width,
                      int height) {
  // The arguments follow the reading order source, destination, size, while the entry stores the
  // size before the destination position.
  BlitEntry* blit = GXNextBlit();
  *blit = BlitEntry{BlitCopy, 0, source, dest, sx, sy, width, height, dx, dy};
  return blit;
}

std::vector<std::uint8_t> pixels_of(const GXImage* image) {
  return std::vector<std::uint8_t>(image->Pixels,
                                   image->Pixels + image->BytesPerRow * image->Height);
}

TEST_F(GfxMem, FullQueueRunsItselfBeforeHandingOutTheFirstEntry) {
  GXImage* dest = GXMakeImage(256, 1);
  // Each fill colours one pixel with its own number, so every one of the 256 entries can be
  // checked on its own.
  for (int i = 0; i < 256; ++i) queue_fill(dest, i, 0, 1, 1, i + 0x100);  // low byte is the colour
  // The 256th entry fills the queue but does not run it, so pixel 200 is still 0. The next request
  // starts the run.
  EXPECT_EQ(IBlit, 256);
  EXPECT_EQ(dest->Pixels[200], 0);

  BlitEntry* next = GXNextBlit();
  EXPECT_EQ(next, &BlitList[0]);
  EXPECT_EQ(IBlit, 1);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(dest->Pixels[i], i) << i;
  EXPECT_EQ(next->Color, 0x100);  // entries are not cleared
  // Handing out the slot already counted it, and it still holds the first fill of dest. Setting
  // the count to 0 drops that entry, so killing dest has nothing queued to run.
  IBlit = 0;
  GXKillImage(dest);
}

TEST_F(GfxMem, BlitsRunInQueueOrderAndHonourTransparency) {
  GXImage* source = GXMakeImage(3, 2);
  const std::vector<std::uint8_t> source_pixels{5, 0, 6, 0, 7, 0};
  std::copy(source_pixels.begin(), source_pixels.end(), source->Pixels);
  GXImage* dest = GXMakeImage(4, 3);

  queue_fill(dest, 0, 0, 4, 3, 9);
  queue_copy(source, 0, 0, dest, 1, 1, 3, 2);  // opaque: the 0 bytes are copied too
  queue_fill(dest, 0, 0, 0, 3, 1);             // width 0
  queue_fill(dest, 0, 0, 4, 0, 1);             // height 0
  GXDoBlit();
  EXPECT_EQ(IBlit, 0);
  // The source rows 5 0 6 and 0 7 0 land at column 1 of rows 1 and 2, zeros included. The two
  // empty fills would have left 1s if either had drawn.
  EXPECT_EQ(pixels_of(dest), (std::vector<std::uint8_t>{9, 9, 9, 9, 9, 5, 0, 6, 9, 0, 7, 0}));

  source->Transparent = 1;
  queue_fill(dest, 0, 0, 4, 3, 9);
  queue_copy(source, 0, 0, dest, 1, 1, 3, 2);
  queue_copy(source, 1, 1, dest, 0, 0, 1, 1);  // a later blit draws over an earlier one
  GXDoBlit();
  // The zeros of the source now leave the 9s in place. The 7 at the top left is source pixel (1,
  // 1), copied by the last entry.
  EXPECT_EQ(pixels_of(dest), (std::vector<std::uint8_t>{7, 9, 9, 9, 9, 5, 9, 6, 9, 9, 7, 9}));
  GXKillImage(source);
  GXKillImage(dest);
}

TEST_F(GfxMem, CopyWithinOneImageTakesEachRowBeforeWritingIt) {
  for (int transparent : {0, 1}) {
    SCOPED_TRACE(transparent);
    GXImage* image = GXMakeImage(6, 1);
    const std::vector<std::uint8_t> start{1, 2, 0, 4, 5, 6};
    std::copy(start.begin(), start.end(), image->Pixels);
    image->Transparent = transparent;
    // Columns 0 to 3 are copied onto columns 2 to 5, so source and destination share columns 2 and
    // 3. In the transparent pass the 0 from column 2 leaves the 5 in column 4 as it was.
    queue_copy(image, 0, 0, image, 2, 0, 4, 1);
    GXDoBlit();
    // Byte by byte from the left would copy the 1 and 2 it has just written.
    const std::vector<std::uint8_t> expected = transparent
                                                   ? std::vector<std::uint8_t>{1, 2, 1, 2, 5, 4}
                                                   : std::vector<std::uint8_t>{1, 2, 1, 2, 0, 4};
    EXPECT_EQ(pixels_of(image), expected);
    GXKillImage(image);
  }
}

// An image whose pixels sit between guard bytes, to show that a blit never
// touches memory outside it.
struct GuardedImage {
  static constexpr int Guard = 64;
  static constexpr std::uint8_t GuardByte = 0xA5;
  std::vector<std::uint8_t> memory;
  GXImage image{};
  GuardedImage(int width, int height, int seed) : memory(width * height + 2 * Guard, GuardByte) {
    // The pixels start just after the first guard and the rows are packed, so a write one byte
    // before the first pixel or after the last one hits a guard byte.
    image = GXImage{width, height, width, memory.data() + Guard, 0};
    for (int i = 0; i < width * height; ++i) image.Pixels[i] = static_cast<std::uint8_t>(seed + i);
  }
  bool guards_intact() const {
    return std::all_of(memory.begin(), memory.begin() + Guard,
                       [](std::uint8_t b) { return b == GuardByte; }) &&
           std::all_of(memory.end() - Guard, memory.end(),
                       [](std::uint8_t b) { return b == GuardByte; });
  }
  // This reads through memory, not image.Pixels. Copying a GuardedImage copies that pointer
  // unchanged, so in a copy it still points into the original's memory.
  std::uint8_t at(long long x, long long y) const { return memory[Guard + y * image.Width + x]; }
};

// The parts of a rectangle that lie on both images are drawn exactly as an
// unclipped blit would draw them; nothing else changes.
TEST_F(GfxMem, BlitsAreCutToBothImages) {
  struct Case {
    const char* what;
    BlitEntry blit;  // Source and Dest are filled in below
  };
  // After the two null images come source x and y, width and height, then destination x and y. In
  // the second case source columns -3 to 2 go to columns 0 to 5: columns 0 to 2 have no source and
  // stay as they were, columns 3 to 5 receive source columns 0 to 2.
  const Case cases[] = {
      {"inside both", {BlitCopy, 0, nullptr, nullptr, 1, 1, 4, 3, 2, 2}},
      {"source left of its image", {BlitCopy, 0, nullptr, nullptr, -3, 0, 6, 2, 0, 0}},
      {"dest above its image", {BlitCopy, 0, nullptr, nullptr, 0, 0, 5, 5, 1, -2}},
      {"past the right edge of dest", {BlitCopy, 0, nullptr, nullptr, 0, 0, 8, 2, 6, 0}},
      {"past the bottom of source", {BlitCopy, 0, nullptr, nullptr, 0, 3, 3, 9, 0, 0}},
      {"huge width", {BlitCopy, 0, nullptr, nullptr, 0, 0, INT_MAX, 1, 1, 1}},
      {"far corners", {BlitCopy, 0, nullptr, nullptr, INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0, 0}},
      {"dest far off", {BlitCopy, 0, nullptr, nullptr, 0, 0, 4, 4, 1000, 0}},
      {"negative size", {BlitCopy, 0, nullptr, nullptr, 0, 0, -4, -4, 2, 2}},
      {"fill inside", {BlitFill, 0x1FE, nullptr, nullptr, 0, 0, 3, 2, 1, 1}},
      {"fill from off the top left", {BlitFill, 0x33, nullptr, nullptr, 0, 0, 4, 4, -2, -2}},
      {"fill past the bottom right", {BlitFill, 0x33, nullptr, nullptr, 0, 0, 50, 50, 6, 3}},
      {"fill of huge size", {BlitFill, 0x33, nullptr, nullptr, 0, 0, INT_MAX, INT_MAX, 0, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GuardedImage source(7, 5, 1);
    GuardedImage dest(8, 6, 100);
    // The copy has its own memory and serves as the state before the blit, read only through at(),
    // because its image still refers to dest.
    const GuardedImage before = dest;
    BlitEntry* blit = GXNextBlit();
    *blit = c.blit;
    blit->Source = &source.image;
    blit->Dest = &dest.image;
    GXDoBlit();

    EXPECT_TRUE(source.guards_intact());
    EXPECT_TRUE(dest.guards_intact());
    const BlitEntry& b = c.blit;
    for (long long y = 0; y < 6; ++y) {
      for (long long x = 0; x < 8; ++x) {
        // The expected pixel is worked out from the uncut rectangle, apart from any clipping. The
        // sums use long long because cases with INT_MIN and INT_MAX could overflow an int.
        const long long column = x - b.DestX, row = y - b.DestY;
        const long long sx = b.SourceX + column, sy = b.SourceY + row;
        std::uint8_t expected = before.at(x, y);
        if (column >= 0 && column < b.Width && row >= 0 && row < b.Height) {
          // A fill depends on the destination alone, and only the low byte of its colour is
          // stored: 0x1FE gives 0xFE.
          if (b.Type == BlitFill)
            expected = static_cast<std::uint8_t>(b.Color);
          else if (sx >= 0 && sx < 7 && sy >= 0 && sy < 5)
            expected = source.at(sx, sy);
        }
        ASSERT_EQ(dest.at(x, y), expected) << "at " << x << "," << y;
      }
    }
  }
  // A blit with no image draws nothing.
  GuardedImage dest(8, 6, 100);
  const GuardedImage before = dest;
  queue_copy(nullptr, 0, 0, &dest.image, 0, 0, 4, 4);
  queue_copy(&dest.image, 0, 0, nullptr, 0, 0, 4, 4);
  queue_fill(nullptr, 0, 0, 4, 4, 1);
  GXDoBlit();
  EXPECT_EQ(dest.memory, before.memory);
}

TEST_F(GfxMem, KillingAnImageRunsTheBlitsQueuedWithIt) {
  GXImage* dest = GXMakeImage(2, 1);
  GXImage* other = GXMakeImage(2, 1);
  GXImage* temporary = GXMakeImage(2, 1);
  temporary->Pixels[0] = temporary->Pixels[1] = 8;
  queue_copy(temporary, 0, 0, dest, 0, 0, 2, 1);
  GXKillImage(other);  // nothing queued uses it: the queue waits
  EXPECT_EQ(IBlit, 1);
  // The queued copy still needs the pixels of this image, so the queue must run before they are
  // released. That is why dest already holds the 8s without a GXDoBlit here.
  GXKillImage(temporary);
  EXPECT_EQ(IBlit, 0);
  EXPECT_EQ(pixels_of(dest), (std::vector<std::uint8_t>{8, 8}));
  GXKillImage(dest);
}

TEST_F(GfxMemDeathTest, UnknownBlitTypeIsFatal) {
  TempDir dir;
  const std::string out = dir / "stdout";
  EXPECT_EXIT(GXLeaveOnQuit([&] {
                send_stdout_to(out);
                // The entry is queued as a valid fill and its type is then changed through the
                // returned pointer. The type is judged when the queue runs, not when the entry is
                // handed out.
                queue_fill(ScreenImage, 0, 0, 1, 1, 0)->Type = 2;
                GXDoBlit();
              }),
              ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(read_file(out), "Error in GXDoBlit()\n");
}

// ---------------------------------------------------------------- presentation

int pump_calls = 0;
// The pump hook below captures nothing, so it reports through this variable and the counter above
// it.
int last_presentation = 0;

TEST_F(GfxMem, SystemUpdateRunsTheQueueAndShowsTheScreenImage) {
  pump_calls = 0;
  HeadlessSetPumpHook([](int presentation) {
    ++pump_calls;
    last_presentation = presentation;
  });
  queue_fill(ScreenImage, 10, 20, 3, 2, 42);
  GXSystemUpdate();
  EXPECT_EQ(IBlit, 0);
  EXPECT_EQ(HeadlessFramesShown(), 1);
  EXPECT_EQ(last_presentation, 1);
  const auto frame = HeadlessFrame();
  EXPECT_TRUE(std::equal(frame.begin(), frame.end(), ScreenImage->Pixels));
  // The fill covers columns 10 to 12 of rows 20 and 21, so this is its last pixel in the first
  // row. It shows that the queue ran before the frame was taken.
  EXPECT_EQ(frame[20 * ScreenWidth + 12], 42);

  GXSystemUpdate();
  EXPECT_EQ(pump_calls, 2);
  EXPECT_EQ(last_presentation, 2);
}

// The pointer shows in the frame, cut at the screen's edges, and is gone from
// the screen image as soon as the queue runs again.
TEST_F(GfxMem, SystemUpdateShowsThePointerAndTakesItAwayAgain) {
  constexpr int Size = 8;
  // The pointer is set up by hand: its size, its pixels and the image that keeps the screen
  // beneath it. SaveImage has the pointer's size so that the whole covered area fits.
  MouseWidth = MouseHeight = Size;
  MouseData = static_cast<std::uint8_t*>(GXGetMem(Size * Size, MemFatal));
  std::fill_n(MouseData, Size * Size, 255);
  MouseData[1] = 0;  // a clear pixel leaves the screen as it is
  SaveImage = GXMakeImage(Size, Size);
  for (int i = 0; i < ScreenWidth * ScreenHeight; ++i)
    ScreenImage->Pixels[i] = static_cast<std::uint8_t>(i % 251);
  const std::vector<std::uint8_t> screen = pixels_of(ScreenImage);

  struct Case {
    int x, y;
  };
  // The positions cover the inside of the screen, the right edge with 5 columns left, the bottom
  // edge with 3 rows left, and the last corner, where a single pixel remains.
  for (const Case c : {Case{100, 50}, Case{315, 10}, Case{20, 197}, Case{319, 199}}) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    HeadlessSetMouse(HostMouseState{c.x, c.y, false, false});
    GXSystemUpdate();
    const auto frame = HeadlessFrame();
    for (int y = 0; y < ScreenHeight; ++y) {
      for (int x = 0; x < ScreenWidth; ++x) {
        const int i = y * ScreenWidth + x;
        // Pointer pixel 1, the second of its top row, is the clear one, so there the frame must
        // show the screen. The screen pattern stays below 251 and cannot be taken for the
        // pointer's 255.
        const bool under =
            x >= c.x && x < c.x + Size && y >= c.y && y < c.y + Size && !(x == c.x + 1 && y == c.y);
        ASSERT_EQ(frame[i], under ? 255 : screen[i]) << x << "," << y;
      }
    }
    EXPECT_EQ(IBlit, 1);  // the restore, waiting for the next run
    GXDoBlit();
    ASSERT_EQ(pixels_of(ScreenImage), screen);
  }
  // The last restore has run by now, so the queue is empty and nothing refers to this image. The
  // pointers and sizes are cleared as well, so that later code finds no pointer to draw.
  GXKillImage(SaveImage);
  SaveImage = nullptr;
  GXFreeMem(MouseData);
  MouseData = nullptr;
  MouseWidth = MouseHeight = 0;
}

TEST_F(GfxMemDeathTest, EscapeHeldAtAPresentationEndsTheProgram) {
  TempDir dir;
  const std::string out = dir / "stdout";
  EXPECT_EXIT(GXLeaveOnQuit([&] {
                send_stdout_to(out);
                SetupKeyboard();
                const std::uint8_t escape = 0x01;
                // Only the press is queued and no release follows, so the key still counts as down
                // when GXSystemUpdate looks at it.
                HeadlessQueueScancodes(std::span(&escape, 1));
                GXSystemUpdate();
              }),
              ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(read_file(out), "Exiting gb\n");
}

// ---------------------------------------------------------------- start-up

TEST_F(GfxMem, InitiateHardwareOpensTheScreenAndSetsThePointerColours) {
  // The flags and the queue count get wrong values first, so the checks below pass only if
  // start-up sets them itself.
  Reserved.fill(1);
  IBlit = 5;
  GXInitiateHardware();
  ASSERT_NE(ScreenImage, nullptr);
  EXPECT_EQ(ScreenImage->Width, ScreenWidth);
  EXPECT_EQ(ScreenImage->Height, ScreenHeight);
  EXPECT_EQ(GXStartDrawing(0), ScreenImage);
  EXPECT_EQ(ScreenPointer(), ScreenImage->Pixels);
  EXPECT_TRUE(std::all_of(Reserved.begin(), Reserved.begin() + 254, [](auto f) { return f == 0; }));
  EXPECT_EQ(Reserved[254], 1);
  EXPECT_EQ(Reserved[255], 1);
  EXPECT_EQ(IBlit, 0);
  EXPECT_TRUE(HeadlessFrameOpen());
  EXPECT_EQ(HeadlessPalette()[254].R, 0);
  // 63 is the largest value of a six-bit channel, so colour 255 is at full strength in the
  // channels checked, while the red of colour 254 is 0.
  EXPECT_EQ(HeadlessPalette()[255].R, 63);
  EXPECT_EQ(HeadlessPalette()[255].B, 63);
  EXPECT_EQ(KeyboardInstalled, 1);
  EXPECT_EQ(MouseInstalled, 1);
  KillMouse();
  KillKeyboard();
  CloseScreen();
  EXPECT_FALSE(HeadlessFrameOpen());
}

TEST_F(GfxMemDeathTest, InitiateHardwareWithoutADisplayEndsTheProgram) {
  EXPECT_EXIT(GXLeaveOnQuit([&] {
                HeadlessRefuseFrame(true);
                GXInitiateHardware();
                // This is reached only if start-up returns without a display. Its status of 0
                // differs from the expected 1, so the test then fails.
                std::_Exit(0);
              }),
              ::testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace gb
