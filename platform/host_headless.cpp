// The headless host: frames in memory, input from a script (see the header).
#include "platform/host_headless.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <utility>

#include "platform/pc_keyboard.h"

namespace gb {

namespace {

std::array<std::uint8_t, HostFrameBytes> shown_frame{};
bool keep_frames = true;
std::array<HostColour, 256> palette{};
int frames_shown = 0;
bool frame_open = false;
bool refuse_frame = false;

HostScancodeSink scancode_sink = nullptr;
std::deque<std::uint8_t> pending_scancodes;
HostMouseState pending_mouse{};
HostMouseState current_mouse{};
// Buttons pressed since the last pump, and what the window keeps of a quick
// click: a left press counts as held at the next poll, a right press at the
// next two (the menu is looked for at only one of a frame's two
// presentations), however soon it is let go.
bool left_pressed = false;
bool right_pressed = false;
bool left_seen = false;
int right_polls_held = 0;
constexpr int RightPollsHeld = 2;
HeadlessPumpHook pump_hook = nullptr;

HostTextSink text_sink = nullptr;
HostPadSink pad_sink = nullptr;
std::string title;
std::string pending_drop;
std::string current_drop;
std::deque<std::pair<int, bool>> pending_pad;
bool text_input = false;
bool after_prefix = false;  // the last byte was 0xE0: a grey key follows
bool shift_held = false;
int pending_wheel = 0;
int current_wheel = 0;
int pending_pauses = 0;
int current_pauses = 0;
HostRect shown_area{};
std::string message;
HostWindowPlace placement{};
int volume = 100;

constexpr std::uint8_t PrefixE0 = 0xE0;
constexpr std::uint8_t ReleaseBit = 0x80;
constexpr std::uint8_t LeftShift = 0x2A;
constexpr std::uint8_t RightShift = 0x36;

// What a US keyboard types for this byte, if anything, to the text sink.
void type_for(std::uint8_t byte) {
  // The prefix types nothing itself and marks the next byte, press or release, to be swallowed:
  // 0xE0 0x48 gives no text, and 0xE0 0x2A does not count as Shift.
  if (byte == PrefixE0) {
    after_prefix = true;
    return;
  }
  const bool grey = after_prefix;
  after_prefix = false;
  if (grey) return;
  const bool pressed = (byte & ReleaseBit) == 0;
  const auto scancode = static_cast<std::uint8_t>(byte & ~ReleaseBit);
  // Shift is followed before text_input is tested, so a Shift already down when text input goes on
  // still counts.
  if (scancode == LeftShift || scancode == RightShift) {
    shift_held = pressed;
    return;
  }
  if (!pressed || !text_input || text_sink == nullptr) return;
  const char text[2] = {UsKeyboardCharacter(scancode, shift_held), '\0'};
  // A NUL means the key has no character, and the sink is not called with an empty string.
  if (text[0] != '\0') text_sink(text);
}

bool manual_clock = false;
std::uint64_t manual_microseconds = 0;
std::uint64_t last_microseconds = 0;  // the clock never reports less than this
// Added to the steady clock so that, after a reset that leaves a manual clock
// run far ahead, the real clock moves on from there instead of standing still
// until the steady clock catches up.
std::uint64_t real_ahead_microseconds = 0;
bool fast_forward = false;
bool rewind_held = false;

struct AudioDevice {
  int offered_rate = 0;             // HeadlessSetAudio's rate; 0 refuses
  int rate = 0;                     // open rate, 0 while closed
  std::size_t offered_chunk = 0;    // HeadlessSetAudioChunk's frames
  std::size_t chunk = 0;            // frames taken at once while open; 0 one by one
  std::uint64_t in_hand = 0;        // frames taken from the queue, not yet played
  std::uint64_t in_hand_sound = 0;  // of those, the sound before the padding
  bool padded_loud = false;         // the padding follows sound not at rest
  std::uint64_t queued = 0;
  std::uint64_t consumed_at_us = 0;  // the clock when the queue was last brought up to date
  std::uint64_t remainder = 0;       // frame fraction left over, in frames * 1e6
  bool ended_loud = false;           // the last frame queued is not silence
  HeadlessAudioCounts counts{};
};
AudioDevice audio;

std::uint64_t real_microseconds() {
  using Clock = std::chrono::steady_clock;
  // The origin is fixed at the first call, so the real clock starts near 0.
  static const Clock::time_point origin = Clock::now();
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - origin).count());
}

constexpr std::uint64_t MicrosecondsPerSecond = 1000000;

void count_dry(std::uint64_t frames) {
  audio.counts.DryMicroseconds +=
      frames * MicrosecondsPerSecond / static_cast<std::uint64_t>(audio.rate);
}

// A device with a buffer of its own plays `due` frames from it, refilling it
// from the queue a whole chunk at a time, padded with silence when the queue
// has less.
void take_chunks(std::uint64_t due) {
  for (;;) {
    const std::uint64_t played = std::min(due, audio.in_hand);
    const std::uint64_t sound_played = std::min(played, audio.in_hand_sound);
    if (audio.padded_loud) count_dry(played - sound_played);
    audio.in_hand -= played;
    audio.in_hand_sound -= sound_played;
    due -= played;
    if (due == 0) return;
    const std::uint64_t taken = std::min<std::uint64_t>(audio.chunk, audio.queued);
    audio.queued -= taken;
    audio.in_hand = audio.chunk;
    audio.in_hand_sound = taken;
    audio.padded_loud = audio.ended_loud;
  }
}

// Plays what the time since the last look allows.
void consume_audio() {
  const std::uint64_t now = HostMicroseconds();
  const std::uint64_t elapsed = now - audio.consumed_at_us;
  audio.consumed_at_us = now;
  if (audio.rate == 0) return;
  const std::uint64_t due_scaled =
      elapsed * static_cast<std::uint64_t>(audio.rate) + audio.remainder;
  const std::uint64_t due = due_scaled / MicrosecondsPerSecond;
  audio.remainder = due_scaled % MicrosecondsPerSecond;
  if (audio.chunk > 0) {
    take_chunks(due);
    return;
  }
  if (due <= audio.queued) {
    audio.queued -= due;
    return;
  }
  // Running dry after sound that ends at rest is not heard; after sound
  // that ends anywhere else it is a gap.
  if (audio.ended_loud) count_dry(due - audio.queued);
  audio.queued = 0;
}

}  // namespace

bool HostOpenFrame() {
  // Tested before the refusal, so HeadlessRefuseFrame does not affect a frame that is already
  // open.
  if (frame_open) return true;
  if (refuse_frame) {
    std::fputs("No display is available\n", stdout);
    return false;
  }
  frame_open = true;
  return true;
}

void HostCloseFrame() {
  frame_open = false;
}

void HostSetPalette(int first, std::span<const HostColour> colours) {
  for (std::size_t i = 0; i < colours.size(); ++i) {
    // Signed and wider than the index, so entries outside the palette are skipped one by one: ten
    // colours from 250 set 250 to 255 and drop four, and a negative first skips only those below
    // 0.
    const long entry = static_cast<long>(first) + static_cast<long>(i);
    if (entry >= 0 && entry < static_cast<long>(palette.size())) palette[entry] = colours[i];
  }
}

void HostShowFrame(std::span<const std::uint8_t> pixels) {
  ++frames_shown;
  if (!keep_frames) return;
  const std::size_t n = std::min(pixels.size(), shown_frame.size());
  std::copy_n(pixels.begin(), n, shown_frame.begin());
  std::fill(shown_frame.begin() + static_cast<std::ptrdiff_t>(n), shown_frame.end(), 0);
}

void HostWaitRetrace() {}

void HostSetScancodeSink(HostScancodeSink sink) {
  scancode_sink = sink;
}

void HostPumpEvents() {
  if (pump_hook != nullptr) pump_hook(frames_shown + 1);
  current_mouse = pending_mouse;
  if (left_pressed) left_seen = true;
  if (right_pressed) right_polls_held = RightPollsHeld;
  left_pressed = right_pressed = false;
  current_wheel += pending_wheel;
  pending_wheel = 0;
  // Each byte leaves the queue before the sink sees it, so a sink that pumps
  // again cannot receive it twice.
  while (scancode_sink != nullptr && !pending_scancodes.empty()) {
    const std::uint8_t byte = pending_scancodes.front();
    pending_scancodes.pop_front();
    scancode_sink(byte);
    type_for(byte);
  }
  current_pauses += pending_pauses;
  pending_pauses = 0;
  if (!pending_drop.empty()) current_drop = std::move(pending_drop);
  pending_drop.clear();
  while (pad_sink != nullptr && !pending_pad.empty()) {
    const auto [button, pressed] = pending_pad.front();
    pending_pad.pop_front();
    pad_sink(button, pressed);
  }
}

void HostSetPadSink(HostPadSink sink) {
  pad_sink = sink;
}

void HostSetTitle(const char* text) {
  title = text != nullptr ? text : "";
}

int HostTakeDrop(char* buffer, int bytes) {
  if (current_drop.empty()) return 0;
  const int length = static_cast<int>(current_drop.size());
  // The length must be below bytes to leave room for the NUL: a path of 5 bytes needs a buffer of
  // 6. The drop counts as taken even when it was not copied.
  if (buffer != nullptr && length < bytes)
    std::memcpy(buffer, current_drop.c_str(), current_drop.size() + 1);
  current_drop.clear();
  return length;
}

void HeadlessQueueDrop(const char* path) {
  pending_drop = path != nullptr ? path : "";
}

const char* HeadlessTitle() {
  return title.c_str();
}

void HeadlessQueuePad(int button, bool pressed) {
  pending_pad.emplace_back(button, pressed);
}

void HostSetTextSink(HostTextSink sink) {
  text_sink = sink;
}

void HostTextInput(bool on) {
  text_input = on;
}

int HostTakeWheel() {
  const int notches = current_wheel;
  current_wheel = 0;
  return notches;
}

HostMouseState HostReadMouse() {
  HostMouseState state = current_mouse;
  state.Left = state.Left || left_seen;
  state.Right = state.Right || right_polls_held > 0;
  left_seen = false;
  if (right_polls_held > 0) --right_polls_held;
  return state;
}

std::uint64_t HostMicroseconds() {
  const std::uint64_t now =
      manual_clock ? manual_microseconds : real_microseconds() + real_ahead_microseconds;
  // Leaving manual mode with the clock far ahead makes it stand still here until the real time
  // catches up; HeadlessReset avoids that wait with its offset.
  last_microseconds = std::max(last_microseconds, now);
  return last_microseconds;
}

void HostSleep(std::uint64_t microseconds) {
  if (manual_clock) {
    manual_microseconds += microseconds;
  } else {
    std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
  }
}

bool HostFastForward() {
  return fast_forward;
}

bool HostRewind() {
  return rewind_held;
}

int HostOpenAudio(int /*wanted_rate*/) {
  if (audio.rate != 0) return audio.rate;
  if (audio.offered_rate <= 0) return 0;
  const int offered = audio.offered_rate;
  const std::size_t offered_chunk = audio.offered_chunk;
  audio = AudioDevice{};
  audio.offered_rate = offered;
  audio.offered_chunk = offered_chunk;
  audio.chunk = offered_chunk;
  audio.rate = offered;
  audio.consumed_at_us = HostMicroseconds();
  audio.counts.Open = true;
  return audio.rate;
}

void HostCloseAudio() {
  const int offered = audio.offered_rate;
  const std::size_t offered_chunk = audio.offered_chunk;
  const HeadlessAudioCounts counts = audio.counts;
  audio = AudioDevice{};
  audio.offered_rate = offered;
  audio.offered_chunk = offered_chunk;
  audio.counts = counts;
  audio.counts.Open = false;
}

void HostQueueAudio(std::span<const std::int16_t> stereo) {
  if (audio.rate == 0) return;
  const std::size_t frames = stereo.size() / 2;
  if (frames == 0) return;
  // Time already past is settled against the old queue and its old ending; otherwise the new
  // frames would be used up by time before they arrived.
  consume_audio();
  audio.queued += frames;
  // Indexes the last whole frame: 5 values make 2 frames, so values 2 and 3 are looked at and the
  // fifth is ignored.
  audio.ended_loud = stereo[2 * frames - 2] != 0 || stereo[2 * frames - 1] != 0;
  audio.counts.FramesQueued += frames;
  audio.counts.LastLeft = stereo[2 * frames - 2];
  audio.counts.LastRight = stereo[2 * frames - 1];
}

std::size_t HostQueuedAudioFrames() {
  if (audio.rate == 0) return 0;
  consume_audio();
  return static_cast<std::size_t>(audio.queued);
}

std::size_t HostAudioChunkFrames() {
  return audio.rate == 0 ? 0 : audio.chunk;
}

void HostClearAudio() {
  if (audio.rate == 0) return;
  // A gap that lasted until this moment is still counted before the queue is emptied.
  consume_audio();
  audio.queued = 0;
  // A cleared queue is silence asked for, not a want of data.
  audio.ended_loud = false;
  ++audio.counts.Clears;
}

void HeadlessSetFastForward(bool held) {
  fast_forward = held;
}

void HeadlessSetRewind(bool held) {
  rewind_held = held;
}

void HeadlessSetAudio(int rate) {
  // Takes effect at the next opening; a device already open keeps its rate.
  audio.offered_rate = rate > 0 ? rate : 0;
}

void HeadlessSetAudioChunk(std::size_t frames) {
  audio.offered_chunk = frames;
}

HeadlessAudioCounts HeadlessAudio() {
  // Brings the dry time up to the present before it is reported.
  if (audio.rate != 0) consume_audio();
  return audio.counts;
}

void HeadlessQueueScancodes(std::span<const std::uint8_t> bytes) {
  pending_scancodes.insert(pending_scancodes.end(), bytes.begin(), bytes.end());
}

void HeadlessQueueWheel(int notches) {
  pending_wheel += notches;
}

bool HeadlessTextInput() {
  return text_input;
}

void HeadlessSetMouse(HostMouseState state) {
  if (state.Left && !pending_mouse.Left) left_pressed = true;
  if (state.Right && !pending_mouse.Right) right_pressed = true;
  pending_mouse = state;
}

void HeadlessSetPumpHook(HeadlessPumpHook hook) {
  pump_hook = hook;
}

void HeadlessKeepFrames(bool keep) {
  keep_frames = keep;
}

std::span<const std::uint8_t, HostFrameBytes> HeadlessFrame() {
  // A view of the live array, not a copy: the next HostShowFrame changes what the caller sees.
  return shown_frame;
}

std::span<const HostColour, 256> HeadlessPalette() {
  return palette;
}

int HeadlessFramesShown() {
  return frames_shown;
}

bool HeadlessFrameOpen() {
  return frame_open;
}

void HeadlessRefuseFrame(bool refuse) {
  refuse_frame = refuse;
}

void HeadlessSetManualClock(bool manual) {
  // Manual time takes over from the time last reported, with no jump; asking for manual mode again
  // does not restart it.
  if (manual && !manual_clock) manual_microseconds = HostMicroseconds();
  manual_clock = manual;
}

void HeadlessAdvanceClock(std::uint64_t microseconds) {
  // On the real clock this has no effect, since entering manual mode overwrites the value.
  manual_microseconds += microseconds;
}

bool HostShowArea(HostRect area) {
  shown_area = area;
  return false;
}

void HostShowMessage(const char* text, int /*width*/, int /*height*/,
                     std::span<const std::uint8_t> /*ink*/, std::uint64_t /*microseconds*/) {
  message = text != nullptr ? text : "";
}

HostWindowPlace HostWindowPlacement() {
  return placement;
}

void HostPlaceWindow(HostWindowPlace place) {
  if (place.Width > 0 && place.Height > 0) {
    placement.Width = std::max(place.Width, HostFrameWidth);
    placement.Height = std::max(place.Height, HostFrameHeight);
  }
  placement.FullScreen = place.FullScreen;
}

int HostTakePauseKey() {
  const int presses = current_pauses;
  current_pauses = 0;
  return presses;
}

void HostSetVolume(int percent) {
  volume = std::clamp(percent, 0, 100);
}

HostRect HeadlessShownArea() {
  return shown_area;
}

const char* HeadlessMessage() {
  return message.c_str();
}

void HeadlessQueuePause() {
  ++pending_pauses;
}

int HeadlessVolume() {
  return volume;
}

void HeadlessReset() {
  const std::uint64_t real_now = real_microseconds();
  if (last_microseconds > real_now + real_ahead_microseconds)
    real_ahead_microseconds = last_microseconds - real_now;
  shown_frame.fill(0);
  keep_frames = true;
  palette.fill(HostColour{});
  frames_shown = 0;
  frame_open = false;
  refuse_frame = false;
  pending_scancodes.clear();
  pending_mouse = {};
  current_mouse = {};
  left_pressed = right_pressed = left_seen = false;
  right_polls_held = 0;
  pump_hook = nullptr;
  manual_clock = false;
  fast_forward = false;
  rewind_held = false;
  audio = AudioDevice{};
  text_input = false;
  after_prefix = false;
  shift_held = false;
  pending_wheel = 0;
  current_wheel = 0;
  pending_pad.clear();
  pending_pauses = 0;
  current_pauses = 0;
  shown_area = {};
  message.clear();
  placement = {};
  volume = 100;
  title.clear();
  pending_drop.clear();
  current_drop.clear();
}

}  // namespace gb
