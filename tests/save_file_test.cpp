// The whole-file writer in directories other users share: links planted by
// someone else, things that are not regular files, files the user may not
// write, guessed temporary names and the temporary files a killed write left.
#include "platform/save_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/gfx_mem.h"
#include "tests/gbrun_fixture.h"

namespace gb {
namespace {

using testing::Bytes;
using testing::ReadBytes;
using testing::ReadText;
using testing::TempDir;
using testing::WriteText;

constexpr uid_t NobodyId = 65534;
constexpr int CannotBecomeNobody = 99;
const Bytes NewContent = {'n', 'e', 'w'};

// The last refusal of save().
std::string refusal;

int save(const std::string& path) {
  return GXSaveMemoryToFile(NewContent.data(), static_cast<int>(NewContent.size()), path.c_str(),
                            &refusal);
}

// Runs `body` in a child that has become nobody; its result, or
// CannotBecomeNobody when that cannot be done here (not root, or the
// directory lies where nobody cannot go).
int as_nobody(const std::string& directory, const std::function<int()>& body) {
  if (::geteuid() != 0) return CannotBecomeNobody;
  const pid_t child = fork();
  if (child < 0) return CannotBecomeNobody;
  if (child == 0) {
    if (setgid(NobodyId) != 0 || setuid(NobodyId) != 0) _exit(CannotBecomeNobody);
    if (::access(directory.c_str(), X_OK) != 0) _exit(CannotBecomeNobody);
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A directory nobody may write into, inside dir.
std::string shared_directory(const TempDir& dir, mode_t mode) {
  ::chmod(dir.Path().c_str(), 0755);
  std::string shared = dir / "shared";
  std::filesystem::create_directory(shared);
  ::chmod(shared.c_str(), mode);
  return shared;
}

// In a sticky world-writable directory a link is followed only when it is
// the user's or the directory owner's, as the kernel's protected-symlinks
// rule has it; elsewhere anyone's link is followed.
TEST(SaveFile, LinksInSharedDirectoriesAreFollowedOnlyWhenTrusted) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
  struct Case {
    const char* Name;
    mode_t DirectoryMode;
    uid_t LinkOwner;
    bool Followed;
  };
  const Case cases[] = {
      {"another user's link in a sticky shared directory", 01777, NobodyId, false},
      {"the user's own link there", 01777, 0, true},
      {"another user's link in a directory that is not sticky", 0777, NobodyId, true},
      {"another user's link in a sticky directory only its owner writes", 01755, NobodyId, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    const std::string shared = shared_directory(dir, c.DirectoryMode);
    const std::string victim = dir / "notes.txt";
    WriteText(victim, "my notes");
    const std::string link = shared + "/GAME.SAV";
    ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
    ASSERT_EQ(::lchown(link.c_str(), c.LinkOwner, c.LinkOwner), 0);
    EXPECT_EQ(save(link), c.Followed ? 1 : 0);
    EXPECT_EQ(ReadText(victim), c.Followed ? "new" : "my notes");
    EXPECT_TRUE(std::filesystem::is_symlink(link)) << "the link itself stays";
    if (!c.Followed) {
      EXPECT_NE(refusal.find("another user"), std::string::npos);
    }
    std::string why;
    EXPECT_EQ(GXMayReplaceFile(link.c_str(), &why), c.Followed ? 1 : 0) << why;
    // Nor is a refused link followed to read, or to stream into.
    EXPECT_EQ(GXMayFollowLinks(link.c_str(), &why), c.Followed ? 1 : 0) << why;
    const int fd = OpenOutputFile(link.c_str(), &why);
    EXPECT_EQ(fd >= 0, c.Followed) << why;
    if (fd >= 0) ::close(fd);
    EXPECT_EQ(ReadText(victim), c.Followed ? "" : "my notes") << "a stream empties what it opens";
  }
}

// A file new in a sticky shared directory is the user's alone, whether the
// writer or a stream makes it; elsewhere the umask decides, and a replaced
// file keeps its mode.
TEST(SaveFile, NewFilesInSharedDirectoriesAreTheUsersAlone) {
  TempDir dir;
  const mode_t umask_was = ::umask(022);
  const std::string shared = shared_directory(dir, 01777);
  const std::string plain = dir / "plain";
  std::filesystem::create_directory(plain);
  const auto mode_of = [](const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
  };
  const auto stream = [](const std::string& path) {
    std::string why;
    const int fd = OpenOutputFile(path.c_str(), &why);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
  };
  EXPECT_EQ(save(shared + "/SNAP.GBS"), 1);
  EXPECT_EQ(mode_of(shared + "/SNAP.GBS"), 0600u);
  EXPECT_TRUE(stream(shared + "/trace.txt"));
  EXPECT_EQ(mode_of(shared + "/trace.txt"), 0600u);
  EXPECT_EQ(save(plain + "/SNAP.GBS"), 1);
  EXPECT_EQ(mode_of(plain + "/SNAP.GBS"), 0644u);
  EXPECT_TRUE(stream(plain + "/trace.txt"));
  EXPECT_EQ(mode_of(plain + "/trace.txt"), 0644u);
  WriteText(shared + "/OLD.GBS", "old");
  ::chmod((shared + "/OLD.GBS").c_str(), 0664);
  EXPECT_EQ(save(shared + "/OLD.GBS"), 1);
  EXPECT_EQ(mode_of(shared + "/OLD.GBS"), 0664u);
  ::umask(umask_was);
}

// A FIFO, a device or a directory, named or reached through a link, is never
// replaced by a regular file.
TEST(SaveFile, OnlyRegularFilesAreReplaced) {
  struct Case {
    const char* Name;
    std::function<bool(const std::string&)> Make;
    bool Root;
  };
  const Case cases[] = {
      {"FIFO", [](const std::string& p) { return ::mkfifo(p.c_str(), 0644) == 0; }, false},
      {"directory", [](const std::string& p) { return ::mkdir(p.c_str(), 0755) == 0; }, false},
      {"character device",
       [](const std::string& p) { return ::mknod(p.c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0; },
       true},
  };
  for (const Case& c : cases) {
    for (const bool through_link : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (through_link ? " through a link" : ""));
      if (c.Root && ::geteuid() != 0) continue;
      TempDir dir;
      const std::string node = dir / "node";
      ASSERT_TRUE(c.Make(node));
      const struct stat before = [&] {
        struct stat info {};
        ::lstat(node.c_str(), &info);
        return info;
      }();
      std::string target = node;
      if (through_link) {
        target = dir / "GAME.SAV";
        ASSERT_EQ(::symlink("node", target.c_str()), 0);
      }
      EXPECT_EQ(save(target), 0);
      EXPECT_EQ(refusal, "it is not a regular file");
      struct stat after {};
      ASSERT_EQ(::lstat(node.c_str(), &after), 0);
      EXPECT_EQ(after.st_mode, before.st_mode);
      EXPECT_EQ(after.st_ino, before.st_ino);
    }
  }
}

// A rename needs only the directory's permission, so a file the user may
// not write would be replaced all the same: it is refused.
TEST(SaveFile, FilesTheUserMayNotWriteAreKept) {
  TempDir dir;
  const std::string shared = shared_directory(dir, 0777);
  const std::string target = shared + "/GAME.SAV";
  WriteText(target, "old");
  ::chown(target.c_str(), NobodyId, NobodyId);
  ::chmod(target.c_str(), 0444);
  const int result = as_nobody(shared, [&] {
    std::string why;
    if (GXMayReplaceFile(target.c_str(), &why) != 0 || why != "it is read-only") return 2;
    return save(target) == 0 && refusal == "it is read-only" ? 0 : 1;
  });
  if (result == CannotBecomeNobody) GTEST_SKIP() << "cannot become another user here";
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReadText(target), "old");
}

// Another user who creates the names a writer would pick cannot make its
// write fail: the names are not predictable, and a taken one is retried.
TEST(SaveFile, TemporaryNamesCannotBeGuessed) {
  TempDir dir;
  const std::string pid = std::to_string(::getpid());
  for (int n = 1; n <= 100; ++n)
    WriteText(dir / (".gb-save-" + pid + "-" + std::to_string(n) + ".tmp"), "");
  const std::string target = dir / "GAME.SAV";
  ASSERT_EQ(save(target), 1);
  EXPECT_EQ(ReadBytes(target), NewContent);
  int temporaries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    const std::string name = entry.path().filename().string();
    if (IsSaveTemporaryName(name)) ++temporaries;
  }
  EXPECT_EQ(temporaries, 100) << "only the planted names are left";
}

TEST(SaveFile, TemporaryNamesAreRecognised) {
  const std::string pid = std::to_string(::getpid());
  for (const std::string& name :
       std::vector<std::string>{".gb-save-" + pid + "-aZ09xQ.tmp", ".gb-save-12-1.tmp"})
    EXPECT_EQ(IsSaveTemporaryName(name), 1) << name;
  for (const std::string name :
       {".gb-save-.tmp", ".gb-save-12-.tmp", ".gb-save--ab.tmp", ".gb-save-1x-ab.tmp",
        ".gb-save-12-ab.tmpx", "gb-save-12-ab.tmp", ".gb-save-12-a.b.tmp", "GAME.SAV"})
    EXPECT_EQ(IsSaveTemporaryName(name), 0) << name;
}

// A temporary file a killed write left is removed at the next write into
// its directory once its writer is gone and it is over an hour old.
TEST(SaveFile, StaleTemporaryFilesAreRemovedAtTheNextWrite) {
  TempDir dir;
  // The PID of a process that has ended.
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  waitpid(gone, nullptr, 0);
  const auto make = [&](pid_t pid, long age_seconds) {
    std::string path =
        dir / (".gb-save-" + std::to_string(pid) + "-Ab" + std::to_string(age_seconds) + ".tmp");
    WriteText(path, "left over");
    const struct timespec times[2] = {{time(nullptr) - age_seconds, 0},
                                      {time(nullptr) - age_seconds, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    return path;
  };
  const std::string stale = make(gone, 2 * StaleTemporarySeconds);
  const std::string recent = make(gone, 60);
  const std::string running = make(::getppid(), 2 * StaleTemporarySeconds);
  ASSERT_EQ(save(dir / "GAME.SAV"), 1);
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(recent)) << "its write may still be under way elsewhere";
  EXPECT_TRUE(std::filesystem::exists(running)) << "its writer still runs";
}

// After the rename, the directory that holds the new name is flushed too,
// so that a power cut leaves the old file or the new one under it. Seen by
// strace, where it can trace gbrun writing a screenshot.
TEST(SaveFile, TheDirectoryIsFlushedAfterTheRename) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace here";
  TempDir dir;
  testing::WriteBytes(dir / "game.gb", testing::Cartridge(testing::JoypadBody));
  const std::string log = dir / "calls.txt";
  // The leak checker of a sanitizer build cannot run under a tracer.
  const testing::RunResult run =
      testing::RunGbrun(dir, {"--frames", "2", "--screenshot", "shot.png", "game.gb"}, 0,
                        "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 strace -qq "
                        "-e trace=openat,rename,renameat,renameat2,fsync -o " +
                            testing::Quote(log) + " ");
  const std::vector<std::string> calls = testing::ReadLines(log);
  if (calls.empty()) GTEST_SKIP() << "strace cannot trace here: " << run.Err;
  ASSERT_EQ(run.Status, 0) << run.Err;
  const auto renamed = std::find_if(calls.begin(), calls.end(), [](const std::string& call) {
    return call.rfind("rename", 0) == 0 && call.find("\"shot.png\")") != std::string::npos;
  });
  ASSERT_NE(renamed, calls.end());
  std::string directory_fd;
  bool flushed = false;
  for (auto call = renamed + 1; call != calls.end() && !flushed; ++call) {
    if (call->rfind("openat(", 0) == 0 && call->find("O_DIRECTORY") != std::string::npos)
      directory_fd = call->substr(call->rfind(' ') + 1);
    if (!directory_fd.empty() && call->rfind("fsync(" + directory_fd + ")", 0) == 0)
      flushed = call->substr(call->rfind(' ') + 1) == "0";
  }
  EXPECT_TRUE(flushed) << "no fsync of the directory after the rename";
}

}  // namespace
}  // namespace gb
