// The file list's scrolling: a frame of scrolling renders only the rows that
// come into view and puts the view on the screen in at most two copies, so
// holding a cursor key (2 rows a frame) costs a small part of a full redraw.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/scroll.h"
#include "frontend/widgets.h"
#include "platform/gfx_mem.h"

namespace gb {
namespace {

constexpr int GlyphWidth = 8;
constexpr int GlyphHeight = 11;

// A font whose glyphs are solid blocks on one strip, like the real one.
struct BenchFont {
  BenchFont() {
    image = GXMakeImage(224 * GlyphWidth, GlyphHeight);
    image->Transparent = 1;
    for (int i = 0; i < image->BytesPerRow * image->Height; ++i)
      image->Pixels[i] = i % GlyphWidth == GlyphWidth - 1 ? 0 : 1;
    for (int c = 32; c < 256; ++c)
      chars[c] = TXChar{(c - 32) * GlyphWidth, 0, GlyphWidth, GlyphHeight, 0, 0, 0, 0};
    chars[TXSpaceCode].Blank = 1;
    font = TXFont{GlyphWidth, GlyphHeight, 0, 0, 0, 0, 0, image, TXNumChars, chars.data()};
  }
  ~BenchFont() { GXKillImage(image); }
  GXImage* image;
  std::array<TXChar, TXNumChars> chars{};
  TXFont font{};
};

// A 192 x 156 window over `lines` lines of 20 characters.
WindowData* make_list(int lines, const TXFont* font) {
  WindowData* window = MakeScrollWindow(List.Width, List.Height);
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(lines));
  for (int i = 0; i < lines; ++i)
    names.push_back("cartridge-" + std::to_string(100000 + i) + ".gb");
  std::vector<const char*> texts;
  texts.reserve(names.size());
  for (const std::string& name : names) texts.push_back(name.c_str());
  const std::vector<const TXFont*> fonts(texts.size(), font);
  const std::vector<int> keys(texts.size(), ItemFile);
  window->Items = MakeItemData(lines, texts.data(), fonts.data(), keys.data());
  ClearWindow(window, 2);
  for (int row = 0; row < window->Height; ++row) DrawLine(window, row);
  GXDoBlit();
  return window;
}

void run_scroll(benchmark::State& state, int rows_per_frame) {
  if (ScreenImage == nullptr) ScreenImage = GXMakeImage(ScreenWidth, ScreenHeight);
  BenchFont font;
  WindowData* window = make_list(1000, &font.font);
  const int max_scroll = ListHeight(window->Items) - window->Height;
  int offset = 0;
  for (auto _ : state) {
    offset = offset + rows_per_frame > max_scroll ? 0 : offset + rows_per_frame;
    ScrollWindow(window, offset);
    DrawWindow(window, List.X, List.Y, ScreenImage);
    GXDoBlit();
  }
  KillWindowItemData(window);
  KillScrollWindow(window);
}

// Holding a cursor key: 2 new rows a frame.
void BM_ScrollTwoRows(benchmark::State& state) {
  run_scroll(state, 2);
}
BENCHMARK(BM_ScrollTwoRows);

// A knob drag far enough to render the whole view anew every frame.
void BM_ScrollWholeView(benchmark::State& state) {
  run_scroll(state, List.Height + 1);
}
BENCHMARK(BM_ScrollWholeView);

// Opening a directory of 40,000 files whose names share a 240-byte prefix:
// the listing, the kinds of the entries and the sort (at most 0.3 s). The
// directory is made once, in the temporary directory, and removed at exit.
void BM_ListHugeDirectory(benchmark::State& state) {
  static const std::string directory = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "gb-list-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return std::string();
    const std::string prefix(240, 'n');
    for (int i = 0; i < 40000; ++i) {
      std::string name = pattern;
      name += "/";
      name += prefix;
      name += std::to_string(i * 7919 % 40000);
      const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd >= 0) ::close(fd);
    }
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(directory, ignored);
    });
    return pattern + "/";
  }();
  if (directory.empty()) {
    state.SkipWithError("cannot make the directory");
    return;
  }
  WindowData* window = MakeScrollWindow(List.Width, List.Height);
  for (auto _ : state) {
    if (!MakeFileList(window, directory.c_str())) state.SkipWithError("cannot list it");
    KillWindowItemData(window);
  }
  KillScrollWindow(window);
}
BENCHMARK(BM_ListHugeDirectory)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace gb
