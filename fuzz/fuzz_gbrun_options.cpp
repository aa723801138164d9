// Any bytes as the headless runner's joypad script, and as its command
// line (arguments split at zero bytes): parsing either fails with a reason
// or gives steps and options the runner can use.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/gbrun.h"

using namespace gb;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  std::vector<InputStep> steps;
  std::string error;
  if (ParseInputScript(text, &steps, &error) == 1) {
    for (std::uint32_t frame : {0u, 1u, 599u, 0xFFFFFFFFu}) PadAtFrame(steps, frame);
  } else if (error.empty()) {
    std::abort();
  }

  std::vector<std::string> words;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= size; ++i) {
    if (i == size || data[i] == 0) {
      words.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  std::vector<const char*> args;
  for (const std::string& word : words) args.push_back(word.c_str());
  RunOptions options;
  error.clear();
  if (ParseRunOptions(std::span<const char* const>(args), &options, &error) == 0 && error.empty())
    std::abort();
  return 0;
}
