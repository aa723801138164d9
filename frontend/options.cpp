// The hooks of the front end, and the one door to the file requester that
// honours them.
#include "frontend/options.h"

namespace gb {

void (*PresentHook)() = nullptr;
int (*RequesterHook)(char* buffer, const char* title) = nullptr;

int RequestFile(char* buffer, const char* title) {
  if (RequesterHook != nullptr) return RequesterHook(buffer, title);
  return FileRequestor(buffer, title);
}

void ResetFrontend() {
  PresentHook = nullptr;
  RequesterHook = nullptr;
  if (ScreenSaveImage != nullptr) GXKillImage(ScreenSaveImage);
  ScreenSaveImage = nullptr;
  GadgetsImage = GameBoyImage = nullptr;
  BlackFont = RedFont = WhiteFont = nullptr;
  BlackIndex = WhiteIndex = RedIndex = OrangeIndex = GreyIndex = 0;
  LastMouse = GXMouse{};
  ResetRequester();
  CursorIsOn = 0;
  NewKeys.fill(0);
  slider.fill(0);
  ResetGameScreen();
}

}  // namespace gb
