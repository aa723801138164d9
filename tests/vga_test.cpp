// The display operations on the headless host.
#include "platform/vga.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "platform/gfx_mem.h"
#include "platform/host_headless.h"

namespace gb {
namespace {

// Calls the screen, palette and bitmap operations on the headless host and reads back what reached
// it through the Headless functions. The host's state outlives a test, so each test resets it
// before and after its own calls.
TEST(Vga, OpenAndCloseAreHarmlessWhenRepeated) {
  HeadlessReset();
  CloseScreen();  // not open: nothing happens
  EXPECT_EQ(ScreenOpen, 0);
  EXPECT_EQ(OpenScreen(), 1);
  EXPECT_EQ(OpenScreen(), 1);
  EXPECT_EQ(ScreenOpen, 1);
  EXPECT_TRUE(HeadlessFrameOpen());
  CloseScreen();
  CloseScreen();
  EXPECT_EQ(ScreenOpen, 0);
  EXPECT_FALSE(HeadlessFrameOpen());

  HeadlessRefuseFrame(true);
  EXPECT_EQ(OpenScreen(), 0);
  EXPECT_EQ(ScreenOpen, 0);
  HeadlessReset();
}

TEST(Vga, SetPaletteHandsTheDisplaySixBitComponents) {
  HeadlessReset();
  const std::array<GXColor, 3> colours{{{255, 128, 3, 0}, {4, 8, 252, 0}, {7, 7, 7, 0}}};
  // Each eight-bit component loses its two low bits: 255 becomes 63, 128 becomes 32, 3 becomes 0
  // and 4 becomes 1.
  SetPalette(254, 3, colours.data());  // the third entry lies past the palette
  EXPECT_EQ(HeadlessPalette()[254].R, 63);
  EXPECT_EQ(HeadlessPalette()[254].G, 32);
  EXPECT_EQ(HeadlessPalette()[254].B, 0);
  EXPECT_EQ(HeadlessPalette()[255].R, 1);
  EXPECT_EQ(HeadlessPalette()[255].B, 63);
  SetPalette(-1, 2, colours.data());  // entry -1 skipped, the next lands at 0
  EXPECT_EQ(HeadlessPalette()[0].B, 63);
  EXPECT_EQ(HeadlessPalette()[1].R, 0);
  HeadlessReset();
}

TEST(Vga, CopyBitmapShowsExactlyTheGivenBytes) {
  HeadlessReset();
  std::vector<std::uint8_t> pixels(ScreenWidth * ScreenHeight);
  // The cast keeps the low eight bits; as 7 is odd, 256 pixels in a row hold every byte value
  // once.
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7);
  CopyBitmap(pixels.data());
  EXPECT_EQ(HeadlessFramesShown(), 1);
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), HeadlessFrame().begin()));
  // A null bitmap shows no frame, so the count stays at 1.
  CopyBitmap(nullptr);
  EXPECT_EQ(HeadlessFramesShown(), 1);
  HeadlessReset();
}

}  // namespace
}  // namespace gb
