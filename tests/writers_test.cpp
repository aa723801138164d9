// Every writer of the program (battery RAM, snapshots, screen grabs, prefs)
// must keep the file it replaces when the write cannot be completed: a short
// write, a directory the program may not write into, a full disk.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/main.h"
#include "app/system.h"
#include "cpu/z80.h"
#include "frontend/game_screen.h"
#include "machine/gb.h"
#include "machine/joypad.h"
#include "machine/port.h"
#include "machine/savegame.h"
#include "media/picture.h"
#include "platform/gfx_mem.h"
#include "settings/prefs.h"
#include "tests/gbrun_fixture.h"
#include "video/display.h"

namespace gb {
namespace {

using testing::Bytes;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

constexpr std::uint8_t CartMBC1Battery = 3;
constexpr std::uint8_t RAMOneBank = 2;
constexpr uid_t NobodyId = 65534;
constexpr int TinyDiskBytes = 64 * 1024;

// A 32 KB cartridge whose program waits in a loop; checksums are not tested.
Bytes cartridge(std::uint8_t type) {
  Bytes image(2 * ROMBankBytes, 0);
  image[0x100] = 0x18;  // jr -2
  image[0x101] = 0xFE;
  image[HdrType] = type;
  image[HdrRAMSize] = type == CartMBC1Battery ? RAMOneBank : 0;
  return image;
}

void stop_cpu(bool /*drawn*/) {
  GB->CPU.CPURunning = 0;
}

// Loads a cartridge and plays one frame; the machine stays loaded.
void load_cartridge(const TempDir& dir, std::uint8_t type, const char* save_name) {
  const std::string path = dir / "game.gb";
  WriteBytes(path, cartridge(type));
  SetMethod(0);
  GB->Config.CheckCRC = 0;
  GB->Config.Verbose = 0;
  GB->Game.SaveName = const_cast<char*>(save_name);
  GB->Port.FrameEnd = stop_cpu;
  ASSERT_EQ(StartGB(path.c_str()), 1);
  GB->Port.FrameEnd = nullptr;
  std::filesystem::remove(path);
}

// One writer: what it needs in place before the write, the write itself
// (1 when it says it succeeded) and the release of what Prepare set up.
struct Writer {
  const char* Name;
  const char* FileName;
  std::function<void(const TempDir&, const std::string& target)> Prepare;
  std::function<int(const std::string& target)> Write;
  std::function<void()> Release;
};

std::array<char, NameBytes> battery_name{};

std::vector<Writer> writers() {
  return {
      {"battery", "GAME.SAV",
       [](const TempDir& dir, const std::string& target) {
         target.copy(battery_name.data(), battery_name.size() - 1);
         battery_name[target.size()] = '\0';
         load_cartridge(dir, CartMBC1Battery, battery_name.data());
         // The game changed its save, so a completed write would show.
         GB->CPU.Page[5][0] ^= 0xFF;
       },
       [](const std::string&) { return SaveBattery(); },
       [] {
         // Released without a further write, so only the write under test
         // touched the file.
         GB->Game.SaveName = nullptr;
         TrashGB();
       }},
      {"snapshot", "game.sna",
       [](const TempDir& dir, const std::string&) { load_cartridge(dir, 0, nullptr); },
       [](const std::string& target) { return SaveSnapshot(target.c_str()); }, [] { TrashGB(); }},
      {"grab", "grab.pic", [](const TempDir&, const std::string&) {},
       [](const std::string& target) {
         std::array<std::uint8_t, 16 * 4> pixels{};
         std::array<GXColor, 2> palette{{{0, 0, 0, 0}, {255, 255, 255, 0}}};
         const Picture grab{16, 4, 16, pixels.data(), 2, palette.data()};
         return SavePicture(target.c_str(), &grab, PictureTypeLBM);
       },
       [] {}},
      {"prefs", PrefsFileName, [](const TempDir&, const std::string&) {},
       [](const std::string& target) {
         // The file is always "prefs" in the current directory. The way
         // back may be closed to the child that has become another user (a
         // checkout inside a folder only its owner may enter); the child
         // ends right after the write, so it need not get back.
         std::error_code failed;
         const std::filesystem::path back = std::filesystem::current_path(failed);
         std::filesystem::current_path(std::filesystem::path(target).parent_path(), failed);
         if (failed) return 0;
         const int written = SavePrefs();
         std::filesystem::current_path(back, failed);
         return written;
       },
       [] {}},
  };
}

const Bytes OldContent = {'o', 'l', 'd', ' ', 's', 'a', 'v', 'e', 0, 1, 2, 3};

// The directory holds the old file exactly as it was, and nothing else.
void expect_old_file_alone(const TempDir& dir, const std::string& file_name) {
  EXPECT_EQ(ReadBytes(dir / file_name), OldContent);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{file_name});
}

TEST(Writers, ShortWriteKeepsThePreviousFile) {
  for (const Writer& writer : writers()) {
    SCOPED_TRACE(writer.Name);
    TempDir dir;
    const std::string target = dir / writer.FileName;
    WriteBytes(target, OldContent);
    writer.Prepare(dir, target);
    FailWriteAfterBytes = 5;
    EXPECT_EQ(writer.Write(target), 0);
    FailWriteAfterBytes = -1;
    writer.Release();
    expect_old_file_alone(dir, writer.FileName);
  }
}

TEST(Writers, ReadOnlyDirectoryKeepsThePreviousFile) {
  for (const Writer& writer : writers()) {
    SCOPED_TRACE(writer.Name);
    TempDir dir;
    const std::string target = dir / writer.FileName;
    WriteBytes(target, OldContent);
    // Directory and file belong to root and may only be read by others. The
    // tests run as root, so the write is made by a child that has become
    // another user.
    constexpr auto read_only =
        std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
        std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
        std::filesystem::perms::others_exec;
    std::filesystem::permissions(target, read_only);
    std::filesystem::permissions(dir.Path(), read_only);
    writer.Prepare(dir, target);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (setgid(NobodyId) != 0 || setuid(NobodyId) != 0) _exit(99);
      _exit(writer.Write(target));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 99) GTEST_SKIP() << "cannot become another user";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write reported success";
    writer.Release();
    expect_old_file_alone(dir, writer.FileName);
  }
}

// A tiny file system of its own, filled up but for the old file.
class FullDisk {
 public:
  explicit FullDisk(const TempDir& dir) : dir_(dir) {
    mounted_ = ::mount("tmpfs", dir.Path().c_str(), "tmpfs", 0,
                       ("size=" + std::to_string(TinyDiskBytes)).c_str()) == 0;
  }
  ~FullDisk() {
    if (mounted_) ::umount(dir_.Path().c_str());
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

  bool Mounted() const { return mounted_; }

  void Fill() {
    std::FILE* filler = std::fopen(FillerPath().c_str(), "wb");
    ASSERT_NE(filler, nullptr);
    const std::array<char, 512> block{};
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() &&
           std::fflush(filler) == 0) {
    }
    std::fclose(filler);
  }
  void Empty() { std::filesystem::remove(FillerPath()); }

 private:
  std::string FillerPath() const { return dir_ / "filler"; }

  const TempDir& dir_;
  bool mounted_ = false;
};

TEST(Writers, FullDiskKeepsThePreviousFile) {
  for (const Writer& writer : writers()) {
    SCOPED_TRACE(writer.Name);
    TempDir dir;
    FullDisk disk(dir);
    if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a small file system here";
    const std::string target = dir / writer.FileName;
    WriteBytes(target, OldContent);
    writer.Prepare(dir, target);
    disk.Fill();
    EXPECT_EQ(writer.Write(target), 0);
    writer.Release();
    disk.Empty();
    expect_old_file_alone(dir, writer.FileName);
  }
}

TEST(Writers, FailedBatteryWriteIsReported) {
  // In the load report when it is on, and in a line of its own when it is off.
  const std::pair<int, std::string> cases[] = {
      {1, "Opening {}...writing...FAILED\n"},
      {0, "Could not write {}: the old battery file is kept\n"},
  };
  for (const auto& [verbose, pattern] : cases) {
    TempDir dir;
    const std::string target = dir / "GAME.SAV";
    WriteBytes(target, OldContent);
    target.copy(battery_name.data(), battery_name.size() - 1);
    battery_name[target.size()] = '\0';
    load_cartridge(dir, CartMBC1Battery, battery_name.data());
    GB->Config.Verbose = verbose;
    FailWriteAfterBytes = 0;
    ::testing::internal::CaptureStdout();
    TrashGB();
    const std::string output = ::testing::internal::GetCapturedStdout();
    FailWriteAfterBytes = -1;
    GB->Config.Verbose = 0;
    GB->Game.SaveName = nullptr;
    std::string expected = pattern;
    expected.replace(expected.find("{}"), 2, target);
    EXPECT_NE(output.find(expected), std::string::npos) << output;
    EXPECT_EQ(ReadBytes(target), OldContent);
  }
}

}  // namespace
}  // namespace gb
