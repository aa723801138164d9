// The whole-file writer and its rules for shared directories.
//
// What a save replaces is worked out one link at a time, as the kernel's
// protected-symlinks rule does: a link in a sticky, world-writable directory
// is followed only when it belongs to the user or to the directory's owner.
// The end of the links must be a regular file the user may write, or
// nothing yet. Only then is a temporary file created, with a name no other
// user can guess, exclusively and without following links, in the target's
// directory, so that the rename which puts it in place never crosses a file
// system and never follows a link either.
#include "platform/save_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "platform/gfx_mem.h"
#include "platform/host.h"

namespace gb {

namespace {

constexpr std::string_view TemporaryPrefix = ".gb-save-";
constexpr std::string_view TemporarySuffix = ".tmp";
constexpr int RandomChars = 12;
constexpr int CreateAttempts = 100;
constexpr int MaxLinkHops = 40;  // as many as the kernel follows

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool is_shared_directory(const struct stat& directory) {
  return (directory.st_mode & S_ISVTX) != 0 && (directory.st_mode & S_IWOTH) != 0;
}

// What a save of `path` replaces (or creates), in `target`; false with the
// reason in `why` when it must not be written. With `links_only` only the
// links on the way are judged, not what they lead to.
bool resolve_target(const char* path, std::string* target, bool* exists, std::string* why,
                    bool links_only = false) {
  std::string current = path;
  for (int hop = 0; hop <= MaxLinkHops; ++hop) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0) {
      if (errno != ENOENT) {
        *why = std::strerror(errno);
        return false;
      }
      // A link that points nowhere is replaced by the file, as it always was.
      *target = hop == 0 ? current : std::string(path);
      *exists = false;
      return true;
    }
    if (S_ISLNK(info.st_mode)) {
      const std::string directory = directory_of(current);
      struct stat dir_info {};
      if (::stat(directory.c_str(), &dir_info) == 0 && is_shared_directory(dir_info) &&
          info.st_uid != ::geteuid() && info.st_uid != dir_info.st_uid) {
        *why = "it is a link another user made in a shared directory";
        return false;
      }
      std::array<char, 4096> link{};
      const ssize_t length = ::readlink(current.c_str(), link.data(), link.size() - 1);
      if (length < 0) {
        *why = std::strerror(errno);
        return false;
      }
      const std::string points_to(link.data(), static_cast<std::size_t>(length));
      if (points_to.front() == '/') {
        current = points_to;
      } else {
        current = directory;
        current += '/';
        current += points_to;
      }
      continue;
    }
    if (links_only) {
      *target = current;
      *exists = true;
      return true;
    }
    if (!S_ISREG(info.st_mode)) {
      *why = "it is not a regular file";
      return false;
    }
    if (::faccessat(AT_FDCWD, current.c_str(), W_OK, AT_EACCESS) != 0) {
      *why = errno == EACCES ? "it is read-only" : std::strerror(errno);
      return false;
    }
    *target = current;
    *exists = true;
    return true;
  }
  *why = "it is a chain of too many links";
  return false;
}

std::string random_text() {
  static constexpr std::string_view Alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::array<unsigned char, RandomChars> bytes{};
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (errno != EINTR) {
      break;
    }
  }
  // Without the kernel's randomness the clock still makes the name hard to
  // guess; the exclusive create is what makes it safe.
  if (got < bytes.size()) {
    std::uint64_t mix = HostMicroseconds() ^ (static_cast<std::uint64_t>(::getpid()) << 40);
    for (unsigned char& byte : bytes) {
      mix = mix * 6364136223846793005ULL + 1442695040888963407ULL;
      byte = static_cast<unsigned char>(mix >> 56);
    }
  }
  std::string text;
  for (const unsigned char byte : bytes) text.push_back(Alphabet[byte % Alphabet.size()]);
  return text;
}

bool in_shared_directory(const std::string& directory) {
  struct stat info {};
  return ::stat(directory.c_str(), &info) == 0 && is_shared_directory(info);
}

// The mode a file new in `directory` is created with (the umask applies):
// in a directory shared with other users it is the user's alone.
mode_t new_file_mode(const std::string& directory) {
  return in_shared_directory(directory) ? 0600 : 0666;
}

// Creates a fresh temporary file in `directory`.
int create_temporary(const std::string& directory, std::string& name) {
  const mode_t mode = new_file_mode(directory);
  for (int attempt = 0; attempt < CreateAttempts; ++attempt) {
    name = directory + "/" + std::string(TemporaryPrefix) + std::to_string(::getpid()) + "-" +
           random_text() + std::string(TemporarySuffix);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// The writer's PID in a temporary name, or 0.
pid_t writer_of(std::string_view name) {
  if (!IsSaveTemporaryName(name)) return 0;
  name.remove_prefix(TemporaryPrefix.size());
  long long pid = 0;
  for (const char c : name) {
    if (c < '0' || c > '9') break;
    pid = pid * 10 + (c - '0');
    if (pid > 0x7FFFFFFF) return 0;
  }
  return static_cast<pid_t>(pid);
}

// Removes the user's own temporary files in `directory` whose writer is gone
// and that are older than StaleTemporarySeconds.
void remove_stale_temporaries(const std::string& directory) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(directory.c_str()));
  if (!dir) return;
  const std::time_t now = std::time(nullptr);
  while (const dirent* entry = ::readdir(dir.get())) {
    const pid_t pid = writer_of(entry->d_name);
    if (pid <= 0 || pid == ::getpid()) continue;
    struct stat info {};
    if (::fstatat(::dirfd(dir.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) continue;
    if (now - info.st_mtime <= StaleTemporarySeconds) continue;
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
    ::unlinkat(::dirfd(dir.get()), entry->d_name, 0);
  }
}

// Flushes the directory's entries, so that a rename in it survives a power
// cut. A file system that cannot flush a directory (EINVAL) keeps its
// entries its own way; only a failing device counts.
bool sync_directory(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return true;
  const bool synced = ::fsync(fd) == 0 || errno != EIO;
  ::close(fd);
  return synced;
}

// The null device: a stream sent there is thrown away, which a run may ask
// for (a trace of a long run whose cost is all it wants).
bool is_null_device(const char* path) {
  struct stat info {
  }, null_info{};
  return ::stat(path, &info) == 0 && S_ISCHR(info.st_mode) &&
         ::stat("/dev/null", &null_info) == 0 && S_ISCHR(null_info.st_mode) &&
         info.st_rdev == null_info.st_rdev;
}

}  // namespace

int IsSaveTemporaryName(std::string_view name) {
  if (name.size() <= TemporaryPrefix.size() + TemporarySuffix.size()) return 0;
  if (name.substr(0, TemporaryPrefix.size()) != TemporaryPrefix) return 0;
  if (name.substr(name.size() - TemporarySuffix.size()) != TemporarySuffix) return 0;
  std::string_view middle = name.substr(
      TemporaryPrefix.size(), name.size() - TemporaryPrefix.size() - TemporarySuffix.size());
  const std::size_t dash = middle.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == middle.size()) return 0;
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  const auto is_alnum = [&](char c) {
    return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  };
  const std::string_view pid = middle.substr(0, dash);
  const std::string_view rest = middle.substr(dash + 1);
  return std::all_of(pid.begin(), pid.end(), is_digit) &&
                 std::all_of(rest.begin(), rest.end(), is_alnum)
             ? 1
             : 0;
}

int GXMayReplaceFile(const char* path, std::string* reason) {
  std::string target, why;
  bool exists = false;
  if (path == nullptr || !resolve_target(path, &target, &exists, &why)) {
    if (reason != nullptr) *reason = why;
    return 0;
  }
  if (::faccessat(AT_FDCWD, directory_of(target).c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    if (reason != nullptr) *reason = "its directory is not writable";
    return 0;
  }
  return 1;
}

std::string SaveRefusalOf(const char* path) {
  std::string why;
  return GXMayReplaceFile(path, &why) != 0 ? std::string() : why;
}

int GXMayFollowLinks(const char* path, std::string* why) {
  std::string target, reason;
  bool exists = false;
  if (path != nullptr && resolve_target(path, &target, &exists, &reason, true)) return 1;
  if (why != nullptr) *why = reason;
  return 0;
}

int OpenOutputFile(const char* path, std::string* why, bool read_back) {
  const int access = read_back ? O_RDWR : O_WRONLY;
  if (path == nullptr || *path == '\0') {
    *why = std::strerror(ENOENT);
    return -1;
  }
  if (is_null_device(path)) {
    const int fd = ::open(path, access | O_CLOEXEC);
    if (fd < 0) *why = std::strerror(errno);
    return fd;
  }
  std::string target;
  bool exists = false;
  if (!resolve_target(path, &target, &exists, why)) return -1;
  // Not emptied before it is known to be a regular file: what stands there
  // may have changed since it was looked at. O_NONBLOCK keeps a FIFO put
  // there meanwhile from holding the open.
  const int fd = ::open(target.c_str(), access | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                        new_file_mode(directory_of(target)));
  if (fd < 0) {
    *why = errno == ELOOP ? "it is a link that points nowhere" : std::strerror(errno);
    return -1;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    *why = "it is not a regular file";
    return -1;
  }
  // Another user's file in a shared directory, put there to be written
  // into (or just then), would hand that user the stream.
  if (in_shared_directory(directory_of(target)) && info.st_uid != ::geteuid()) {
    ::close(fd);
    *why = "it is another user's file in a shared directory";
    return -1;
  }
  if (::fcntl(fd, F_SETFL, 0) != 0 || ::ftruncate(fd, 0) != 0) {
    *why = std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

int GXSaveMemoryToFile(const void* block, int size, const char* path) {
  return GXSaveMemoryToFile(block, size, path, nullptr);
}

// The bytes go to a temporary file beside the target, which replaces the
// target only once every byte is written and the file closed: a full disk or
// a failing device leaves the old file exactly as it was.
int GXSaveMemoryToFile(const void* block, int size, const char* path, std::string* refusal) {
  std::string why;
  if (refusal != nullptr) refusal->clear();
  if (path == nullptr || *path == '\0' || size < 0 || (block == nullptr && size > 0)) return 0;
  std::string target;
  bool exists = false;
  if (!resolve_target(path, &target, &exists, &why)) {
    if (refusal != nullptr) *refusal = why;
    return 0;
  }
  const std::string directory = directory_of(target);
  remove_stale_temporaries(directory);
  std::string temporary;
  const int fd = create_temporary(directory, temporary);
  if (fd < 0) return 0;
  // A replaced file keeps its permissions; a new one gets the usual ones.
  struct stat old_info {};
  if (exists && ::stat(target.c_str(), &old_info) == 0 && S_ISREG(old_info.st_mode))
    ::fchmod(fd, old_info.st_mode & 07777);
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return 0;
  }
  std::size_t to_write = static_cast<std::size_t>(size);
  if (FailWriteAfterBytes >= 0) to_write = std::min(to_write, std::size_t(FailWriteAfterBytes));
  bool ok = std::fwrite(block, 1, to_write, file) == to_write && to_write == std::size_t(size);
  ok = std::fflush(file) == 0 && ok;
  ok = ::fsync(::fileno(file)) == 0 && ok;
  ok = std::fclose(file) == 0 && ok;
  if (ok && std::rename(temporary.c_str(), target.c_str()) == 0) {
    return sync_directory(directory) ? 1 : 0;
  }
  ::unlink(temporary.c_str());
  return 0;
}

}  // namespace gb
