// Any bytes as an IFF ILBM picture: the chunk search, the header tests, the
// ByteRun1 decoder and the planar conversion; then what loaded becomes an
// image in screen colours, and a small picture must survive a save and a
// load unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "media/picture.h"
#include "platform/gfx_mem.h"

using namespace gb;

namespace {

std::string saved_path;

// Saving writes all 8 planes of every row: only small pictures are worth the time.
constexpr std::int64_t MaxRoundTripPixels = 1 << 16;

bool same_picture(const Picture& a, const Picture& b) {
  if (a.Width != b.Width || a.Height != b.Height || a.NumColors != b.NumColors) return false;
  for (int i = 0; i < a.NumColors; ++i) {
    if (a.Palette[i].Red != b.Palette[i].Red || a.Palette[i].Green != b.Palette[i].Green ||
        a.Palette[i].Blue != b.Palette[i].Blue)
      return false;
  }
  for (int y = 0; y < a.Height; ++y) {
    if (std::memcmp(a.Pixels + std::int64_t{y} * a.BytesPerRow,
                    b.Pixels + std::int64_t{y} * b.BytesPerRow,
                    static_cast<std::size_t>(a.Width)) != 0)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  fuzz::SilenceStandardOutput();
  GXInitiateHardware();
  saved_path = fuzz::ScratchPath("grab.pic");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > static_cast<std::size_t>(MaxLoadFileBytes)) return 0;
  Picture* picture = LoadLBM(data, static_cast<int>(size));
  if (picture == nullptr) return 0;
  if (picture->NumColors < 0 || picture->NumColors > 256 || picture->Width < 0 ||
      picture->Height < 0 || picture->BytesPerRow < picture->Width)
    std::abort();

  for (int transparent = 0; transparent < 2; ++transparent) {
    GXImage* image = GXPictureToImage(picture, transparent, 0);
    if (image != nullptr) GXKillImage(image);
  }

  Picture* copy = CopyPicture(picture);
  if (copy == nullptr || !same_picture(*picture, *copy)) std::abort();
  KillPicture(copy);

  if (std::int64_t{picture->Width} * picture->Height <= MaxRoundTripPixels &&
      picture->Width <= 0xFFFF && picture->Height <= 0xFFFF) {
    if (SavePicture(saved_path.c_str(), picture, PictureTypeLBM) != 1) std::abort();
    Picture* loaded = LoadPicture(saved_path.c_str());
    if (loaded == nullptr || !same_picture(*picture, *loaded)) std::abort();
    KillPicture(loaded);
  }
  KillPicture(picture);
  return 0;
}
