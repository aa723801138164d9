/*
 * Streams 16-bit stereo sound into a WAV file through one libsndfile handle, and keeps the first
 * error after a successful Open so that Close still reports an earlier failed Write.
 */
#include "media/wav_file.h"

#include <sndfile.h>

namespace gb {

namespace {

constexpr int StereoChannels = 2;

SNDFILE* handle(void* file) {
  return static_cast<SNDFILE*>(file);
}

}  // namespace

WavFile::~WavFile() {
  Close();
}

int WavFile::Open(const std::string& path, int samples_per_second) {
  Close();
  SF_INFO info{};
  info.samplerate = samples_per_second;
  info.channels = StereoChannels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) {
    // A failed open leaves no handle to ask, so null fetches the library's global error.
    error_ = "cannot write " + path + ": " + sf_strerror(nullptr);
    return 0;
  }
  file_ = file;
  path_ = path;
  error_.clear();
  return 1;
}

int WavFile::Write(std::span<const std::int16_t> stereo) {
  if (file_ == nullptr) return 0;
  // The library counts frames, not samples: 960 values make 480 frames.
  const sf_count_t frames = static_cast<sf_count_t>(stereo.size() / StereoChannels);
  if (frames == 0) return 1;
  if (sf_writef_short(handle(file_), stereo.data(), frames) != frames) {
    if (error_.empty()) error_ = "cannot write " + path_ + ": " + sf_strerror(handle(file_));
    return 0;
  }
  return 1;
}

int WavFile::Close() {
  if (file_ == nullptr) return error_.empty() ? 1 : 0;
  const int closed = sf_close(handle(file_));
  // Cleared even when closing failed, so that a second Close, such as the destructor's, cannot
  // reuse the handle.
  file_ = nullptr;
  if (closed != 0 && error_.empty())
    error_ = "cannot complete " + path_ + ": " + sf_error_number(closed);
  return error_.empty() ? 1 : 0;
}

}  // namespace gb
