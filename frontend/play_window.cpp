// What the window adds to play (see the header).
#include "frontend/play_window.h"

#include <algorithm>
#include <string>
#include <vector>

#include "frontend/widgets.h"
#include "media/font.h"
#include "platform/gfx_mem.h"
#include "platform/host.h"
#include "platform/mouse.h"
#include "settings/prefs.h"

namespace gb {

namespace {

bool muted = false;
std::string at_play;  // the message the next frame of play shows

}  // namespace

void ShowMessage(const char* text) {
  if (text == nullptr || WhiteFont == nullptr) return;
  const int width = std::min(TXStringWidth(text, WhiteFont), ScreenWidth);
  const int height = std::min(TXFONTHeight(WhiteFont), ScreenHeight);
  if (width <= 0 || height <= 0) return;
  // The font's paper is colour 0: what is not 0 afterwards is ink.
  GXImage* image = GXMakeImage(width, height);
  QueueFill(image, 0, GXRect{0, 0, width, height});
  TXPrintString(text, 0, 0, image, WhiteFont);
  GXDoBlit();
  std::vector<std::uint8_t> ink(static_cast<std::size_t>(width) * height);
  GXCopyOut(image, GXRect{0, 0, width, height}, ink.data());
  GXKillImage(image);
  HostShowMessage(text, width, height, ink, MessageMicroseconds);
}

void MessageAtPlay(const char* text) {
  at_play = text != nullptr ? text : "";
}

void ShowMessageAtPlay() {
  if (at_play.empty()) return;
  ShowMessage(at_play.c_str());
  at_play.clear();
}

void SetPlayView(bool playing) {
  // A message is play's: a dialog opening next would have it over its own
  // text until its time ran out. A message of no size takes it away.
  if (!playing) HostShowMessage("", 0, 0, {}, 0);
  const bool game_alone = playing && GameView != 0;
  const HostRect area = game_alone ? HostRect{GameBoyDisplay.X, GameBoyDisplay.Y,
                                              GameBoyDisplay.Width, GameBoyDisplay.Height}
                                   : HostRect{0, 0, 0, 0};
  const bool shown = HostShowArea(area);
  PointerHidden = game_alone && shown ? 1 : 0;
}

void ToggleGameView() {
  GameView = GameView != 0 ? 0 : 1;
}

void ChangeVolume(int step) {
  Volume = std::clamp(Volume + step, 0, 100);
  muted = false;
  ApplyVolume();
  ShowMessage((VolumeMessage + std::to_string(Volume)).c_str());
}

void ToggleMute() {
  muted = !muted;
  ApplyVolume();
  ShowMessage(muted ? MutedMessage : (VolumeMessage + std::to_string(Volume)).c_str());
}

void ApplyVolume() {
  HostSetVolume(muted ? 0 : Volume);
}

void ResetPlayWindow() {
  muted = false;
  at_play.clear();
}

}  // namespace gb
