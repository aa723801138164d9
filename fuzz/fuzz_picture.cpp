// Any bytes as an IFF ILBM picture: the chunk search, the header tests, the
// ByteRun1 decoder and the planar conversion; then what loaded becomes an
// image in screen colours, a small picture must survive a save and a load
// unchanged, and the same file serves as the mouse pointer, drawn at the
// screen's corners.
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_support.h"
#include "media/picture.h"
#include "platform/gfx_mem.h"
#include "platform/host_headless.h"
#include "platform/mouse.h"
#include "platform/port.h"

using namespace gb;

namespace {

std::string saved_path;

// Saving writes all 8 planes of every row: only small pictures are worth the
// time of a save and a second load.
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

// The pointer picture is read from the current directory by its fixed name.
void draw_pointer(const std::uint8_t* data, std::size_t size) {
  std::array<char, 4096> back{};
  if (getcwd(back.data(), back.size()) == nullptr) std::abort();
  if (chdir(fuzz::ScratchDir()) != 0) std::abort();
  std::filesystem::create_directory("gfx");
  fuzz::WriteFile(MousePointerPath, data, size);
  KillMouse();
  PlatformHooks.LoadPointer = LoadPointerPicture;
  SetupMouse();
  constexpr std::array<HostMouseState, 4> corners = {{
      {0, 0, false, false},
      {HostFrameWidth - 1, 0, false, false},
      {0, HostFrameHeight - 1, true, false},
      {HostFrameWidth - 1, HostFrameHeight - 1, false, true},
  }};
  for (const HostMouseState& corner : corners) {
    HeadlessSetMouse(corner);
    GXSystemUpdate();
  }
  KillMouse();
  if (chdir(back.data()) != 0) std::abort();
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
  const bool small = std::int64_t{picture->Width} * picture->Height <= MaxRoundTripPixels;
  KillPicture(picture);
  // Only the part of a pointer that fits the screen is ever kept, so a
  // larger one adds nothing but a second slow load.
  if (small) draw_pointer(data, size);
  return 0;
}
