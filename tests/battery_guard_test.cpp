// A battery file that cannot be read, may not be replaced, or belongs to a
// game another gb is playing is never written over: the program says so
// when the game starts and plays on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "machine/battery_lock.h"
#include "tests/gbrun_fixture.h"

namespace gb::testing {
namespace {

constexpr uid_t NobodyId = 65534;
constexpr int CannotBecomeNobody = 99;
const std::string WillNotBeSaved = "; this session's battery RAM will not be saved";

void write_game(const TempDir& dir) {
  WriteBytes(dir / "BAT.GB", Cartridge(BatteryBody, BatteryCartType, 0, OneRAMBank));
}

// gbrun as nobody in `directory` (which nobody must be able to enter), from
// a copy of the program there, so that it runs wherever the checkout lies.
// Its standard output is in gbrun.out there.
int run_as_nobody(const TempDir& dir, const std::string& directory,
                  const std::vector<std::string>& args) {
  if (::geteuid() != 0) return CannotBecomeNobody;
  CopyArtwork(dir);
  const std::string program = directory + "/gbrun";
  std::error_code failed;
  std::filesystem::copy_file(GbrunPath(), program, failed);
  std::filesystem::copy(dir.Path() / "gfx", directory + "/gfx",
                        std::filesystem::copy_options::recursive, failed);
  if (failed) return CannotBecomeNobody;
  ::chmod(dir.Path().c_str(), 0755);
  const pid_t child = fork();
  if (child < 0) return CannotBecomeNobody;
  if (child == 0) {
    if (setgid(NobodyId) != 0 || setuid(NobodyId) != 0) _exit(CannotBecomeNobody);
    if (chdir(directory.c_str()) != 0) _exit(CannotBecomeNobody);
    if (std::freopen("/dev/null", "w", stderr) == nullptr) _exit(CannotBecomeNobody);
    // The output goes to a file nobody could not create in a read-only directory.
    const int out = ::open((directory + "/gbrun.out").c_str(), O_WRONLY | O_TRUNC);
    if (out < 0 || dup2(out, 1) < 0) _exit(CannotBecomeNobody);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(CannotBecomeNobody);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Cases only another user shows: root reads and writes whatever the modes.
TEST(BatteryGuard, FilesTheUserMayNotReadOrReplaceAreLeftAlone) {
  struct Case {
    const char* Name;
    mode_t FileMode;
    mode_t DirectoryMode;
    const char* Said;
  };
  const Case cases[] = {
      {"write-only battery file", 0200, 0777, "BAT.SAV cannot be read (Permission denied)"},
      {"read-only battery file", 0444, 0777, "BAT.SAV cannot be replaced (it is read-only)"},
      {"read-only directory", 0644, 0755,
       "BAT.SAV cannot be replaced (its directory is not writable)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    const std::string games = dir / "games";
    std::filesystem::create_directory(games);
    WriteBytes(games + "/BAT.GB", Cartridge(BatteryBody, BatteryCartType, 0, OneRAMBank));
    const Bytes old_save(8192, 0x5A);
    WriteBytes(games + "/BAT.SAV", old_save);
    WriteText(games + "/gbrun.out", "");
    for (const char* name : {"/BAT.SAV", "/gbrun.out"})
      ::chown((games + name).c_str(), NobodyId, NobodyId);
    ::chmod((games + "/gbrun.out").c_str(), 0666);
    ::chmod((games + "/BAT.SAV").c_str(), c.FileMode);
    ::chmod(games.c_str(), c.DirectoryMode);
    const int status = run_as_nobody(dir, games, {"--frames", "5", "BAT.GB"});
    if (status == CannotBecomeNobody) GTEST_SKIP() << "cannot become another user here";
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadText(games + "/gbrun.out"), std::string(c.Said) + WillNotBeSaved + "\n");
    EXPECT_EQ(ReadBytes(games + "/BAT.SAV"), old_save);
  }
}

// A battery file that is there but is no file to read (a directory, a FIFO)
// is said at the start, and nothing replaces it.
TEST(BatteryGuard, BatteryFileThatIsNoFileIsLeftAlone) {
  for (const bool fifo : {false, true}) {
    TempDir dir;
    write_game(dir);
    const std::string save = dir / "BAT.SAV";
    ASSERT_EQ(fifo ? ::mkfifo(save.c_str(), 0644) : ::mkdir(save.c_str(), 0755), 0);
    const RunResult result = RunGbrun(dir, {"--frames", "5", "BAT.GB"}, 60);
    EXPECT_EQ(result.Status, 0);
    EXPECT_EQ(result.Out,
              "BAT.SAV cannot be read (it is not a regular file)" + WillNotBeSaved + "\n");
    struct stat info {};
    ASSERT_EQ(::lstat(save.c_str(), &info), 0);
    EXPECT_EQ(fifo ? S_ISFIFO(info.st_mode) : S_ISDIR(info.st_mode), true);
  }
}

// A battery file that is a link another user planted in a shared directory
// is not read: what it names would become the game's RAM and go into a
// snapshot there, which the user's own files are kept from. The game starts
// with empty RAM, and the snapshot is the user's alone.
TEST(BatteryGuard, PlantedBatteryLinkIsNotRead) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
  TempDir dir;
  ::chmod(dir.Path().c_str(), 0755);
  const std::string shared = dir / "shared";
  std::filesystem::create_directory(shared);
  ::chmod(shared.c_str(), 01777);
  WriteBytes(shared + "/BAT.GB", Cartridge(BatteryBody, BatteryCartType, 0, OneRAMBank));
  const std::string secret = "THE USER'S PRIVATE NOTES, NOT A SAVE";
  WriteText(dir / "notes.txt", std::string(16, ' ') + secret);
  const std::string link = shared + "/BAT.SAV";
  ASSERT_EQ(::symlink((dir / "notes.txt").c_str(), link.c_str()), 0);
  ASSERT_EQ(::lchown(link.c_str(), NobodyId, NobodyId), 0);
  WriteText(dir / "prefs", "UPERIOD=0\n");
  const RunResult run =
      RunGbrun(dir, {"--frames", "5", "--save-at", "3", "shared/SNAP.GBS", "shared/BAT.GB"});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Out,
            "shared/BAT.SAV cannot be read (it is a link another user made in a shared "
            "directory)" +
                WillNotBeSaved + "\n");
  const std::string snapshot = ReadText(shared + "/SNAP.GBS");
  ASSERT_FALSE(snapshot.empty());
  EXPECT_EQ(snapshot.find("PRIVATE NOTES"), std::string::npos);
  struct stat info {};
  ASSERT_EQ(::stat((shared + "/SNAP.GBS").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadText(dir / "notes.txt"), std::string(16, ' ') + secret);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
}

// gbrun playing `cartridge` in dir until it is stopped, its output in
// first.out there; -1 when it could not start.
pid_t start_gbrun(const TempDir& dir, const std::string& cartridge) {
  CopyArtwork(dir);
  const pid_t child = fork();
  if (child != 0) return child;
  if (chdir(dir.Path().c_str()) != 0 || std::freopen("first.out", "w", stdout) == nullptr)
    _exit(CannotBecomeNobody);
  const std::string program = GbrunPath();
  execl(program.c_str(), program.c_str(), "--frames", "100000000", cartridge.c_str(), nullptr);
  _exit(CannotBecomeNobody);
}

// Whether some process holds a lock on the file (gb holds a shared one on the
// cartridge in play, after it has taken the battery file's name).
bool locked(const std::string& path) {
  const int probe = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const bool held = probe >= 0 && ::flock(probe, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  if (probe >= 0) ::close(probe);
  return held;
}

// While one gb plays a game, a second one whose game has the same battery
// file (the same cartridge, or one whose name differs only in case) keeps its
// hands off it and names the cartridge the first plays; a hard link that
// gives another battery file is no conflict. Once the first has gone, a run
// writes the file again.
TEST(BatteryGuard, SecondInstanceOnTheSameBatteryFileSaysSoAndDoesNotWrite) {
  struct Case {
    const char* what;
    const char* second;  // the cartridge the second plays
    std::string said;    // its output
  };
  const Case cases[] = {
      {"the same cartridge", "BAT.GB",
       "BAT.SAV is in use by another gb playing BAT.GB" + WillNotBeSaved + "\n"},
      {"a copy named in another case", "bat.gb",
       "BAT.SAV is in use by another gb playing BAT.GB" + WillNotBeSaved + "\n"},
      {"a hard link with another battery file", "LINK.GB", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_game(dir);
    std::filesystem::copy_file(dir / "BAT.GB", dir / "bat.gb");
    std::filesystem::create_hard_link(dir / "BAT.GB", dir / "LINK.GB");
    const Bytes old_save(8192, 0x5A);
    WriteBytes(dir / "BAT.SAV", old_save);
    const pid_t first = start_gbrun(dir, "BAT.GB");
    ASSERT_GT(first, 0);
    for (int i = 0; i < 1000 && !locked(dir / "BAT.GB"); ++i) ::usleep(10000);
    const RunResult second = RunGbrun(dir, {"--frames", "5", c.second});
    const Bytes during = ReadBytes(dir / "BAT.SAV");
    ::kill(first, SIGTERM);
    int status = 0;
    ::waitpid(first, &status, 0);
    EXPECT_EQ(second.Status, 0);
    EXPECT_EQ(second.Out, c.said);
    EXPECT_EQ(during, old_save);
    EXPECT_EQ(ReadBytes(dir / "BAT.SAV")[0], 'S') << "the first writes it when it ends";
    EXPECT_EQ(std::filesystem::exists(dir / "LINK.SAV"), c.said.empty());
  }
}

// Another program's exclusive lock on the cartridge is not another gb's, but
// the battery file is left alone all the same; once it has gone, a run writes
// the file again.
TEST(BatteryGuard, AnotherProgramHoldingTheCartridgeKeepsTheBatteryFileAlone) {
  TempDir dir;
  write_game(dir);
  const Bytes old_save(8192, 0x5A);
  WriteBytes(dir / "BAT.SAV", old_save);
  {
    const int held = ::open((dir / "BAT.GB").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const RunResult second = RunGbrun(dir, {"--frames", "5", "BAT.GB"});
    ::close(held);
    EXPECT_EQ(second.Status, 0);
    EXPECT_EQ(second.Out, "BAT.SAV is in use by another program" + WillNotBeSaved + "\n");
    EXPECT_EQ(ReadBytes(dir / "BAT.SAV"), old_save);
  }
  const RunResult alone = RunGbrun(dir, {"--frames", "5", "BAT.GB"});
  EXPECT_EQ(alone.Out, "");
  EXPECT_EQ(ReadBytes(dir / "BAT.SAV")[0], 'S');
}

// Anyone may bind a name in the abstract namespace: another user who binds
// the battery file's, and could not replace a file beside it anyway, or a
// socket that does not listen as gb's does, keeps no save from being
// written. A user who could write there holds it as a second gb would.
TEST(BatteryGuard, ANameBoundByOneWhoCouldNotWriteTheFileHoldsNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to bind as another user";
  struct Case {
    const char* what;
    mode_t directory;
    bool listens;
    int taken;  // TakeBatteryName's answer to this session
  };
  const Case cases[] = {
      {"nobody listening, the directory its owner's alone", 0755, true, 1},
      {"nobody bound without listening", 0755, false, 1},
      {"nobody listening, the directory shared", 01777, true, 0},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ::chmod(dir.Path().c_str(), c.directory);
    const std::string path = dir / "BAT.SAV";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (setgid(NobodyId) != 0 || setuid(NobodyId) != 0) _exit(CannotBecomeNobody);
      int lock = -1;
      std::string holder;
      if (TakeBatteryName(path.c_str(), &lock, &holder) != 1 || lock < 0) _exit(1);
      if (!c.listens) {
        // The same name, on a socket that only binds it.
        sockaddr_un address{};
        socklen_t length = sizeof address;
        if (::getsockname(lock, reinterpret_cast<sockaddr*>(&address), &length) != 0) _exit(1);
        ::close(lock);
        lock = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::bind(lock, reinterpret_cast<sockaddr*>(&address), length) != 0) _exit(1);
      }
      if (::write(ready[1], "!", 1) != 1) _exit(1);
      ::pause();
      _exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    const bool bound = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    int lock = -1;
    std::string holder;
    const int taken = bound ? TakeBatteryName(path.c_str(), &lock, &holder) : -1;
    if (lock >= 0) ::close(lock);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_TRUE(bound) << c.what;
    EXPECT_EQ(taken, c.taken) << c.what;
    EXPECT_EQ(lock, -1) << c.what;
  }
}

}  // namespace
}  // namespace gb::testing
