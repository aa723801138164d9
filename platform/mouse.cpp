// Mouse pointer and joystick.
//
// SetupMouse turns the pointer picture into MouseData, bytes that are either
// clear or one of the two reserved screen colours, so the pointer looks the
// same whatever the rest of the palette holds. GXSystemUpdate then calls
// UpdateMouse (one host poll) and DrawMouse at every presentation, around its
// save and restore of the screen under the pointer in SaveImage.
#include "platform/mouse.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "platform/port.h"

namespace gb {

GXMouse MouseInfo{};
std::uint8_t* MouseData = nullptr;
int MouseWidth = 0;
int MouseHeight = 0;
GXImage* SaveImage = nullptr;
int MouseInstalled = 0;
int MouseWheel = 0;
int PointerHidden = 0;

namespace {

// The pointer picture's colours are matched against these three; the first
// one is the pointer's transparent colour.
constexpr std::array<GXColor, 3> PointerReference = {{
    {0, 0, 255, 0},      // blue: clear
    {0, 0, 0, 0},        // black
    {255, 255, 255, 0},  // white
}};
constexpr std::array<std::uint8_t, 3> PointerShade = {PointerClear, PointerBlack, PointerWhite};

int colour_distance(const GXColor& a, const GXColor& b) {
  return std::abs(a.Red - b.Red) + std::abs(a.Green - b.Green) + std::abs(a.Blue - b.Blue);
}

std::uint8_t pointer_shade(const GXColor& colour) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < PointerReference.size(); ++i) {
    if (colour_distance(colour, PointerReference[i]) <
        colour_distance(colour, PointerReference[best])) {
      best = i;
    }
  }
  return PointerShade[best];
}

bool usable_pointer(const PointerShape& shape) {
  return shape.Width > 0 && shape.Height > 0 && shape.BytesPerRow >= shape.Width &&
         shape.Pixels != nullptr && shape.NumColours >= 0 && shape.NumColours <= 256 &&
         (shape.NumColours == 0 || shape.Palette != nullptr);
}

int take_pointer(const PointerShape& shape) {
  if (!usable_pointer(shape)) return 0;
  // Colours the picture's palette does not cover stay clear.
  std::array<std::uint8_t, 256> shade{};
  for (int i = 0; i < shape.NumColours; ++i) {
    shade[static_cast<std::size_t>(i)] = pointer_shade(shape.Palette[i]);
  }
  // No part of a pointer beyond the screen's size can ever be drawn.
  MouseWidth = std::min<int>(shape.Width, HostFrameWidth);
  MouseHeight = std::min<int>(shape.Height, HostFrameHeight);
  MouseData = static_cast<std::uint8_t*>(GXGetMem(MouseWidth * MouseHeight, MemFatal));
  for (int y = 0; y < MouseHeight; ++y) {
    const std::uint8_t* row = shape.Pixels + static_cast<std::ptrdiff_t>(y) * shape.BytesPerRow;
    for (int x = 0; x < MouseWidth; ++x) MouseData[y * MouseWidth + x] = shade[row[x]];
  }
  GXPrintf("Mouse dimension = %dx%d\n", MouseWidth, MouseHeight);
  SaveImage = GXMakeImage(MouseWidth, MouseHeight);
  return 1;
}

// Without its picture the pointer is simply not drawn; the mouse still works.
void set_up_without_pointer() {
  std::printf("No mouse pointer: cannot load %s\n", MousePointerPath);
  std::fflush(stdout);
  MouseData = nullptr;
  MouseWidth = 0;
  MouseHeight = 0;
  SaveImage = nullptr;
}

}  // namespace

int SetupMouse() {
  if (MouseInstalled) return 1;
  if (PlatformHooks.LoadPointer == nullptr || PlatformHooks.LoadPointer(take_pointer) == 0) {
    set_up_without_pointer();
  }
  MouseInfo = GXMouse{};
  MouseInstalled = 1;
  MouseInfo.X = MouseStartX;
  MouseInfo.Y = MouseStartY;
  return 1;
}

void KillMouse() {
  if (!MouseInstalled) return;
  GXFreeMem(MouseData);
  GXKillImage(SaveImage);
  MouseData = nullptr;
  SaveImage = nullptr;
  MouseWidth = 0;
  MouseHeight = 0;
  MouseInstalled = 0;
}

void CopyHostMouse(const HostMouseState& state, GXMouse* mouse) {
  mouse->X = std::clamp(state.X, 0, HostFrameWidth - 1);
  mouse->Y = std::clamp(state.Y, 0, HostFrameHeight - 1);
  mouse->Left = state.Left ? MouseLeftButton : 0;
  mouse->Right = state.Right ? MouseRightButton : 0;
}

void UpdateMouse() {
  CopyHostMouse(HostReadMouse(), &MouseInfo);
  MouseWheel = HostTakeWheel();
}

void DrawMouse() {
  if (MouseData == nullptr || ScreenImage == nullptr || ScreenImage->Pixels == nullptr) return;
  const int x = MouseInfo.X;
  const int y = MouseInfo.Y;
  if (x < 0 || y < 0 || x >= ScreenImage->Width || y >= ScreenImage->Height) return;
  const int width = std::min(MouseWidth, ScreenImage->Width - x);
  const int height = std::min(MouseHeight, ScreenImage->Height - y);
  for (int row = 0; row < height; ++row) {
    const std::uint8_t* source = MouseData + row * MouseWidth;
    std::uint8_t* dest = ScreenImage->Pixels + (y + row) * ScreenImage->BytesPerRow + x;
    for (int column = 0; column < width; ++column) {
      if (source[column] != PointerClear) dest[column] = source[column];
    }
  }
}

void GXReadMouse(GXMouse* mouse) {
  if (mouse != nullptr) *mouse = MouseInfo;
}

int GXReadJoystick(int) {
  return 0;
}

void ResetMouse() {
  KillMouse();
  MouseInfo = GXMouse{};
  PointerHidden = 0;
}

}  // namespace gb
