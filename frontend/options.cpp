// The port of the front end, and the one door to the file requester that
// honours it.
#include "frontend/options.h"

namespace gb {

FrontendPort FrontendHooks{};

int RequestFile(char* buffer, const char* title) {
  if (FrontendHooks.Requester != nullptr) return FrontendHooks.Requester(buffer, title);
  return FileRequestor(buffer, title);
}

void ResetFrontend() {
  FrontendHooks = FrontendPort{};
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
