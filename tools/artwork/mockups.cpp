// The mock-ups follow the front end's own drawing steps (the same screen
// palette layout, the same rectangles, text placed by the same sums) so
// that what they show is what the program will show. Only the contents are
// made up: a file list, a game picture, the key names.
#include "tools/artwork/mockups.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "media/font.h"
#include "platform/gfx_mem.h"
#include "tools/artwork/console_art.h"
#include "tools/artwork/gadget_art.h"

namespace gb::artwork {

namespace {

constexpr GXColor BlackInk{0, 0, 0, 0};
constexpr GXColor WhiteInk{255, 255, 255, 0};
constexpr GXColor RedInk{255, 0, 0, 0};
constexpr GXColor OrangeInk{255, 156, 0, 0};
constexpr GXColor GreyInk{112, 112, 112, 0};

// Screen colours of the front end.
constexpr int BlackIndex = 1;
// BlackIndex to OrangeIndex must keep the order of the interface array in lay_out_palette, which
// is written in one run from BlackIndex. Grey follows as colour 5 and has no name here.
constexpr int WhiteIndex = 2;
constexpr int RedIndex = 3;
constexpr int OrangeIndex = 4;
// The blocks from here on must not overlap: the Game Boy's colours take 16 to 31, the swatches 32
// to 47, the console 48 to 79 and the gadgets 80 to 111.
constexpr int GameBoyColours = 16;  // 16 of them
constexpr int SwatchColours = 32;   // 16 of them
constexpr int ConsoleColours = 48;  // up to 32
constexpr int GadgetColours = 80;   // up to 32
// Caps what load_art copies from each picture's palette, so a console picture with more colours
// cannot run into the gadgets' block at 80.
constexpr int ArtworkColoursEach = 32;
// draw_pointer writes these two values straight into the pixels, and write_screen gives them their
// colours in its own copy of the palette. Other drawing has to stay off 254 and 255, or it would
// come out black or white.
constexpr std::uint8_t PointerBlack = 254;
constexpr std::uint8_t PointerWhite = 255;

// Owns everything it points to: load_art fills it and free_art releases it. The members start out
// null because WriteMockups calls free_art even after a load that stopped halfway.
struct Art {
  GXImage* Gadgets = nullptr;
  GXImage* Console = nullptr;
  TXFont* BlackFont = nullptr;
  TXFont* RedFont = nullptr;
  TXFont* WhiteFont = nullptr;
  Picture* Pointer = nullptr;
};

std::string join(const char* dir, const char* name) {
  return std::string(dir) + "/" + name;
}

// Only queues the copy; the pixels change when GXDoBlit runs. The entry holds bare pointers, so
// both images must stay alive until then. The rectangle gives the place in the source, and x and y
// the place in the target.
void queue_copy(GXImage* from, const GXRect& rect, GXImage* to, int x, int y) {
  BlitEntry* blit = GXNextBlit();
  *blit = BlitEntry{BlitCopy, 0, from, to, rect.X, rect.Y, rect.Width, rect.Height, x, y};
}

// Here the rectangle's corner goes into the last two fields, the target place, where queue_copy
// puts it into the source place. A fill has no source, hence the null image and the zeros.
void queue_fill(GXImage* to, const GXRect& rect, int colour) {
  BlitEntry* blit = GXNextBlit();
  *blit = BlitEntry{BlitFill, colour, nullptr, to, 0, 0, rect.Width, rect.Height, rect.X, rect.Y};
}

// The tiled background with the screen's rounded corners, as the dialogs
// lay it over the whole image.
void draw_background(const Art& art, GXImage* image) {
  for (int y = 0; y < image->Height; y += BackTile.Height) {
    for (int x = 0; x < image->Width; x += BackTile.Width) {
      // Tiles in the last column and row are cut so that nothing lands outside the image. With a
      // 48-pixel tile on a 320-pixel image the seventh tile starts at 288 and is cut to 32.
      const int w = std::min(BackTile.Width, image->Width - x);
      const int h = std::min(BackTile.Height, image->Height - y);
      queue_copy(art.Gadgets, GXRect{BackTile.X, BackTile.Y, w, h}, image, x, y);
    }
  }
  // The corners are queued after the tiles because they have to land on top of them.
  queue_copy(art.Gadgets, CornerTL, image, 0, 0);
  queue_copy(art.Gadgets, CornerTR, image, image->Width - CornerTR.Width, 0);
  queue_copy(art.Gadgets, CornerBR, image, image->Width - CornerBR.Width,
             image->Height - CornerBR.Height);
  queue_copy(art.Gadgets, CornerBL, image, 0, image->Height - CornerBL.Height);
}

// TitleBox is a place in the gadget sheet. The box is put at 0,0 but the text is centred on the
// sheet coordinates, so the two line up as long as the box sits at the sheet's top-left corner.
void draw_title(const Art& art, GXImage* image, const char* title) {
  queue_copy(art.Gadgets, TitleBox, image, 0, 0);
  TXPrintString(title, TitleBox.X + TitleBox.Width / 2 - TXStringWidth(title, art.BlackFont) / 2,
                TitleBox.Y + TitleBox.Height / 2 - TXFONTHeight(art.BlackFont) / 2, image,
                art.BlackFont);
}

// Halves the difference of the widths, where draw_title halves each width by itself. The two sums
// can differ by a pixel: 84 and 31 give 26 here, but 42 - 15 = 27 there. Keep each sum as it is,
// since the text has to land where the front end puts it.
void draw_button(const Art& art, GXImage* image, const char* text, int x, int y) {
  queue_copy(art.Gadgets, ButtonUp, image, x, y);
  TXPrintString(text, x + (ButtonUp.Width - TXStringWidth(text, art.BlackFont)) / 2,
                y + (ButtonUp.Height - TXFONTHeight(art.BlackFont)) / 2, image, art.BlackFont);
}

// x and y are the centre of the text, not its corner. A text 35 pixels wide centred on 239 starts
// at 239 - 17 = 222.
void print_centred(const char* text, int x, int y, GXImage* image, const TXFont* font) {
  TXPrintString(text, x - TXStringWidth(text, font) / 2, y - TXFONTHeight(font) / 2, image, font);
}

// The pointer in its own two colours, drawn straight onto the image.
void draw_pointer(const Art& art, GXImage* image, int x, int y) {
  // The pointer is written past the queue, so the queue has to be emptied first; a blit still
  // waiting would be drawn over the pointer later.
  GXDoBlit();
  const Picture* p = art.Pointer;
  // Clips at the right and bottom edges only, so x and y must not be negative.
  for (int row = 0; row < p->Height && y + row < image->Height; ++row) {
    for (int column = 0; column < p->Width && x + column < image->Width; ++column) {
      const GXColor& c = p->Palette[p->Pixels[row * p->BytesPerRow + column]];
      // Sorts each palette colour by its distance to pure blue, black and white, summed over the
      // three channels. Blue (0,0,255) scores 0, 255 and 510 and is skipped as see-through; white
      // scores 510, 765 and 0 and becomes PointerWhite. A tie with blue counts as see-through.
      const int to_blue = c.Red + c.Green + (255 - c.Blue);
      const int to_black = c.Red + c.Green + c.Blue;
      const int to_white = (255 - c.Red) + (255 - c.Green) + (255 - c.Blue);
      if (to_blue <= to_black && to_blue <= to_white) continue;
      image->Pixels[(y + row) * image->BytesPerRow + x + column] =
          to_black <= to_white ? PointerBlack : PointerWhite;
    }
  }
}

int write_screen(const GXImage* image, const char* out_dir, const char* name, int scale) {
  // Runs whatever the drawing functions left in the queue, as most of them return with blits still
  // waiting.
  GXDoBlit();
  // The pointer's colours go into a local copy of the palette, so the screen palette itself stays
  // as it was laid out.
  std::array<GXColor, 256> colours{};
  GXGetPaletteRange(colours.data(), 0, 256);
  colours[PointerBlack] = BlackInk;
  colours[PointerWhite] = WhiteInk;
  // Only borrows the image's pixels and the local palette, so it must not be passed to
  // KillPicture.
  Picture view{image->Width, image->Height, image->BytesPerRow, image->Pixels, 256, colours.data()};
  const std::string path = join(out_dir, name);
  // No see-through colour is passed: colour 0 of a finished screen is an ordinary black.
  if (!WritePreview(&view, path.c_str(), scale, nullptr)) {
    std::fprintf(stderr, "artwork: cannot write %s\n", path.c_str());
    return 0;
  }
  return 1;
}

// The screen palette as the front end lays it out before it converts its
// artwork, with the default shades of the Game Boy.
void lay_out_palette() {
  // Blackens everything below the pointer's colours first. The shades and interface colours must
  // be set after this loop, which would wipe them out.
  const std::array<GXColor, 1> black{BlackInk};
  for (int colour = 0; colour < FirstPointerColour; ++colour) {
    GXSetPaletteRange(black.data(), colour, 1);
  }
  std::array<GXColor, 16> shades{};
  for (int i = 0; i < 16; ++i) {
    // Four shades repeated for four groups of four colours. Entry 6, for example, takes level 6 %
    // 4 = 2, which is 102.
    constexpr std::array<std::uint8_t, 4> levels = {255, 187, 102, 0};
    const std::uint8_t level = levels[static_cast<std::size_t>(i % 4)];
    shades[static_cast<std::size_t>(i)] = GXColor{level, level, level, 0};
  }
  GXSetPaletteRange(shades.data(), GameBoyColours, 16);
  // The call with flag 0 covers the whole range, so it has to come before the two that set the
  // flag to 1 for colours 16 to 47 and for colour 0.
  GXReserveColors(0, FirstPointerColour, 0);
  GXReserveColors(GameBoyColours, 32, 1);
  GXReserveColors(0, 1, 1);
  const std::array<GXColor, 5> interface = {BlackInk, WhiteInk, RedInk, OrangeInk, GreyInk};
  GXSetPaletteRange(interface.data(), BlackIndex, 5);
}

// Returns null after naming the file on standard error. The caller owns the picture and has to
// release it.
Picture* load(const char* gfx_dir, const char* name) {
  const std::string path = join(gfx_dir, name);
  Picture* picture = LoadPicture(path.c_str());
  if (picture == nullptr) std::fprintf(stderr, "artwork: cannot load %s\n", path.c_str());
  return picture;
}

// Loads all four pictures before testing any of them, so that one run names every missing file.
// When it returns 0, whatever was already put into art stays there for the caller to free.
int load_art(const char* gfx_dir, Art& art) {
  lay_out_palette();
  Picture* gadgets = load(gfx_dir, "gadgets.pic");
  Picture* console = load(gfx_dir, "gameboy.pic");
  Picture* font = load(gfx_dir, "topaz11.pic");
  art.Pointer = load(gfx_dir, "pointer.pic");
  int ok = gadgets != nullptr && console != nullptr && font != nullptr && art.Pointer != nullptr;
  if (ok) {
    // The colours go into the screen palette before the pictures are converted, the order in which
    // the front end does it.
    GXSetPaletteRange(gadgets->Palette, GadgetColours,
                      std::min(gadgets->NumColors, ArtworkColoursEach));
    GXSetPaletteRange(console->Palette, ConsoleColours,
                      std::min(console->NumColors, ArtworkColoursEach));
    art.Gadgets = GXPictureToImage(gadgets, 1, 0);
    art.Console = GXPictureToImage(console, 0, 0);
    const std::string cut = join(gfx_dir, "topaz11.txt");
    // The same picture and cut file are loaded once for each ink, since a font is made for one
    // colour.
    art.BlackFont = TXLoadFont(font, cut.c_str(), &BlackInk);
    art.RedFont = TXLoadFont(font, cut.c_str(), &RedInk);
    art.WhiteFont = TXLoadFont(font, cut.c_str(), &WhiteInk);
    ok = art.Gadgets != nullptr && art.Console != nullptr && art.BlackFont != nullptr &&
         art.RedFont != nullptr && art.WhiteFont != nullptr;
    if (!ok) std::fprintf(stderr, "artwork: the artwork does not convert or the font fails\n");
  }
  // The three source pictures go on success and on failure alike. The pointer's picture stays,
  // because draw_pointer reads its pixels and palette each time.
  KillPicture(gadgets);
  KillPicture(console);
  KillPicture(font);
  return ok;
}

void free_art(Art& art) {
  GXKillImage(art.Gadgets);
  GXKillImage(art.Console);
  TXKillFont(art.BlackFont);
  TXKillFont(art.RedFont);
  TXKillFont(art.WhiteFont);
  KillPicture(art.Pointer);
}

// A made-up game picture in the four background shades: hills under a sky,
// a row of blocks and a figure.
void draw_game_picture(GXImage* screen) {
  const GXRect& d = GameBoyDisplay;
  queue_fill(screen, d, GameBoyColours);
  // The fill must run before the loop writes pixels directly; left in the queue, it would later
  // wipe the picture out.
  GXDoBlit();
  for (int y = 0; y < d.Height; ++y) {
    for (int x = 0; x < d.Width; ++x) {
      int shade = 0;
      // A zigzag ridge between y 96 and 111 that repeats about every nine pixels. At x = 4, 28 / 2
      // gives 110; at x = 5, 35 is past the fold, so (31 - 3) / 2 gives 110 again; at x = 9 it is
      // back at 96.
      const int hill = 96 + ((x * 7) % 64 < 32 ? (x * 7) % 32 : 31 - (x * 7) % 32) / 2;
      if (y > hill) shade = 1;
      // The tests run from back to front and a later one overrides an earlier: hill, ground in a
      // checker of 8-pixel squares, floating blocks, then the figure.
      if (y > 120) shade = (x / 8 + y / 8) % 2 == 0 ? 2 : 3;
      if (y > 40 && y < 56 && x > 24 && x < 136 && (x / 16) % 2 == 0) shade = 2;
      if (y >= 102 && y < 120 && x >= 70 && x < 82) shade = 3;
      screen->Pixels[(d.Y + y) * screen->BytesPerRow + d.X + x] =
          static_cast<std::uint8_t>(GameBoyColours + shade);
    }
  }
}

void draw_game_screen(const Art& art, GXImage* screen) {
  queue_fill(screen, GXRect{0, 0, screen->Width, screen->Height}, BlackIndex);
  // Cuts the console to the part of the screen right of BackdropX, so the copy does not reach past
  // the right edge.
  const int w = std::min(art.Console->Width, screen->Width - BackdropX);
  queue_copy(art.Console, GXRect{0, 0, w, std::min(art.Console->Height, screen->Height)}, screen,
             BackdropX, BackdropY);
  GXDoBlit();
  draw_game_picture(screen);
}

void draw_menu(const Art& art, GXImage* screen) {
  draw_background(art, screen);
  draw_title(art, screen, "Main menu");
  constexpr std::array<const char*, 7> entries = {"Load", "Palette", "Keys",  "Save",
                                                  "Grab", "Quit",    "Cancel"};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // "Save" is drawn in red because the pointer, placed below at 170,82, lies on its line, which
    // starts at 30 + 16 * 3 = 78.
    const TXFont* font = i == 3 ? art.RedFont : art.BlackFont;
    const int width = TXStringWidth(entries[i], art.BlackFont);
    TXPrintString(entries[i], (screen->Width - width) / 2, 30 + 16 * static_cast<int>(i), screen,
                  font);
  }
  draw_pointer(art, screen, 170, 82);
}

void draw_requester(const Art& art, GXImage* screen) {
  queue_fill(screen, GXRect{0, 0, screen->Width, screen->Height}, BlackIndex);
  queue_copy(art.Gadgets, FileSelector, screen, 0, 0);

  // The list: directories in red, files in black, one file picked.
  GXImage* list = GXMakeImage(List.Width, List.Height);
  queue_fill(list, GXRect{0, 0, List.Width, List.Height}, WhiteIndex);
  struct Line {
    const char* Text;
    bool Directory;
  };
  constexpr std::array<Line, 11> lines = {{{"homebrew", true},
                                           {"saves", true},
                                           {"Adventure.gb", false},
                                           {"bounce.gb", false},
                                           {"demo.gb", false},
                                           {"DEMO.SAV", false},
                                           {"maze_runner.gb", false},
                                           {"puzzle-2.gb", false},
                                           {"quiz (1998).gb", false},
                                           {"tiles.gbs", false},
                                           {"zap!.gb", false}}};
  const int height = TXFONTHeight(art.BlackFont);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int y = static_cast<int>(i) * height;
    const bool picked = i == 4;
    const TXFont* font = lines[i].Directory ? art.RedFont : art.BlackFont;
    // Being picked outweighs the choice of red or black: a white text on a black bar. The bar is
    // queued before the text so that it lies beneath it.
    if (picked) {
      queue_fill(list, GXRect{0, y, List.Width, height}, BlackIndex);
      font = art.WhiteFont;
    }
    TXPrintString(lines[i].Text, 0, y, list, font);
  }
  queue_copy(list, GXRect{0, 0, List.Width, List.Height}, screen, List.X, List.Y);
  queue_copy(art.Gadgets, SliderUp, screen, RequesterArrowX, RequesterUpArrowY);
  queue_copy(art.Gadgets, SliderDown, screen, RequesterArrowX, RequesterDownArrowY);
  queue_copy(art.Gadgets, DownKnob, screen, SlideSide.X + 1, SlideSide.Y + 1 + 40);

  constexpr std::array<const char*, 4> buttons = {"PARENT", "VOLUMES", "OK", "CANCEL"};
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    draw_button(art, screen, buttons[i], RequesterButtonX,
                RequesterButtonTop + RequesterButtonStep * static_cast<int>(i));
  }
  const char* title = "Load Game";
  TXPrintString(title, FileTitle.X + FileTitle.Width / 2 - TXStringWidth(title, art.BlackFont) / 2,
                FileTitle.Y + FileTitle.Height / 2 - height / 2, screen, art.BlackFont);

  // The name field with its cursor after the text.
  const char* name = "demo.gb";
  queue_fill(screen, StringGadget, WhiteIndex);
  // The cursor is one character wide and is centred together with the text. With 8-pixel letters
  // "demo.gb" takes 56 + 8 = 64 pixels, so it starts 32 left of the middle and the cursor follows
  // at 56.
  const int total = TXStringWidth(name, art.BlackFont) + art.BlackFont->Width;
  const int x = StringGadget.X + StringGadget.Width / 2 - total / 2;
  const int y = StringGadget.Y + StringGadget.Height / 2 - height / 2;
  TXPrintString(name, x, y, screen, art.BlackFont);
  queue_fill(screen,
             GXRect{x + TXStringWidth(name, art.BlackFont), y, art.BlackFont->Width, height},
             OrangeIndex);
  // The queue may still hold the copy that reads from the list, so it has to run before the list
  // is killed.
  GXDoBlit();
  GXKillImage(list);
  draw_pointer(art, screen, 120, 70);
}

// Needs the finished game screen in game, since it copies the display area out of it.
void draw_palette_dialog(const Art& art, GXImage* screen, GXImage* game) {
  // The swatches show the Game Boy's colours, a few of them edited.
  std::array<GXColor, 16> working{};
  GXGetPaletteRange(working.data(), GameBoyColours, 16);
  working[5] = GXColor{120, 200, 90, 0};
  working[9] = GXColor{230, 120, 40, 0};
  working[14] = GXColor{60, 60, 200, 0};
  // The edited colours go to the swatch block alone. The game picture beside them uses 16 to 31
  // and keeps its grey shades.
  GXSetPaletteRange(working.data(), SwatchColours, 16);

  draw_background(art, screen);
  draw_title(art, screen, "Palette Options");
  queue_copy(game, GameBoyDisplay, screen, 4, 20);
  constexpr std::array<const char*, 3> sliders = {"Red", "Green", "Blue"};
  constexpr std::array<int, 3> positions = {136, 99, 40};
  for (int n = 0; n < 3; ++n) {
    queue_copy(art.Gadgets, PaletteSlider, screen, 168, 104 + 29 * n);
    print_centred(sliders[static_cast<std::size_t>(n)], 239, 111 + 29 * n, screen, art.BlackFont);
  }
  constexpr std::array<const char*, 4> groups = {"Back", "Window", "Sprite 0", "Sprite 1"};
  // Counts through the groups in fours: 5 is group 1, slot 1, the second swatch of "Window", which
  // is also one of the edited colours.
  constexpr int selected = 5;
  for (int g = 0; g < 4; ++g) {
    queue_copy(art.Gadgets, PaletteLine, screen, 168, 22 + 19 * g);
    for (int s = 0; s < 4; ++s) {
      const GXRect& frame = 4 * g + s == selected ? PaletteHighlight : PaletteNormal;
      queue_copy(art.Gadgets, frame, screen, 241 + 16 * s, 24 + 19 * g);
      // The colour lies 3 pixels inside its frame. For g = 1 and s = 1 the frame is at 257,43 and
      // the fill at 260,46 in colour 32 + 5 = 37.
      queue_fill(screen, GXRect{244 + 16 * s, 27 + 19 * g, 9, 9}, SwatchColours + 4 * g + s);
    }
    print_centred(groups[static_cast<std::size_t>(g)], 205, 31 + 19 * g, screen, art.BlackFont);
  }
  // The knobs come after the sliders so that they lie on top. Each sits 14 pixels below its
  // slider's top edge.
  for (int n = 0; n < 3; ++n) {
    queue_copy(art.Gadgets, DownKnob, screen, 168 + positions[static_cast<std::size_t>(n)],
               118 + 29 * n);
  }
  draw_button(art, screen, "Okay", 4, 170);
  draw_button(art, screen, "Cancel", 89, 170);
  draw_pointer(art, screen, 200, 140);
}

void draw_key_dialog(const Art& art, GXImage* screen) {
  draw_background(art, screen);
  draw_title(art, screen, "Keyboard options");
  constexpr std::array<const char*, 8> controls = {"Right",    "Left",     "Up",     "Down",
                                                   "Button A", "Button B", "Select", "Start"};
  constexpr std::array<const char*, 8> keys = {"6 (numpad)", "4 (numpad)",        "8 (numpad)",
                                               "2 (numpad)", "Left shift",        "Tab",
                                               "Left alt",   "Full stop (numpad)"};
  // The two columns meet at the middle: the names end 10 pixels left of it and the keys start 10
  // pixels right of it.
  const int half = screen->Width / 2;
  for (int i = 0; i < 8; ++i) {
    const char* control = controls[static_cast<std::size_t>(i)];
    TXPrintString(control, half - TXStringWidth(control, art.BlackFont) - 10, 30 + 16 * i, screen,
                  art.BlackFont);
    TXPrintString(keys[static_cast<std::size_t>(i)], half + 10, 30 + 16 * i, screen,
                  i == 2 ? art.RedFont : art.BlackFont);
  }
  // Leaves a margin at each side and twice as much between the buttons. With a 320-pixel screen
  // and 80-pixel buttons the margin is 40, so Cancel starts at 200 and the gap is 80.
  const int okay_x = (screen->Width - 2 * ButtonUp.Width) / 4;
  draw_button(art, screen, "Okay", okay_x, screen->Height - 20);
  draw_button(art, screen, "Cancel", screen->Width - okay_x - ButtonUp.Width, screen->Height - 20);
}

void draw_error(const Art& art, GXImage* screen) {
  draw_background(art, screen);
  const char* text = "Trouble reading disk";
  TXPrintString(text, (screen->Width - TXStringWidth(text, art.RedFont)) / 2,
                (screen->Height - TXFONTHeight(art.RedFont)) / 2, screen, art.RedFont);
}

// Every glyph in the three inks, on the background and on list lines.
void draw_sample_sheet(const Art& art, GXImage* screen) {
  draw_background(art, screen);
  draw_title(art, screen, "The quick brown fox jumps over the lazy dog");
  std::string all;
  for (int code = 32; code < 127; ++code) all += static_cast<char>(code);
  const int height = TXFONTHeight(art.BlackFont);
  const std::array<const TXFont*, 3> fonts = {art.BlackFont, art.RedFont, art.WhiteFont};
  int y = 24;
  for (const TXFont* font : fonts) {
    // The 95 characters make two lines for each font, one of 48 and one of 47.
    for (std::size_t from = 0; from < all.size(); from += 48) {
      TXPrintString(all.substr(from, 48).c_str(), 8, y, screen, font);
      y += height;
    }
  }
  constexpr std::array<const char*, 4> samples = {
      "Sphinx of black quartz, judge my vow.", "PACK MY BOX WITH FIVE DOZEN LIQUOR JUGS",
      "0123456789 +-*/ = (a[b]{c}) <x> \"q\" 'p' #$%&@", "File name: my_game_v1.2.gb ~ ok? yes!"};
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const bool on_black = i % 2 == 1;
    const int row = y + 4 + static_cast<int>(i) * height;
    queue_fill(screen, GXRect{8, row, 304, height}, on_black ? BlackIndex : WhiteIndex);
    TXPrintString(samples[i], 10, row, screen, on_black ? art.WhiteFont : art.BlackFont);
  }
  // Steps over the four samples with 4 pixels of room above and below them.
  y += 8 + 4 * height;
  queue_fill(screen, GXRect{8, y, 304, height}, RedIndex);
  TXPrintString("A directory, picked: red under white text", 10, y, screen, art.WhiteFont);
  // The codes 1, 127 and 233 lie outside the 32 to 126 printed above.
  TXPrintString("Unlisted codes show a box: \x01\x7f\xe9", 10, y + height + 4, screen,
                art.BlackFont);
}

}  // namespace

int WritePreview(const Picture* picture, const char* path, int scale, const GXColor* see_through) {
  if (picture == nullptr || scale < 1) return 0;
  const int width = picture->Width * scale;
  const int height = picture->Height * scale;
  char header[32];
  // Two positive ints of ten digits make a header of 29 characters, so 32 bytes hold it together
  // with its terminator.
  const int header_bytes = std::snprintf(header, sizeof header, "P6\n%d %d\n255\n", width, height);
  std::vector<std::uint8_t> file(header, header + header_bytes);
  file.reserve(file.size() +
               static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Dividing by the scale repeats each source pixel: at scale 3, output columns 0 to 2 read
      // column 0 and columns 3 to 5 read column 1.
      const int colour = picture->Pixels[(y / scale) * picture->BytesPerRow + x / scale];
      // An index beyond the palette gets a default colour instead of a read past the palette's
      // end.
      GXColor c = colour < picture->NumColors ? picture->Palette[colour] : GXColor{};
      if (colour == 0 && see_through != nullptr) c = *see_through;
      file.insert(file.end(), {c.Red, c.Green, c.Blue});
    }
  }
  return GXSaveMemoryToFile(file.data(), static_cast<int>(file.size()), path);
}

int WriteMockups(const char* gfx_dir, const char* out_dir, int scale) {
  Art art;
  if (!load_art(gfx_dir, art)) {
    free_art(art);
    return 0;
  }
  GXImage* game = GXMakeImage(ScreenWidth, ScreenHeight);
  // One image serves all the dialogs, as each of them starts by covering it completely.
  GXImage* screen = GXMakeImage(ScreenWidth, ScreenHeight);
  draw_game_screen(art, game);
  // A failed write clears ok but does not stop the rest, so the other screens are still written.
  int ok = write_screen(game, out_dir, "game.ppm", scale);
  draw_menu(art, screen);
  ok &= write_screen(screen, out_dir, "menu.ppm", scale);
  draw_requester(art, screen);
  ok &= write_screen(screen, out_dir, "requester.ppm", scale);
  // Reads the display area of game, which is why that image is drawn first and kept until the end.
  draw_palette_dialog(art, screen, game);
  ok &= write_screen(screen, out_dir, "palette.ppm", scale);
  draw_key_dialog(art, screen);
  ok &= write_screen(screen, out_dir, "keys.ppm", scale);
  draw_error(art, screen);
  ok &= write_screen(screen, out_dir, "error.ppm", scale);
  draw_sample_sheet(art, screen);
  ok &= write_screen(screen, out_dir, "font.ppm", scale);
  GXKillImage(screen);
  GXKillImage(game);
  free_art(art);
  return ok;
}

}  // namespace gb::artwork
