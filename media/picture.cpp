// IFF ILBM pictures.
//
// Loading: LoadPicture reads the whole file, then offers the bytes to each
// loader of PictureFunction. LoadLBM checks the FORM/ILBM header, finds the
// BMHD, CMAP and BODY chunks with GetSection (in any order), fills a planar
// buffer from the BODY (raw or ByteRun1) and converts the interleaved planes
// into one byte per pixel. Every length read from the file is checked against
// the bytes actually present before it is used, and the picture's size is
// bounded before anything is allocated for it.
//
// Saving: SaveLBM builds BMHD, CMAP and an uncompressed 8-plane BODY, lays the
// whole file out in one block and hands it to GXSaveMemoryToFile.
#include "media/picture.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "media/png.h"

namespace gb {

std::array<PictureLoader, 1> PictureFunction = {LoadLBM};
std::array<PictureSaver, 2> SaveFunction = {SaveLBM, SavePNG};
int HiEndian = 0;

namespace {

constexpr int FormHeaderBytes = 12;  // "FORM", length, "ILBM"
constexpr int ChunkHeaderBytes = 8;  // identifier, length
constexpr int BmhdBytes = 20;
constexpr int MaxPlanes = 8;
constexpr int MaxColours = 256;
constexpr int BytesPerColour = 3;  // red, green, blue in a CMAP

// Byte positions inside a BMHD.
constexpr int BmhdWidth = 0;
constexpr int BmhdHeight = 2;
constexpr int BmhdPlanes = 8;
constexpr int BmhdCompression = 10;
constexpr int BmhdXAspect = 14;
constexpr int BmhdYAspect = 15;
constexpr int BmhdPageWidth = 16;
constexpr int BmhdPageHeight = 18;

// What a saved BMHD says about the screen the picture was made on.
constexpr int SavePlanes = 8;
constexpr int SavePageWidth = 320;
constexpr int SavePageHeight = 200;

constexpr int ByteRunNoOp = -128;  // ByteRun1 control byte that stands for nothing

void SetHiEndian() {
  HiEndian = std::endian::native == std::endian::big ? 1 : 0;
}

// IFF numbers are big-endian whatever the host; these read and store them a
// byte at a time, so the host's own order never matters.
std::uint32_t ReadWord(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) << 8 | at[1];
}

std::uint32_t ReadLong(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) << 24 | static_cast<std::uint32_t>(at[1]) << 16 |
         static_cast<std::uint32_t>(at[2]) << 8 | at[3];
}

void WriteByte(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value);
}

void WriteWord(std::uint8_t* at, std::uint32_t value) {
  WriteByte(at, value >> 8);
  WriteByte(at + 1, value);
}

void WriteLong(std::uint8_t* at, std::uint32_t value) {
  WriteWord(at, value >> 16);
  WriteWord(at + 2, value);
}

// Bytes of one plane's row: whole 16-bit words.
std::int64_t plane_row_bytes(std::int64_t width) {
  return 2 * ((width + 15) / 16);
}

void free_block(void* block) {
  if (block != nullptr) {
    GXFreeMem(block);
  }
}

// The parts of a load that must be released if it fails half way.
struct LbmLoad {
  Picture* picture = nullptr;
  std::uint8_t* planar = nullptr;
  int from_left = 0;  // BODY bytes not yet decoded
  int to_left = 0;    // planar bytes not yet filled
  int planar_size = 0;
};

int decode_byterun1(const std::uint8_t* body, int body_length, LbmLoad& load) {
  int in = 0;
  int out = 0;
  while (in < body_length && out < load.planar_size) {
    // The control byte is signed: 0 to 127 copy, -1 to -127 repeat.
    const int byte = body[in++];
    const int control = byte < 0x80 ? byte : byte - 0x100;
    if (control >= 0) {
      const int count = control + 1;
      if (body_length - in < count || load.planar_size - out < count) {
        GXPrintf("fail 2\n");
        load.from_left = body_length - in;
        load.to_left = load.planar_size - out;
        return 0;
      }
      std::memcpy(load.planar + out, body + in, static_cast<std::size_t>(count));
      in += count;
      out += count;
    } else if (control != ByteRunNoOp) {
      const int count = 1 - control;
      if (in >= body_length) {
        GXPrintf("fail 3\n");
        load.from_left = 0;
        load.to_left = load.planar_size - out;
        return 0;
      }
      if (load.planar_size - out < count) {
        GXPrintf("fail 4\n");
        load.from_left = body_length - in;
        load.to_left = load.planar_size - out;
        return 0;
      }
      std::memset(load.planar + out, body[in++], static_cast<std::size_t>(count));
      out += count;
    }
  }
  load.from_left = body_length - in;
  load.to_left = load.planar_size - out;
  GXPrintf("After interleaving bitmap\n");
  GXPrintf("nfrom=%d; nto=%d; nloop=%d\n", load.from_left, load.to_left, load.planar_size);
  return 1;
}

int load_lbm(const std::uint8_t* bytes, int size, LbmLoad& load) {
  if (bytes == nullptr || size < FormHeaderBytes) {
    return 0;
  }
  if (std::memcmp(bytes, "FORM", 4) != 0 || std::memcmp(bytes + 8, "ILBM", 4) != 0) {
    return 0;
  }
  const std::uint8_t* chunks = bytes + FormHeaderBytes;
  const int chunk_bytes = size - FormHeaderBytes;

  const std::uint8_t* bmhd = nullptr;
  int bmhd_length = 0;
  if (!GetSection(&bmhd, &bmhd_length, chunks, "BMHD", chunk_bytes)) {
    return 0;
  }
  if (bmhd_length != BmhdBytes) {
    return 0;
  }
  const int planes = bmhd[BmhdPlanes];
  if (planes > MaxPlanes) {
    return 0;
  }
  const int width = static_cast<int>(ReadWord(bmhd + BmhdWidth));
  const int height = static_cast<int>(ReadWord(bmhd + BmhdHeight));
  // A picture without pixels, or one larger than any this system draws, is a
  // damaged header: refusing it here keeps every size below within an int.
  if (width == 0 || height == 0) {
    return 0;
  }
  if (std::int64_t{width} * height > MaxPicturePixels) {
    return 0;
  }

  load.picture = static_cast<Picture*>(GXGetMem(sizeof(Picture), MemClear));
  if (load.picture == nullptr) {
    return 0;
  }
  load.picture->Width = width;
  load.picture->Height = height;
  load.picture->BytesPerRow = width;
  GXPrintf("Bitmap dimensions %dx%dx%d\n", width, height, planes);

  const std::uint8_t* cmap = nullptr;
  int cmap_length = 0;
  if (!GetSection(&cmap, &cmap_length, chunks, "CMAP", chunk_bytes)) {
    return 0;
  }
  if (cmap_length % BytesPerColour != 0 || cmap_length / BytesPerColour > MaxColours) {
    return 0;
  }
  const int colours = cmap_length / BytesPerColour;
  // One entry more than needed, so that a picture without colours still gets
  // a real block and null keeps meaning "not made".
  load.picture->Palette =
      static_cast<GXColor*>(GXGetMem(static_cast<int>(sizeof(GXColor)) * (colours + 1), MemClear));
  if (load.picture->Palette == nullptr) {
    return 0;
  }
  load.picture->NumColors = colours;
  for (int i = 0; i < colours; ++i) {
    GXColor& entry = load.picture->Palette[i];
    entry.Red = cmap[i * BytesPerColour];
    entry.Green = cmap[i * BytesPerColour + 1];
    entry.Blue = cmap[i * BytesPerColour + 2];
    entry.Spare = 0;
  }

  const std::uint8_t* body = nullptr;
  int body_length = 0;
  if (!GetSection(&body, &body_length, chunks, "BODY", chunk_bytes)) {
    return 0;
  }
  const int row_bytes = static_cast<int>(plane_row_bytes(width));
  load.planar_size = row_bytes * height * planes;
  // The rows a short compressed BODY never reaches stay zero.
  load.planar = static_cast<std::uint8_t*>(GXGetMem(load.planar_size + 1, MemClear));
  if (load.planar == nullptr) {
    return 0;
  }
  load.to_left = load.planar_size;
  load.from_left = body_length;

  if (bmhd[BmhdCompression] == 0) {
    GXPrintf("Doing non-compressed loading\n");
    if (body_length != load.planar_size) {
      GXPrintf("fail 0\n");
      return 0;
    }
    std::memcpy(load.planar, body, static_cast<std::size_t>(body_length));
  } else {
    GXPrintf("Doing compressed loading\n");
    if (!decode_byterun1(body, body_length, load)) {
      return 0;
    }
  }

  GXPrintf("Converting from interleaved bitmaps to byte map\n");
  load.picture->Pixels = static_cast<std::uint8_t*>(GXGetMem(width * height, 0));
  if (load.picture->Pixels == nullptr) {
    return 0;
  }
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = load.planar + static_cast<std::ptrdiff_t>(y) * planes * row_bytes;
    std::uint8_t* pixel = load.picture->Pixels + static_cast<std::ptrdiff_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      const std::uint8_t mask = static_cast<std::uint8_t>(0x80u >> (x & 7));
      unsigned colour = 0;
      for (int p = 0; p < planes; ++p) {
        if (row[p * row_bytes + (x >> 3)] & mask) {
          colour |= 1u << p;
        }
      }
      pixel[x] = static_cast<std::uint8_t>(colour);
    }
  }
  return 1;
}

}  // namespace

int GetSection(const std::uint8_t** data, int* length, const std::uint8_t* bytes, const char* id,
               int size) {
  GXPrintf("Looking for %s\n", id);
  if (bytes == nullptr || id == nullptr || std::strlen(id) != 4) {
    return 0;
  }
  std::int64_t at = 0;
  // Each chunk header must be inside the bytes before it is read, and the
  // wanted chunk's data as well before it is handed out.
  while (size - at >= ChunkHeaderBytes) {
    const std::uint8_t* chunk = bytes + at;
    const std::int64_t remaining = size - at;
    const std::int64_t chunk_length = ReadLong(chunk + 4);
    if (std::memcmp(chunk, id, 4) == 0) {
      if (chunk_length > remaining - ChunkHeaderBytes) {
        return 0;
      }
      *data = chunk + ChunkHeaderBytes;
      *length = static_cast<int>(chunk_length);
      return 1;
    }
    std::int64_t step = ChunkHeaderBytes + chunk_length;
    if (step >= remaining) {
      return 0;
    }
    if (step & 1) {
      ++step;
    }
    at += step;
  }
  return 0;
}

Picture* LoadLBM(const std::uint8_t* bytes, int size) {
  GXPrintf("Entry:LoadLBM()\n");
  GXPrintf("Checking header\n");
  LbmLoad load;
  const int loaded = load_lbm(bytes, size, load);
  free_block(load.planar);
  if (loaded) {
    GXPrintf("Loaded LBM!!\n");
    return load.picture;
  }
  GXPrintf("nfrom=%d; nto=%d; nloop=%d\n", load.from_left, load.to_left, load.planar_size);
  GXPrintf("Failed to load as LBM\n");
  KillPicture(load.picture);
  return nullptr;
}

Picture* LoadPicture(const char* path) {
  SetHiEndian();
  int size = 0;
  std::uint8_t* bytes = GXLoadFileToMemory(path, &size);
  if (bytes == nullptr) {
    GXPrintf("Failed to load file\n");
    return nullptr;
  }
  Picture* picture = nullptr;
  for (std::size_t i = 0; i < PictureFunction.size() && picture == nullptr; ++i) {
    GXPrintf("Attempting to load as function type %d\n", static_cast<int>(i));
    picture = PictureFunction[i](bytes, size);
  }
  GXFreeMem(bytes);
  return picture;
}

void KillPicture(Picture* picture) {
  if (picture == nullptr) {
    return;
  }
  free_block(picture->Palette);
  free_block(picture->Pixels);
  GXFreeMem(picture);
}

Picture* CopyPicture(const Picture* picture) {
  if (picture == nullptr || picture->Pixels == nullptr) {
    return nullptr;
  }
  if (picture->Width < 0 || picture->Height < 0 || picture->BytesPerRow < picture->Width) {
    return nullptr;
  }
  if (picture->NumColors < 0 || picture->NumColors > MaxColours) {
    return nullptr;
  }
  if (picture->NumColors > 0 && picture->Palette == nullptr) {
    return nullptr;
  }
  const std::int64_t pixel_bytes = std::int64_t{picture->Width} * picture->Height;
  if (pixel_bytes >= std::numeric_limits<int>::max()) {
    return nullptr;
  }

  Picture* copy = static_cast<Picture*>(GXGetMem(sizeof(Picture), MemClear));
  if (copy == nullptr) {
    return nullptr;
  }
  copy->Width = picture->Width;
  copy->Height = picture->Height;
  // The copy is packed, so a source with wider rows still copies only its
  // pixels and the copy's rows are exactly as long as the buffer allows.
  copy->BytesPerRow = picture->Width;
  copy->NumColors = picture->NumColors;
  copy->Palette = static_cast<GXColor*>(
      GXGetMem(static_cast<int>(sizeof(GXColor)) * (picture->NumColors + 1), MemClear));
  copy->Pixels = static_cast<std::uint8_t*>(GXGetMem(static_cast<int>(pixel_bytes) + 1, 0));
  if (copy->Palette == nullptr || copy->Pixels == nullptr) {
    KillPicture(copy);
    return nullptr;
  }
  if (picture->NumColors > 0) {
    std::memcpy(copy->Palette, picture->Palette,
                sizeof(GXColor) * static_cast<std::size_t>(picture->NumColors));
  }
  for (int y = 0; y < picture->Height; ++y) {
    std::memcpy(copy->Pixels + static_cast<std::ptrdiff_t>(y) * picture->Width,
                picture->Pixels + static_cast<std::ptrdiff_t>(y) * picture->BytesPerRow,
                static_cast<std::size_t>(picture->Width));
  }
  return copy;
}

int WriteFileSection(const char* id, const std::uint8_t* data, int length, FileBuffer* file) {
  if (id == nullptr || std::strlen(id) != 4 || length < 0 || file == nullptr) {
    return 0;
  }
  const std::int64_t needed = std::int64_t{ChunkHeaderBytes} + length + (length & 1);
  if (needed > std::int64_t{file->Size} - file->Used) {
    return 0;
  }
  std::uint8_t* at = file->Bytes + file->Used;
  std::memcpy(at, id, 4);
  WriteLong(at + 4, static_cast<std::uint32_t>(length));
  if (length > 0) {
    std::memcpy(at + ChunkHeaderBytes, data, static_cast<std::size_t>(length));
  }
  if (length & 1) {
    WriteByte(at + ChunkHeaderBytes + length, 0);
  }
  file->Used += static_cast<int>(needed);
  return 1;
}

int SaveLBM(const char* path, const Picture* picture) {
  SetHiEndian();
  if (picture == nullptr || picture->Pixels == nullptr) {
    return 0;
  }
  GXPrintf("Bitmap size = %dx%d\n", picture->Width, picture->Height);
  // The BMHD holds 16-bit sizes and the CMAP at most 256 colours: a picture
  // beyond that would be written as a file that no loader reads back.
  if (picture->Width < 1 || picture->Width > 0xFFFF || picture->Height < 1 ||
      picture->Height > 0xFFFF || picture->BytesPerRow < picture->Width) {
    return 0;
  }
  if (picture->NumColors < 0 || picture->NumColors > MaxColours) {
    return 0;
  }
  if (picture->NumColors > 0 && picture->Palette == nullptr) {
    return 0;
  }

  const std::int64_t row_bytes = plane_row_bytes(picture->Width);
  const std::int64_t body_length = std::int64_t{picture->Height} * SavePlanes * row_bytes;
  const std::int64_t cmap_length = std::int64_t{picture->NumColors} * BytesPerColour;
  const std::int64_t form_length = 4 + (ChunkHeaderBytes + BmhdBytes) +
                                   (ChunkHeaderBytes + cmap_length + (cmap_length & 1)) +
                                   (ChunkHeaderBytes + body_length + (body_length & 1));
  const std::int64_t file_length = ChunkHeaderBytes + form_length;
  if (file_length > std::numeric_limits<int>::max()) {
    return 0;
  }

  std::array<std::uint8_t, BmhdBytes> bmhd{};
  WriteWord(bmhd.data() + BmhdWidth, static_cast<std::uint32_t>(picture->Width));
  WriteWord(bmhd.data() + BmhdHeight, static_cast<std::uint32_t>(picture->Height));
  WriteByte(bmhd.data() + BmhdPlanes, SavePlanes);
  WriteByte(bmhd.data() + BmhdXAspect, 1);
  WriteByte(bmhd.data() + BmhdYAspect, 1);
  WriteWord(bmhd.data() + BmhdPageWidth, SavePageWidth);
  WriteWord(bmhd.data() + BmhdPageHeight, SavePageHeight);

  auto* cmap = static_cast<std::uint8_t*>(GXGetMem(static_cast<int>(cmap_length) + 1, 0));
  auto* body = static_cast<std::uint8_t*>(GXGetMem(static_cast<int>(body_length), MemClear));
  auto* file = static_cast<std::uint8_t*>(GXGetMem(static_cast<int>(file_length), 0));
  int written = 0;
  if (cmap != nullptr && body != nullptr && file != nullptr) {
    for (int i = 0; i < picture->NumColors; ++i) {
      cmap[i * BytesPerColour] = picture->Palette[i].Red;
      cmap[i * BytesPerColour + 1] = picture->Palette[i].Green;
      cmap[i * BytesPerColour + 2] = picture->Palette[i].Blue;
    }
    for (int y = 0; y < picture->Height; ++y) {
      const std::uint8_t* pixel =
          picture->Pixels + static_cast<std::ptrdiff_t>(y) * picture->BytesPerRow;
      std::uint8_t* row = body + static_cast<std::ptrdiff_t>(y) * SavePlanes * row_bytes;
      for (int x = 0; x < picture->Width; ++x) {
        const std::uint8_t mask = static_cast<std::uint8_t>(0x80u >> (x & 7));
        for (int p = 0; p < SavePlanes; ++p) {
          if (pixel[x] & (1u << p)) {
            row[p * row_bytes + (x >> 3)] |= mask;
          }
        }
      }
    }
    FileBuffer out{file, static_cast<int>(file_length), 0};
    std::copy_n("FORM", 4, file);
    WriteLong(file + 4, static_cast<std::uint32_t>(form_length));
    std::copy_n("ILBM", 4, file + 8);
    out.Used = FormHeaderBytes;
    written = WriteFileSection("BMHD", bmhd.data(), BmhdBytes, &out) &&
              WriteFileSection("CMAP", cmap, static_cast<int>(cmap_length), &out) &&
              WriteFileSection("BODY", body, static_cast<int>(body_length), &out) &&
              GXSaveMemoryToFile(file, out.Used, path);
  }
  free_block(file);
  free_block(body);
  free_block(cmap);
  return written ? 1 : 0;
}

int SavePNG(const char* path, const Picture* picture) {
  if (picture == nullptr || picture->Pixels == nullptr || picture->Width < 1 ||
      picture->Height < 1 || picture->BytesPerRow < picture->Width ||
      static_cast<std::int64_t>(picture->Width) * picture->Height > MaxPicturePixels)
    return 0;
  // Each pixel's colour through the palette; one without an entry is black.
  std::vector<std::uint8_t> rgb;
  rgb.reserve(static_cast<std::size_t>(picture->Width) * picture->Height * 3);
  for (int y = 0; y < picture->Height; ++y) {
    const std::uint8_t* row = picture->Pixels + static_cast<std::size_t>(y) * picture->BytesPerRow;
    for (int x = 0; x < picture->Width; ++x) {
      GXColor colour{};
      if (picture->Palette != nullptr && row[x] < picture->NumColors)
        colour = picture->Palette[row[x]];
      rgb.insert(rgb.end(), {colour.Red, colour.Green, colour.Blue});
    }
  }
  const std::vector<std::uint8_t> file = EncodePng(picture->Width, picture->Height, rgb);
  if (file.empty()) return 0;
  return GXSaveMemoryToFile(file.data(), static_cast<int>(file.size()), path);
}

int SavePicture(const char* path, const Picture* picture, int type) {
  if (type < 0 || type >= static_cast<int>(SaveFunction.size())) {
    return 0;
  }
  return SaveFunction[static_cast<std::size_t>(type)](path, picture);
}

GXImage* GXPictureToImage(const Picture* picture, int transparent, int transparent_colour) {
  if (picture == nullptr || picture->Width < 0 || picture->Height < 0) return nullptr;
  if (picture->Width > 0 && picture->Height > 0 &&
      (picture->Pixels == nullptr || picture->BytesPerRow < picture->Width))
    return nullptr;
  GXImage* image = GXMakeImage(picture->Width, picture->Height);
  image->Transparent = transparent;
  // Values without a palette entry keep colour 0, and so does an entry no
  // colour number is free for.
  std::array<std::uint8_t, NumScreenColours> map{};
  const int colours = picture->Palette != nullptr ? std::clamp(picture->NumColors, 0, 256) : 0;
  for (int i = 0; i < colours; ++i)
    map[i] = static_cast<std::uint8_t>(std::max(GXMapColor(&picture->Palette[i]), 0));
  for (int y = 0; y < picture->Height; ++y) {
    const std::uint8_t* from = picture->Pixels + static_cast<long long>(y) * picture->BytesPerRow;
    std::uint8_t* to = image->Pixels + static_cast<long long>(y) * image->BytesPerRow;
    for (int x = 0; x < picture->Width; ++x)
      to[x] = transparent && from[x] == transparent_colour ? 0 : map[from[x]];
  }
  return image;
}

Picture* GXGetPicture(const GXImage* image, const GXRect* rect) {
  if (image == nullptr || rect == nullptr || rect->Width < 0 || rect->Height < 0) return nullptr;
  const long long bytes = static_cast<long long>(rect->Width) * rect->Height;
  auto* picture = static_cast<Picture*>(GXGetMem(sizeof(Picture), MemClear));
  std::uint8_t* pixels =
      bytes <= std::numeric_limits<int>::max()
          ? static_cast<std::uint8_t*>(GXGetMem(static_cast<int>(bytes), MemClear))
          : nullptr;
  auto* palette =
      static_cast<GXColor*>(GXGetMem(static_cast<int>(sizeof(GXColor)) * NumScreenColours, 0));
  if (picture == nullptr || pixels == nullptr || palette == nullptr) {
    GXFreeMem(picture);
    GXFreeMem(pixels);
    GXFreeMem(palette);
    GXQuitCode("GXGetPicture():Whoops!\n");
  }
  picture->Width = rect->Width;
  picture->Height = rect->Height;
  picture->BytesPerRow = rect->Width;
  picture->Pixels = pixels;
  picture->NumColors = NumScreenColours;
  picture->Palette = palette;
  std::copy(MasterPalette.begin(), MasterPalette.end(), palette);
  // The part of the rectangle off the image stays 0.
  GXCopyOut(image, *rect, pixels);
  return picture;
}

int LoadPointerPicture(int (*use)(const PointerShape& shape)) {
  Picture* picture = LoadPicture(MousePointerPath);
  if (picture == nullptr) return 0;
  const PointerShape shape{picture->Width,  picture->Height,  picture->BytesPerRow,
                           picture->Pixels, picture->Palette, picture->NumColors};
  const int used = use(shape);
  KillPicture(picture);
  return used;
}

}  // namespace gb
