/*
 * Checks the mouse code on the headless host: a host poll is cut to the screen and read back, the
 * pointer is drawn over a private screen, and the pointer picture is turned into artwork. The two
 * fixtures redirect the globals that DrawMouse works from, ScreenImage for the target and
 * MouseData with its size for the source, and release them at scope end. MouseInfo, the artwork
 * and PlatformHooks.LoadPointer are shared by the tests, so a test that sets them clears them
 * before it ends.
 */
#include "platform/mouse.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "media/picture.h"
#include "platform/host_headless.h"
#include "platform/port.h"
#include "tests/temp_dir.h"

namespace gb {
namespace {

namespace fs = std::filesystem;

// A fresh directory that is the working directory while the test runs.

// A 320 x 200 screen image of its own, filled with colour 7, followed by
// guard bytes that nothing may touch.
class ScreenFixture {
 public:
  static constexpr std::uint8_t Background = 7;
  // Room for twelve full rows of 320 bytes, so pointer rows drawn below row 199 land here first.
  static constexpr int Guard = 4096;

  ScreenFixture() : storage_(static_cast<std::size_t>(HostFrameBytes + Guard), Background) {
    // The image points into storage_, which is never resized afterwards, so the pointer holds for
    // the fixture's life.
    image_ = GXImage{HostFrameWidth, HostFrameHeight, HostFrameWidth, storage_.data(), 0};
    saved_ = ScreenImage;
    ScreenImage = &image_;
  }
  ~ScreenFixture() { ScreenImage = saved_; }
  // A copy would point at the first object's pixels and restore ScreenImage a second time.
  ScreenFixture(const ScreenFixture&) = delete;
  ScreenFixture& operator=(const ScreenFixture&) = delete;

  // Unchecked: x must be 0 to 319 and y 0 to 199. Position 176,105 reads byte 105 * 320 + 176 =
  // 33776.
  std::uint8_t at(int x, int y) const {
    return storage_[static_cast<std::size_t>(y) * 320 + static_cast<std::size_t>(x)];
  }
  bool guard_intact() const {
    for (std::size_t i = HostFrameBytes; i < storage_.size(); ++i) {
      if (storage_[i] != Background) return false;
    }
    return true;
  }

 private:
  std::vector<std::uint8_t> storage_;
  GXImage image_{};
  GXImage* saved_ = nullptr;
};

// The pointer artwork globals set to a 16 x 16 pattern for one test.
class PointerFixture {
 public:
  static constexpr int Size = 16;

  PointerFixture() {
    for (int y = 0; y < Size; ++y) {
      for (int x = 0; x < Size; ++x) {
        // Neighbours across and down differ, so a pointer shifted by one pixel shows. Row 0 starts
        // clear, black, white; row 1 starts white, clear, black.
        const int kind = (x + 2 * y) % 3;
        data_[static_cast<std::size_t>(y) * Size + static_cast<std::size_t>(x)] =
            kind == 0 ? PointerClear : (kind == 1 ? PointerBlack : PointerWhite);
      }
    }
    MouseData = data_.data();
    MouseWidth = Size;
    MouseHeight = Size;
  }
  // Runs before data_ is destroyed, so MouseData never outlives the array it points to.
  ~PointerFixture() {
    MouseData = nullptr;
    MouseWidth = 0;
    MouseHeight = 0;
  }
  PointerFixture(const PointerFixture&) = delete;
  PointerFixture& operator=(const PointerFixture&) = delete;

  std::uint8_t at(int x, int y) const {
    return data_[static_cast<std::size_t>(y) * Size + static_cast<std::size_t>(x)];
  }

 private:
  std::array<std::uint8_t, Size * Size> data_{};
};

TEST(Mouse, HostPollIsCutToTheScreen) {
  struct Case {
    HostMouseState host;
    GXMouse expected;
  };
  // 319,199 is the last position inside and 320,200 the first outside; both end at 319,199. The
  // right button reads as 2, not 1.
  const Case cases[] = {
      {{100, 50, false, false}, {100, 50, 0, 0, 0}},
      {{700, 250, false, false}, {319, 199, 0, 0, 0}},
      {{319, 199, false, false}, {319, 199, 0, 0, 0}},
      {{320, 200, false, false}, {319, 199, 0, 0, 0}},
      {{-3, -40, false, false}, {0, 0, 0, 0, 0}},
      {{0, 0, true, false}, {0, 0, 1, 0, 0}},
      {{5, 6, false, true}, {5, 6, 0, 0, 2}},
      {{5, 6, true, true}, {5, 6, 1, 0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.host.X << "," << c.host.Y);
    GXMouse mouse{};
    CopyHostMouse(c.host, &mouse);
    EXPECT_EQ(mouse.X, c.expected.X);
    EXPECT_EQ(mouse.Y, c.expected.Y);
    EXPECT_EQ(mouse.Left, c.expected.Left);
    EXPECT_EQ(mouse.Spare, 0);
    EXPECT_EQ(mouse.Right, c.expected.Right);
  }

  // UpdateMouse takes the host's poll, and GXReadMouse hands out that state.
  HeadlessReset();
  // The state goes from the host through the pump and UpdateMouse to GXReadMouse, so the calls
  // must keep this order.
  HeadlessSetMouse({700, 250, false, true});
  HostPumpEvents();
  UpdateMouse();
  GXMouse read{};
  GXReadMouse(&read);
  EXPECT_EQ(read.X, 319);
  EXPECT_EQ(read.Y, 199);
  EXPECT_EQ(read.Left, 0);
  EXPECT_EQ(read.Right, 2);
  HeadlessReset();
  MouseInfo = GXMouse{};
}

TEST(Mouse, PointerIsDrawnCutAtTheScreenEdges) {
  struct Case {
    int x, y;
    int width, height;  // what must be drawn
  };
  // Width is the smaller of 16 and 320 - x, height the smaller of 16 and 200 - y: at 315,195 that
  // leaves 5 x 5. At 319,199 the one visible pixel is clear, so the screen must stay unchanged.
  const Case cases[] = {
      {0, 0, 16, 16},  {304, 184, 16, 16}, {315, 0, 5, 16},
      {0, 195, 16, 5}, {315, 195, 5, 5},   {319, 199, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
    ScreenFixture screen;
    PointerFixture pointer;
    MouseInfo = GXMouse{c.x, c.y, 0, 0, 0};
    DrawMouse();
    // Mismatches are counted, so a misplaced pointer gives one failure per case instead of one per
    // pixel.
    int wrong = 0;
    for (int y = 0; y < HostFrameHeight; ++y) {
      for (int x = 0; x < HostFrameWidth; ++x) {
        const bool inside = x >= c.x && x < c.x + c.width && y >= c.y && y < c.y + c.height;
        std::uint8_t expected = ScreenFixture::Background;
        if (inside && pointer.at(x - c.x, y - c.y) != PointerClear) {
          expected = pointer.at(x - c.x, y - c.y);
        }
        if (screen.at(x, y) != expected) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0);
    // Pixels past the right edge would wrap into the next row and show in the count above; those
    // past the bottom show only here.
    EXPECT_TRUE(screen.guard_intact());
  }
  MouseInfo = GXMouse{};
}

TEST(Mouse, PointerPictureBecomesClearBlackAndWhite) {
  testing::WorkDir scratch;
  fs::create_directory("gfx");
  // Each colour goes to the nearest of blue, black and white; magenta is as
  // near blue as white, and the tie goes to blue.
  std::array<GXColor, 6> palette = {{
      {0, 0, 255, 0},      // blue: clear
      {20, 10, 30, 0},     // nearly black
      {240, 250, 230, 0},  // nearly white
      {255, 0, 255, 0},    // magenta: clear
      {0, 0, 128, 0},      // dark blue, nearer blue: clear
      {0, 0, 127, 0},      // darker blue, nearer black
  }};
  std::array<std::uint8_t, 15> pixels = {0, 1, 2, 3, 4, 5, 5, 4, 3, 2, 1, 0, 2, 2, 1};
  Picture picture{
      5, 3, 5, pixels.data(), static_cast<std::int32_t>(palette.size()), palette.data()};
  ASSERT_EQ(SavePicture(MousePointerPath, &picture, PictureTypeLBM), 1);

  // The hook must be in place before SetupMouse, which gets the picture through it.
  PlatformHooks.LoadPointer = LoadPointerPicture;
  ASSERT_EQ(SetupMouse(), 1);
  ASSERT_EQ(MouseWidth, 5);
  ASSERT_EQ(MouseHeight, 3);
  ASSERT_NE(MouseData, nullptr);
  // Indexed by colour number. Blue 128 is 127 away from full blue and 128 from black, so it is
  // clear; at 127 the distances swap and it turns black.
  const std::array<std::uint8_t, 6> shade = {0, 254, 255, 0, 0, 254};
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    EXPECT_EQ(MouseData[i], shade[pixels[i]]) << "pixel " << i;
  }
  ASSERT_NE(SaveImage, nullptr);
  EXPECT_EQ(SaveImage->Width, 5);
  EXPECT_EQ(SaveImage->Height, 3);
  GXMouse mouse{};
  GXReadMouse(&mouse);
  EXPECT_EQ(mouse.X, 176);
  EXPECT_EQ(mouse.Y, 105);
  EXPECT_EQ(mouse.Left + mouse.Spare + mouse.Right, 0);

  // A repeated setup succeeds and keeps the artwork already loaded, at the same address.
  const std::uint8_t* data = MouseData;
  EXPECT_EQ(SetupMouse(), 1);
  EXPECT_EQ(MouseData, data);

  KillMouse();
  EXPECT_EQ(MouseInstalled, 0);
  EXPECT_EQ(MouseData, nullptr);
  EXPECT_EQ(SaveImage, nullptr);
  EXPECT_EQ(MouseWidth, 0);
  PlatformHooks.LoadPointer = nullptr;
}

TEST(Mouse, UnreadablePointerPictureLeavesAWorkingMouseWithoutPointer) {
  struct Case {
    const char* name;
    const char* contents;  // null: no file at all
  };
  const Case cases[] = {
      {"missing", nullptr},
      {"empty", ""},
      {"not a picture", "FORM\x7f\xff\xff\xffILBMBMHD"},
  };
  PlatformHooks.LoadPointer = LoadPointerPicture;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::WorkDir scratch;
    fs::create_directory("gfx");
    // The temporary stream closes at the end of this statement, so the file is complete before
    // SetupMouse opens it.
    if (c.contents != nullptr) std::ofstream(MousePointerPath, std::ios::binary) << c.contents;

    ::testing::internal::CaptureStdout();
    // Both calls succeed, but the message must appear once, not twice.
    EXPECT_EQ(SetupMouse(), 1);
    EXPECT_EQ(SetupMouse(), 1);
    const std::string said = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(said, "No mouse pointer: cannot load gfx/pointer.pic\n");
    EXPECT_EQ(MouseInstalled, 1);
    EXPECT_EQ(MouseData, nullptr);
    EXPECT_EQ(MouseWidth, 0);
    EXPECT_EQ(MouseInfo.X, 176);

    ScreenFixture screen;
    // With MouseData null nothing may be drawn; 176,105 is where the pointer's first pixel would
    // go.
    DrawMouse();
    EXPECT_EQ(screen.at(176, 105), ScreenFixture::Background);
    // Without this the next case would find the mouse still installed and not try its own file.
    KillMouse();
    EXPECT_EQ(MouseInstalled, 0);
  }
  PlatformHooks.LoadPointer = nullptr;
}

}  // namespace
}  // namespace gb
