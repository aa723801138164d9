// IFF ILBM pictures: loading, copying, releasing and saving.
//
// A file is read whole into memory and handed to each loader of
// PictureFunction in turn; only the IFF ILBM loader reads anything. A loader
// stays inside the bytes it is given: every chunk header it passes and every
// chunk it uses must lie within them, or the load fails with nothing leaked.
// Saving builds the complete file in memory and writes it in one piece through
// GXSaveMemoryToFile, so a failed write leaves the previous file as it was.
// Every block of a Picture comes from GXGetMem and goes back with KillPicture.
#pragma once

#include <array>
#include <cstdint>

#include "platform/gfx_mem.h"
#include "platform/mouse.h"

namespace gb {

struct Picture {
  std::int32_t Width;
  std::int32_t Height;
  std::int32_t BytesPerRow;
  std::uint8_t* Pixels;    // one byte per pixel, a colour number of Palette; owned
  std::int32_t NumColors;  // 0 to 256
  GXColor* Palette;        // NumColors entries, owned
};

// Null for a null picture or one whose pixels do not cover its size.
// Pixel values without a palette entry become colour 0.
GXImage* GXPictureToImage(const Picture* picture, int transparent, int transparent_colour);
// The part of the rectangle outside the image reads as colour 0; null for a
// null image or rectangle, or a rectangle of negative size.
Picture* GXGetPicture(const GXImage* image, const GXRect* rect);

// The mouse's pointer loader (platform/mouse.h): loads MousePointerPath and
// hands it to `use`; 0 when it cannot be loaded.
int LoadPointerPicture(int (*use)(const PointerShape& shape));

Picture* LoadPicture(const char* path);
Picture* CopyPicture(const Picture* picture);
void KillPicture(Picture* picture);
int SavePicture(const char* path, const Picture* picture, int type);

// Picture types of SavePicture.
constexpr int PictureTypeLBM = 0;
constexpr int PictureTypePNG = 1;  // 8-bit RGB, each pixel's colour through the palette

// The largest picture a loader accepts, in pixels (width x height); a header
// asking for more is taken as damaged rather than allocated.
constexpr std::int64_t MaxPicturePixels = std::int64_t{1} << 24;

// A loader takes a whole file's bytes and returns a new picture or null.
using PictureLoader = Picture* (*)(const std::uint8_t* bytes, int size);
// A saver writes a picture to a file: 1 on success, 0 on failure.
using PictureSaver = int (*)(const char* path, const Picture* picture);

extern std::array<PictureLoader, 1> PictureFunction;  // LoadLBM
extern std::array<PictureSaver, 2> SaveFunction;      // by type: SaveLBM, SavePNG
extern int HiEndian;  // 1 on a host that stores the most significant byte first

Picture* LoadLBM(const std::uint8_t* bytes, int size);
int SaveLBM(const char* path, const Picture* picture);
int SavePNG(const char* path, const Picture* picture);

// Finds the chunk `id` (4 characters) among the `size` bytes of chunks that
// follow the FORM header. On success `data` points at the chunk's data and
// `length` holds its length, both inside the given bytes; returns 1, else 0.
int GetSection(const std::uint8_t** data, int* length, const std::uint8_t* bytes, const char* id,
               int size);

// A file being built in memory: `Size` bytes at `Bytes`, `Used` of them written.
struct FileBuffer {
  std::uint8_t* Bytes;
  int Size;
  int Used;
};

// Appends one chunk: the identifier, the big-endian length, the data and a pad
// byte 0 after data of odd length. Returns 0 when the identifier is not
// exactly 4 characters long or the buffer has no room for the chunk, else 1.
int WriteFileSection(const char* id, const std::uint8_t* data, int length, FileBuffer* file);

}  // namespace gb
