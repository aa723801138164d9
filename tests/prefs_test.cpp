// The preferences file: defaults, the reading rules of each kind of line,
// the settings reaching the other modules' globals, and round trips.
#include "settings/prefs.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/system.h"
#include "machine/gb.h"
#include "machine/joypad.h"
#include "platform/host_headless.h"
#include "tests/temp_dir.h"
#include "video/display.h"

namespace gb {
namespace {

// Every test runs in a fresh directory of its own, where "prefs" lives, with
// every setting at the value the program starts with.
class Prefs : public ::testing::Test {
 protected:
  void SetUp() override { SetDefaults(); }
  void TearDown() override { SetDefaults(); }

  static void SetDefaults() {
    ResetPrefs();
    ResetVideo();
    ResetJoypad();
    ResetMachine();
  }

  static void WritePrefs(const std::string& text) {
    std::ofstream(PrefsFileName, std::ios::binary) << text;
  }

  static std::string ReadPrefs() {
    std::ifstream in(PrefsFileName, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  testing::WorkDir dir_;
};

TEST_F(Prefs, WithoutAFileEverythingKeepsItsDefault) {
  EXPECT_EQ(0, LoadPrefs());
  EXPECT_STREQ("gfx/topaz11.pic", FontGfxName);
  EXPECT_STREQ("gfx/topaz11.txt", FontCutName);
  EXPECT_EQ(2, GB->Config.UPeriod);
  EXPECT_EQ(187, GameBoyPalette[5].Red);
  EXPECT_STREQ("Load Game", TitleStrings[0]);
}

TEST_F(Prefs, AnEmptyFileChangesOnlyTheFontPicture) {
  WritePrefs("");
  EXPECT_EQ(1, LoadPrefs());
  EXPECT_STREQ("gfx/topaz11.iff", FontGfxName);
  EXPECT_STREQ("gfx/topaz11.txt", FontCutName);
  EXPECT_EQ(1, method);
  EXPECT_EQ(10000, GB->Config.VPeriod);
  EXPECT_EQ(DefaultKeyPrefs, KeyPrefs);
  EXPECT_STREQ("F7", KeyNames[8].Name);
  EXPECT_EQ(86, KeyNames[8].Code);
}

TEST_F(Prefs, SettingsReachTheirGlobals) {
  WritePrefs(
      "SLOW_DOWN=3\nVERBOSE=257\nVPERIOD=20000\nUPERIOD=300\nLINEDELAY=0\nCHECKCRC=512\n"
      "METHOD=2\nSCROLL_OFFSET=4\nSPRITES_ON=0\nWINDOW_ON=0\nBACKGROUND_ON=7\n"
      "KEY_PREFS=1,2,3,4,5,6,\"x\",8\n");
  LoadPrefs();
  EXPECT_EQ(3, SlowDown);
  EXPECT_EQ(1, GB->Config.Verbose);
  EXPECT_EQ(20000, GB->Config.VPeriod);
  EXPECT_EQ(44, GB->Config.UPeriod);
  EXPECT_EQ(0, GB->Config.LineDelay);
  EXPECT_EQ(0, GB->Config.CheckCRC);
  EXPECT_EQ(2, method);
  EXPECT_EQ(4, ScrollOffset);
  EXPECT_EQ(0, SpritesOn);
  EXPECT_EQ(0, WindowOn);
  EXPECT_EQ(7, BackgroundOn);
  EXPECT_EQ((std::array<int, 8>{1, 2, 3, 4, 5, 6, 100, 8}), KeyPrefs);
}

TEST_F(Prefs, LinesOfTheWrongShapeAreIgnored) {
  WritePrefs(
      "UPERIOD=-3\nVPERIOD=\"fast\"\nSLOW_DOWN= 2\nKEY_PREFS=1,2,3,4,5,6,7\n"
      "GB_PALETTE2=1,2\nGB_PALETTE3=\"a\",5,300\n"
      "TITLE_STRINGS=\"one\",\"two\",\"three\"\n"
      "SIDE_MENU=\"M\",\"L\",\"P\",\"K\",\"S\",\"G\",\"Q\",\"C\"\n"
      "FONT_CUT=12\nFONT_GFX=\"\"\n");
  LoadPrefs();
  EXPECT_EQ(2, GB->Config.UPeriod);
  EXPECT_EQ(10000, GB->Config.VPeriod);
  EXPECT_EQ(0, SlowDown);
  EXPECT_EQ(DefaultKeyPrefs, KeyPrefs);
  EXPECT_EQ(102, GameBoyPalette[2].Red);
  EXPECT_EQ(0, GameBoyPalette[3].Red);
  EXPECT_EQ(5, GameBoyPalette[3].Green);
  EXPECT_EQ(44, GameBoyPalette[3].Blue);
  EXPECT_STREQ("Load Game", TitleStrings[0]);
  EXPECT_STREQ("Main menu", MenuStrings[0]);
  EXPECT_STREQ("gfx/topaz11.txt", FontCutName);
  EXPECT_STREQ("gfx/topaz11.iff", FontGfxName);
}

TEST_F(Prefs, AStringArrayReplacesOnlyItsStringItems) {
  WritePrefs("TITLE_STRINGS=\"Open\",5,\"Store\",\"Grab it\"\nFONT_GFX=\"gfx/big.pic\"\r\n");
  LoadPrefs();
  EXPECT_STREQ("Open", TitleStrings[0]);
  EXPECT_STREQ("Save Game", TitleStrings[1]);
  EXPECT_STREQ("Store", TitleStrings[2]);
  EXPECT_STREQ("Grab it", TitleStrings[3]);
  EXPECT_STREQ("gfx/big.pic", FontGfxName);
}

TEST_F(Prefs, AMethodOutsideTheTableSelectsMethodOneAndSaysSo) {
  WritePrefs("METHOD=7\n");
  ::testing::internal::CaptureStdout();
  LoadPrefs();
  const std::string said = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(1, method);
  EXPECT_NE(std::string::npos, said.find("METHOD=7"));
  EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;
}

TEST_F(Prefs, SavedValuesLoadBack) {
  SlowDown = 9;
  GB->Config.Verbose = 3;
  GB->Config.VPeriod = 12345;
  GB->Config.UPeriod = 250;
  GB->Config.LineDelay = 0;
  GB->Config.CheckCRC = 0;
  method = 0;
  ScrollOffset = 17;
  SpritesOn = 0;
  KeyPrefs = {10, 11, 12, 13, 14, 15, 16, 17};
  for (std::size_t n = 0; n < GameBoyPalette.size(); ++n) {
    GameBoyPalette[n] = GXColor{static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n * 16),
                                static_cast<std::uint8_t>(255 - n), 0};
  }
  FontGfxName = "gfx/other.pic";
  FontCutName = "gfx/other.txt";
  KeyStrings[9] = "No name";
  ErrorString[1] = "Disk trouble";
  // Lines far longer than any fixed line buffer.
  const std::string long_name(600, 'k');
  KeyNames[89].Name = long_name.c_str();
  KeyNames[0].Name = "Back space";

  ASSERT_EQ(1, SavePrefs());
  const std::string saved = ReadPrefs();
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ(std::string::npos, saved.find('\0')) << "plain text, no zero byte";
  EXPECT_EQ('\n', saved.back());
  EXPECT_EQ(0u, saved.find("SLOW_DOWN=9\nVERBOSE=3\nVPERIOD=12345\nUPERIOD=250\n"));

  SetDefaults();
  ASSERT_EQ(1, LoadPrefs());
  EXPECT_EQ(9, SlowDown);
  EXPECT_EQ(3, GB->Config.Verbose);
  EXPECT_EQ(12345, GB->Config.VPeriod);
  EXPECT_EQ(250, GB->Config.UPeriod);
  EXPECT_EQ(0, GB->Config.LineDelay);
  EXPECT_EQ(0, GB->Config.CheckCRC);
  EXPECT_EQ(0, method);
  EXPECT_EQ(17, ScrollOffset);
  EXPECT_EQ(0, SpritesOn);
  EXPECT_EQ((std::array<int, 8>{10, 11, 12, 13, 14, 15, 16, 17}), KeyPrefs);
  for (std::size_t n = 0; n < GameBoyPalette.size(); ++n) {
    EXPECT_EQ(n * 16 % 256, GameBoyPalette[n].Green) << "entry " << n;
    EXPECT_EQ(255 - n, GameBoyPalette[n].Blue) << "entry " << n;
  }
  EXPECT_STREQ("gfx/other.pic", FontGfxName);
  EXPECT_STREQ("gfx/other.txt", FontCutName);
  EXPECT_STREQ("No name", KeyStrings[9]);
  EXPECT_STREQ("Disk trouble", ErrorString[1]);
  EXPECT_EQ(long_name, KeyNames[89].Name);
  EXPECT_STREQ("Back space", KeyNames[0].Name);
  EXPECT_EQ(65, KeyNames[0].Code);

  ASSERT_EQ(1, SavePrefs());
  EXPECT_EQ(saved, ReadPrefs()) << "saving right after a load reproduces the file";

  // A file as earlier versions wrote it, with a zero byte at its end, reads
  // the same and is written back as plain text.
  WritePrefs(saved + '\0');
  SetDefaults();
  ASSERT_EQ(1, LoadPrefs());
  EXPECT_EQ(250, GB->Config.UPeriod);
  EXPECT_STREQ("Back space", KeyNames[0].Name);
  ASSERT_EQ(1, SavePrefs());
  EXPECT_EQ(saved, ReadPrefs());
}

// CPU and PRINTER are written only when they are not 0, after every other
// setting, so a file written before them is written again byte for byte.
TEST_F(Prefs, SwitchLinesComeLastAndOnlyWhenSet) {
  ASSERT_EQ(1, SavePrefs());
  const std::string defaults = ReadPrefs();
  EXPECT_EQ(std::string::npos, defaults.find("CPU="));
  EXPECT_EQ(std::string::npos, defaults.find("PRINTER="));

  struct Case {
    std::uint8_t cpu;
    std::uint8_t printer;
    const char* lines;
  };
  for (const Case& c :
       {Case{1, 0, "CPU=1\n"}, Case{0, 1, "PRINTER=1\n"}, Case{1, 1, "CPU=1\nPRINTER=1\n"}}) {
    SCOPED_TRACE(c.lines);
    GB->Config.CPUSetting = c.cpu;
    GB->Config.PrinterSetting = c.printer;
    ASSERT_EQ(1, SavePrefs());
    EXPECT_EQ(defaults + c.lines, ReadPrefs());
    GB->Config.CPUSetting = 0;
    GB->Config.PrinterSetting = 0;
    ASSERT_EQ(1, LoadPrefs());
    EXPECT_EQ(c.cpu, GB->Config.CPUSetting);
    EXPECT_EQ(c.printer, GB->Config.PrinterSetting);
  }
}

// A line of one number holds its digits and nothing else but the blanks
// that may end it; any other value is refused with a line that names it, and
// the setting keeps what it had. "CPU=1.5" once gave the console's rules.
TEST_F(Prefs, ANumberWithAnythingElseOnItsLineIsRefusedAndSaidSo) {
  struct Case {
    const char* line;
    const char* said;  // "" for nothing
  };
  const Case cases[] = {
      {"CPU=2\n", "CPU=2 is neither 0 nor 1; keeping 0\n"},
      {"CPU=-1\n", "CPU=-1 is neither 0 nor 1; keeping 0\n"},
      {"CPU=1.5\n", "CPU=1.5 is neither 0 nor 1; keeping 0\n"},
      {"CPU=1 junk\r\n", "CPU=1 junk is neither 0 nor 1; keeping 0\n"},
      {"CPU=1,1\n", "CPU=1,1 is neither 0 nor 1; keeping 0\n"},
      {"CPU=\n", "CPU= is neither 0 nor 1; keeping 0\n"},
      {"PRINTER=2\n", "PRINTER=2 is neither 0 nor 1; keeping 0\n"},
      {"SLOW_DOWN=5x\n", "SLOW_DOWN=5x is not a number; keeping 0\n"},
      {"VPERIOD=20000.5", "VPERIOD=20000.5 is not a number; keeping 10000\n"},
      {"UPERIOD=-3\n", "UPERIOD=-3 is not a number; keeping 2\n"},
      {"VERBOSE=1 please\n", "VERBOSE=1 please is not a number; keeping 0\n"},
      {"LINEDELAY=0,0\n", "LINEDELAY=0,0 is not a number; keeping 1\n"},
      {"SPRITES_ON=\"no\"\n", "SPRITES_ON=\"no\" is not a number; keeping 1\n"},
      {"METHOD=3d\n", "METHOD=3d is not a display method; using method 1\n"},
      // What reaches the terminal is cut short and cannot command it.
      {"SCROLL_OFFSET=1\x1b[2J\n", "SCROLL_OFFSET=1\\x1b[2J is not a number; keeping 0\n"},
      {"CHECKCRC=0000000000111111111122222222223333333333junk\n",
       "CHECKCRC=0000000000111111111122222222223333333333... is not a number; keeping 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SetDefaults();
    WritePrefs(c.line);
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(1, LoadPrefs());
    EXPECT_EQ(c.said, ::testing::internal::GetCapturedStdout());
    EXPECT_EQ(0, GB->Config.CPUSetting);
    EXPECT_EQ(0, GB->Config.PrinterSetting);
    EXPECT_EQ(0, SlowDown);
    EXPECT_EQ(10000, GB->Config.VPeriod);
    EXPECT_EQ(2, GB->Config.UPeriod);
    EXPECT_EQ(0, GB->Config.Verbose);
    EXPECT_EQ(1, GB->Config.LineDelay);
    EXPECT_EQ(1, GB->Config.CheckCRC);
    EXPECT_EQ(1, SpritesOn);
    EXPECT_EQ(1, method);
    EXPECT_EQ(0, ScrollOffset);
  }

  // Blanks after the digits, as a file edited on DOS ends its lines, are no
  // junk.
  SetDefaults();
  WritePrefs("CPU=1\r\nSLOW_DOWN=5 \t\r\nMETHOD=3\r\nUPERIOD=0\r\n");
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(1, LoadPrefs());
  EXPECT_EQ("", ::testing::internal::GetCapturedStdout());
  EXPECT_EQ(1, GB->Config.CPUSetting);
  EXPECT_EQ(5, SlowDown);
  EXPECT_EQ(3, method);
  EXPECT_EQ(0, GB->Config.UPeriod);
}

// Lines that files written before them never had: last, and only when
// their values are not the defaults, so those files are written as before.
TEST_F(Prefs, TheKeyHintAndTheLastDirectoryComeLastAndOnlyWhenSet) {
  ASSERT_EQ(1, SavePrefs());
  const std::string defaults = ReadPrefs();
  EXPECT_EQ(std::string::npos, defaults.find("KEY_HINT"));
  EXPECT_EQ(std::string::npos, defaults.find("LASTDIR"));

  WritePrefs("FONT_GFX=\"gfx/topaz11.pic\"\nKEY_HINT=\"Press Return\"\nLASTDIR=\"/games/gb\"\n");
  ASSERT_EQ(1, LoadPrefs());
  EXPECT_STREQ("Press Return", KeyHintStrings[0]);
  EXPECT_STREQ("/games/gb", LastDirectory.data());
  ASSERT_EQ(1, SavePrefs());
  EXPECT_EQ(defaults + "KEY_HINT=\"Press Return\"\nLASTDIR=\"/games/gb\"\n", ReadPrefs());

  // Only a directory from the root that the buffer holds is taken.
  for (const std::string& bad :
       {std::string("games"), "/" + std::string(300, 'd'), std::string("")}) {
    SetDefaults();
    WritePrefs("LASTDIR=\"" + bad + "\"\n");
    LoadPrefs();
    EXPECT_STREQ("", LastDirectory.data()) << bad;
  }
}

TEST_F(Prefs, SaveRememberedWritesOnlyWhenARememberedValueChanged) {
  // Nothing changed: the user's file stays as it is, whatever it holds.
  for (const std::string& text : {std::string("METHOD=3\n"), std::string("LASTDIR=\"/g\"\n")}) {
    SetDefaults();
    WritePrefs(text);
    LoadPrefs();
    EXPECT_EQ(1, SaveRemembered());
    EXPECT_EQ(text, ReadPrefs());
  }
  // Changed: the file as SavePrefs writes it, the user's settings kept.
  SetDefaults();
  WritePrefs("METHOD=3\n");
  LoadPrefs();
  std::snprintf(LastDirectory.data(), LastDirectory.size(), "/games");
  EXPECT_EQ(1, SaveRemembered());
  const std::string written = ReadPrefs();
  EXPECT_NE(std::string::npos, written.find("METHOD=3\n")) << written;
  EXPECT_NE(std::string::npos, written.find("LASTDIR=\"/games\"\n")) << written;
  // Written once: a second call finds nothing new.
  WritePrefs("marker");
  EXPECT_EQ(1, SaveRemembered());
  EXPECT_EQ("marker", ReadPrefs());

  // A file that was not read holds the user's settings all the same.
  SetDefaults();
  const std::string huge = "METHOD=3\n" + std::string(MaxPrefsBytes, '\n');
  WritePrefs(huge);
  ::testing::internal::CaptureStdout();
  LoadPrefs();
  ::testing::internal::GetCapturedStdout();
  std::snprintf(LastDirectory.data(), LastDirectory.size(), "/games");
  EXPECT_EQ(1, SaveRemembered());
  EXPECT_EQ(huge.size(), ReadPrefs().size());
}

// Reading a huge file for every key took tens of seconds at start-up.
TEST_F(Prefs, AFileOverOneMegabyteIsNotRead) {
  WritePrefs("VPERIOD=20000\nSLOW_DOWN=3\n" + std::string(MaxPrefsBytes, '\n'));
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(0, LoadPrefs());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "prefs is larger than 1 MB (1048602 bytes); it is not read, every setting keeps its "
            "default\n");
  EXPECT_EQ(10000, GB->Config.VPeriod);
  EXPECT_EQ(0, SlowDown);
  // One megabyte exactly is still read (one long line of blanks, which no
  // key search walks through line by line).
  WritePrefs("VPERIOD=20000\n" + std::string(MaxPrefsBytes - 14, ' '));
  EXPECT_EQ(1, LoadPrefs());
  EXPECT_EQ(20000, GB->Config.VPeriod);
}

// A snapshot's settings hold while it plays, but the file keeps the user's:
// those read from it, and the defaults of those it does not name.
TEST_F(Prefs, SavingWritesTheUsersSettingsNotTheSnapshots) {
  WritePrefs("VPERIOD=20000\nUPERIOD=0\n");
  ASSERT_EQ(1, LoadPrefs());
  // What loading a snapshot from elsewhere sets.
  GB->Config.Verbose = 5;
  GB->Config.VPeriod = MaxVPeriod;
  GB->Config.UPeriod = 9;
  GB->Config.LineDelay = 0;
  GB->Config.CheckCRC = 0;
  ASSERT_EQ(1, SavePrefs());
  EXPECT_NE(ReadPrefs().find("VERBOSE=0\nVPERIOD=20000\nUPERIOD=0\nLINEDELAY=1\nCHECKCRC=1\n"),
            std::string::npos)
      << ReadPrefs();
  EXPECT_EQ(MaxVPeriod, GB->Config.VPeriod) << "the snapshot's value stays in force";
  EXPECT_EQ(0, GB->Config.CheckCRC);
}

TEST_F(Prefs, ResetPutsBackEveryValueTheFileHolds) {
  // Given the file a program writes before it reads any.
  ASSERT_EQ(1, SavePrefs());
  const std::string defaults = ReadPrefs();
  // And a file that changes a value of every kind, loaded so that the texts
  // are copies of the module's own.
  WritePrefs(
      "SLOW_DOWN=3\nVERBOSE=1\nVPERIOD=20000\nUPERIOD=0\nLINEDELAY=0\nCHECKCRC=0\n"
      "SCROLL_OFFSET=5\nMETHOD=2\nSPRITES_ON=0\nWINDOW_ON=0\nBACKGROUND_ON=0\n"
      "GB_PALETTE7=1,2,3\nFONT_GFX=\"a.pic\"\nFONT_CUT=\"a.txt\"\n"
      "KEY_PREFS=1,2,3,4,5,6,7,8\nSIDE_MENU=\"a\",\"b\",\"c\",\"d\",\"e\",\"f\",\"g\",\"h\",\"i\"\n"
      "KEYNAMES_3=\"a\",\"b\",\"c\",\"d\",\"e\",\"f\",\"g\",\"h\",\"i\",\"j\"\n");
  ASSERT_EQ(1, LoadPrefs());
  ASSERT_EQ(1, SavePrefs());
  ASSERT_NE(defaults, ReadPrefs());

  // When everything is reset, then the file written is the first one again.
  ResetPrefs();
  ASSERT_EQ(1, SavePrefs());
  EXPECT_EQ(defaults, ReadPrefs());
}

TEST_F(Prefs, ACommaInANameMakesItsLineUnreadable) {
  KeyNames[3].Name = "F2, the menu key";
  KeyNames[13].Name = "Two";
  ASSERT_EQ(1, SavePrefs());
  SetDefaults();
  LoadPrefs();
  EXPECT_STREQ("F2", KeyNames[3].Name);
  EXPECT_STREQ("Backspace", KeyNames[0].Name);
  EXPECT_STREQ("Two", KeyNames[13].Name) << "the other lines still read";
}

TEST_F(Prefs, AFailedWriteKeepsTheOldFile) {
  WritePrefs("UPERIOD=5\n");
  FailWriteAfterBytes = 20;
  EXPECT_EQ(0, SavePrefs());
  FailWriteAfterBytes = -1;
  EXPECT_EQ("UPERIOD=5\n", ReadPrefs());
}

// The view, the window and the volume are written only when one changed
// since the start, each line only when not at its default, with the user's
// own values of the rest; a file without them is the file of before.
TEST_F(Prefs, RememberedValuesAreWrittenOnlyWhenChangedAndNotAtTheirDefaults) {
  const std::string users = "UPERIOD=0\n# the user's own notes\n";
  WritePrefs(users);
  ASSERT_EQ(1, LoadPrefs());
  EXPECT_EQ(1, SaveRemembered());
  EXPECT_EQ(users, ReadPrefs()) << "nothing changed, nothing written";

  GB->Config.UPeriod = 9;  // as a snapshot in play sets it
  GameView = 1;
  Volume = 70;
  HostPlaceWindow(HostWindowPlace{800, 500, true, 0, 0});
  ASSERT_EQ(1, SaveRemembered());
  const std::string written = ReadPrefs();
  EXPECT_NE(written.find("UPERIOD=0\n"), std::string::npos) << written;
  const std::string remembered = "VIEW=1\nWINDOW=800,500\nFULLSCREEN=1\nVOLUME=70\n";
  EXPECT_EQ(written.substr(written.size() - remembered.size()), remembered);
  WritePrefs(users);
  EXPECT_EQ(1, SaveRemembered());
  EXPECT_EQ(users, ReadPrefs()) << "written once";

  WritePrefs(written);
  ResetPrefs();
  ASSERT_EQ(1, LoadPrefs());
  EXPECT_EQ(1, GameView);
  EXPECT_EQ(70, Volume);
  EXPECT_EQ(800, WindowWidth);
  EXPECT_EQ(500, WindowHeight);
  EXPECT_EQ(1, FullScreen);

  // Back at the defaults, the lines go, and the file is the one a program
  // without them writes.
  GameView = 0;
  Volume = 100;
  WindowWidth = WindowHeight = FullScreen = 0;
  HeadlessReset();
  ASSERT_EQ(1, SaveRemembered());
  const std::string plain = ReadPrefs();
  for (const char* key : {"VIEW=", "WINDOW=", "FULLSCREEN=", "VOLUME="})
    EXPECT_EQ(plain.find(key), std::string::npos) << key;
  ASSERT_EQ(1, SavePrefs());
  EXPECT_EQ(plain, ReadPrefs());
}

TEST_F(Prefs, RememberedValuesOutOfRangeKeepTheirDefaults) {
  struct Case {
    const char* line;
    const char* said;  // "" for a damaged line, kept quietly
  };
  const Case cases[] = {
      {"VOLUME=101\n", "VOLUME=101 is not between 0 and 100; keeping 100\n"},
      {"VOLUME=-1\n", "VOLUME=-1 is not between 0 and 100; keeping 100\n"},
      {"VIEW=1.5\n", "VIEW=1.5 is neither 0 nor 1; keeping 0\n"},
      {"VIEW=2\n", "VIEW=2 is neither 0 nor 1; keeping 0\n"},
      {"FULLSCREEN=7\n", "FULLSCREEN=7 is neither 0 nor 1; keeping 0\n"},
      {"WINDOW=100,100\n",
       "WINDOW=100,100 is not a window size from 320,200 to 16384,16384; keeping the window's "
       "own\n"},
      {"WINDOW=99999,600\n",
       "WINDOW=99999,600 is not a window size from 320,200 to 16384,16384; keeping the window's "
       "own\n"},
      {"WINDOW=800\n", ""},
      {"WINDOW=\"800\",600\n", ""},
  };
  for (const Case& c : cases) {
    ResetPrefs();
    WritePrefs(c.line);
    ::testing::internal::CaptureStdout();
    LoadPrefs();
    EXPECT_EQ(c.said, ::testing::internal::GetCapturedStdout()) << c.line;
    EXPECT_EQ(0, GameView) << c.line;
    EXPECT_EQ(100, Volume) << c.line;
    EXPECT_EQ(0, WindowWidth) << c.line;
    EXPECT_EQ(0, FullScreen) << c.line;
    EXPECT_EQ(1, SaveRemembered()) << c.line;
    EXPECT_EQ(c.line, ReadPrefs()) << "the file is left as it was";
  }
}

// The link cable's settings are the user's own lines: read, kept as they
// are when the file is written again, and never written while off.
TEST_F(Prefs, LinkCableLinesAreKeptAndWrittenOnlyWhenSet) {
  WritePrefs("LINK_LISTEN=5000\nLINK_CONNECT=\"peer.lan:5000\"\n");
  ASSERT_EQ(1, LoadPrefs());
  EXPECT_EQ(5000, LinkListenPort);
  EXPECT_STREQ("peer.lan:5000", LinkConnectTo.data());
  ASSERT_EQ(1, SavePrefs());
  const std::string written = ReadPrefs();
  EXPECT_NE(written.find("\nLINK_LISTEN=5000\nLINK_CONNECT=\"peer.lan:5000\"\n"), std::string::npos)
      << written;

  ResetPrefs();
  EXPECT_EQ(0, LinkListenPort);
  EXPECT_STREQ("", LinkConnectTo.data());
  ASSERT_EQ(1, SavePrefs());
  const std::string plain = ReadPrefs();
  EXPECT_EQ(plain.find("LINK_"), std::string::npos) << plain;

  for (const char* line : {"LINK_LISTEN=0\n", "LINK_LISTEN=65536\n"}) {
    ResetPrefs();
    WritePrefs(line);
    ::testing::internal::CaptureStdout();
    LoadPrefs();
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("is not a port from 1 to 65535"),
              std::string::npos)
        << line;
    EXPECT_EQ(0, LinkListenPort) << line;
  }
}

TEST(PrefsLines, StringArrayLinesMeasureAndCut) {
  const std::array<const char*, 3> strings = {"a", "", "long text"};
  const std::string expected = "KEY=\"a\",\"\",\"long text\"\n";
  EXPECT_EQ(static_cast<int>(expected.size()), WriteStringArray("KEY", nullptr, 0, strings));
  char line[64];
  EXPECT_EQ(static_cast<int>(expected.size()), WriteStringArray("KEY", line, sizeof line, strings));
  EXPECT_EQ(expected, line);
  char small[8];
  WriteStringArray("KEY", small, sizeof small, strings);
  EXPECT_EQ(expected.substr(0, 7), small);
}

}  // namespace
}  // namespace gb
