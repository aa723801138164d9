// The desktop host: the seam of platform/host.h on an SDL2 window.
//
// The system draws a 320 x 200 frame of palette numbers. This host keeps the
// last frame and the palette (6-bit components, as the program's display
// takes them), and at every HostShowFrame turns the frame into true colour,
// scales it by the largest whole factor that fits the window and puts black
// bars around it. The program may ask for a part of the frame alone (the
// game view: the Game Boy picture), which is then what is scaled and
// centred. A message the program hands over is drawn on top for its time,
// never into the frame. The system draws its own mouse pointer, so the
// desktop's cursor is hidden over the window.
//
// Input is pumped on the main thread, from HostPumpEvents (every presentation)
// and while HostWaitRetrace waits: key events become the PC set-1 bytes a PC
// keyboard sends and go to the scancode sink in arrival order; typed text
// (while the program wants it) goes to the text sink among them; mouse
// events update the state HostReadMouse returns and the wheel's count. Closing the window presses
// Escape, the key with which the user leaves the program anywhere.
// F11 (full screen), F12 (fast-forward, held) and Pause belong to the window
// and never reach the sink; so does Backspace (rewind, held) except while the
// program takes typed text, whose editing key it is.
//
// Sound goes through SDL's own queue (SDL_QueueAudio): the program appends
// what it made and asks how much is left, and SDL's audio thread plays it
// and plays silence when the queue runs dry, so no callback of ours runs on
// another thread and a stopped program never repeats an old buffer.
//
// This is the one file of the program that includes SDL.
#include <SDL.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/frame_rows.h"
#include "platform/host.h"
#include "platform/pc_keyboard.h"

#if defined(GB_HOST_TEST_INPUT)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace gb {

namespace {

constexpr const char* WindowTitle = "gb";
constexpr int DefaultScale = 3;          // 960 x 600
constexpr std::uint64_t RetraceHz = 70;  // the display period the program expects
constexpr std::uint64_t MicrosecondsPerSecond = 1000000;
constexpr std::uint8_t DacMask = 0x3F;  // a palette component has 6 bits
constexpr int UsageF12 = 0x45;
constexpr int UsageBackspace = 0x2A;
constexpr int UsagePauseKey = 0x48;
constexpr int LargestWindowSide =
    16384;  // window points; a remembered size beyond is not asked for
// Sample frames SDL's audio thread takes from the queue at a time, and the
// buffer it asks of the sound server: about 43 ms at 48 kHz. That buffer is
// all the thread has in hand when a busy machine wakes it late. At 1024
// frames (a server buffer of 5 to 16 ms) 30 busy processes on 15 cores gave
// some 200 gaps in 40 s where a plain stream of 40 ms beside it had 2.
constexpr int AudioDeviceFrames = 2048;
constexpr int AudioChannels = 2;
constexpr int AudioFrameBytes = AudioChannels * static_cast<int>(sizeof(std::int16_t));
// While fast-forwarding, frames are shown at most this often: presenting
// every one of several hundred frames a second would cost more than making them.
constexpr std::uint64_t FastForwardShowHz = 60;

struct Screen {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int texture_scale = 0;  // the whole factor the texture holds the shown part at
  int texture_width = 0;  // the shown part's size the texture was made for
  int texture_height = 0;
  SDL_Rect source{0, 0, HostFrameWidth, HostFrameHeight};  // the part of the frame shown
  bool full_screen = false;
  std::array<std::uint8_t, HostFrameBytes> pixels{};  // the last frame shown
  std::array<std::uint32_t, 256> colours{};           // palette as ARGB8888, opaque
};

struct Pointer {
  int window_x = 0;  // last position, window coordinates
  int window_y = 0;
  bool left = false;
  bool right = false;
  // A button pressed since the last poll counts as held at that poll, so a
  // click that is released again before the next presentation is not lost.
  bool left_seen = false;
  // A quick right click opens the menu, which play looks for at only the
  // second of a frame's two presentations: a press counts as held at the
  // next two polls, whenever it is let go.
  int right_polls_held = 0;
  int wheel_notches = 0;  // since the last HostTakeWheel, positive up
};

Screen screen;
Pointer pointer;
HostScancodeSink scancode_sink = nullptr;
HostTextSink text_sink = nullptr;
std::bitset<SDL_NUM_SCANCODES> keys_held;  // keys whose press went to the sink
// A key struck and let go quickly (a tap) could be down and up again before
// the program looks. The program reads its keys after each presentation, and
// a frame of play presents twice (the picture, then the game screen's check
// for the menu), so a release that comes within two presentations of its
// press is held back until the second has passed.
constexpr std::uint32_t PresentationsHeld = 2;
std::uint32_t presentations = 0;                            // HostPumpEvents calls so far
std::array<std::uint32_t, SDL_NUM_SCANCODES> pressed_at{};  // presentation of the last press
std::bitset<SDL_NUM_SCANCODES> keys_deferred;               // released, the release not yet sent
bool quit_pending = false;  // the window was closed before anyone listened
bool fast_forward = false;  // F12 held
bool rewind_held = false;   // Backspace held, pressed while no text was typed
bool typing = false;        // the program takes typed text (HostTextInput)

// The rows of the frame changed since the window last showed it, to skip
// presenting the same picture again (a frame of play is presented twice, the
// second time mostly unchanged) and to refill only those rows.
HostRows unshown{0, -1};
bool presented_valid = false;  // false: the next HostShowFrame presents
std::uint64_t last_present_us = 0;

SDL_AudioDeviceID audio_device = 0;
int audio_rate = 0;
std::size_t audio_chunk_frames = 0;  // the samples SDL opened the device with
int volume_percent = 100;
std::vector<std::int16_t> scaled_audio;  // the samples at the volume, when below 100

int pause_presses = 0;  // since the last HostTakePauseKey
HostWindowPlace placement{};

// The message drawn over the picture: its pixels at scale 1 (ink white, the
// rest a dark veil), until its time is up.
struct Message {
  SDL_Texture* texture = nullptr;
  int width = 0;
  int height = 0;
  std::uint64_t until_us = 0;
};
Message message;
constexpr int MessagePadding = 3;  // frame pixels around the text
constexpr std::uint32_t MessageInk = 0xFFFFFFFFu;
constexpr std::uint32_t MessageVeil = 0xC0000000u;  // black, three quarters opaque

std::uint32_t to_argb(HostColour c) {
  // 6-bit components back to 8 bits: 0 stays 0 and 63 becomes 255.
  const auto widen = [](std::uint8_t v) -> std::uint32_t {
    v &= DacMask;
    return static_cast<std::uint32_t>((v << 2) | (v >> 4));
  };
  return 0xFF000000u | (widen(c.R) << 16) | (widen(c.G) << 8) | widen(c.B);
}

// Where the shown part of the frame lies in a render target of width x
// height pixels: the largest whole scale that fits, centred, or a smaller fit
// keeping the aspect when not even scale 1 fits.
SDL_Rect frame_rect(int width, int height) {
  const int shown_w = screen.source.w;
  const int shown_h = screen.source.h;
  const int scale = std::min(width / shown_w, height / shown_h);
  SDL_Rect r;
  if (scale >= 1) {
    r.w = shown_w * scale;
    r.h = shown_h * scale;
  } else if (width * shown_h <= height * shown_w) {
    r.w = std::max(1, width);
    r.h = std::max(1, width * shown_h / shown_w);
  } else {
    r.w = std::max(1, height * shown_w / shown_h);
    r.h = std::max(1, height);
  }
  r.x = (width - r.w) / 2;
  r.y = (height - r.h) / 2;
  return r;
}

// The texture holds the frame already scaled by the whole factor the window
// shows it at, so that the renderer copies it pixel for pixel: its own
// stretching took nine tenths of the program's time at real time. A window
// smaller than the frame gets a texture of scale 1 that the renderer shrinks.
bool fit_texture(int scale) {
  if (screen.texture != nullptr && screen.texture_scale == scale &&
      screen.texture_width == screen.source.w && screen.texture_height == screen.source.h) {
    return true;
  }
  if (screen.texture != nullptr) SDL_DestroyTexture(screen.texture);
  // Opaque pixels in the window's own layout (32 bits, no alpha): a texture
  // with alpha would be blended pixel by pixel.
  screen.texture =
      SDL_CreateTexture(screen.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                        screen.source.w * scale, screen.source.h * scale);
  if (screen.texture != nullptr) SDL_SetTextureBlendMode(screen.texture, SDL_BLENDMODE_NONE);
  const bool made = screen.texture != nullptr;
  screen.texture_scale = made ? scale : 0;
  screen.texture_width = made ? screen.source.w : 0;
  screen.texture_height = made ? screen.source.h : 0;
  return made;
}

template <int Scale>
void scale_row(std::uint32_t* row, const std::uint8_t* source, int width) {
  for (int x = 0; x < width; ++x) {
    const std::uint32_t colour = screen.colours[source[x]];
    for (int k = 0; k < Scale; ++k) row[x * Scale + k] = colour;
  }
}

void scale_row(int scale, std::uint32_t* row, const std::uint8_t* source, int width) {
  switch (scale) {
    case 1:
      return scale_row<1>(row, source, width);
    case 2:
      return scale_row<2>(row, source, width);
    case 3:
      return scale_row<3>(row, source, width);
    case 4:
      return scale_row<4>(row, source, width);
    default:
      for (int x = 0; x < width; ++x)
        std::fill_n(row + x * scale, scale, screen.colours[source[x]]);
  }
}

// Rows first to last (inclusive) of the shown part into the texture; the
// rest of the texture keeps what it showed.
void fill_texture(int scale, int first, int last) {
  const SDL_Rect& part = screen.source;
  const SDL_Rect band{0, first * scale, part.w * scale, (last - first + 1) * scale};
  void* texels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(screen.texture, &band, &texels, &pitch) != 0) return;
  auto* base = static_cast<std::uint8_t*>(texels);
  const auto row_bytes = static_cast<std::size_t>(part.w * scale) * sizeof(std::uint32_t);
  for (int y = first; y <= last; ++y) {
    std::uint8_t* top = base + static_cast<std::ptrdiff_t>(y - first) * scale * pitch;
    scale_row(scale, reinterpret_cast<std::uint32_t*>(top),
              screen.pixels.data() + (part.y + y) * HostFrameWidth + part.x, part.w);
    for (int copy = 1; copy < scale; ++copy) std::memcpy(top + copy * pitch, top, row_bytes);
  }
  SDL_UnlockTexture(screen.texture);
}

// The rows of the shown part that differ from what the texture holds, or
// all of them.
std::pair<int, int> changed_rows(bool all) {
  const SDL_Rect& part = screen.source;
  if (all || !presented_valid) return {0, part.h - 1};
  return {std::max(unshown.First - part.y, 0), std::min(unshown.Last - part.y, part.h - 1)};
}

// The message over the bottom of the picture, centred, at the scale the
// whole frame would have in this window (so that it reads the same in the
// game view), made smaller while it would not fit.
void draw_message(int width, int height, const SDL_Rect& target) {
  if (message.texture == nullptr) return;
  int scale = std::max(1, std::min(width / HostFrameWidth, height / HostFrameHeight));
  while (scale > 1 && (message.width * scale > width || message.height * scale > target.h)) --scale;
  const int w = message.width * scale;
  const int h = message.height * scale;
  const SDL_Rect at{(width - w) / 2, target.y + target.h - h - MessagePadding * scale, w, h};
  SDL_RenderCopy(screen.renderer, message.texture, nullptr, &at);
}

void drop_message() {
  if (message.texture != nullptr) SDL_DestroyTexture(message.texture);
  message = Message{};
}

void present() {
  if (screen.renderer == nullptr) return;
  int width = 0;
  int height = 0;
  if (SDL_GetRendererOutputSize(screen.renderer, &width, &height) != 0) return;
  const SDL_Rect target = frame_rect(width, height);
  const int scale = std::max(1, target.w / screen.source.w);
  const SDL_Texture* held_texture = screen.texture;
  const int held_scale = screen.texture_scale;
  if (!fit_texture(scale) && (scale == 1 || !fit_texture(1))) return;
  const auto [first, last] =
      changed_rows(screen.texture != held_texture || screen.texture_scale != held_scale);
  if (first <= last) fill_texture(screen.texture_scale, first, last);
  // Only the bars around the picture need clearing.
  SDL_SetRenderDrawColor(screen.renderer, 0, 0, 0, 255);
  const std::array<SDL_Rect, 4> bars = {
      {{0, 0, width, target.y},
       {0, target.y + target.h, width, height - target.y - target.h},
       {0, target.y, target.x, target.h},
       {target.x + target.w, target.y, width - target.x - target.w, target.h}}};
  for (const SDL_Rect& bar : bars) {
    if (bar.w > 0 && bar.h > 0) SDL_RenderFillRect(screen.renderer, &bar);
  }
  SDL_RenderCopy(screen.renderer, screen.texture, nullptr, &target);
  draw_message(width, height, target);
  SDL_RenderPresent(screen.renderer);
  unshown = HostRows{0, -1};
  presented_valid = true;
  last_present_us = HostMicroseconds();
}

void send_bytes(const PcScancodes& codes) {
  if (scancode_sink == nullptr) return;
  for (int i = 0; i < codes.Count; ++i) scancode_sink(codes.Bytes[static_cast<std::size_t>(i)]);
}

// Keys held when the window loses the keyboard would never see their release.
void release_everything() {
  for (int sc = 0; sc < SDL_NUM_SCANCODES; ++sc) {
    if (keys_held.test(static_cast<std::size_t>(sc))) send_bytes(PcScancodesFor(sc, false));
  }
  keys_held.reset();
  keys_deferred.reset();
  pointer.left = false;
  pointer.right = false;
  fast_forward = false;
  rewind_held = false;
}

bool release_is_early(std::size_t key) {
  return presentations - pressed_at[key] < PresentationsHeld;
}

// The releases held back long enough.
void send_deferred_releases() {
  for (int sc = 0; sc < SDL_NUM_SCANCODES && keys_deferred.any(); ++sc) {
    const auto i = static_cast<std::size_t>(sc);
    if (!keys_deferred.test(i) || release_is_early(i)) continue;
    keys_deferred.reset(i);
    keys_held.reset(i);
    send_bytes(PcScancodesFor(sc, false));
  }
}

void set_full_screen(bool on) {
  screen.full_screen = on;
  placement.FullScreen = on;
  SDL_SetWindowFullscreen(screen.window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  present();
}

// The size out of full screen is the one remembered.
void note_window_size() {
  if (screen.window == nullptr || screen.full_screen) return;
  if ((SDL_GetWindowFlags(screen.window) & SDL_WINDOW_FULLSCREEN) != 0) return;
  SDL_GetWindowSize(screen.window, &placement.Width, &placement.Height);
}

void on_key(const SDL_KeyboardEvent& key, bool pressed) {
  const int sc = key.keysym.scancode;
  // F11 belongs to the window: the system has no key code for it anyway.
  if (sc == UsageF11) {
    if (pressed && key.repeat == 0) set_full_screen(!screen.full_screen);
    return;
  }
  if (sc == UsagePauseKey) {
    if (pressed && key.repeat == 0) ++pause_presses;
    return;
  }
  if (sc == UsageF12) {
    fast_forward = pressed;
    return;
  }
  // A Backspace pressed for rewind is let go as rewind, whatever the
  // program has turned on meanwhile.
  if (sc == UsageBackspace && (rewind_held || !typing)) {
    rewind_held = pressed;
    return;
  }
  if (sc < 0 || sc >= SDL_NUM_SCANCODES) return;
  const auto i = static_cast<std::size_t>(sc);
  if (!pressed && release_is_early(i)) {
    keys_deferred.set(i);
    return;
  }
  // Struck again before its release was sent: the key is simply held on.
  if (pressed) keys_deferred.reset(i);
  // Held keys repeat their press bytes, as a PC keyboard's typematic does.
  send_bytes(PcScancodesFor(sc, pressed));
  keys_held.set(i, pressed);
  if (pressed) pressed_at[i] = presentations;
}

void on_button(const SDL_MouseButtonEvent& button, bool pressed) {
  pointer.window_x = button.x;
  pointer.window_y = button.y;
  if (button.button == SDL_BUTTON_LEFT) {
    pointer.left = pressed;
    if (pressed) pointer.left_seen = true;
  } else if (button.button == SDL_BUTTON_RIGHT) {
    pointer.right = pressed;
    if (pressed) pointer.right_polls_held = static_cast<int>(PresentationsHeld);
  }
}

void on_text(const SDL_TextInputEvent& text) {
  if (text_sink != nullptr) text_sink(text.text);
}

void on_wheel(const SDL_MouseWheelEvent& wheel) {
  const int notches = wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -wheel.y : wheel.y;
  pointer.wheel_notches += notches;
}

void deliver_quit() {
  if (scancode_sink == nullptr) return;
  send_bytes(PcScancodesFor(UsageEscape, true));
  quit_pending = false;
}

// ---- Game controllers
//
// Every controller SDL's game-controller layer knows is opened when it
// appears (at start, or plugged in later) and closed when it goes. Each keeps
// the console buttons its buttons and its left stick hold; the sink hears
// the changes of all of them together. A release that comes within two
// presentations of its press is held back, as a key's is.

constexpr Sint16 StickDeadZone = 8000;  // of 32767: the stick's first quarter does nothing

struct Controller {
  SDL_GameController* Pad;
  SDL_JoystickID Id;
  std::uint16_t Buttons;  // HostPadButton bits held by its buttons
  std::uint16_t Stick;    // and by its left stick
};

std::vector<Controller> controllers;
HostPadSink pad_sink = nullptr;
std::uint16_t pads_sent = 0;  // buttons whose press went to the sink
std::array<std::uint32_t, HostPadButtons> pad_pressed_at{};

std::uint16_t pad_bit(int button) {
  return static_cast<std::uint16_t>(1u << button);
}

// The console's button for a controller button, or -1.
int pad_button_for(Uint8 button) {
  switch (button) {
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
      return HostPadRight;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
      return HostPadLeft;
    case SDL_CONTROLLER_BUTTON_DPAD_UP:
      return HostPadUp;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
      return HostPadDown;
    case SDL_CONTROLLER_BUTTON_B:  // east
      return HostPadA;
    case SDL_CONTROLLER_BUTTON_A:  // south
      return HostPadB;
    case SDL_CONTROLLER_BUTTON_BACK:
      return HostPadSelect;
    case SDL_CONTROLLER_BUTTON_START:
      return HostPadStart;
    case SDL_CONTROLLER_BUTTON_GUIDE:
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:  // for controllers without a Guide button
      return HostPadMenu;
    default:
      return -1;
  }
}

// Sends what changed since the last call, releases that came too early
// excepted; called at every change and every presentation.
void send_pads() {
  std::uint16_t held = 0;
  for (const Controller& c : controllers) held |= c.Buttons | c.Stick;
  for (int button = 0; button < HostPadButtons; ++button) {
    const std::uint16_t bit = pad_bit(button);
    const bool now = (held & bit) != 0;
    const bool sent = (pads_sent & bit) != 0;
    if (now == sent) continue;
    const auto index = static_cast<std::size_t>(button);
    if (!now && presentations - pad_pressed_at[index] < PresentationsHeld) continue;
    if (now) pad_pressed_at[index] = presentations;
    pads_sent = static_cast<std::uint16_t>(now ? pads_sent | bit : pads_sent & ~bit);
    if (pad_sink != nullptr) pad_sink(button, now);
  }
}

Controller* find_controller(SDL_JoystickID id) {
  for (Controller& c : controllers) {
    if (c.Id == id) return &c;
  }
  return nullptr;
}

void add_controller(int device_index) {
  SDL_GameController* pad = SDL_GameControllerOpen(device_index);
  if (pad == nullptr) return;
  const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
  if (find_controller(id) != nullptr) {
    SDL_GameControllerClose(pad);  // opened twice: SDL counts the references
    return;
  }
  controllers.push_back(Controller{pad, id, 0, 0});
}

void remove_controller(SDL_JoystickID id) {
  for (auto c = controllers.begin(); c != controllers.end(); ++c) {
    if (c->Id != id) continue;
    SDL_GameControllerClose(c->Pad);
    controllers.erase(c);
    send_pads();
    return;
  }
}

void on_pad_button(const SDL_ControllerButtonEvent& event, bool pressed) {
  Controller* c = find_controller(event.which);
  const int button = pad_button_for(event.button);
  if (c == nullptr || button < 0) return;
  const std::uint16_t bit = pad_bit(button);
  c->Buttons = static_cast<std::uint16_t>(pressed ? c->Buttons | bit : c->Buttons & ~bit);
  send_pads();
}

void on_pad_axis(const SDL_ControllerAxisEvent& event) {
  Controller* c = find_controller(event.which);
  if (c == nullptr) return;
  int less = -1;
  int more = -1;
  if (event.axis == SDL_CONTROLLER_AXIS_LEFTX) {
    less = HostPadLeft;
    more = HostPadRight;
  } else if (event.axis == SDL_CONTROLLER_AXIS_LEFTY) {
    less = HostPadUp;  // the axis grows downwards
    more = HostPadDown;
  } else {
    return;
  }
  std::uint16_t stick = c->Stick & static_cast<std::uint16_t>(~(pad_bit(less) | pad_bit(more)));
  if (event.value < -StickDeadZone) stick |= pad_bit(less);
  if (event.value > StickDeadZone) stick |= pad_bit(more);
  c->Stick = stick;
  send_pads();
}

// The window no longer hears the controllers: nothing stays held.
void release_pads() {
  for (Controller& c : controllers) {
    c.Buttons = 0;
    c.Stick = 0;
  }
  pad_pressed_at.fill(0);
  const std::uint32_t now = presentations;
  presentations = now + PresentationsHeld;  // no release is early now
  send_pads();
  presentations = now;
}

void open_controllers() {
  // By position, whatever the labels: east is A and south is B, as on the console.
  SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
  // Without the subsystem there is simply no controller; the program runs on.
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return;
  SDL_GameControllerEventState(SDL_ENABLE);
}

void close_controllers() {
  for (Controller& c : controllers) SDL_GameControllerClose(c.Pad);
  controllers.clear();
  pads_sent = 0;
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

// ---- Files dropped on the window

std::string dropped_file;  // the last one, until taken

void on_drop(SDL_DropEvent& drop) {
  if (drop.file == nullptr) return;
  dropped_file = drop.file;
  SDL_free(drop.file);
  drop.file = nullptr;
}

void test_input_open();
void test_input_pump();

void handle(SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      quit_pending = true;
      deliver_quit();
      break;
    case SDL_KEYDOWN:
      on_key(event.key, true);
      break;
    case SDL_KEYUP:
      on_key(event.key, false);
      break;
    case SDL_MOUSEMOTION:
      pointer.window_x = event.motion.x;
      pointer.window_y = event.motion.y;
      break;
    case SDL_MOUSEBUTTONDOWN:
      on_button(event.button, true);
      break;
    case SDL_MOUSEBUTTONUP:
      on_button(event.button, false);
      break;
    case SDL_TEXTINPUT:
      on_text(event.text);
      break;
    case SDL_MOUSEWHEEL:
      on_wheel(event.wheel);
      break;
    case SDL_CONTROLLERDEVICEADDED:
      add_controller(event.cdevice.which);
      break;
    case SDL_CONTROLLERDEVICEREMOVED:
      remove_controller(event.cdevice.which);
      break;
    case SDL_CONTROLLERBUTTONDOWN:
      on_pad_button(event.cbutton, true);
      break;
    case SDL_CONTROLLERBUTTONUP:
      on_pad_button(event.cbutton, false);
      break;
    case SDL_CONTROLLERAXISMOTION:
      on_pad_axis(event.caxis);
      break;
    case SDL_DROPFILE:
      on_drop(event.drop);
      break;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_FOCUS_LOST:
          release_everything();
          release_pads();
          break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          note_window_size();
          present();
          break;
        case SDL_WINDOWEVENT_EXPOSED:
          present();
          break;
        default:
          break;
      }
      break;
    default:
      break;
  }
}

void pump() {
  if (screen.window == nullptr) return;
  test_input_pump();
  SDL_Event event;
  while (SDL_PollEvent(&event)) handle(event);
  if (quit_pending) deliver_quit();
}

// The initial scale: the default, or less on a desktop too small for it.
int initial_scale() {
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return DefaultScale;
  const int fits = std::min(usable.w / HostFrameWidth, usable.h / HostFrameHeight);
  return std::clamp(fits, 1, DefaultScale);
}

void destroy_screen() {
  drop_message();
  if (screen.texture != nullptr) SDL_DestroyTexture(screen.texture);
  if (screen.renderer != nullptr) SDL_DestroyRenderer(screen.renderer);
  if (screen.window != nullptr) SDL_DestroyWindow(screen.window);
  screen.texture = nullptr;
  screen.texture_scale = 0;
  screen.texture_width = 0;
  screen.texture_height = 0;
  screen.source = SDL_Rect{0, 0, HostFrameWidth, HostFrameHeight};
  screen.renderer = nullptr;
  screen.window = nullptr;
  screen.full_screen = false;
}

bool fail_open(const char* what) {
  std::printf("Cannot open the gb window: %s (%s)\n", what, SDL_GetError());
  std::fflush(stdout);
  destroy_screen();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return false;
}

// Without a display SDL falls back to drivers that draw nowhere; a program
// nobody can see or stop is no use, unless those were asked for by name.
bool visible_driver() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr) return false;
  const std::string_view name(driver);
  if (name != "offscreen" && name != "dummy") return true;
  const char* wanted = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  return wanted != nullptr && *wanted != '\0';
}

}  // namespace

bool HostOpenFrame() {
  if (screen.window != nullptr) return true;
  // The program paces itself on HostWaitRetrace; the monitor must not.
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
  // A 320 x 200 picture scaled by a whole factor needs no graphics card:
  // SDL's own renderer draws it into the window's shared-memory image, which
  // starts in a few milliseconds and a few megabytes, where setting up
  // OpenGL (a software one, on a machine without a graphics driver) takes a
  // tenth of a second and some 80 MB. SDL_RENDER_DRIVER=opengl in the
  // environment chooses OpenGL all the same.
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return fail_open("no display");
  if (!visible_driver()) {
    SDL_SetError("only the invisible driver %s", SDL_GetCurrentVideoDriver());
    return fail_open("no display");
  }
  const int scale = initial_scale();
  screen.window =
      SDL_CreateWindow(WindowTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                       HostFrameWidth * scale, HostFrameHeight * scale, SDL_WINDOW_RESIZABLE);
  if (screen.window == nullptr) return fail_open("no window");
  SDL_SetWindowMinimumSize(screen.window, HostFrameWidth, HostFrameHeight);
  SDL_GetWindowSize(screen.window, &placement.Width, &placement.Height);
  placement.OpeningWidth = placement.Width;
  placement.OpeningHeight = placement.Height;
  placement.FullScreen = false;
  screen.renderer = SDL_CreateRenderer(screen.window, -1, 0);
  if (screen.renderer == nullptr) {
    screen.renderer = SDL_CreateRenderer(screen.window, -1, SDL_RENDERER_SOFTWARE);
  }
  if (screen.renderer == nullptr) return fail_open("no renderer");
  if (!fit_texture(1)) return fail_open("no texture");
  SDL_ShowCursor(SDL_DISABLE);
  SDL_StopTextInput();
  screen.pixels.fill(0);
  screen.colours.fill(to_argb(HostColour{0, 0, 0}));
  pointer = Pointer{};
  keys_held.reset();
  open_controllers();
  test_input_open();
  present();
  return true;
}

void HostCloseFrame() {
  if (screen.window == nullptr) return;
  close_controllers();
  HostCloseAudio();
  destroy_screen();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  SDL_Quit();
}

void HostSetPalette(int first, std::span<const HostColour> colours) {
  for (std::size_t i = 0; i < colours.size(); ++i) {
    const long long entry = static_cast<long long>(first) + static_cast<long long>(i);
    if (entry < 0 || entry >= static_cast<long long>(screen.colours.size())) continue;
    const std::uint32_t argb = to_argb(colours[i]);
    if (screen.colours[static_cast<std::size_t>(entry)] == argb) continue;
    screen.colours[static_cast<std::size_t>(entry)] = argb;
    presented_valid = false;
  }
}

void HostShowFrame(std::span<const std::uint8_t> pixels) {
  HostRows changed{0, HostFrameHeight - 1};
  if (pixels.size() >= screen.pixels.size()) {
    changed = CopyChangedRows(screen.pixels, pixels.first<HostFrameBytes>());
  } else {
    std::copy(pixels.begin(), pixels.end(), screen.pixels.begin());
  }
  if (changed.First <= changed.Last) {
    const bool none = unshown.Last < unshown.First;
    unshown.First = none ? changed.First : std::min(unshown.First, changed.First);
    unshown.Last = none ? changed.Last : std::max(unshown.Last, changed.Last);
  }
  // A message whose time is up leaves with the next presentation.
  if (message.texture != nullptr && HostMicroseconds() >= message.until_us) {
    drop_message();
    presented_valid = false;
  }
  // The same picture again needs no work; while fast-forwarding, a picture
  // that would follow the last one within a display period is left out.
  const bool same = presented_valid && unshown.Last < unshown.First;
  const bool too_soon = fast_forward && HostMicroseconds() - last_present_us <
                                            MicrosecondsPerSecond / FastForwardShowHz;
  if (!same && !too_soon) present();
  pump();
}

void HostWaitRetrace() {
  // The start of the next period of the host clock, whatever the monitor does.
  const std::uint64_t now = HostMicroseconds();
  const std::uint64_t period = now * RetraceHz / MicrosecondsPerSecond + 1;
  const std::uint64_t target = (period * MicrosecondsPerSecond + RetraceHz - 1) / RetraceHz;
  for (;;) {
    pump();
    const std::uint64_t t = HostMicroseconds();
    if (t >= target) return;
    const std::uint64_t wait = std::min<std::uint64_t>(target - t, 1000);
    std::this_thread::sleep_for(std::chrono::microseconds(wait));
  }
}

void HostSetScancodeSink(HostScancodeSink sink) {
  scancode_sink = sink;
  if (quit_pending) deliver_quit();
}

void HostPumpEvents() {
  // Called once a presentation, before the program reads its input.
  ++presentations;
  send_deferred_releases();
  send_pads();
  pump();
}

HostMouseState HostReadMouse() {
  HostMouseState state{0, 0, pointer.left || pointer.left_seen,
                       pointer.right || pointer.right_polls_held > 0};
  pointer.left_seen = false;
  if (pointer.right_polls_held > 0) --pointer.right_polls_held;
  if (screen.window == nullptr || screen.renderer == nullptr) return state;
  int window_w = 0;
  int window_h = 0;
  int output_w = 0;
  int output_h = 0;
  SDL_GetWindowSize(screen.window, &window_w, &window_h);
  if (SDL_GetRendererOutputSize(screen.renderer, &output_w, &output_h) != 0 || window_w <= 0 ||
      window_h <= 0) {
    return state;
  }
  // Window points to output pixels (they differ on high-density displays),
  // then into the frame; the bars count as its nearest edge.
  const long long px = static_cast<long long>(pointer.window_x) * output_w / window_w;
  const long long py = static_cast<long long>(pointer.window_y) * output_h / window_h;
  const SDL_Rect r = frame_rect(output_w, output_h);
  const long long fx = screen.source.x + (px - r.x) * screen.source.w / r.w;
  const long long fy = screen.source.y + (py - r.y) * screen.source.h / r.h;
  state.X = static_cast<int>(std::clamp<long long>(fx, 0, HostFrameWidth - 1));
  state.Y = static_cast<int>(std::clamp<long long>(fy, 0, HostFrameHeight - 1));
  return state;
}

void HostSleep(std::uint64_t microseconds) {
  std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}

bool HostFastForward() {
  return fast_forward;
}

bool HostRewind() {
  return rewind_held;
}

int HostOpenAudio(int wanted_rate) {
  if (audio_device != 0) return audio_rate;
  if (wanted_rate <= 0 || SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
  SDL_AudioSpec want{};
  want.freq = wanted_rate;
  want.format = AUDIO_S16SYS;
  want.channels = AudioChannels;
  want.samples = AudioDeviceFrames;
  SDL_AudioSpec have{};
  // Any rate the device likes: the program makes its sound at that rate.
  audio_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (audio_device == 0 || have.freq <= 0) {
    if (audio_device != 0) SDL_CloseAudioDevice(audio_device);
    audio_device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return 0;
  }
  audio_rate = have.freq;
  audio_chunk_frames = have.samples;
  SDL_PauseAudioDevice(audio_device, 0);
  return audio_rate;
}

void HostCloseAudio() {
  if (audio_device == 0) return;
  SDL_CloseAudioDevice(audio_device);
  audio_device = 0;
  audio_rate = 0;
  audio_chunk_frames = 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void HostQueueAudio(std::span<const std::int16_t> stereo) {
  if (audio_device == 0) return;
  const std::size_t frames = stereo.size() / AudioChannels;
  if (frames == 0) return;
  const std::int16_t* data = stereo.data();
  if (volume_percent < 100) {
    scaled_audio.resize(frames * AudioChannels);
    for (std::size_t i = 0; i < scaled_audio.size(); ++i)
      scaled_audio[i] = static_cast<std::int16_t>(stereo[i] * volume_percent / 100);
    data = scaled_audio.data();
  }
  SDL_QueueAudio(audio_device, data, static_cast<Uint32>(frames * AudioFrameBytes));
}

std::size_t HostQueuedAudioFrames() {
  if (audio_device == 0) return 0;
  return SDL_GetQueuedAudioSize(audio_device) / AudioFrameBytes;
}

std::size_t HostAudioChunkFrames() {
  return audio_chunk_frames;
}

void HostClearAudio() {
  if (audio_device != 0) SDL_ClearQueuedAudio(audio_device);
}

void HostSetTextSink(HostTextSink sink) {
  text_sink = sink;
}

void HostTextInput(bool on) {
  typing = on;
  if (screen.window == nullptr) return;
  if (on) {
    SDL_StartTextInput();
  } else {
    SDL_StopTextInput();
  }
}

void HostSetPadSink(HostPadSink sink) {
  pad_sink = sink;
}

void HostSetTitle(const char* title) {
  if (screen.window != nullptr) SDL_SetWindowTitle(screen.window, title != nullptr ? title : "");
}

int HostTakeDrop(char* buffer, int bytes) {
  if (dropped_file.empty()) return 0;
  const int length = static_cast<int>(dropped_file.size());
  if (buffer != nullptr && length < bytes) {
    std::copy(dropped_file.begin(), dropped_file.end(), buffer);
    buffer[length] = '\0';
  }
  dropped_file.clear();
  return length;
}

bool HostShowArea(HostRect area) {
  SDL_Rect part{0, 0, HostFrameWidth, HostFrameHeight};
  if (area.Width > 0 && area.Height > 0) {
    const int x = std::clamp(area.X, 0, HostFrameWidth - 1);
    const int y = std::clamp(area.Y, 0, HostFrameHeight - 1);
    part = SDL_Rect{x, y, std::min(area.Width, HostFrameWidth - x),
                    std::min(area.Height, HostFrameHeight - y)};
  }
  if (part.x != screen.source.x || part.y != screen.source.y || part.w != screen.source.w ||
      part.h != screen.source.h) {
    screen.source = part;
    presented_valid = false;
  }
  return true;
}

void HostShowMessage(const char* /*text*/, int width, int height, std::span<const std::uint8_t> ink,
                     std::uint64_t microseconds) {
  drop_message();
  presented_valid = false;
  if (screen.renderer == nullptr || width <= 0 || height <= 0 || width > HostFrameWidth ||
      height > HostFrameHeight ||
      ink.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    return;
  }
  const int w = width + 2 * MessagePadding;
  const int h = height + 2 * MessagePadding;
  std::vector<std::uint32_t> texels(static_cast<std::size_t>(w) * h, MessageVeil);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (ink[static_cast<std::size_t>(y) * width + x] != 0)
        texels[static_cast<std::size_t>(y + MessagePadding) * w + x + MessagePadding] = MessageInk;
    }
  }
  message.texture =
      SDL_CreateTexture(screen.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
  if (message.texture == nullptr) return;
  SDL_SetTextureBlendMode(message.texture, SDL_BLENDMODE_BLEND);
  SDL_UpdateTexture(message.texture, nullptr, texels.data(),
                    w * static_cast<int>(sizeof(std::uint32_t)));
  message.width = w;
  message.height = h;
  message.until_us = HostMicroseconds() + microseconds;
}

HostWindowPlace HostWindowPlacement() {
  return placement;
}

void HostPlaceWindow(HostWindowPlace place) {
  if (screen.window == nullptr) return;
  if (place.Width > 0 && place.Height > 0) {
    const int w = std::clamp(place.Width, HostFrameWidth, LargestWindowSide);
    const int h = std::clamp(place.Height, HostFrameHeight, LargestWindowSide);
    if (screen.full_screen) set_full_screen(false);
    SDL_SetWindowSize(screen.window, w, h);
    SDL_SetWindowPosition(screen.window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    placement.Width = w;
    placement.Height = h;
  }
  if (place.FullScreen != screen.full_screen) set_full_screen(place.FullScreen);
  present();
}

int HostTakePauseKey() {
  const int presses = pause_presses;
  pause_presses = 0;
  return presses;
}

void HostSetVolume(int percent) {
  volume_percent = std::clamp(percent, 0, 100);
}

int HostTakeWheel() {
  const int notches = pointer.wheel_notches;
  pointer.wheel_notches = 0;
  return notches;
}

std::uint64_t HostMicroseconds() {
  static const auto start = std::chrono::steady_clock::now();
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::steady_clock::now() - start)
                                        .count());
}

namespace {

#if defined(GB_HOST_TEST_INPUT)
// The window tests' own build: two virtual game controllers, and commands
// read from standard input at every pump, one a line: "button N 0|1" and
// "axis N VALUE" drive the first controller (SDL's button and axis
// numbers), "button2 N 0|1" the second, "drop PATH" drops a file on the
// window.

std::array<SDL_Joystick*, 2> test_sticks{};
std::string test_line;

void test_input_open() {
  const int flags = ::fcntl(STDIN_FILENO, F_GETFL);
  if (flags >= 0) ::fcntl(STDIN_FILENO, F_SETFL, flags | O_NONBLOCK);
  SDL_VirtualJoystickDesc desc{};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = SDL_CONTROLLER_AXIS_MAX;
  desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  desc.name = "gb test controller";
  for (SDL_Joystick*& stick : test_sticks) {
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index >= 0) stick = SDL_JoystickOpen(index);
    if (stick == nullptr) std::printf("No virtual controller: %s\n", SDL_GetError());
  }
}

void test_command(const std::string& line) {
  int number = 0;
  int value = 0;
  // "button2" first: "button %d" would read its 2 as the button.
  if (std::sscanf(line.c_str(), "button2 %d %d", &number, &value) == 2) {
    SDL_JoystickSetVirtualButton(test_sticks[1], number, static_cast<Uint8>(value));
  } else if (std::sscanf(line.c_str(), "button %d %d", &number, &value) == 2) {
    SDL_JoystickSetVirtualButton(test_sticks[0], number, static_cast<Uint8>(value));
  } else if (std::sscanf(line.c_str(), "axis %d %d", &number, &value) == 2) {
    SDL_JoystickSetVirtualAxis(test_sticks[0], number, static_cast<Sint16>(value));
  } else if (line.rfind("drop ", 0) == 0) {
    SDL_Event event{};
    event.type = SDL_DROPFILE;
    event.drop.file = SDL_strdup(line.c_str() + 5);
    event.drop.windowID = SDL_GetWindowID(screen.window);
    SDL_PushEvent(&event);
  }
}

void test_input_pump() {
  char bytes[256];
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, bytes, sizeof bytes);
    if (got <= 0) break;
    test_line.append(bytes, static_cast<std::size_t>(got));
  }
  for (std::size_t end; (end = test_line.find('\n')) != std::string::npos;) {
    test_command(test_line.substr(0, end));
    test_line.erase(0, end + 1);
  }
  SDL_JoystickUpdate();
}
#else
void test_input_open() {}
void test_input_pump() {}
#endif

}  // namespace

}  // namespace gb
