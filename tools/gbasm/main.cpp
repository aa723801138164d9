// gbasm: assembles one source file into a cartridge image.
//
//   gbasm [-f] [-o output] source.asm
//
// -f (--fix-checksums) sets the header's complement check and global checksum. Without -o the
// image goes beside the source, its extension replaced by ".gb". The image is
// written under a temporary name and renamed, so a failed run leaves an
// existing image as it was.
#include <getopt.h>

#include <array>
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
  // "-": the source comes back in its place as code 1; ":": getopt prints
  // nothing itself, the usage line says it all.
  constexpr std::array<option, 2> long_options{{
      {"fix-checksums", no_argument, nullptr, 'f'},
      {nullptr, 0, nullptr, 0},
  }};
  opterr = 0;
  const auto take_source = [&](const char* name) {
    if (name[0] == '\0' || name[0] == '-' || !source.empty()) return false;
    source = name;
    return true;
  };
  int code = 0;
  while ((code = getopt_long(argc, argv, "-:fo:", long_options.data(), nullptr)) != -1) {
    bool ok = true;
    switch (code) {
      case 'f':
        fix = true;
        break;
      case 'o':
        output = optarg;
        break;
      case 1:
        ok = take_source(optarg);
        break;
      default:
        ok = false;
        break;
    }
    if (!ok) {
      std::fputs(Usage, stderr);
      return 1;
    }
  }
  for (; optind < argc; ++optind) {
    if (!take_source(argv[optind])) {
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
