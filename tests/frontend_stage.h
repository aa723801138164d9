// The stages of the front end's tests, driven through the headless host.
//
// Both start every module from its start state in a scratch working
// directory of their own (the dialogs write "prefs" there), set up the screen
// and the keyboard without a pointer, stop the clock so that it moves a fixed
// step per presentation, and run a script before each presentation's input
// poll. Their artwork is a stand-in whose rectangles each have a colour of
// their own, and every glyph of their fonts is a solid block.
//
// DialogStage, for the palette and keyboard dialogs and the in-game menu: two
// block fonts (a 5 x 8 block after a 1-pixel gap), a script of mouse and key
// events, and a record of every frame shown. FrontendStage, for the widgets,
// the scroll lists and the file requester: three strip fonts (every glyph on
// the top rows of one image, as the file list needs them) and a script of
// actions.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/widgets.h"
#include "media/font.h"
#include "platform/gfx_mem.h"
#include "platform/host_headless.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "settings/prefs.h"
#include "tests/temp_dir.h"
#include "tests/test_support.h"
#include "video/display.h"

namespace gb::testing {

// What both stages share.
class Stage {
 public:
  Stage(const Stage&) = delete;
  Stage& operator=(const Stage&) = delete;

 protected:
  Stage() {
    ResetAllModules();
    GXInitiateHardware();
    std::fill_n(ScreenImage->Pixels, ScreenImage->BytesPerRow * ScreenImage->Height, 0);
    HeadlessSetManualClock(true);
    Current() = this;
    HeadlessSetPumpHook(&Stage::pump);
  }
  virtual ~Stage() {
    HeadlessSetPumpHook(nullptr);
    Current() = nullptr;
    // The artwork and the fonts are the stage's own: nothing may point at
    // them once it is gone.
    ResetAllModules();
  }

  const std::filesystem::path& WorkPath() const { return dir_.Path(); }

  // Before the input poll of presentation `presentation` (1-based, counted
  // from the stage's start).
  virtual void OnPresentation(int presentation) = 0;

 private:
  static Stage*& Current() {
    static Stage* stage = nullptr;
    return stage;
  }
  static void pump(int presentation) {
    if (Stage* stage = Current(); stage != nullptr) stage->OnPresentation(presentation);
  }

  WorkDir dir_;  // made before the stage's body runs, so everything happens inside it
};

class DialogStage : public Stage {
 public:
  // Colours of the stand-in artwork, one per rectangle.
  static constexpr std::uint8_t TrackColour = 90;
  static constexpr std::uint8_t KnobColour = 91;
  static constexpr std::uint8_t NormalFrameColour = 92;
  static constexpr std::uint8_t HighlightFrameColour = 93;
  static constexpr std::uint8_t TileColour = 94;
  static constexpr std::uint8_t TitleColour = 95;
  static constexpr std::uint8_t ButtonColour = 96;
  static constexpr std::uint8_t StripColour = 97;
  static constexpr std::uint8_t CornerColour = 98;
  static constexpr std::uint8_t BlackInk = 1;  // BlackIndex
  static constexpr std::uint8_t RedInk = 3;    // RedIndex

  // Every glyph of the block fonts: a solid 5 x 8 block after a 1-pixel gap.
  static constexpr int GlyphGap = 1;
  static constexpr int GlyphWidth = 5;
  static constexpr int GlyphHeight = 8;
  static constexpr int GlyphAdvance = GlyphGap + GlyphWidth;

  // The clock moves this much at every presentation: about 1.5 ticks.
  static constexpr std::uint64_t MicrosecondsPerPresentation = 1'000'000 / 60;
  // A script that has not closed its dialog by then gets "Cancel"-style
  // clicks at the safety point, so a broken dialog fails the test instead of
  // hanging it.
  static constexpr int SafetyPresentation = 600;

  struct ScriptEvent {
    enum Kind { Mouse, LeftDown, LeftUp, Scancode } kind;
    int presentation;
    int x = 0, y = 0;       // Mouse
    std::uint8_t byte = 0;  // Scancode
  };

  // What the hook saw before each presentation: the frame of the previous one
  // and the clock's tick during the pass that drew it.
  struct Observation {
    std::vector<std::uint8_t> frame;
    int tick;
    std::array<GXColor, 256> palette;
  };

  DialogStage() {
    make_artwork();
    black_ = make_font(BlackInk, black_chars_, black_image_);
    red_ = make_font(RedInk, red_chars_, red_image_);
    black_glyphs_ = GXImage{GlyphWidth, GlyphHeight, GlyphWidth, black_image_.data(), 1};
    red_glyphs_ = GXImage{GlyphWidth, GlyphHeight, GlyphWidth, red_image_.data(), 1};
    black_.Image = &black_glyphs_;
    red_.Image = &red_glyphs_;
    GadgetsImage = &gadgets_;
    BlackFont = &black_;
    RedFont = &red_;
    // The interface colours as the front end's start-up sets them.
    const std::array<GXColor, 6> ui{{{}, {0, 0, 0, 0}, {255, 255, 255, 0}, {255, 0, 0, 0}}};
    GXSetPaletteRange(ui.data(), 0, 6);
    std::array<GXColor, 16> gameboy = GameBoyPalette;
    GXSetPaletteRange(gameboy.data(), 16, 16);
  }

  // Script helpers: each adds events at the given presentation.
  void MoveTo(int presentation, int x, int y) {
    events_.push_back({ScriptEvent::Mouse, presentation, x, y});
  }
  void Press(int presentation) { events_.push_back({ScriptEvent::LeftDown, presentation}); }
  void Release(int presentation) { events_.push_back({ScriptEvent::LeftUp, presentation}); }
  // A click: the mouse moves there and the button goes down, then up a
  // presentation later.
  void Click(int presentation, int x, int y) {
    MoveTo(presentation, x, y);
    Press(presentation);
    Release(presentation + 1);
  }
  void Key(int presentation, std::uint8_t scancode) {
    events_.push_back({ScriptEvent::Scancode, presentation, 0, 0, scancode});
  }
  // A key pressed at one presentation and released at a later one.
  void Tap(int presentation, std::uint8_t scancode, int held = 1) {
    Key(presentation, scancode);
    Key(presentation + held, static_cast<std::uint8_t>(scancode | ScancodeRelease));
  }

  const std::vector<Observation>& Seen() const { return seen_; }
  int Presentations() const { return static_cast<int>(seen_.size()); }

  std::string PrefsText() const {
    std::ifstream in("prefs", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  bool PrefsWritten() const { return std::filesystem::exists("prefs"); }

 protected:
  void OnPresentation(int presentation) override {
    const auto frame = HeadlessFrame();
    seen_.push_back(
        {std::vector<std::uint8_t>(frame.begin(), frame.end()), GXTimer(), MasterPalette});
    HeadlessAdvanceClock(MicrosecondsPerPresentation);
    for (const ScriptEvent& event : events_) {
      if (event.presentation != presentation) continue;
      switch (event.kind) {
        case ScriptEvent::Mouse:
          mouse_.X = event.x;
          mouse_.Y = event.y;
          break;
        case ScriptEvent::LeftDown:
          mouse_.Left = true;
          break;
        case ScriptEvent::LeftUp:
          mouse_.Left = false;
          break;
        case ScriptEvent::Scancode:
          HeadlessQueueScancodes(std::span(&event.byte, 1));
          break;
      }
    }
    if (presentation >= SafetyPresentation) {
      // Alternate presses on both dialogs' "Cancel" buttons.
      mouse_.X = presentation % 4 < 2 ? 120 : 240;
      mouse_.Y = presentation % 4 < 2 ? 175 : 185;
      mouse_.Left = presentation % 2 == 0;
      KeyDown.fill(0);
    }
    HeadlessSetMouse(mouse_);
  }

 private:
  void fill(const GXRect& rect, std::uint8_t colour) {
    for (int y = rect.Y; y < rect.Y + rect.Height; ++y)
      std::fill_n(gadget_pixels_.begin() + y * GadgetsWidth + rect.X, rect.Width, colour);
  }

  void make_artwork() {
    gadget_pixels_.assign(static_cast<std::size_t>(GadgetsWidth * GadgetsHeight), 0);
    fill(PaletteSlider, TrackColour);
    fill(DownKnob, KnobColour);
    fill(PaletteNormal, NormalFrameColour);
    fill(PaletteHighlight, HighlightFrameColour);
    fill(BackTile, TileColour);
    fill(TitleBox, TitleColour);
    fill(ButtonUp, ButtonColour);
    fill(PaletteLine, StripColour);
    for (const GXRect& corner : {CornerTL, CornerTR, CornerBR, CornerBL})
      fill(corner, CornerColour);
    gadgets_ = GXImage{GadgetsWidth, GadgetsHeight, GadgetsWidth, gadget_pixels_.data(), 1};
  }

  static TXFont make_font(std::uint8_t ink, std::vector<TXChar>& chars,
                          std::vector<std::uint8_t>& pixels) {
    pixels.assign(static_cast<std::size_t>(GlyphWidth * GlyphHeight), ink);
    chars.assign(TXNumChars, TXChar{0, 0, GlyphWidth, GlyphHeight, GlyphGap, 0, 0, 0});
    chars[TXSpaceCode].Blank = 1;
    TXFont font{};
    font.Width = GlyphAdvance;
    font.Height = GlyphHeight;
    font.NumChars = TXNumChars;
    font.Chars = chars.data();
    return font;
  }

  static constexpr int GadgetsWidth = 320;
  static constexpr int GadgetsHeight = 256;

  std::vector<ScriptEvent> events_;
  std::vector<Observation> seen_;
  HostMouseState mouse_{};

  std::vector<std::uint8_t> gadget_pixels_;
  GXImage gadgets_{};
  std::vector<TXChar> black_chars_, red_chars_;
  std::vector<std::uint8_t> black_image_, red_image_;
  GXImage black_glyphs_{}, red_glyphs_{};
  TXFont black_{}, red_{};
};

class FrontendStage : public Stage {
 public:
  // Colours of the stand-in artwork.
  static constexpr std::uint8_t ArtworkColour = 80;  // FileSelector and everything not listed below
  static constexpr std::uint8_t ButtonColour = 81;
  static constexpr std::uint8_t ArrowColour = 82;
  static constexpr std::uint8_t KnobColour = 83;
  static constexpr std::uint8_t TileColour = 84;
  static constexpr std::uint8_t CornerColour = 85;

  // Glyphs: GlyphWidth columns (the last one blank, as a gap) by GlyphHeight
  // rows, the ink in columns 0 to GlyphWidth - 2; a space advances GlyphWidth.
  static constexpr int GlyphWidth = 6;
  static constexpr int GlyphHeight = 8;

  static constexpr std::uint64_t MicrosecondsPerPresentation = 1'000'000 / 70;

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

  FrontendStage() {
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
  }

  const std::filesystem::path& Dir() const { return WorkPath(); }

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

 protected:
  void OnPresentation(int presentation) override {
    HeadlessAdvanceClock(MicrosecondsPerPresentation);
    if (auto found = script_.find(presentation); found != script_.end())
      for (auto& action : found->second) action();
    if (safety_from_ > 0 && presentation >= safety_from_)
      HeadlessSetMouse(
          HostMouseState{safety_x_, safety_y_, (presentation - safety_from_) % 2 == 0, false});
  }

 private:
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
