// A stage for the widgets, the scroll lists and the file requester: the
// headless host with a fresh working directory, stand-in artwork whose
// rectangles each have a colour of their own, three strip fonts (every glyph
// a solid block on the top rows of one image, as the file list needs them),
// and a script of mouse and key events keyed by presentation, with the clock
// moving a fixed step per presentation.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "frontend/widgets.h"
#include "media/font.h"
#include "platform/gfx_mem.h"
#include "platform/host_headless.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "settings/prefs.h"

namespace gb::testing {

// Colours of the stand-in artwork.
constexpr std::uint8_t ArtworkColour = 80;  // FileSelector and everything not listed below
constexpr std::uint8_t ButtonColour = 81;
constexpr std::uint8_t ArrowColour = 82;
constexpr std::uint8_t KnobColour = 83;
constexpr std::uint8_t TileColour = 84;
constexpr std::uint8_t CornerColour = 85;

// Glyphs: GlyphWidth columns (the last one blank, as a gap) by GlyphHeight
// rows, the ink in columns 0 to GlyphWidth - 2; a space advances GlyphWidth.
constexpr int GlyphWidth = 6;
constexpr int GlyphHeight = 8;

constexpr std::uint64_t MicrosecondsPerPresentation = 1'000'000 / 70;

// A font made in memory: glyph c at source x (c - 32) * GlyphWidth, y 0.
class StripFont {
 public:
  explicit StripFont(std::uint8_t ink) {
    constexpr int glyphs = 256 - 32;
    pixels_.assign(static_cast<std::size_t>(glyphs * GlyphWidth * GlyphHeight), 0);
    image_ = GXImage{glyphs * GlyphWidth, GlyphHeight, glyphs * GlyphWidth, pixels_.data(), 1};
    for (int y = 0; y < GlyphHeight; ++y)
      for (int x = 0; x < image_.Width; ++x)
        if (x % GlyphWidth != GlyphWidth - 1) pixels_[y * image_.Width + x] = ink;
    for (int c = 32; c < 256; ++c)
      chars_[c] = TXChar{(c - 32) * GlyphWidth, 0, GlyphWidth, GlyphHeight, 0, 0, 0, 0};
    chars_[TXSpaceCode].Blank = 1;
    font_ = TXFont{GlyphWidth, GlyphHeight, 0, 0, 0, 0, 0, &image_, TXNumChars, chars_.data()};
  }
  StripFont(const StripFont&) = delete;
  StripFont& operator=(const StripFont&) = delete;
  TXFont* get() { return &font_; }

 private:
  std::vector<std::uint8_t> pixels_;
  GXImage image_{};
  std::array<TXChar, TXNumChars> chars_{};
  TXFont font_{};
};

class FrontendStage {
 public:
  FrontendStage() {
    std::string name = (std::filesystem::temp_directory_path() / "gb_frontend_XXXXXX").string();
    if (mkdtemp(name.data()) != nullptr) dir_ = name;
    std::error_code ignored;
    previous_dir_ = std::filesystem::current_path(ignored);
    std::filesystem::current_path(dir_, ignored);

    HeadlessReset();
    ResetPrefs();
    GXInitiateHardware();
    KillMouse();  // no pointer artwork here, so no pointer on the frames
    SetupMouse();
    std::fill_n(ScreenImage->Pixels, ScreenImage->BytesPerRow * ScreenImage->Height, 0);
    KeyDown.fill(0);
    KeyRead = KeyWrite;
    LastMouse = GXMouse{};
    IBlit = 0;
    HeadlessSetManualClock(true);

    saved_gadgets_ = GadgetsImage;
    saved_fonts_ = {BlackFont, RedFont, WhiteFont};
    make_artwork();
    GadgetsImage = &gadgets_;
    BlackFont = black_.get();
    RedFont = red_.get();
    WhiteFont = white_.get();
    BlackIndex = 1;
    WhiteIndex = 2;
    RedIndex = 3;
    OrangeIndex = 4;
    GreyIndex = 5;

    Current() = this;
    HeadlessSetPumpHook(&FrontendStage::pump);
  }

  ~FrontendStage() {
    HeadlessSetPumpHook(nullptr);
    Current() = nullptr;
    if (ScreenSaveImage != nullptr) RestoreScreen();
    IBlit = 0;
    GadgetsImage = saved_gadgets_;
    BlackFont = saved_fonts_[0];
    RedFont = saved_fonts_[1];
    WhiteFont = saved_fonts_[2];
    KeyDown.fill(0);
    KeyRead = KeyWrite;
    LastMouse = GXMouse{};
    ResetPrefs();
    HeadlessReset();
    std::error_code ignored;
    std::filesystem::current_path(previous_dir_, ignored);
    std::filesystem::remove_all(dir_, ignored);
  }

  FrontendStage(const FrontendStage&) = delete;
  FrontendStage& operator=(const FrontendStage&) = delete;

  const std::filesystem::path& Dir() const { return dir_; }

  // Runs before the input poll of presentation `presentation` (1-based,
  // counted from the stage's start).
  void At(int presentation, std::function<void()> action) {
    script_[presentation].push_back(std::move(action));
  }
  void Mouse(int presentation, int x, int y, bool left = false, bool right = false) {
    At(presentation, [=] { HeadlessSetMouse(HostMouseState{x, y, left, right}); });
  }
  // The button goes down at `presentation` and up at the next one.
  void Click(int presentation, int x, int y) {
    Mouse(presentation, x, y, true);
    Mouse(presentation + 1, x, y, false);
  }
  void Scancode(int presentation, std::uint8_t byte) {
    At(presentation, [=] { HeadlessQueueScancodes(std::span<const std::uint8_t>(&byte, 1)); });
  }
  // Held from `from` up to (not including) `to`, straight in the key table,
  // for keys that have no scancode.
  void Hold(int from, int to, int code) {
    At(from, [=] { KeyDown[code] = 1; });
    At(to, [=] { KeyDown[code] = 0; });
  }
  // From this presentation on the script clicks at x, y every other
  // presentation, so a dialog a test failed to close still ends.
  void SafetyClicks(int from, int x, int y) {
    safety_from_ = from;
    safety_x_ = x;
    safety_y_ = y;
  }

  int Presentations() const { return HeadlessFramesShown(); }
  std::uint8_t Pixel(int x, int y) const { return HeadlessFrame()[y * HostFrameWidth + x]; }
  std::uint8_t ScreenPixel(int x, int y) const {
    return ScreenImage->Pixels[y * ScreenImage->BytesPerRow + x];
  }
  // The frame shown just before presentation `presentation`, kept when asked.
  void KeepFrameBefore(int presentation) {
    At(presentation, [this, presentation] {
      const auto frame = HeadlessFrame();
      kept_[presentation].assign(frame.begin(), frame.end());
    });
  }
  std::uint8_t KeptPixel(int presentation, int x, int y) {
    return kept_[presentation][static_cast<std::size_t>(y * HostFrameWidth + x)];
  }

  static void WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
  }

 private:
  static FrontendStage*& Current() {
    static FrontendStage* stage = nullptr;
    return stage;
  }

  static void pump(int presentation) {
    FrontendStage* stage = Current();
    if (stage == nullptr) return;
    HeadlessAdvanceClock(MicrosecondsPerPresentation);
    if (auto found = stage->script_.find(presentation); found != stage->script_.end())
      for (auto& action : found->second) action();
    if (stage->safety_from_ > 0 && presentation >= stage->safety_from_)
      HeadlessSetMouse(HostMouseState{stage->safety_x_, stage->safety_y_,
                                      (presentation - stage->safety_from_) % 2 == 0, false});
  }

  void fill(const GXRect& rect, std::uint8_t colour) {
    for (int y = rect.Y; y < rect.Y + rect.Height; ++y)
      for (int x = rect.X; x < rect.X + rect.Width; ++x)
        gadget_pixels_[static_cast<std::size_t>(y * gadgets_.BytesPerRow + x)] = colour;
  }

  void make_artwork() {
    gadget_pixels_.assign(320 * 256, 0);
    gadgets_ = GXImage{320, 256, 320, gadget_pixels_.data(), 1};
    fill(FileSelector, ArtworkColour);
    fill(ButtonUp, ButtonColour);
    fill(SliderDown, ArrowColour);
    fill(SliderUp, ArrowColour);
    fill(DownKnob, KnobColour);
    fill(BackTile, TileColour);
    for (const GXRect& corner : {CornerTL, CornerTR, CornerBR, CornerBL})
      fill(corner, CornerColour);
  }

  std::filesystem::path dir_;
  std::filesystem::path previous_dir_;
  GXImage* saved_gadgets_ = nullptr;
  std::array<TXFont*, 3> saved_fonts_{};
  std::vector<std::uint8_t> gadget_pixels_;
  GXImage gadgets_{};
  StripFont black_{1};
  StripFont white_{2};
  StripFont red_{3};
  std::map<int, std::vector<std::function<void()>>> script_;
  std::map<int, std::vector<std::uint8_t>> kept_;
  int safety_from_ = 0;
  int safety_x_ = 0;
  int safety_y_ = 0;
};

}  // namespace gb::testing
