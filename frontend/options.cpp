// Temporary: a stand-in for the front end, so that a cartridge or snapshot
// named on the command line can be played before the real dialogs exist.
// There is no artwork, no requester and no menu; Escape still ends the
// program, because it is tested at every presentation.
#include "frontend/options.h"

#include <cstdio>

#include "platform/gfx_mem.h"

namespace gb {

void (*PresentHook)() = nullptr;
int (*RequesterHook)(char* buffer, const char* title) = nullptr;

namespace {

constexpr GXRect GameBoyArea{96, 33, 160, 144};
constexpr int BlackColour = 0;
constexpr int FirstGameBoyColour = 16;

void queue_fill(const GXRect& rect, int colour) {
  BlitEntry* blit = GXNextBlit();
  if (blit == nullptr) return;
  blit->Type = BlitFill;
  blit->Color = colour;
  blit->Source = nullptr;
  blit->Dest = ScreenImage;
  blit->SourceX = 0;
  blit->SourceY = 0;
  blit->Width = rect.Width;
  blit->Height = rect.Height;
  blit->DestX = rect.X;
  blit->DestY = rect.Y;
}

}  // namespace

// Temporary: no artwork or fonts to load yet.
void SetupGFX() {}

// Temporary: there is no requester; asking for a file means the program was
// started without one, so say how to start it and cancel.
int FileRequestor(char* buffer, const char* title) {
  if (RequesterHook != nullptr) return RequesterHook(buffer, title);
  buffer[0] = '\0';
  std::printf("Usage: gb CARTRIDGE-OR-SNAPSHOT\n");
  return 0;
}

// Temporary: a black screen with the Game Boy display blanked.
void MakeGameScreen() {
  if (ScreenImage == nullptr) return;
  queue_fill(GXRect{0, 0, ScreenWidth, ScreenHeight}, BlackColour);
  queue_fill(GameBoyArea, FirstGameBoyColour);
  GXDoBlit();
}

// Temporary: the text goes to standard output.
void ErrorMessage(const char* text) {
  GXPrintf("%s\n", text);
  std::printf("%s\n", text);
}

// Temporary: present the screen (which tests Escape); no menu.
void IngameUpdate() {
  GXSystemUpdate();
  if (PresentHook != nullptr) PresentHook();
}

}  // namespace gb
