// Any bytes as a font cut file, with a fixed glyph picture: the header keys,
// the data lines, then every code printed into an image and the queue
// flushed, so that no rectangle of any cut file reaches outside an image.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "media/font.h"
#include "media/picture.h"
#include "platform/gfx_mem.h"

using namespace gb;

namespace {

constexpr int GlyphPictureWidth = 96;
constexpr int GlyphPictureHeight = 12;

std::string cut_path;
Picture glyphs{};
std::array<std::uint8_t, GlyphPictureWidth * GlyphPictureHeight> glyph_pixels{};
std::array<GXColor, 2> glyph_palette{{{0, 0, 0, 0}, {255, 255, 255, 0}}};
constexpr GXColor Ink{255, 0, 0, 0};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  fuzz::SilenceStandardOutput();
  GXInitiateHardware();
  cut_path = fuzz::ScratchPath("font.txt");
  for (int i = 0; i < GlyphPictureWidth * GlyphPictureHeight; ++i)
    glyph_pixels[i] = static_cast<std::uint8_t>((i * 7 / 5) & 1);
  glyphs =
      Picture{GlyphPictureWidth,   GlyphPictureHeight, GlyphPictureWidth, glyph_pixels.data(), 2,
              glyph_palette.data()};
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::WriteFile(cut_path, data, size);
  TXFont* font = TXLoadFont(&glyphs, cut_path.c_str(), &Ink);
  if (font == nullptr) return 0;

  GXImage* image = GXMakeImage(ScreenWidth, ScreenHeight);
  std::array<char, 2> one{};
  for (int code = 1; code < TXNumChars; ++code) {
    one[0] = static_cast<char>(code);
    const int x = (code % 16) * 20 - 10;
    const int y = (code / 16) * 13 - 6;
    TXPrintString(one.data(), x, y, image, font);
    TXStringWidth(one.data(), font);
  }
  // The whole code range in one line, from the left edge and from off it.
  std::array<char, TXNumChars> all{};
  for (int code = 1; code < TXNumChars; ++code) all[code - 1] = static_cast<char>(code);
  TXPrintString(all.data(), 0, 0, image, font);
  TXPrintString(all.data(), -1000, ScreenHeight - 5, image, font);
  TXStringWidth(all.data(), font);
  TXPrintString(all.data(), 0, 0, ScreenImage, font);
  GXDoBlit();
  GXKillImage(image);
  TXKillFont(font);
  return 0;
}
