// The palette dialog.
//
// On opening, the screen is saved, GameBoyPalette is copied into a working
// palette and the screen colours 16 to 31 as they are are kept for "Cancel".
// The swatches show the working palette in screen colours 32 to 47, so they
// can change without touching anything else on the screen. Each pass presents
// the screen, handles one click (a swatch, a button or a knob) and follows the
// knob being dragged: every move rebuilds the selected entry from the three
// knob positions and sets it both into its swatch colour and into each Game
// Boy colour that the display method takes from that entry, so the game
// picture copied beside the swatches shows the change at once.
#include "frontend/palette_dialog.h"

#include <algorithm>

#include "frontend/widgets.h"
#include "media/font.h"
#include "platform/mouse.h"
#include "platform/save_file.h"
#include "settings/prefs.h"
#include "video/display.h"

namespace gb {

std::array<int, NumSliders> slider{};

namespace {

constexpr int NumGroups = 4;  // Back, Window, Sprite 0, Sprite 1
constexpr int NumShades = 4;
constexpr int NumEntries = NumGroups * NumShades;

// Where everything lies on the screen.
constexpr int GamePictureX = 4;
constexpr int GamePictureY = 20;
constexpr int StripX = 168;
constexpr int StripY = 22;
constexpr int GroupStepY = 19;
constexpr int GroupLabelX = 205;  // the label is centred on this point
constexpr int GroupLabelY = 31;
constexpr int FrameX = 241;
constexpr int FrameY = 24;
constexpr int ShadeStepX = 16;
constexpr int SwatchX = 244;
constexpr int SwatchY = 27;
constexpr int SwatchSize = 9;
constexpr int TrackX = 168;
constexpr int TrackY = 104;
constexpr int SliderStepY = 29;
constexpr int SliderLabelX = 239;  // the label is centred on this point
constexpr int SliderLabelY = 111;
constexpr int KnobX = TrackX;  // plus the knob's position
constexpr int KnobY = 118;
constexpr int KnobRowInTrack = KnobY - TrackY;  // the track's artwork under the knob
constexpr int OkayX = 4;
constexpr int CancelX = 89;
constexpr int ButtonsY = 170;

// The areas tested against the mouse, in this order.
constexpr int AreaOkay = NumEntries;
constexpr int AreaCancel = NumEntries + 1;
constexpr int AreaFirstKnob = NumEntries + 2;
constexpr int AreaFirstTrack = AreaFirstKnob + NumSliders;  // the knobs' rows, after the knobs
constexpr int NumAreas = AreaFirstTrack + NumSliders;

constexpr int NoDrag = -1;

// Entries of PaletteStrings and TitleStrings.
constexpr int StringOkay = 3;
constexpr int StringCancel = 4;
constexpr int StringFirstGroup = 5;
constexpr int TitlePalette = 3;  // TitleStrings

bool valid_entry(int index) {
  return index >= 0 && index < NumEntries;
}

bool valid_slider(int n) {
  return n >= 0 && n < NumSliders;
}

int clamp_position(int position) {
  return std::clamp(position, 0, SliderMax);
}

std::uint8_t component_of(const GXColor& colour, int n) {
  return n == 0 ? colour.Red : n == 1 ? colour.Green : colour.Blue;
}

// Prints the text centred on the point (x, y), truncating.
void print_centred(const char* text, int x, int y, GXImage* image, const TXFont* font) {
  TXPrintString(text, x - TXStringWidth(text, font) / 2, y - TXFONTHeight(font) / 2, image, font);
}

GXRect swatch_area(int index) {
  const int group = index / NumShades;
  const int shade = index % NumShades;
  return GXRect{SwatchX + ShadeStepX * shade, SwatchY + GroupStepY * group, SwatchSize, SwatchSize};
}

GXRect knob_area(int n) {
  return GXRect{KnobX + slider[n], KnobY + SliderStepY * n, DownKnob.Width, DownKnob.Height};
}

// Where the knob runs: a click there outside the knob moves it a page.
GXRect track_area(int n) {
  return GXRect{KnobX, KnobY + SliderStepY * n, SliderMax + DownKnob.Width - 1, DownKnob.Height};
}

// The state of one opening.
struct PaletteDialog {
  std::array<GXColor, NumEntries> working;
  std::array<GXColor, NumEntries> at_opening;  // screen colours 16 to 31, for "Cancel"
  int selected;
  int dragged;
  int drag_mouse_x;
  int drag_position;
  std::array<GXRect, NumAreas> areas;
};

void draw_layout(GXImage* screen) {
  DrawBackground(screen, nullptr);
  QueueCopy(GadgetsImage, TitleBox, screen, 0, 0);
  QueueCopy(ScreenSaveImage, GameBoyDisplay, screen, GamePictureX, GamePictureY);
  for (int n = 0; n < NumSliders; ++n)
    QueueCopy(GadgetsImage, PaletteSlider, screen, TrackX, TrackY + SliderStepY * n);
  for (int g = 0; g < NumGroups; ++g)
    QueueCopy(GadgetsImage, PaletteLine, screen, StripX, StripY + GroupStepY * g);
  for (int i = 0; i < NumEntries; ++i) DrawPalette(i, screen, i == 0 ? 1 : 0);
  for (int g = 0; g < NumGroups; ++g)
    print_centred(PaletteStrings[StringFirstGroup + g], GroupLabelX, GroupLabelY + GroupStepY * g,
                  screen, BlackFont);
  print_centred(TitleStrings[TitlePalette], TitleBox.X + TitleBox.Width / 2,
                TitleBox.Y + TitleBox.Height / 2, screen, BlackFont);
  DrawButton(screen, PaletteStrings[StringOkay], OkayX, ButtonsY);
  DrawButton(screen, PaletteStrings[StringCancel], CancelX, ButtonsY);
}

void select_swatch(PaletteDialog& dialog, int index, GXImage* screen) {
  DrawPalette(dialog.selected, screen, 0);
  dialog.selected = index;
  DrawPalette(index, screen, 1);
  for (int n = 0; n < NumSliders; ++n) {
    MoveSlider(n, SliderPosition(component_of(dialog.working[index], n)), screen);
    dialog.areas[AreaFirstKnob + n] = knob_area(n);
  }
}

// Moves knob n to `position`; a move recolours the selected entry.
void move_knob(PaletteDialog& dialog, int n, int position, GXImage* screen) {
  position = clamp_position(position);
  if (position == slider[n]) return;
  MoveSlider(n, position, screen);
  dialog.areas[AreaFirstKnob + n] = knob_area(n);

  const GXColor colour{SliderComponent(slider[0]), SliderComponent(slider[1]),
                       SliderComponent(slider[2]), dialog.working[dialog.selected].Spare};
  GXSetPaletteRange(&colour, FirstSwatchReserve + dialog.selected, 1);
  for (int i = 0; i < NumEntries; ++i) {
    if (SourceColor(static_cast<std::uint8_t>(i)) == dialog.selected)
      GXSetPaletteRange(&colour, FirstGameBoyColour + i, 1);
  }
  dialog.working[dialog.selected] = colour;
}

// Follows the dragged knob to the mouse.
void follow_drag(PaletteDialog& dialog, const GXMouse& mouse, GXImage* screen) {
  move_knob(dialog, dialog.dragged, dialog.drag_position + mouse.X - dialog.drag_mouse_x, screen);
}

}  // namespace

int SliderPosition(std::uint8_t component) {
  return component * SliderMax / 255;
}

std::uint8_t SliderComponent(int position) {
  return static_cast<std::uint8_t>(clamp_position(position) * 255 / SliderMax);
}

void DrawPalette(int index, GXImage* image, int highlighted) {
  if (!valid_entry(index)) return;
  const int group = index / NumShades;
  const int shade = index % NumShades;
  QueueCopy(GadgetsImage, highlighted ? PaletteHighlight : PaletteNormal, image,
            FrameX + ShadeStepX * shade, FrameY + GroupStepY * group);
  QueueFill(image, FirstSwatchReserve + index, swatch_area(index));
}

void DrawSlider(int n, int position, GXImage* image) {
  if (!valid_slider(n)) return;
  position = clamp_position(position);
  const int track_y = TrackY + SliderStepY * n;
  QueueCopy(GadgetsImage, PaletteSlider, image, TrackX, track_y);
  print_centred(PaletteStrings[n], SliderLabelX, SliderLabelY + SliderStepY * n, image, BlackFont);
  QueueCopy(GadgetsImage, DownKnob, image, KnobX + position, KnobY + SliderStepY * n);
  slider[n] = position;
}

void MoveSlider(int n, int position, GXImage* image) {
  if (!valid_slider(n)) return;
  position = clamp_position(position);
  const int old = slider[n];
  if (position == old) return;
  const GXRect under_knob{PaletteSlider.X + old, PaletteSlider.Y + KnobRowInTrack, DownKnob.Width,
                          DownKnob.Height};
  QueueCopy(GadgetsImage, under_knob, image, KnobX + old, KnobY + SliderStepY * n);
  QueueCopy(GadgetsImage, DownKnob, image, KnobX + position, KnobY + SliderStepY * n);
  slider[n] = position;
}

void PalettePrefs() {
  SaveScreen();
  GXImage* screen = GXStartDrawing(0);

  PaletteDialog dialog{};
  dialog.working = GameBoyPalette;
  GXGetPaletteRange(dialog.at_opening.data(), FirstGameBoyColour, NumEntries);
  GXSetPaletteRange(dialog.working.data(), FirstSwatchReserve, NumEntries);

  draw_layout(screen);
  dialog.selected = 0;
  for (int n = 0; n < NumSliders; ++n)
    DrawSlider(n, SliderPosition(component_of(dialog.working[0], n)), screen);
  for (int i = 0; i < NumEntries; ++i) dialog.areas[i] = swatch_area(i);
  dialog.areas[AreaOkay] = GXRect{OkayX, ButtonsY, ButtonUp.Width, ButtonUp.Height};
  dialog.areas[AreaCancel] = GXRect{CancelX, ButtonsY, ButtonUp.Width, ButtonUp.Height};
  for (int n = 0; n < NumSliders; ++n) {
    dialog.areas[AreaFirstKnob + n] = knob_area(n);
    dialog.areas[AreaFirstTrack + n] = track_area(n);
  }
  GXDoBlit();
  dialog.dragged = NoDrag;

  for (;;) {
    GXSystemUpdate();
    GXMouse mouse{};
    GXReadMouse(&mouse);
    const int click = MouseClick();

    const int hit = UpdateButtons(dialog.areas.data(), NumAreas);
    if (click && hit >= 0) {
      if (hit < NumEntries) {
        select_swatch(dialog, hit, screen);
      } else if (hit == AreaOkay) {
        GameBoyPalette = dialog.working;
        // The colours hold for this session even when they cannot be kept.
        if (SavePrefs() == 0)
          ErrorMessage(PrefsFailedMessage, SaveRefusalOf(PrefsFileName).c_str());
        break;
      } else if (hit == AreaCancel) {
        GXSetPaletteRange(dialog.at_opening.data(), FirstGameBoyColour, NumEntries);
        break;
      } else if (hit < AreaFirstTrack) {
        dialog.dragged = hit - AreaFirstKnob;
        dialog.drag_mouse_x = mouse.X;
        dialog.drag_position = slider[dialog.dragged];
      } else {
        const int n = hit - AreaFirstTrack;
        const int toward = mouse.X < KnobX + slider[n] ? -1 : 1;
        move_knob(dialog, n, slider[n] + toward * SliderPage, screen);
      }
    }

    if (dialog.dragged != NoDrag) {
      if (!mouse.Left)
        dialog.dragged = NoDrag;
      else
        follow_drag(dialog, mouse, screen);
    }
    GXDoBlit();
  }

  RestoreScreen();
}

}  // namespace gb
