// A stage for driving the palette and keyboard dialogs through the headless
// host: a scratch working directory (the dialogs write "prefs" there), stand-in
// artwork whose rectangles are each filled with a colour of their own, two
// block fonts whose glyphs are solid ink, and a script of mouse and key events
// keyed by presentation, with the clock moving a fixed step per presentation.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/system.h"
#include "frontend/widgets.h"
#include "machine/joypad.h"
#include "media/font.h"
#include "platform/gfx_mem.h"
#include "platform/host_headless.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/vga.h"
#include "settings/prefs.h"
#include "video/display.h"

namespace gb::testing {

// Colours of the stand-in artwork, one per rectangle.
constexpr std::uint8_t TrackColour = 90;
constexpr std::uint8_t KnobColour = 91;
constexpr std::uint8_t NormalFrameColour = 92;
constexpr std::uint8_t HighlightFrameColour = 93;
constexpr std::uint8_t TileColour = 94;
constexpr std::uint8_t TitleColour = 95;
constexpr std::uint8_t ButtonColour = 96;
constexpr std::uint8_t StripColour = 97;
constexpr std::uint8_t CornerColour = 98;
constexpr std::uint8_t BlackInk = 1;  // BlackIndex
constexpr std::uint8_t RedInk = 3;    // RedIndex

// Every glyph of the block fonts: a solid 5 x 8 block after a 1-pixel gap.
constexpr int GlyphGap = 1;
constexpr int GlyphWidth = 5;
constexpr int GlyphHeight = 8;
constexpr int GlyphAdvance = GlyphGap + GlyphWidth;

// The clock moves this much at every presentation: about 1.5 ticks.
constexpr std::uint64_t MicrosecondsPerPresentation = 1'000'000 / 60;
// A script that has not closed its dialog by then gets "Cancel"-style
// clicks at the safety point, so a broken dialog fails the test instead of
// hanging it.
constexpr int SafetyPresentation = 600;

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

class DialogStage {
 public:
  DialogStage() {
    std::string name = (std::filesystem::temp_directory_path() / "gb_dialog_XXXXXX").string();
    if (mkdtemp(name.data()) != nullptr) dir_ = name;
    std::error_code ignored;
    previous_dir_ = std::filesystem::current_path(ignored);
    std::filesystem::current_path(dir_, ignored);

    HeadlessReset();
    ResetPrefs();
    saved_key_prefs_ = KeyPrefs;
    KeyPrefs = {47, 45, 62, 30, 96, 66, 100, 99};  // the built-in bindings
    saved_method_ = func;
    func = Gfx[0];  // its SourceColor takes every Game Boy colour from its own entry
    // The devices are left as they were found, for the tests that follow.
    keyboard_was_installed_ = KeyboardInstalled;
    screen_was_open_ = ScreenOpen;
    GXInitiateHardware();
    // No pointer artwork here: the pointer stays off the frames.
    KillMouse();
    SetupMouse();
    std::fill_n(ScreenImage->Pixels, ScreenImage->BytesPerRow * ScreenImage->Height, 0);
    KeyDown.fill(0);
    KeyRead = KeyWrite;
    LastMouse = GXMouse{};
    IBlit = 0;
    HeadlessSetManualClock(true);

    saved_gadgets_ = GadgetsImage;
    saved_black_ = BlackFont;
    saved_red_ = RedFont;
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

    Current() = this;
    HeadlessSetPumpHook(&DialogStage::pump);
  }

  ~DialogStage() {
    HeadlessSetPumpHook(nullptr);
    Current() = nullptr;
    GadgetsImage = saved_gadgets_;
    BlackFont = saved_black_;
    RedFont = saved_red_;
    KeyDown.fill(0);
    KeyRead = KeyWrite;
    KeyPrefs = saved_key_prefs_;
    func = saved_method_;
    ResetPrefs();
    KillMouse();
    if (!keyboard_was_installed_) KillKeyboard();
    if (!screen_was_open_) CloseScreen();
    HeadlessReset();
    std::error_code ignored;
    std::filesystem::current_path(previous_dir_, ignored);
    std::filesystem::remove_all(dir_, ignored);
  }

  DialogStage(const DialogStage&) = delete;
  DialogStage& operator=(const DialogStage&) = delete;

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

 private:
  static DialogStage*& Current() {
    static DialogStage* stage = nullptr;
    return stage;
  }

  static void pump(int presentation) {
    DialogStage* stage = Current();
    if (stage == nullptr) return;
    const auto frame = HeadlessFrame();
    stage->seen_.push_back(
        {std::vector<std::uint8_t>(frame.begin(), frame.end()), GXTimer(), MasterPalette});
    HeadlessAdvanceClock(MicrosecondsPerPresentation);
    for (const ScriptEvent& event : stage->events_) {
      if (event.presentation != presentation) continue;
      switch (event.kind) {
        case ScriptEvent::Mouse:
          stage->mouse_.X = event.x;
          stage->mouse_.Y = event.y;
          break;
        case ScriptEvent::LeftDown:
          stage->mouse_.Left = true;
          break;
        case ScriptEvent::LeftUp:
          stage->mouse_.Left = false;
          break;
        case ScriptEvent::Scancode:
          HeadlessQueueScancodes(std::span(&event.byte, 1));
          break;
      }
    }
    if (presentation >= SafetyPresentation) {
      // Alternate presses on both dialogs' "Cancel" buttons.
      stage->mouse_.X = presentation % 4 < 2 ? 120 : 240;
      stage->mouse_.Y = presentation % 4 < 2 ? 175 : 185;
      stage->mouse_.Left = presentation % 2 == 0;
      KeyDown.fill(0);
    }
    HeadlessSetMouse(stage->mouse_);
  }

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

  std::filesystem::path dir_;
  std::filesystem::path previous_dir_;
  std::vector<ScriptEvent> events_;
  std::vector<Observation> seen_;
  HostMouseState mouse_{};

  std::vector<std::uint8_t> gadget_pixels_;
  GXImage gadgets_{};
  std::vector<TXChar> black_chars_, red_chars_;
  std::vector<std::uint8_t> black_image_, red_image_;
  GXImage black_glyphs_{}, red_glyphs_{};
  TXFont black_{}, red_{};

  GXImage* saved_gadgets_ = nullptr;
  TXFont* saved_black_ = nullptr;
  TXFont* saved_red_ = nullptr;
  std::array<int, 8> saved_key_prefs_{};
  DisplayMethod saved_method_{};
  int keyboard_was_installed_ = 0;
  int screen_was_open_ = 0;
};

}  // namespace gb::testing
