// A sound recording: RIFF/WAVE, 16-bit signed PCM, two channels (left,
// right), written as the sample frames come, through libsndfile.
//
// A plain WAV header counts the file's bytes in 32-bit words, so a
// recording of more than about 4 GB (6.2 hours at 48,000 frames a second)
// cannot be told by one. Such a recording becomes RF64, the same data under
// a header of 64-bit sizes: when a write would take the data past the limit,
// the header is rewritten as RF64 and what was recorded moves up behind it,
// in place, once; from then on the file grows as RF64. A recording under the
// limit keeps the plain 44-byte header.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace gb {

// The most data bytes a plain WAV header can count: its RIFF size, the data
// and the 36 bytes of header after that word, is a 32-bit word.
constexpr std::uint64_t WavDataLimitBytes = 0xFFFFFFFFULL - 36;

class WavFile {
 public:
  WavFile() = default;
  ~WavFile();
  WavFile(const WavFile&) = delete;
  WavFile& operator=(const WavFile&) = delete;

  // 1 when the file was created (OpenOutputFile's rules); 0 with the reason
  // in Error(). Tests give a small `limit_bytes` to see the switch to RF64.
  int Open(const std::string& path, int samples_per_second,
           std::uint64_t limit_bytes = WavDataLimitBytes);
  // Appends stereo frames (left, right interleaved); 1 when all were written.
  int Write(std::span<const std::int16_t> stereo);
  // Completes the header and closes; 1 when the whole file is on disk. A
  // failed Write or Close leaves the reason in Error().
  int Close();
  bool IsOpen() const { return file_ != nullptr; }
  bool IsRf64() const { return rf64_; }
  const std::string& Error() const { return error_; }

 private:
  int switch_to_rf64();

  void* file_ = nullptr;  // the library's SNDFILE
  int fd_ = -1;           // the file, which the library writes through
  std::string path_;
  std::string error_;
  int rate_ = 0;
  std::uint64_t data_bytes_ = 0;
  std::uint64_t limit_bytes_ = WavDataLimitBytes;
  bool rf64_ = false;
};

}  // namespace gb
