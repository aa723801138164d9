// File names reach the terminal with their control characters escaped, so
// a name cannot clear the screen or retitle the window it is printed in.
#include <gtest/gtest.h>

#include <string>

#include "platform/printable.h"
#include "tests/gbrun_fixture.h"

namespace gb::testing {
namespace {

TEST(Names, ControlCharactersAreEscaped) {
  EXPECT_EQ(PrintableName("\x1b[2J\x1b]0;owned\a\x7f\n\tok"),
            "\\x1b[2J\\x1b]0;owned\\x07\\x7f\\x0a\\x09ok");
  EXPECT_EQ(PrintableName("games/Quest \xc3\xa9.gb"), "games/Quest \xc3\xa9.gb");
}

TEST(Names, MessagesAboutAFileShowItsNameEscaped) {
  TempDir dir;
  const std::string hostile = "\x1b[2J\x1b]0;owned\a";
  // A snapshot cut short inside its first section, which is no cartridge either.
  WriteText(dir / hostile, std::string("GBS6CPU_", 8));
  const RunResult result = RunGbrun(dir, {hostile});
  EXPECT_EQ(result.Status, 2);
  const std::string shown = "\\x1b[2J\\x1b]0;owned\\x07";
  EXPECT_NE(result.Out.find("Snapshot " + shown + " refused: "), std::string::npos) << result.Out;
  EXPECT_NE(result.Err.find("gbrun: " + shown + ": not a snapshot"), std::string::npos)
      << result.Err;
  for (const std::string& text : {result.Out, result.Err}) {
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
    EXPECT_EQ(text.find('\a'), std::string::npos);
  }
  // A cartridge whose battery file name would be too long.
  const std::string long_name = std::string(250, 'x') + "\x1b" + ".bin";
  WriteBytes(dir / long_name, Cartridge(BatteryBody, BatteryCartType, 0, OneRAMBank));
  const RunResult too_long = RunGbrun(dir, {long_name});
  EXPECT_NE(too_long.Out.find("Cannot play " + std::string(250, 'x') + "\\x1b.bin: its battery"),
            std::string::npos)
      << too_long.Out;
  EXPECT_EQ(too_long.Out.find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace gb::testing
