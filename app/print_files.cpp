// Prints as files beside the game (app/print_files.h).
#include "app/print_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <span>

#include "frontend/game_screen.h"
#include "frontend/play_window.h"
#include "machine/machine.h"
#include "media/png.h"
#include "platform/printable.h"
#include "platform/save_file.h"

namespace gb {

namespace {

// Shades 0 (white) to 3 (black) as the paper shows them.
constexpr std::array<std::uint8_t, 4> ShadeGrey = {0xFF, 0xAA, 0x55, 0x00};

// A name is free when nothing at all lies there, not even a broken link.
bool name_free(const std::string& path) {
  struct stat info {};
  // Only ENOENT counts as free. Any other failure, such as a directory that may not be searched,
  // makes the name count as taken.
  return ::lstat(path.c_str(), &info) != 0 && errno == ENOENT;
}

// The file of the game in play: the cartridge, or the snapshot it came from
// (BatteryCartridge may still name the cartridge played before it).
std::string_view game_in_play() {
  if (GB->Game.CartInPlay) return GB->Game.BatteryCartridge.data();
  return GameToLoad.data();
}

void print_out(void* /*context*/, const PrintJob& job) {
  std::string written;
  std::string why;
  if (WritePrint(job, game_in_play(), &written, &why) != 0) {
    // The notice shows the file name alone: in "games/Quest-print-001.png" the slash is at 5, so
    // the text starts at 6.
    const std::size_t slash = written.rfind('/');
    MessageAtPlay(
        (PrintedNotice + written.substr(slash == std::string::npos ? 0 : slash + 1)).c_str());
    return;
  }
  std::fprintf(stderr, "Could not write the print: %s\n", why.c_str());
  MessageAtPlay(PrintFailedNotice);
}

// The partner must be a Printer, as AttachPrinter sets it; the machine's cycle count tells it when
// the bit was sent.
std::uint8_t exchange(void* partner, std::uint8_t bit_out) {
  return static_cast<Printer*>(partner)->Exchange(bit_out, GB->Devices.Cycle);
}

// One printer serves the whole program, so the pointer kept in the machine's link stays valid from
// game to game.
Printer printer{.Output = print_out};

}  // namespace

std::string PrintFileName(std::string_view game_path, int number) {
  const std::size_t slash = game_path.rfind('/');
  const std::size_t file = slash == std::string_view::npos ? 0 : slash + 1;
  std::size_t end = game_path.rfind('.');
  // A last dot inside the directory part, or one that starts the file name, is no extension. In
  // "my.games/Quest" the dot is at 2 and the name starts at 9, so the whole path is kept.
  if (end == std::string_view::npos || end <= file) end = game_path.size();
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, "-print-%03d.png", number);
  return std::string(game_path.substr(0, end)) + suffix;
}

std::vector<std::uint8_t> PrintPicture(const PrintJob& job, int* height) {
  const int before = job.MarginBefore * PrintMarginRows;
  const int after = job.MarginAfter * PrintMarginRows;
  *height = before + job.Rows + after;
  // Filling with white makes both margins at once, and only the image is written below. Margins of
  // 1 and 3 around 144 rows give 16 + 144 + 48 = 208 rows, with the image starting at byte 16 *
  // 160 * 3 = 7680.
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(*height) * PrintWidth * 3, 0xFF);
  std::uint8_t* out = rgb.data() + static_cast<std::size_t>(before) * PrintWidth * 3;
  for (const std::uint8_t shade :
       job.Shades.first(static_cast<std::size_t>(job.Rows) * PrintWidth)) {
    // The mask keeps the index inside the four greys.
    const std::uint8_t grey = ShadeGrey[shade & 3];
    *out++ = grey;
    *out++ = grey;
    *out++ = grey;
  }
  return rgb;
}

int WritePrint(const PrintJob& job, std::string_view game_path, std::string* written,
               std::string* why) {
  std::string path;
  // An empty path means no free name yet, so the loop ends at the lowest free number.
  for (int number = 1; number <= MaxPrintNumber && path.empty(); ++number) {
    std::string candidate = PrintFileName(game_path, number);
    if (name_free(candidate)) path = std::move(candidate);
  }
  if (path.empty()) {
    *why = PrintableName(PrintFileName(game_path, MaxPrintNumber)) +
           " and every number before it are taken";
    return 0;
  }
  int height = 0;
  const std::vector<std::uint8_t> rgb = PrintPicture(job, &height);
  const std::vector<std::uint8_t> png = EncodePng(PrintWidth, height, rgb);
  std::string refusal;
  if (png.empty() ||
      GXSaveMemoryToFile(png.data(), static_cast<int>(png.size()), path.c_str(), &refusal) == 0) {
    *why = PrintableName(path) + (refusal.empty() ? "" : " (" + refusal + ")");
    return 0;
  }
  *written = path;
  return 1;
}

void AttachPrinter() {
  // Emptied before it is plugged in, so nothing left from an earlier game reaches this one's
  // prints. A set Exchange also makes StartNetLink refuse the port.
  printer.Reset();
  GB->Link = SerialLink{.Exchange = exchange, .Partner = &printer};
}

}  // namespace gb
