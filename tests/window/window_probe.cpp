// window_probe: the helper of the window test.
//
//   window_probe cart OUT.GB            writes the fixture cartridge
//   window_probe grey SHOT.ppm X Y      prints the grey level the window shows
//                                       at pixel (X, Y) of the 320 x 200 screen
//   window_probe close WINDOW           asks the window to close, as a desktop's
//                                       close button does (WM_DELETE_WINDOW)
//   window_probe bounds SHOT.ppm        prints X Y W H of the smallest rectangle
//                                       holding every pixel that is not black
//   window_probe box SHOT.ppm X Y W H   prints the lowest and the highest
//                                       component in that rectangle of pixels
//
// The fixture cartridge (MBC1 with battery RAM) draws four stripes of the
// background shades 0 to 3, left to right, over the first 17 map rows, and in
// the 18th row one tile per joypad bit (Right, Left, Up, Down, A, B, Select,
// Start): shade 3 while the button is held, else shade 0. It writes "GBOK" at
// the start of its battery RAM, and plays a steady 439.84 Hz square on sound
// channel 1 (NR13/NR14 = 1750, half duty, full volume, both sides).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tools/gbasm/gbasm.h"

#if defined(GB_PROBE_X11)
#include <X11/Xlib.h>
#endif

namespace {

constexpr int FrameWidth = 320;
constexpr int FrameHeight = 200;

constexpr const char* FixtureCode = R"(
        di
        ld a,$80                ; sound on
        ldh ($26),a
        ld a,$77                ; both sides at full volume
        ldh ($24),a
        ld a,$11                ; channel 1 left and right
        ldh ($25),a
        ld a,$80                ; half duty
        ldh ($11),a
        ld a,$f0                ; volume 15, no envelope
        ldh ($12),a
        ld a,$d6                ; 1750 = $6d6
        ldh ($13),a
        ld a,$86                ; trigger, no length
        ldh ($14),a
        ld hl,$8010             ; tiles 1 to 3; tile 0 is all shade 0 already
        ld de,tiles
        ld bc,tiles_end - tiles
        call copy
        ld hl,$9800
        ld de,map
        ld bc,map_end - map
        call copy
        ld hl,$a000             ; battery RAM
        ld a,'G'
        ld (hl+),a
        ld a,'B'
        ld (hl+),a
        ld a,'O'
        ld (hl+),a
        ld a,'K'
        ld (hl+),a
        ld a,$e4                ; shades in order
        ldh ($47),a
        ld a,$91                ; LCD and background on, tiles at $8000, map at $9800
        ldh ($40),a
poll:   ld a,$20                ; the direction keys
        ldh ($00),a
        ldh a,($00)
        and $0f
        ld b,a
        ld a,$10                ; the buttons
        ldh ($00),a
        ldh a,($00)
        swap a
        and $f0
        or b                    ; one bit per button, 0 while held
        ld hl,$9a20             ; map row 17
        ld c,8
.bit:   rrca
        ld d,a
        ld a,3
        jr nc,.store
        xor a
.store: ld (hl+),a
        ld a,d
        dec c
        jr nz,.bit
        jr poll

copy:   ld a,(de)
        inc de
        ld (hl+),a
        dec bc
        ld a,b
        or c
        jr nz,copy
        ret
)";

// The code, then its tables: tiles 1 to 3 (every pixel shade 1, 2, 3) and the
// map, 17 rows of stripes five tiles wide and a blank row for the buttons.
std::string fixture_source() {
  std::string source = FixtureCode;
  source += "tiles:\n";
  for (const char* pair : {"$ff,$00", "$00,$ff", "$ff,$ff"}) {
    source += "        db ";
    for (int i = 0; i < 8; ++i) source += std::string(i ? "," : "") + pair;
    source += "\n";
  }
  source += "tiles_end:\nmap:\n";
  for (int row = 0; row < 17; ++row) {
    source += "        db ";
    for (int column = 0; column < 20; ++column) {
      source += std::string(column ? "," : "") + std::to_string(column / 5);
    }
    source += "\n        ds 12\n";
  }
  source += "        ds 32\nmap_end:\n";
  return source;
}

int write_cartridge(const char* path) {
  constexpr std::uint8_t MBC1RamBattery = 3;
  constexpr std::uint8_t Rom32K = 0;
  constexpr std::uint8_t Ram8K = 2;
  const gb::AsmResult result = gb::BuildCartridge(fixture_source(), MBC1RamBattery, Rom32K, Ram8K);
  if (!result.Ok) {
    std::fprintf(stderr, "fixture: %s\n", result.Error.c_str());
    return 1;
  }
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(result.Image.data()),
            static_cast<std::streamsize>(result.Image.size()));
  return out ? 0 : 1;
}

// A binary PPM (P6) as `import` writes it, 8 or 16 bits per sample; kept
// as 8-bit RGB.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
};

bool read_ppm(const char* path, Image& image) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  in >> magic >> image.width >> image.height >> maxval;
  in.get();
  if (!in || magic != "P6" || (maxval != 255 && maxval != 65535) || image.width <= 0 ||
      image.height <= 0 || image.width > 16384 || image.height > 16384) {
    return false;
  }
  const std::size_t samples = static_cast<std::size_t>(image.width) * image.height * 3;
  const std::size_t bytes_per_sample = maxval == 255 ? 1 : 2;
  std::vector<unsigned char> raw(samples * bytes_per_sample);
  in.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
  if (!in) return false;
  image.rgb.resize(samples);
  // 16-bit samples are big-endian; their high byte is the 8-bit value.
  for (std::size_t i = 0; i < samples; ++i) image.rgb[i] = raw[i * bytes_per_sample];
  return true;
}

// The window shows the frame scaled by the largest whole factor that fits,
// centred; (x, y) of the frame is read at the centre of its scaled pixel.
int print_grey(const char* path, int x, int y) {
  Image image;
  if (!read_ppm(path, image)) {
    std::fprintf(stderr, "grey: cannot read %s\n", path);
    return 1;
  }
  const int scale = std::min(image.width / FrameWidth, image.height / FrameHeight);
  if (scale < 1 || x < 0 || y < 0 || x >= FrameWidth || y >= FrameHeight) {
    std::fprintf(stderr, "grey: %dx%d window, point %d,%d\n", image.width, image.height, x, y);
    return 1;
  }
  const int left = (image.width - FrameWidth * scale) / 2;
  const int top = (image.height - FrameHeight * scale) / 2;
  const int px = left + x * scale + scale / 2;
  const int py = top + y * scale + scale / 2;
  const unsigned char* p = &image.rgb[(static_cast<std::size_t>(py) * image.width + px) * 3];
  if (p[0] != p[1] || p[1] != p[2]) {
    std::printf("colour %d %d %d\n", p[0], p[1], p[2]);
    return 0;
  }
  std::printf("%d\n", p[0]);
  return 0;
}

// The picture's bounds in the window, where the bars are black.
int print_bounds(const char* path) {
  Image image;
  if (!read_ppm(path, image)) {
    std::fprintf(stderr, "bounds: cannot read %s\n", path);
    return 1;
  }
  constexpr int Dark = 16;  // below this on every component counts as black
  int left = image.width;
  int top = image.height;
  int right = -1;
  int bottom = -1;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const unsigned char* p = &image.rgb[(static_cast<std::size_t>(y) * image.width + x) * 3];
      if (p[0] < Dark && p[1] < Dark && p[2] < Dark) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) {
    std::printf("0 0 0 0\n");
    return 0;
  }
  std::printf("%d %d %d %d\n", left, top, right - left + 1, bottom - top + 1);
  return 0;
}

int print_box(const char* path, int x0, int y0, int width, int height) {
  Image image;
  if (!read_ppm(path, image)) {
    std::fprintf(stderr, "box: cannot read %s\n", path);
    return 1;
  }
  if (x0 < 0 || y0 < 0 || width <= 0 || height <= 0 || x0 + width > image.width ||
      y0 + height > image.height) {
    std::fprintf(stderr, "box: %d,%d %dx%d is outside the %dx%d window\n", x0, y0, width, height,
                 image.width, image.height);
    return 1;
  }
  int low = 255;
  int high = 0;
  for (int y = y0; y < y0 + height; ++y) {
    for (int x = x0; x < x0 + width; ++x) {
      const unsigned char* p = &image.rgb[(static_cast<std::size_t>(y) * image.width + x) * 3];
      for (int c = 0; c < 3; ++c) {
        low = std::min<int>(low, p[c]);
        high = std::max<int>(high, p[c]);
      }
    }
  }
  std::printf("%d %d\n", low, high);
  return 0;
}

int close_window(const char* id) {
#if defined(GB_PROBE_X11)
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;
  const Window window = static_cast<Window>(std::strtoul(id, nullptr, 0));
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
  XCloseDisplay(display);
  return 0;
#else
  (void)id;
  return 77;  // not built with X11
#endif
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "cart" && argc == 3) return write_cartridge(argv[2]);
  if (command == "grey" && argc == 5)
    return print_grey(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  if (command == "close" && argc == 3) return close_window(argv[2]);
  if (command == "bounds" && argc == 3) return print_bounds(argv[2]);
  if (command == "box" && argc == 7)
    return print_box(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                     std::atoi(argv[6]));
  std::fputs(
      "usage: window_probe cart OUT | grey SHOT.ppm X Y | close WINDOW | bounds SHOT.ppm | box "
      "SHOT.ppm X Y W H\n",
      stderr);
  return 2;
}
