// gbasm: assembles one source file into a cartridge image.
//
//   gbasm [-f] [-o output] source.asm
//
// -f sets the header's complement check and global checksum. Without -o the
// image goes beside the source, its extension replaced by ".gb". The image is
// written under a temporary name and renamed, so a failed run leaves an
// existing image as it was.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "tools/gbasm/gbasm.h"

namespace {

constexpr const char* Usage = "usage: gbasm [-f] [-o output] source.asm\n";

bool write_image(const std::string& path, const std::vector<std::uint8_t>& image) {
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  const std::string temporary = path + ".tmp";
  std::unique_ptr<std::FILE, Closer> file(std::fopen(temporary.c_str(), "wb"));
  if (!file) return false;
  const bool written = std::fwrite(image.data(), 1, image.size(), file.get()) == image.size();
  const bool closed = std::fclose(file.release()) == 0;
  if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

std::string default_output(const std::string& source) {
  const std::size_t slash = source.rfind('/');
  const std::size_t dot = source.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return source + ".gb";
  return source.substr(0, dot) + ".gb";
}

}  // namespace

int main(int argc, char** argv) {
  bool fix = false;
  std::string output;
  std::string source;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-f" || arg == "--fix-checksums") {
      fix = true;
    } else if (arg == "-o" && i + 1 < argc) {
      output = argv[++i];
    } else if (!arg.empty() && arg.front() != '-' && source.empty()) {
      source = arg;
    } else {
      std::fputs(Usage, stderr);
      return 1;
    }
  }
  if (source.empty()) {
    std::fputs(Usage, stderr);
    return 1;
  }
  if (output.empty()) output = default_output(source);

  gb::AsmResult result = gb::AssembleFile(source);
  if (!result.Ok) {
    std::fprintf(stderr, "%s\n", result.Error.c_str());
    return 1;
  }
  if (fix) gb::FixChecksums(result.Image);
  if (!write_image(output, result.Image)) {
    std::fprintf(stderr, "gbasm: cannot write '%s'\n", output.c_str());
    return 1;
  }
  return 0;
}
