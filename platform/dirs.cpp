// Volumes and directory listings.
//
// The volume list comes from the kernel's table of mounts, read whole into
// memory first: counting its lines and copying them out of that one copy
// means a mount made in between cannot overrun the array. Only file systems
// that can hold the user's files become volumes.
//
// A listing reads the directory first and looks at each entry's kind after,
// so an entry can vanish in between; such an entry, and a link that points
// nowhere, is still listed, as a file, for the user to see.
#include "platform/dirs.h"

#include <dirent.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/gfx_mem.h"

namespace gb {

const char* MountTablePath = "/proc/self/mounts";

namespace {

constexpr int MountPointBytes = 4096;  // PATH_MAX: the kernel writes none longer

// Kernel interfaces and pseudo file systems: nothing on them is a game.
constexpr std::array<std::string_view, 29> VirtualFileSystems = {
    "proc",       "sysfs",    "devtmpfs",        "devpts",      "cgroup",      "cgroup2",
    "securityfs", "debugfs",  "tracefs",         "pstore",      "bpf",         "mqueue",
    "hugetlbfs",  "configfs", "fusectl",         "autofs",      "binfmt_misc", "efivarfs",
    "rpc_pipefs", "nsfs",     "selinuxfs",       "ramfs",       "nfsd",        "sockfs",
    "pipefs",     "cpuset",   "fuse.gvfsd-fuse", "fuse.portal", "rootfs"};

// Memory file systems mounted here are the system's own scratch areas.
constexpr std::array<std::string_view, 4> SystemTrees = {"/dev", "/proc", "/sys", "/run"};

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

bool is_under(std::string_view path, std::string_view tree) {
  return path.substr(0, tree.size()) == tree &&
         (path.size() == tree.size() || path[tree.size()] == '/');
}

// The next space-separated field of `line` from `at` on.
std::string_view next_field(std::string_view line, std::size_t& at) {
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  const std::size_t start = at;
  while (at < line.size() && line[at] != ' ' && line[at] != '\t') ++at;
  return line.substr(start, at - start);
}

bool is_octal(char c) {
  return c >= '0' && c <= '7';
}

// Undoes the kernel's \ooo escapes; any other byte stays as it is.
std::string unescape(std::string_view field) {
  std::string text;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && is_octal(field[i + 1]) &&
        is_octal(field[i + 2]) && is_octal(field[i + 3])) {
      const int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
      text.push_back(static_cast<char>(value & 0xFF));
      i += 3;
    } else {
      text.push_back(field[i]);
    }
  }
  return text;
}

// The whole mount table, or an empty text when it cannot be read. The
// kernel's tables report no size, so it is read until it ends.
std::string read_mount_table() {
  std::string text;
  if (MountTablePath == nullptr) return text;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(MountTablePath, "rb"));
  if (!file) return text;
  std::array<char, 4096> chunk{};
  while (static_cast<long>(text.size()) < MaxMountTableBytes) {
    const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file.get());
    if (got == 0) break;
    text.append(chunk.data(), got);
  }
  // A table cut at the limit loses its last, partial line rather than offer
  // a mount point cut short.
  if (static_cast<long>(text.size()) >= MaxMountTableBytes) {
    text.resize(MaxMountTableBytes);
    const std::size_t last_line_end = text.rfind('\n');
    text.resize(last_line_end == std::string::npos ? 0 : last_line_end + 1);
  }
  return text;
}

// Calls `take` with each line of `text` that names a volume.
template <typename Take>
void for_each_volume(std::string_view text, Take take) {
  std::array<char, MountPointBytes + 2> mount_point{};
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (VolumeOfMountLine(line, mount_point.data(), static_cast<int>(mount_point.size())))
      take(mount_point.data());
  }
}

}  // namespace

int IsRealFileSystem(std::string_view type, std::string_view mount_point) {
  for (std::string_view pseudo : VirtualFileSystems) {
    if (type == pseudo) return 0;
  }
  if (type == "tmpfs") {
    for (std::string_view tree : SystemTrees) {
      if (is_under(mount_point, tree)) return 0;
    }
  }
  return 1;
}

int VolumeOfMountLine(std::string_view line, char* out, int room) {
  if (out == nullptr || room <= 0) return 0;
  std::size_t at = 0;
  next_field(line, at);
  const std::string_view escaped_point = next_field(line, at);
  const std::string_view type = next_field(line, at);
  if (escaped_point.empty() || type.empty()) return 0;
  std::string mount_point = unescape(escaped_point);
  // A decoded name holding a NUL could not be opened by that name.
  if (mount_point.find('\0') != std::string::npos) return 0;
  if (!IsRealFileSystem(type, mount_point)) return 0;
  if (mount_point.back() != '/') mount_point.push_back('/');
  if (mount_point.size() + 1 > static_cast<std::size_t>(room)) return 0;
  std::memcpy(out, mount_point.c_str(), mount_point.size() + 1);
  return 1;
}

char* StringDuplicate(const char* text) {
  if (text == nullptr) return nullptr;
  const std::size_t length = std::strlen(text);
  auto* copy = static_cast<char*>(GXGetMem(static_cast<int>(length + 1), 0));
  if (copy != nullptr) std::memcpy(copy, text, length + 1);
  return copy;
}

char** GXMakeVolumeInfo(int* count) {
  const std::string table = read_mount_table();
  int volumes = 0;
  for_each_volume(table, [&volumes](const char*) { ++volumes; });
  // Without a table, or one naming nothing of use, the root is still there.
  const bool root_only = volumes == 0;
  if (root_only) volumes = 1;

  auto* names = static_cast<char**>(
      GXGetMem(static_cast<int>(sizeof(char*)) * (volumes + 1), MemClear | MemFatal));
  int slot = 0;
  const auto store = [&names, &slot](const char* mount_point) {
    names[slot] = StringDuplicate(mount_point);
    if (names[slot] == nullptr) GXQuitCode("Unable to clone string\n");
    GXPrintf("Found drive %s\n", names[slot]);
    ++slot;
  };
  if (root_only) {
    store("/");
  } else {
    for_each_volume(table, store);
  }
  if (count != nullptr) *count = volumes;
  return names;
}

void GXKillVolumeInfo(char** volumes) {
  if (volumes == nullptr) return;
  for (char** name = volumes; *name != nullptr; ++name) GXFreeMem(*name);
  GXFreeMem(volumes);
}

int GXMakeDirectoryInfo(const char* path, GXDirEntry** list) {
  if (path == nullptr || list == nullptr) return 0;
  // The empty path is the current directory; every entry's own path is then
  // its bare name.
  std::unique_ptr<DIR, DirCloser> dir(::opendir(*path != '\0' ? path : "."));
  if (!dir) {
    GXPrintf("Couldnt get directory info\n");
    return 0;
  }
  GXDirEntry* first = nullptr;
  int entries = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    auto* node = static_cast<GXDirEntry*>(GXGetMem(sizeof(GXDirEntry), MemClear | MemFatal));
    const std::size_t length = std::strlen(entry->d_name);
    node->Name = static_cast<char*>(GXGetMem(static_cast<int>(length + 1), MemFatal));
    std::memcpy(node->Name, entry->d_name, length + 1);
    node->Next = first;
    first = node;
    ++entries;
  }
  dir.reset();
  GXPrintf("Found %d entries in directory\n", entries);

  std::string full_path;
  for (GXDirEntry* node = first; node != nullptr; node = node->Next) {
    full_path.assign(path);
    full_path.append(node->Name);
    struct stat info {};
    node->IsFile = ::stat(full_path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? 0 : 1;
  }
  *list = first;
  return 1;
}

void GXKillDirectoryInfo(GXDirEntry* list) {
  while (list != nullptr) {
    GXDirEntry* next = list->Next;
    GXFreeMem(list->Name);
    GXFreeMem(list);
    list = next;
  }
}

}  // namespace gb
