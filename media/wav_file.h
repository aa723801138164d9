// A sound recording: RIFF/WAVE, 16-bit signed PCM, two channels (left,
// right), written as the sample frames come, through libsndfile.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace gb {

class WavFile {
 public:
  WavFile() = default;
  ~WavFile();
  WavFile(const WavFile&) = delete;
  WavFile& operator=(const WavFile&) = delete;

  // 1 when the file was created; 0 with the reason in Error().
  int Open(const std::string& path, int samples_per_second);
  // Appends stereo frames (left, right interleaved); 1 when all were written.
  int Write(std::span<const std::int16_t> stereo);
  // Completes the header and closes; 1 when the whole file is on disk. A
  // failed Write or Close leaves the reason in Error().
  int Close();
  bool IsOpen() const { return file_ != nullptr; }
  const std::string& Error() const { return error_; }

 private:
  void* file_ = nullptr;  // the library's SNDFILE
  std::string path_;
  std::string error_;
};

}  // namespace gb
