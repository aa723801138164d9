// What the window adds to play: the game view, short messages, the volume
// and pause.
//
// The game view shows the Game Boy picture alone in the window, at the
// largest whole scale that fits, without the console case or the pointer;
// only the presentations of play show it, every menu and dialog shows the
// whole screen. Messages are drawn by the window over its picture for about
// two seconds and never reach the screen image. The volume applies where
// the samples reach the host; mute sets it to nothing without forgetting it.
// None of this changes what the game sees or what the screen image holds.
#pragma once

namespace gb {

constexpr int VolumeStep = 10;                // per cent, for F6 and F7
constexpr int MessageMicroseconds = 2000000;  // how long a message stays
constexpr const char* PausedMessage = "paused";
constexpr const char* VolumeMessage = "volume ";  // then the per cent
constexpr const char* MutedMessage = "muted";
constexpr const char* FastForwardMessage = "fast forward";
constexpr const char* RewindMessage = "rewind";
constexpr const char* QuickLoadedMessage = "loaded ";  // then the quick save's file name
constexpr const char* NoSoundMessage = "no sound device: playing silent";

// Draws `text` over the window's picture for MessageMicroseconds, replacing
// the message shown; needs the fonts (SetupGFX), otherwise does nothing.
void ShowMessage(const char* text);

// A message for the next frame of play to show (null: none); a game that
// fails to start must forget it.
void MessageAtPlay(const char* text);
// Shows the message MessageAtPlay left, once.
void ShowMessageAtPlay();

// The window shows the game view while `playing` and GameView is 1, else
// the whole screen; the pointer is left out while the game alone is shown.
// Out of play the message shown is taken away.
void SetPlayView(bool playing);
// F3: GameView on and off, from the next presentation of play on.
void ToggleGameView();

// F6, F7 by VolumeStep within 0 to 100, and F9; each says so in a message.
void ChangeVolume(int step);
void ToggleMute();
// Hands Volume (or nothing, while muted) to the host.
void ApplyVolume();

// The module's state back to its start: not muted, no message waiting.
void ResetPlayWindow();

}  // namespace gb
