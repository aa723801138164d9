// The battery file's name, as a socket in the abstract namespace (see the
// header).
#include "machine/battery_lock.h"

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace gb {

namespace {

constexpr int Backlog = 16;  // askers at once; one more only goes without the holder's name

struct BatteryPlace {
  std::string Directory;  // as the path gives it ("." for none)
  std::string File;       // the battery file's own name
};

BatteryPlace place_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Whether the cartridge file name gives the battery file name: upper-cased,
// with a final ".GB" made ".SAV" or ".SAV" appended (as the program names
// battery files).
bool gives_battery(const std::string& cartridge, const std::string& battery) {
  std::string name;
  for (const char c : cartridge) name += upper(c);
  if (name.size() > 3 && name.compare(name.size() - 3, 3, ".GB") == 0) name.resize(name.size() - 3);
  return name + ".SAV" == battery;
}

bool same_directory(const std::string& a, const struct stat& b) {
  struct stat info {};
  return ::stat(a.c_str(), &info) == 0 && info.st_dev == b.st_dev && info.st_ino == b.st_ino;
}

// The cartridge among the open files of process `pid` that lies in the
// battery file's directory and gives its name; "" when there is none this
// user may see.
std::string cartridge_of(pid_t pid, const BatteryPlace& place, const struct stat& directory) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* list = ::opendir(fds.c_str());
  if (list == nullptr) return "";
  std::string found;
  while (const dirent* entry = ::readdir(list)) {
    std::array<char, 4096> target{};
    const std::string link = fds + "/" + entry->d_name;
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size() - 1);
    if (length <= 0) continue;
    const BatteryPlace file =
        place_of(std::string(target.data(), static_cast<std::size_t>(length)));
    if (gives_battery(file.File, place.File) && same_directory(file.Directory, directory)) {
      found = file.File;
      break;
    }
  }
  ::closedir(list);
  return found;
}

}  // namespace

int TakeBatteryName(const char* path, int* lock, std::string* holder) {
  *lock = -1;
  holder->clear();
  const BatteryPlace place = place_of(path);
  struct stat directory {};
  if (::stat(place.Directory.c_str(), &directory) != 0) return 1;
  // The file name goes in as a 64-bit FNV-1a hash: a whole name would not fit
  // the 107 bytes an address holds.
  std::uint64_t hash = 14695981039346656037ULL;
  for (const char c : place.File) {
    hash ^= static_cast<std::uint8_t>(c);
    hash *= 1099511628211ULL;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path[0] stays 0: the abstract namespace.
  const int used = std::snprintf(
      address.sun_path + 1, sizeof address.sun_path - 1, "gb-battery %llx:%llx %016llx",
      static_cast<unsigned long long>(directory.st_dev),
      static_cast<unsigned long long>(directory.st_ino), static_cast<unsigned long long>(hash));
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + used);
  const auto* name = reinterpret_cast<const sockaddr*>(&address);

  const int mine = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (mine < 0) return 1;
  if (::bind(mine, name, length) == 0) {
    ::listen(mine, Backlog);
    *lock = mine;
    return 1;
  }
  const bool taken = errno == EADDRINUSE;
  ::close(mine);
  if (!taken) return 1;

  // The holder listens: a connection, never accepted, tells its process.
  const int asker = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  ucred peer{};
  socklen_t peer_bytes = sizeof peer;
  if (asker >= 0 && ::connect(asker, name, length) == 0 &&
      ::getsockopt(asker, SOL_SOCKET, SO_PEERCRED, &peer, &peer_bytes) == 0 && peer.pid > 0) {
    *holder = cartridge_of(peer.pid, place, directory);
  }
  if (asker >= 0) ::close(asker);
  return 0;
}

}  // namespace gb
