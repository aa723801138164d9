// artwork: draws the front end's pictures and font and writes them into a
// directory (the project keeps the results in gfx/).
//
//   artwork OUTPUT_DIR [--previews DIR] [--mockups DIR]
//
// --previews writes each picture as a PPM, three times enlarged, with the
// see-through colour of the gadgets in teal; --mockups loads the written
// files back and composes the front end's screens from them.
#include <getopt.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "media/picture.h"
#include "platform/gfx_mem.h"
#include "tools/artwork/console_art.h"
#include "tools/artwork/font_art.h"
#include "tools/artwork/gadget_art.h"
#include "tools/artwork/mockups.h"
#include "tools/artwork/pointer_art.h"

namespace {

constexpr int PreviewScale = 3;

struct Output {
  const char* Name;
  gb::Picture* (*Make)();
};

int usage() {
  std::fprintf(stderr, "usage: artwork OUTPUT_DIR [--previews DIR] [--mockups DIR]\n");
  return 1;
}

int save(const gb::Picture* picture, const std::string& path) {
  if (gb::SavePicture(path.c_str(), picture, gb::PictureTypeLBM)) return 1;
  std::fprintf(stderr, "artwork: cannot write %s\n", path.c_str());
  return 0;
}

int write_previews(const char* dir, const gb::Picture* picture, const char* name) {
  constexpr gb::GXColor teal{0, 110, 110, 0};
  const std::string path = std::string(dir) + "/" + name + ".ppm";
  if (gb::artwork::WritePreview(picture, path.c_str(), PreviewScale, &teal)) return 1;
  std::fprintf(stderr, "artwork: cannot write %s\n", path.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* output = nullptr;
  const char* previews = nullptr;
  const char* mockups = nullptr;
  // "-": OUTPUT_DIR comes back in its place as code 1; ":": getopt prints
  // nothing itself, the usage line says it all.
  constexpr int previews_code = 256;
  constexpr int mockups_code = 257;
  constexpr std::array<option, 3> long_options{{
      {"previews", required_argument, nullptr, previews_code},
      {"mockups", required_argument, nullptr, mockups_code},
      {nullptr, 0, nullptr, 0},
  }};
  opterr = 0;
  const auto take_output = [&](const char* name) {
    if (name[0] == '-' || output != nullptr) return false;
    output = name;
    return true;
  };
  int code = 0;
  while ((code = getopt_long(argc, argv, "-:", long_options.data(), nullptr)) != -1) {
    if (code == previews_code) {
      previews = optarg;
    } else if (code == mockups_code) {
      mockups = optarg;
    } else if (code != 1 || !take_output(optarg)) {
      return usage();
    }
  }
  for (; optind < argc; ++optind) {
    if (!take_output(argv[optind])) return usage();
  }
  if (output == nullptr) return usage();

  const std::string dir = std::string(output) + "/";
  constexpr Output pictures[] = {
      {"pointer", gb::artwork::MakePointer},
      {"gadgets", gb::artwork::MakeGadgets},
      {"gameboy", gb::artwork::MakeConsole},
      {"topaz11", gb::artwork::MakeFontPicture},
  };
  int ok = 1;
  for (const Output& out : pictures) {
    gb::Picture* picture = out.Make();
    ok &= save(picture, dir + out.Name + ".pic");
    if (out.Make == gb::artwork::MakeFontPicture) ok &= save(picture, dir + out.Name + ".iff");
    if (previews != nullptr) ok &= write_previews(previews, picture, out.Name);
    gb::KillPicture(picture);
  }
  const std::string cut = gb::artwork::MakeFontCutFile();
  const std::string cut_path = dir + "topaz11.txt";
  if (!gb::GXSaveMemoryToFile(cut.data(), static_cast<int>(cut.size()), cut_path.c_str())) {
    std::fprintf(stderr, "artwork: cannot write %s\n", cut_path.c_str());
    ok = 0;
  }
  if (ok && mockups != nullptr) ok = gb::artwork::WriteMockups(output, mockups, PreviewScale);
  return ok ? 0 : 1;
}
