// Volumes from the mount table and directory listings.
#include "platform/dirs.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/temp_dir.h"

namespace gb {
namespace {

namespace fs = std::filesystem;

// The directory as the listing wants it, ending with "/".
std::string slashed(const testing::TempDir& dir) {
  return dir.Path().string() + "/";
}

// The temporary stream is closed at the end of the statement, so the one-byte file is complete on
// disk before a test lists the directory.
void touch(const fs::path& path) {
  std::ofstream(path) << "x";
}

// A copy of one listing entry that outlives the list and can be compared as a whole. The tests
// expect is_file to be 1 for a file and 0 for a directory.
struct Listed {
  std::string name;
  int is_file;
  bool operator==(const Listed&) const = default;
};

// Copies the names while walking the Next chain, so the caller can kill the list straight
// afterwards. The list's order is kept, which the order test relies on, and a null list gives an
// empty vector.
std::vector<Listed> to_vector(const GXDirEntry* list) {
  std::vector<Listed> out;
  for (; list != nullptr; list = list->Next) out.push_back({list->Name, list->IsFile});
  return out;
}

TEST(Dirs, ListingMarksDirectoriesAndLeavesOutDotEntries) {
  testing::TempDir dir;
  fs::create_directory(dir.Path() / "games");
  touch(dir.Path() / "tetris.gb");
  // A link to nothing, and a link to a directory.
  fs::create_symlink(dir.Path() / "gone", dir.Path() / "dangling");
  // Links are judged by what they lead to: this one must be listed as a directory, while the
  // dangling one, with no target to ask about, counts as a file.
  fs::create_directory_symlink(dir.Path() / "games", dir.Path() / "more");

  GXDirEntry* list = nullptr;
  ASSERT_EQ(GXMakeDirectoryInfo(slashed(dir).c_str(), &list), 1);
  const std::vector<Listed> entries = to_vector(list);
  GXKillDirectoryInfo(list);

  // The order in which the directory yields its entries is not fixed, so the entries are compared
  // as a set. A set would hide an entry listed twice, hence the separate check of the size.
  const std::set<std::pair<std::string, int>> seen = [&] {
    std::set<std::pair<std::string, int>> s;
    for (const Listed& e : entries) s.insert({e.name, e.is_file});
    return s;
  }();
  EXPECT_EQ(entries.size(), 4u);
  EXPECT_EQ(seen, (std::set<std::pair<std::string, int>>{
                      {"games", 0}, {"tetris.gb", 1}, {"dangling", 1}, {"more", 0}}));
}

TEST(Dirs, ListingComesInTheReverseOfTheDirectorysOrder) {
  testing::TempDir dir;
  for (const char* name : {"first", "second", "third", "fourth"}) touch(dir.Path() / name);
  std::vector<std::string> yielded;
  DIR* handle = opendir(dir.Path().c_str());
  ASSERT_NE(handle, nullptr);
  // The expected order is read from the directory itself. Each name goes in at the front, so a
  // directory yielding a, b, c gives c, b, a. Nothing may be added to the directory between this
  // pass and the listing, or the two could differ.
  while (const dirent* entry = readdir(handle)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") yielded.insert(yielded.begin(), name);
  }
  closedir(handle);

  GXDirEntry* list = nullptr;
  ASSERT_EQ(GXMakeDirectoryInfo(slashed(dir).c_str(), &list), 1);
  std::vector<std::string> listed;
  for (const Listed& e : to_vector(list)) listed.push_back(e.name);
  GXKillDirectoryInfo(list);
  EXPECT_EQ(listed, yielded);
}

TEST(Dirs, EmptyDirectoryAndTheCurrentDirectory) {
  testing::TempDir dir;
  // A marker that is not null shows that an empty directory stores a null list and does not just
  // leave the variable alone. The marker is never followed.
  GXDirEntry* list = reinterpret_cast<GXDirEntry*>(1);
  EXPECT_EQ(GXMakeDirectoryInfo(slashed(dir).c_str(), &list), 1);
  EXPECT_EQ(list, nullptr);

  // The empty path lists the working directory, each entry by its bare name.
  fs::create_directory(dir.Path() / "sub");
  touch(dir.Path() / "rom.gb");
  const fs::path previous = fs::current_path();
  fs::current_path(dir.Path());
  ASSERT_EQ(GXMakeDirectoryInfo("", &list), 1);
  // The list is already built, so the process-wide working directory can go back before the
  // entries are compared and before the scratch directory is removed.
  fs::current_path(previous);
  std::vector<Listed> entries = to_vector(list);
  GXKillDirectoryInfo(list);
  std::sort(entries.begin(), entries.end(),
            [](const Listed& a, const Listed& b) { return a.name < b.name; });
  EXPECT_EQ(entries, (std::vector<Listed>{{"rom.gb", 1}, {"sub", 0}}));
}

TEST(Dirs, PathThatIsNoDirectoryFailsAndStoresNothing) {
  testing::TempDir dir;
  touch(dir.Path() / "file");
  // Two ways to fail: the path names a regular file, or nothing at all.
  for (const std::string& path : {slashed(dir) + "file/", slashed(dir) + "missing/"}) {
    GXDirEntry* list = reinterpret_cast<GXDirEntry*>(1);
    EXPECT_EQ(GXMakeDirectoryInfo(path.c_str(), &list), 0) << path;
    // Failure must leave the caller's variable as it was, so the marker is still there. It is only
    // compared, never followed.
    EXPECT_EQ(list, reinterpret_cast<GXDirEntry*>(1)) << path;
  }
  // Killing a null list, which is what an empty directory gives, must be harmless.
  GXKillDirectoryInfo(nullptr);
}

TEST(Dirs, MountTableLinesBecomeVolumes) {
  struct Case {
    const char* line;
    const char* volume;  // null: not a volume
  };
  // The table writes awkward characters as a backslash and three octal digits: \040 is a space,
  // \134 a backslash and \011 a tab. A volume gets a closing "/", but the root does not get a
  // second one. The type alone does not decide: tmpfs counts at /tmp but not at /dev/shm or under
  // /run. The last row would put a zero byte inside the name, so it is refused.
  const Case cases[] = {
      {"/dev/sda1 / ext4 rw,relatime 0 0", "/"},
      {"/dev/sda2 /home ext4 rw 0 0", "/home/"},
      {"/dev/sdb1 /media/My\\040Games vfat rw 0 0", "/media/My Games/"},
      {"back\\134slash /mnt/a\\134b\\011c ext4 rw 0 0", "/mnt/a\\b\tc/"},
      {"overlay / overlay rw 0 0", "/"},
      {"tmpfs /tmp tmpfs rw 0 0", "/tmp/"},
      {"server:/export /net/games nfs rw 0 0", "/net/games/"},
      {"proc /proc proc rw 0 0", nullptr},
      {"sysfs /sys sysfs rw 0 0", nullptr},
      {"cgroup2 /sys/fs/cgroup cgroup2 rw 0 0", nullptr},
      {"devpts /dev/pts devpts rw 0 0", nullptr},
      {"tmpfs /dev/shm tmpfs rw 0 0", nullptr},
      {"tmpfs /run tmpfs rw 0 0", nullptr},
      {"tmpfs /run/user/1000 tmpfs rw 0 0", nullptr},
      {"", nullptr},
      {"lonely", nullptr},
      {"source /mountpoint-without-type", nullptr},
      {"x /bad\\000name ext4 rw 0 0", nullptr},
  };
  for (const Case& c : cases) {
    char out[256] = "unchanged";
    const int found = VolumeOfMountLine(c.line, out, sizeof out);
    if (c.volume == nullptr) {
      EXPECT_EQ(found, 0) << c.line;
    } else {
      ASSERT_EQ(found, 1) << c.line;
      EXPECT_STREQ(out, c.volume) << c.line;
    }
  }
  // A mount point with no room left for it is no volume.
  char small[6];
  // "/home/" takes six characters and its terminator a seventh, so six bytes are one too few and
  // seven are exactly enough.
  EXPECT_EQ(VolumeOfMountLine("/dev/sda2 /home ext4 rw 0 0", small, sizeof small), 0);
  char fits[7];
  EXPECT_EQ(VolumeOfMountLine("/dev/sda2 /home ext4 rw 0 0", fits, sizeof fits), 1);
}

// MountTablePath is a global that the tests point at strings of their own. The fixture notes the
// old value when it is built and restores it after each test, before a later one could read
// through a pointer to a string that is gone.
class DirsVolumes : public ::testing::Test {
 protected:
  void TearDown() override { MountTablePath = saved_; }
  // Copies the null-terminated array into strings and frees it, so a test has nothing to release.
  // The count comes back separately, which lets the tests check it against the names.
  std::vector<std::string> volumes(int* count) {
    char** names = GXMakeVolumeInfo(count);
    std::vector<std::string> out;
    for (char** name = names; *name != nullptr; ++name) out.push_back(*name);
    GXKillVolumeInfo(names);
    return out;
  }
  testing::TempDir dir_;
  const char* saved_ = MountTablePath;
};

TEST_F(DirsVolumes, RealFileSystemsInTableOrder) {
  const std::string table = (dir_.Path() / "mounts").string();
  std::ofstream(table) << "proc /proc proc rw 0 0\n"
                          "/dev/sda1 / ext4 rw 0 0\n"
                          "tmpfs /dev/shm tmpfs rw 0 0\n"
                          "/dev/sdb1 /media/usb vfat rw 0 0";  // no final newline
  MountTablePath = table.c_str();
  int count = 0;
  EXPECT_EQ(volumes(&count), (std::vector<std::string>{"/", "/media/usb/"}));
  EXPECT_EQ(count, 2);
}

TEST_F(DirsVolumes, UnreadableOrUselessTableStillGivesTheRoot) {
  const std::string useless = (dir_.Path() / "useless").string();
  std::ofstream(useless) << "proc /proc proc rw 0 0\nsysfs /sys sysfs rw 0 0\n";
  const std::string binary = (dir_.Path() / "binary").string();
  // The length is given because the text starts with zero bytes: without it the string would end
  // before its first character. The eight bytes include blank lines and a line of white space.
  std::ofstream(binary, std::ios::binary) << std::string("\0\0\xff\n\n \t\n", 8);
  const std::string missing = (dir_.Path() / "missing").string();
  for (const std::string& path : {useless, binary, missing}) {
    MountTablePath = path.c_str();
    int count = 0;
    EXPECT_EQ(volumes(&count), (std::vector<std::string>{"/"})) << path;
    EXPECT_EQ(count, 1) << path;
  }
}

TEST_F(DirsVolumes, HugeTableIsCutAtTheEndOfALine) {
  const std::string table = (dir_.Path() / "huge").string();
  {
    // The inner block closes the stream, so the whole table is on disk before it is read back.
    std::ofstream out(table);
    char line[64];
    for (int i = 0; i < 40000; ++i) {
      std::snprintf(line, sizeof line, "/dev/xy /mnt/v%06d ext4 rw 0 0\n", i);  // 33 bytes
      out << line;
    }
  }
  MountTablePath = table.c_str();
  int count = 0;
  const std::vector<std::string> names = volumes(&count);
  // The division drops the line that the limit cuts through, since only whole lines may count. The
  // 40000 lines make 1,320,000 bytes, and the limit has to stay below that for the cut to happen
  // at all. Numbering starts at 0, so the last volume expected is whole_lines - 1.
  const int whole_lines = static_cast<int>(MaxMountTableBytes / 33);
  EXPECT_EQ(count, whole_lines);
  ASSERT_FALSE(names.empty());
  char last[32];
  std::snprintf(last, sizeof last, "/mnt/v%06d/", whole_lines - 1);
  EXPECT_EQ(names.back(), last);
}

// Uses the path the program starts with, so only facts that hold on differing machines are
// checked: the root is there, and the names have the right form.
TEST_F(DirsVolumes, TheMachinesOwnTableListsTheRoot) {
  int count = 0;
  const std::vector<std::string> names = volumes(&count);
  EXPECT_EQ(count, static_cast<int>(names.size()));
  EXPECT_NE(std::find(names.begin(), names.end(), "/"), names.end());
  for (const std::string& name : names) {
    EXPECT_EQ(name.back(), '/') << name;
    // With a start position of 0, rfind can match only at the beginning of the name, so anything
    // but 0 means the name does not start with this prefix.
    EXPECT_NE(name.rfind("/proc", 0), 0u) << name;
    EXPECT_NE(name.rfind("/sys", 0), 0u) << name;
  }
}

}  // namespace
}  // namespace gb
