// IFF ILBM pictures: loading, copying, releasing and saving.
// (Declarations shared with the rest of the system; the owner of this module
// extends this header, keeping these names and types.)
#pragma once

#include <cstdint>

#include "platform/gfx_mem.h"

namespace gb {

struct Picture {
  std::int32_t Width;
  std::int32_t Height;
  std::int32_t BytesPerRow;
  std::uint8_t* Pixels;  // one byte per pixel, a colour number of Palette; owned
  std::int32_t NumColors;  // 0 to 256
  GXColor* Palette;        // NumColors entries, owned
};

Picture* LoadPicture(const char* path);
Picture* CopyPicture(const Picture* picture);
void KillPicture(Picture* picture);
int SavePicture(const char* path, const Picture* picture, int type);

}  // namespace gb
