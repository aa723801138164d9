// Any bytes as the mount table, and as the names in a directory: the volume
// list the requester offers and the listing of a directory whose entries
// have hostile names (any byte but "/" and the terminator, up to the longest
// name the file system takes).
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/dirs.h"

using namespace gb;

namespace {

constexpr std::size_t MaxNameBytes = 255;
constexpr std::size_t MaxEntries = 64;

std::string mount_table_path;
std::string listing_dir;

void check_volumes() {
  int count = -1;
  char** volumes = GXMakeVolumeInfo(&count);
  if (volumes == nullptr || count < 1) std::abort();
  for (int i = 0; i < count; ++i) {
    const char* name = volumes[i];
    if (name == nullptr || name[0] == '\0' || name[std::strlen(name) - 1] != '/') std::abort();
  }
  if (volumes[count] != nullptr) std::abort();
  GXKillVolumeInfo(volumes);
}

// The entries to make: the input cut at every "/" and zero byte.
std::set<std::string> entry_names(const std::uint8_t* data, std::size_t size) {
  std::set<std::string> names;
  std::string name;
  auto take = [&] {
    if (!name.empty() && name != "." && name != ".." && names.size() < MaxEntries)
      names.insert(name.substr(0, MaxNameBytes));
    name.clear();
  };
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '/' || data[i] == 0)
      take();
    else
      name.push_back(static_cast<char>(data[i]));
  }
  take();
  return names;
}

void check_listing(const std::uint8_t* data, std::size_t size) {
  std::error_code ignored;
  std::filesystem::remove_all(listing_dir, ignored);
  if (mkdir(listing_dir.c_str(), 0700) != 0) std::abort();
  const std::set<std::string> names = entry_names(data, size);
  std::set<std::string> directories;
  for (const std::string& name : names) {
    const std::string path = listing_dir + "/" + name;
    // Alternate the kinds, and leave a link pointing nowhere among them.
    switch (name.size() % 3) {
      case 0:
        if (mkdir(path.c_str(), 0700) == 0) directories.insert(name);
        break;
      case 1:
        fuzz::WriteFile(path, data, std::min<std::size_t>(size, 16));
        break;
      default:
        std::filesystem::create_symlink(listing_dir + "/nowhere/at/all", path, ignored);
        break;
    }
  }
  GXDirEntry* list = nullptr;
  if (GXMakeDirectoryInfo((listing_dir + "/").c_str(), &list) != 1) std::abort();
  std::set<std::string> listed;
  for (const GXDirEntry* entry = list; entry != nullptr; entry = entry->Next) {
    if (entry->Name == nullptr || !listed.insert(entry->Name).second) std::abort();
    if ((entry->IsFile == 0) != (directories.count(entry->Name) == 1)) std::abort();
  }
  if (listed != names) std::abort();
  GXKillDirectoryInfo(list);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  fuzz::SilenceStandardOutput();
  mount_table_path = fuzz::ScratchPath("mounts");
  listing_dir = fuzz::ScratchPath("listing");
  MountTablePath = mount_table_path.c_str();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::WriteFile(mount_table_path, data, size);
  check_volumes();
  check_listing(data, size);
  return 0;
}
