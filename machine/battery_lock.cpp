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

// Askers a session answers: their connections are never accepted, so those
// after them go without the holder's name.
constexpr int Backlog = 16;

struct BatteryPlace {
  std::string Directory;  // as the path gives it ("." for none)
  std::string File;       // the battery file's own name
};

BatteryPlace place_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Whether the open file `fd` of the process whose /proc directory is `proc`
// holds a flock: gb holds one on its cartridge alone.
bool holds_flock(const std::string& proc, const char* fd) {
  std::FILE* info = std::fopen((proc + "/fdinfo/" + fd).c_str(), "re");
  if (info == nullptr) return false;
  bool found = false;
  std::array<char, 256> line{};
  while (!found && std::fgets(line.data(), static_cast<int>(line.size()), info) != nullptr)
    found =
        std::strncmp(line.data(), "lock:", 5) == 0 && std::strstr(line.data(), "FLOCK") != nullptr;
  std::fclose(info);
  return found;
}

// The file name of the cartridge process `pid` plays: its open file under a
// flock; "" when this user may not see it.
std::string cartridge_of(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  DIR* list = ::opendir((proc + "/fd").c_str());
  if (list == nullptr) return "";
  std::string found;
  while (const dirent* entry = ::readdir(list)) {
    std::array<char, 4096> target{};
    const std::string link = proc + "/fd/" + entry->d_name;
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size() - 1);
    // Sockets and pipes have no path.
    if (length <= 0 || target[0] != '/' || !holds_flock(proc, entry->d_name)) continue;
    found = place_of(std::string(target.data(), static_cast<std::size_t>(length))).File;
    break;
  }
  ::closedir(list);
  return found;
}

// Whether the user `peer` could replace a file in `directory` (the writer
// renames into it): any group's or everyone's write counts, since the
// peer's groups are not known here.
bool could_replace_in(const struct stat& directory, const ucred& peer) {
  if (peer.uid == 0 || peer.uid == ::geteuid()) return true;
  if ((directory.st_mode & (S_IWGRP | S_IWOTH)) != 0) return true;
  return directory.st_uid == peer.uid && (directory.st_mode & S_IWUSR) != 0;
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
  // The abstract namespace has no owners, so anyone may bind a name: one
  // that does not listen is no gb, and one who could not replace the file
  // has no claim on it; neither keeps this session's save from being written.
  const int asker = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  ucred peer{};
  socklen_t peer_bytes = sizeof peer;
  int ours = 1;  // no claim found: played unguarded
  if (asker >= 0 && ::connect(asker, name, length) == 0) {
    if (::getsockopt(asker, SOL_SOCKET, SO_PEERCRED, &peer, &peer_bytes) != 0 || peer.pid <= 0) {
      ours = 0;
    } else if (could_replace_in(directory, peer)) {
      ours = 0;
      *holder = cartridge_of(peer.pid);
    }
  } else if (asker < 0 || errno != ECONNREFUSED) {
    ours = 0;
  }
  if (asker >= 0) ::close(asker);
  return ours;
}

}  // namespace gb
