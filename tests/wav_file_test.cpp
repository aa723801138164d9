// The sound recording's file: a plain 44-byte WAV header while the data fits
// its 32-bit sizes, RF64 once it does not. The limit is the writer's
// parameter, so that a few kilobytes show what 4 GB would.
#include "media/wav_file.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/gbrun_fixture.h"

namespace gb {
namespace {

using testing::Bytes;
using testing::ReadBytes;
using testing::TempDir;

constexpr int Rate = 48000;

std::uint64_t le(const Bytes& b, std::size_t at, int bytes) {
  std::uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | b[at + static_cast<std::size_t>(i)];
  return value;
}

std::string tag(const Bytes& b, std::size_t at) {
  return std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 4);
}

// Stereo frames no two alike, both signs.
std::vector<std::int16_t> samples(std::size_t frames, std::size_t first) {
  std::vector<std::int16_t> stereo;
  for (std::size_t n = first; n < first + frames; ++n) {
    stereo.push_back(static_cast<std::int16_t>(n * 7919));
    stereo.push_back(static_cast<std::int16_t>(~(n * 104729)));
  }
  return stereo;
}

// Writes `writes` pieces of `frames` frames each; what was written.
std::vector<std::int16_t> record(const std::string& path, std::uint64_t limit, int writes,
                                 std::size_t frames, bool* rf64) {
  WavFile wav;
  EXPECT_EQ(wav.Open(path, Rate, limit), 1) << wav.Error();
  std::vector<std::int16_t> all;
  for (int i = 0; i < writes; ++i) {
    const std::vector<std::int16_t> piece = samples(frames, all.size() / 2);
    EXPECT_EQ(wav.Write(piece), 1) << wav.Error();
    all.insert(all.end(), piece.begin(), piece.end());
  }
  *rf64 = wav.IsRf64();
  EXPECT_EQ(wav.Close(), 1) << wav.Error();
  return all;
}

// The samples as the library reads them back, and the file's major format.
std::vector<std::int16_t> read_back(const std::string& path, int* format) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return {};
  std::vector<std::int16_t> stereo(static_cast<std::size_t>(info.frames) * 2);
  stereo.resize(static_cast<std::size_t>(sf_readf_short(file, stereo.data(), info.frames)) * 2);
  sf_close(file);
  *format = info.format & SF_FORMAT_TYPEMASK;
  return stereo;
}

TEST(WavFile, UpToTheLimitTheHeaderIsThePlain44Bytes) {
  TempDir dir;
  const std::string path = dir / "plain.wav";
  constexpr std::size_t Frames = 1000;
  bool rf64 = true;
  // Exactly at the limit is still plain.
  const std::vector<std::int16_t> written = record(path, 3 * Frames * 4, 3, Frames, &rf64);
  EXPECT_FALSE(rf64);
  const Bytes file = ReadBytes(path);
  const std::uint64_t data = 3 * Frames * 4;
  ASSERT_EQ(file.size(), 44 + data);
  EXPECT_EQ(tag(file, 0), "RIFF");
  EXPECT_EQ(le(file, 4, 4), 36 + data);
  EXPECT_EQ(tag(file, 8), "WAVE");
  EXPECT_EQ(tag(file, 12), "fmt ");
  EXPECT_EQ(le(file, 16, 4), 16u);
  EXPECT_EQ(le(file, 20, 2), 1u) << "PCM";
  EXPECT_EQ(le(file, 22, 2), 2u);
  EXPECT_EQ(le(file, 24, 4), 48000u);
  EXPECT_EQ(le(file, 28, 4), 192000u);
  EXPECT_EQ(le(file, 32, 2), 4u);
  EXPECT_EQ(le(file, 34, 2), 16u);
  EXPECT_EQ(tag(file, 36), "data");
  EXPECT_EQ(le(file, 40, 4), data);
  int format = 0;
  EXPECT_EQ(read_back(path, &format), written);
  EXPECT_EQ(format, SF_FORMAT_WAV);
}

// Past the limit the file is RF64, its 64-bit sizes right and every sample
// in place: the switch moves what was recorded, in one piece or several.
TEST(WavFile, PastTheLimitItBecomesRf64) {
  struct Case {
    const char* Name;
    std::uint64_t Limit;
    int Writes;
    std::size_t Frames;
  };
  const Case cases[] = {
      {"a few kilobytes", 4000, 3, 1500},
      {"more than one piece to move", 3 * 1024 * 1024, 7, 150000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    const std::string path = dir / "long.wav";
    bool rf64 = false;
    const std::vector<std::int16_t> written = record(path, c.Limit, c.Writes, c.Frames, &rf64);
    EXPECT_TRUE(rf64);
    const Bytes file = ReadBytes(path);
    const std::uint64_t data = written.size() * 2;
    ASSERT_GT(file.size(), 80u + data - 1);
    EXPECT_EQ(tag(file, 0), "RF64");
    EXPECT_EQ(le(file, 4, 4), 0xFFFFFFFFu);
    EXPECT_EQ(tag(file, 8), "WAVE");
    EXPECT_EQ(tag(file, 12), "ds64");
    EXPECT_EQ(le(file, 20, 8), file.size() - 8) << "the RIFF size";
    EXPECT_EQ(le(file, 28, 8), data) << "the data size";
    int format = 0;
    EXPECT_TRUE(read_back(path, &format) == written) << "the samples differ";
    EXPECT_EQ(format, SF_FORMAT_RF64);
  }
}

}  // namespace
}  // namespace gb
