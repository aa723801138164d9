#include "media/wav_file.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/printable.h"
#include "platform/save_file.h"

namespace gb {

namespace {

constexpr int StereoChannels = 2;
constexpr std::size_t FrameBytes = StereoChannels * sizeof(std::int16_t);
// What the switch to RF64 moves at a time. The RF64 header is written over
// the start of the data before any of it has moved, so the first piece must
// be larger than what the header grows by (some 36 to 100 bytes).
constexpr std::size_t MoveBytes = std::size_t{1} << 20;

SNDFILE* handle(void* file) {
  return static_cast<SNDFILE*>(file);
}

// Reads `bytes` bytes at `offset`; false on a short read or an error.
bool read_at(int fd, std::vector<std::uint8_t>& buffer, std::size_t bytes, off_t offset) {
  buffer.resize(bytes);
  std::size_t got = 0;
  while (got < bytes) {
    const ssize_t n =
        ::pread(fd, buffer.data() + got, bytes - got, offset + static_cast<off_t>(got));
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      return false;
    }
  }
  return true;
}

}  // namespace

WavFile::~WavFile() {
  Close();
}

int WavFile::Open(const std::string& path, int samples_per_second, std::uint64_t limit_bytes) {
  Close();
  error_.clear();
  std::string why;
  const int fd = OpenOutputFile(path.c_str(), &why, true);
  if (fd < 0) {
    error_ = "cannot write " + PrintableName(path) + " (" + why + ")";
    return 0;
  }
  SF_INFO info{};
  info.samplerate = samples_per_second;
  info.channels = StereoChannels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  // The descriptor stays ours: the switch to RF64 goes on writing through it.
  SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
  if (file == nullptr) {
    error_ = "cannot write " + PrintableName(path) + ": " + sf_strerror(nullptr);
    ::close(fd);
    return 0;
  }
  file_ = file;
  fd_ = fd;
  path_ = path;
  rate_ = samples_per_second;
  data_bytes_ = 0;
  limit_bytes_ = limit_bytes;
  rf64_ = false;
  return 1;
}

int WavFile::Write(std::span<const std::int16_t> stereo) {
  if (file_ == nullptr) return 0;
  const sf_count_t frames = static_cast<sf_count_t>(stereo.size() / StereoChannels);
  if (frames == 0) return 1;
  const std::uint64_t bytes = static_cast<std::uint64_t>(frames) * FrameBytes;
  if (!rf64_ && data_bytes_ + bytes > limit_bytes_ && switch_to_rf64() == 0) return 0;
  if (sf_writef_short(handle(file_), stereo.data(), frames) != frames) {
    if (error_.empty())
      error_ = "cannot write " + PrintableName(path_) + ": " + sf_strerror(handle(file_));
    return 0;
  }
  data_bytes_ += bytes;
  return 1;
}

// The plain header is completed first, so that the data lies whole behind
// it; the library then writes an RF64 header from the start of the file,
// and the data follows it piece by piece, each piece read before the one
// ahead of it is overwritten.
int WavFile::switch_to_rf64() {
  const auto fail = [this](const std::string& why) {
    if (error_.empty()) error_ = "cannot make " + PrintableName(path_) + " RF64: " + why;
    return 0;
  };
  const int closed = sf_close(handle(file_));
  file_ = nullptr;
  if (closed != 0) return fail(sf_error_number(closed));
  const off_t end = ::lseek(fd_, 0, SEEK_END);
  const off_t header = end - static_cast<off_t>(data_bytes_);
  if (end < 0 || header < 0) return fail(std::strerror(errno));
  std::vector<std::uint8_t> ahead, piece;
  std::uint64_t moved = 0;
  std::size_t next = static_cast<std::size_t>(std::min<std::uint64_t>(MoveBytes, data_bytes_));
  if (!read_at(fd_, ahead, next, header)) return fail(std::strerror(errno));
  if (::lseek(fd_, 0, SEEK_SET) != 0) return fail(std::strerror(errno));
  SF_INFO info{};
  info.samplerate = rate_;
  info.channels = StereoChannels;
  info.format = SF_FORMAT_RF64 | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open_fd(fd_, SFM_WRITE, &info, SF_FALSE);
  if (file == nullptr) return fail(sf_strerror(nullptr));
  file_ = file;
  rf64_ = true;
  if (::lseek(fd_, 0, SEEK_CUR) > header + static_cast<off_t>(MoveBytes))
    return fail("its header would overwrite data not yet moved");
  std::vector<std::int16_t> samples;
  while (!ahead.empty()) {
    piece.swap(ahead);
    moved += piece.size();
    next = static_cast<std::size_t>(std::min<std::uint64_t>(MoveBytes, data_bytes_ - moved));
    if (!read_at(fd_, ahead, next, header + static_cast<off_t>(moved)))
      return fail(std::strerror(errno));
    // The file's samples are little-endian, whatever this machine is.
    samples.resize(piece.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
      samples[i] = static_cast<std::int16_t>(piece[2 * i] | piece[2 * i + 1] << 8);
    const sf_count_t frames = static_cast<sf_count_t>(samples.size() / StereoChannels);
    if (sf_writef_short(file, samples.data(), frames) != frames) return fail(sf_strerror(file));
  }
  return 1;
}

int WavFile::Close() {
  if (file_ != nullptr) {
    const int closed = sf_close(handle(file_));
    file_ = nullptr;
    if (closed != 0 && error_.empty())
      error_ = "cannot complete " + PrintableName(path_) + ": " + sf_error_number(closed);
  }
  if (fd_ >= 0 && ::close(fd_) != 0 && error_.empty())
    error_ = "cannot complete " + PrintableName(path_) + ": " + std::strerror(errno);
  fd_ = -1;
  return error_.empty() ? 1 : 0;
}

}  // namespace gb
