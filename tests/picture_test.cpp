// IFF ILBM pictures: files built byte by byte in the tests, round trips
// through SaveLBM, and damaged files that must load as null.
#include "media/picture.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/temp_dir.h"

namespace gb {
namespace {

using testing::TempDir;

using Bytes = std::vector<std::uint8_t>;

// A file that cannot be opened gives an empty vector, so a comparison with expected bytes fails
// instead of crashing.
Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Replaces any old contents. The stream is flushed and closed on return, so the file can be read
// at once.
void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Appends the high byte first, as IFF stores its lengths: 23856 becomes 00 00 5D 30.
void PutLong(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

// The reverse of PutLong. The caller must make sure that four bytes exist from `at` on. The top
// bytes are widened before the shift, so 0x80 and above cannot overflow an int.
std::uint32_t GetLong(const Bytes& bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
         std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

// The id must be four characters long. Data holds the contents without a pad byte, which Iff adds.
struct Chunk {
  std::string id;
  Bytes data;
};

// Fills in size, plane count and compression (0 raw, 1 ByteRun1) and leaves the other bytes zero.
// Length must be at least 4; values other than 20 build headers the loader has to refuse.
Chunk Bmhd(int width, int height, int planes, int compression, std::size_t length = 20) {
  Bytes data(length, 0);
  data[0] = static_cast<std::uint8_t>(width >> 8);
  data[1] = static_cast<std::uint8_t>(width);
  data[2] = static_cast<std::uint8_t>(height >> 8);
  data[3] = static_cast<std::uint8_t>(height);
  if (length > 8) {
    data[8] = static_cast<std::uint8_t>(planes);
  }
  if (length > 10) {
    data[10] = static_cast<std::uint8_t>(compression);
  }
  return {"BMHD", data};
}

// Red rises while green falls, so swapped components show. Values wrap at 256, and an odd number
// of colours gives an odd chunk length.
Chunk Cmap(int colours) {
  Bytes data;
  for (int i = 0; i < colours; ++i) {
    data.push_back(static_cast<std::uint8_t>(i));
    data.push_back(static_cast<std::uint8_t>(255 - i));
    data.push_back(static_cast<std::uint8_t>(i * 7));
  }
  return {"CMAP", data};
}

Bytes Iff(const std::vector<Chunk>& chunks, const char* form = "FORM", const char* type = "ILBM") {
  Bytes out(form, form + 4);
  PutLong(out, 0);  // the loader does not read the FORM length
  out.insert(out.end(), type, type + 4);
  for (const Chunk& chunk : chunks) {
    out.insert(out.end(), chunk.id.begin(), chunk.id.end());
    PutLong(out, static_cast<std::uint32_t>(chunk.data.size()));
    out.insert(out.end(), chunk.data.begin(), chunk.data.end());
    // The pad byte keeps the next chunk on an even offset and is not counted in the length: three
    // bytes of data are stored with length 3 but take up four.
    if (chunk.data.size() & 1) {
      out.push_back(0);
    }
  }
  return out;
}

// The caller owns the result and frees it with KillPicture.
Picture* Load(const Bytes& file) {
  return LoadLBM(file.data(), static_cast<int>(file.size()));
}

// A picture made in memory the way the program makes them.
struct OwnedPicture {
  // Points into the two vectors below, so it is valid only while this object lives, and a copy of
  // the object would still point at the first one's data. The vectors own the memory, so this
  // picture must not go to KillPicture.
  Picture picture{};
  std::vector<std::uint8_t> pixels;
  std::vector<GXColor> palette;

  OwnedPicture(int width, int height, int colours) : pixels(width * height), palette(colours) {
    for (int i = 0; i < colours; ++i) {
      palette[i] = GXColor{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 3),
                           static_cast<std::uint8_t>(255 - i), 0};
    }
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      // The remainder keeps each pixel inside the palette, and 256 stands in when there are no
      // colours, which avoids a division by zero. With 5 colours pixel 8 is (296 + 1) % 5 = 2.
      pixels[i] = static_cast<std::uint8_t>((i * 37 + i / 7) % (colours > 0 ? colours : 256));
    }
    picture = Picture{width, height, width, pixels.data(), colours, palette.data()};
  }
};

// Sizes are asserted first because the loops index by them. A failed assertion leaves only this
// helper; the calling test goes on. The expected picture may have wide rows, the actual one must
// be packed.
void ExpectSamePicture(const Picture& expected, const Picture& actual) {
  ASSERT_EQ(expected.Width, actual.Width);
  ASSERT_EQ(expected.Height, actual.Height);
  EXPECT_EQ(actual.BytesPerRow, actual.Width);
  ASSERT_EQ(expected.NumColors, actual.NumColors);
  for (int i = 0; i < expected.NumColors; ++i) {
    EXPECT_EQ(expected.Palette[i].Red, actual.Palette[i].Red) << "colour " << i;
    EXPECT_EQ(expected.Palette[i].Green, actual.Palette[i].Green) << "colour " << i;
    EXPECT_EQ(expected.Palette[i].Blue, actual.Palette[i].Blue) << "colour " << i;
  }
  for (int y = 0; y < expected.Height; ++y) {
    for (int x = 0; x < expected.Width; ++x) {
      ASSERT_EQ(expected.Pixels[y * expected.BytesPerRow + x], actual.Pixels[y * actual.Width + x])
          << "pixel " << x << "," << y;
    }
  }
}

TEST(Picture, SavedPicturesLoadBackUnchanged) {
  struct Case {
    int width, height, colours;
  };
  // Odd widths leave unused bits in each plane row; an odd colour count gives
  // the CMAP a pad byte.
  const Case cases[] = {{160, 144, 256}, {17, 3, 5}, {1, 1, 2}, {33, 2, 0}};
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " " << c.colours);
    OwnedPicture original(c.width, c.height, c.colours);
    const std::string path = (dir / "grab.iff");
    // Each case saves over the file of the one before. The last has no colours and must still
    // load, although a file with no CMAP at all is refused.
    ASSERT_EQ(1, SavePicture(path.c_str(), &original.picture, PictureTypeLBM));
    Picture* loaded = LoadPicture(path.c_str());
    ASSERT_NE(nullptr, loaded);
    ExpectSamePicture(original.picture, *loaded);
    KillPicture(loaded);
  }
}

TEST(Picture, ScreenGrabHasTheExactChunkLayout) {
  TempDir dir;
  OwnedPicture grab(160, 144, 256);
  const std::string path = (dir / "grab.iff");
  ASSERT_EQ(1, SaveLBM(path.c_str(), &grab.picture));
  const Bytes file = ReadFile(path);
  // 12 bytes of FORM header, 28 for BMHD, 776 for CMAP and 8 + 23040 for BODY make 23864. The FORM
  // length leaves out its own first 8 bytes: 23856.
  ASSERT_EQ(23864u, file.size());
  EXPECT_EQ(0, std::memcmp(file.data(), "FORM", 4));
  EXPECT_EQ(23856u, GetLong(file, 4));
  EXPECT_EQ(0, std::memcmp(file.data() + 8, "ILBMBMHD", 8));
  EXPECT_EQ(20u, GetLong(file, 16));
  const Bytes bmhd(file.begin() + 20, file.begin() + 40);
  // Eight planes, no compression, aspect 1:1; the last four bytes are the page size, 1 * 256 + 64
  // = 320 by 200.
  const Bytes expected_bmhd = {0, 160, 0, 144, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 1, 1, 1, 64, 0, 200};
  EXPECT_EQ(expected_bmhd, bmhd);
  EXPECT_EQ(0, std::memcmp(file.data() + 40, "CMAP", 4));
  EXPECT_EQ(768u, GetLong(file, 44));
  EXPECT_EQ(0, std::memcmp(file.data() + 48 + 768, "BODY", 4));
  // 144 rows of 8 planes, each plane row 160 / 8 = 20 bytes.
  EXPECT_EQ(144u * 8 * 20, GetLong(file, 52 + 768));
}

TEST(Picture, PlanesCombineIntoColourNumbers) {
  // Width 16, one row, 3 planes: plane p gives bit p of each pixel.
  const Bytes body = {0x80, 0x00, 0xC0, 0x00, 0x40, 0x01};
  Picture* picture = Load(Iff({Bmhd(16, 1, 3, 0), Cmap(8), {"BODY", body}}));
  ASSERT_NE(nullptr, picture);
  // Each plane row takes two bytes. Pixel 0 is the top bit, set in planes 0 and 1; pixel 1 is set
  // in planes 1 and 2; pixel 15 is the lowest bit of the second byte, set in plane 2 alone.
  EXPECT_EQ(1 | 2, picture->Pixels[0]);
  EXPECT_EQ(2 | 4, picture->Pixels[1]);
  EXPECT_EQ(0, picture->Pixels[2]);
  EXPECT_EQ(4, picture->Pixels[15]);
  KillPicture(picture);
}

TEST(Picture, ChunksAreFoundInAnyOrderPastUnknownOnes) {
  const Bytes body = {0xA5, 0x00};
  // Three bytes of data, so a loader that skipped the length without the pad byte would read the
  // next header one byte early. BODY also comes before the BMHD needed to decode it.
  const Chunk odd_chunk = {"ANNO", {'h', 'i', '!'}};
  Picture* picture =
      Load(Iff({odd_chunk, {"BODY", body}, odd_chunk, Cmap(2), odd_chunk, Bmhd(16, 1, 1, 0)}));
  ASSERT_NE(nullptr, picture);
  // 0xA5 is 1010 0101, leftmost pixel first.
  const std::uint8_t expected[8] = {1, 0, 1, 0, 0, 1, 0, 1};
  EXPECT_EQ(0, std::memcmp(expected, picture->Pixels, 8));
  EXPECT_EQ(2, picture->NumColors);
  EXPECT_EQ(255, picture->Palette[0].Green);
  KillPicture(picture);
}

// The planar bytes of a 32 x 1, one-plane picture: bit 7 of byte 0 is pixel 0.
Bytes PlanarBytes(const Picture& picture) {
  Bytes out(4, 0);
  for (int x = 0; x < 32; ++x) {
    if (picture.Pixels[x]) {
      out[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
  }
  return out;
}

TEST(Picture, ByteRun1Decodes) {
  struct Case {
    const char* name;
    Bytes body;
    Bytes planar;
  };
  // The picture needs four bytes. A control n up to 127 copies the next n + 1 bytes, one above 128
  // repeats the next byte 257 - n times, and 128 does nothing: 0xFD gives 4 copies, 0xFF gives 2.
  const Case cases[] = {
      {"no-op control skipped", {0x80, 0x03, 1, 2, 3, 4}, {1, 2, 3, 4}},
      {"repeat then literal", {0xFF, 0xAA, 0x01, 0x11, 0x22}, {0xAA, 0xAA, 0x11, 0x22}},
      {"longest repeat that fits", {0xFD, 0x55}, {0x55, 0x55, 0x55, 0x55}},
      {"body running out early leaves zeros", {0x02, 1, 2, 3}, {1, 2, 3, 0}},
      {"output full ends decoding", {0x03, 9, 8, 7, 6, 0x00, 5}, {9, 8, 7, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture* picture = Load(Iff({Bmhd(32, 1, 1, 1), Cmap(2), {"BODY", c.body}}));
    ASSERT_NE(nullptr, picture);
    EXPECT_EQ(c.planar, PlanarBytes(*picture));
    KillPicture(picture);
  }
}

TEST(Picture, DamagedFilesLoadAsNull) {
  struct Case {
    const char* name;
    Bytes file;
  };
  const Bytes body16x1 = {0x12, 0x34};
  const Chunk good_bmhd = Bmhd(16, 1, 1, 0);
  const Chunk good_body = {"BODY", body16x1};
  // The damaged files are variations on this one, which must load itself (checked at the end);
  // otherwise a null would prove nothing.
  const Bytes good = Iff({good_bmhd, Cmap(2), good_body});

  Bytes cmap_past_end = Iff({good_bmhd, good_body, Cmap(1)});
  // The last chunk is 3 bytes and a pad, so the fifth byte from the end is the low byte of its
  // length.
  cmap_past_end[cmap_past_end.size() - 5] = 6;  // CMAP claims 6 bytes, 4 remain
  Bytes header_cut = Iff({good_bmhd, Cmap(2)});
  header_cut.insert(header_cut.end(), {'B', 'O', 'D', 'Y', 0, 0});
  Bytes skipped_past_end = Iff({{"ANNO", {1, 2}}, good_bmhd, Cmap(2), good_body});
  // The FORM header takes 12 bytes and the chunk id 4, so this is the top byte of the length,
  // which becomes 0x7F000002.
  skipped_past_end[12 + 4] = 0x7F;  // the first chunk's length runs far past the end

  // Sizes are matched where possible so that one fault is left: 9 planes get the 18 bytes they
  // would need. In the runs, 0x04 asks for 5 bytes where 3 are present or 4 fit, and 0xFE repeats
  // 3 times after 2 bytes, one too many. 770 is no multiple of 3.
  const Case cases[] = {
      {"empty", {}},
      {"shorter than the FORM header", Bytes(good.begin(), good.begin() + 11)},
      {"not a FORM", Iff({good_bmhd, Cmap(2), good_body}, "LIST")},
      {"not an ILBM", Iff({good_bmhd, Cmap(2), good_body}, "FORM", "PBM ")},
      {"no BMHD", Iff({Cmap(2), good_body})},
      {"BMHD of 19 bytes", Iff({Bmhd(16, 1, 1, 0, 19), Cmap(2), good_body})},
      {"BMHD of 21 bytes", Iff({Bmhd(16, 1, 1, 0, 21), Cmap(2), good_body})},
      {"9 planes", Iff({Bmhd(16, 1, 9, 0), Cmap(2), {"BODY", Bytes(18, 0)}})},
      {"zero width", Iff({Bmhd(0, 1, 1, 0), Cmap(2), {"BODY", {}}})},
      {"zero height", Iff({Bmhd(16, 0, 1, 0), Cmap(2), {"BODY", {}}})},
      {"huge picture", Iff({Bmhd(0xFFFF, 0xFFFF, 8, 1), Cmap(2), {"BODY", {0x80}}})},
      {"no CMAP", Iff({good_bmhd, good_body})},
      {"CMAP of 770 bytes", Iff({good_bmhd, {"CMAP", Bytes(770, 0)}, good_body})},
      {"CMAP of 257 colours", Iff({good_bmhd, Cmap(257), good_body})},
      {"no BODY", Iff({good_bmhd, Cmap(2)})},
      {"raw BODY a byte short", Iff({good_bmhd, Cmap(2), {"BODY", {0x12}}})},
      {"raw BODY a byte long", Iff({good_bmhd, Cmap(2), {"BODY", {1, 2, 3}}})},
      {"literal run past the BODY", Iff({Bmhd(32, 1, 1, 1), Cmap(2), {"BODY", {0x04, 1, 2, 3}}})},
      {"literal run past the picture",
       Iff({Bmhd(32, 1, 1, 1), Cmap(2), {"BODY", {0x04, 1, 2, 3, 4, 5}}})},
      {"repeat run without its byte", Iff({Bmhd(32, 1, 1, 1), Cmap(2), {"BODY", {0xFF}}})},
      {"repeat run past the picture",
       Iff({Bmhd(32, 1, 1, 1), Cmap(2), {"BODY", {0x01, 1, 2, 0xFE, 9}}})},
      {"chunk data past the end", cmap_past_end},
      {"chunk header cut short", header_cut},
      {"skipped chunk past the end", skipped_past_end},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The empty case passes null with size 0, which LoadLBM must take without reading.
    EXPECT_EQ(nullptr,
              LoadLBM(c.file.empty() ? nullptr : c.file.data(), static_cast<int>(c.file.size())));
  }
  Picture* control = Load(good);
  EXPECT_NE(nullptr, control) << "the undamaged file loads";
  KillPicture(control);
}

TEST(Picture, LoadPictureOfMissingOrForeignFileIsNull) {
  TempDir dir;
  EXPECT_EQ(nullptr, LoadPicture((dir / "missing.iff").c_str()));
  const std::string text = (dir / "notes.txt");
  // Thirteen bytes, longer than the 12-byte FORM header, so it is refused for its contents and not
  // its length.
  WriteFile(text, Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(nullptr, LoadPicture(text.c_str()));
}

TEST(Picture, FailedSaveKeepsTheOldFile) {
  TempDir dir;
  const std::string path = (dir / "grab.iff");
  const Bytes old_file = {'o', 'l', 'd'};
  OwnedPicture grab(16, 2, 4);

  WriteFile(path, old_file);
  for (const int type : {PictureTypeLBM, PictureTypePNG}) {
    // The write breaks off after it has begun, and the old file must survive that. The limit is
    // lifted straight after the save so that it cannot reach other writes.
    FailWriteAfterBytes = 10;
    EXPECT_EQ(0, SavePicture(path.c_str(), &grab.picture, type)) << type;
    FailWriteAfterBytes = -1;
    EXPECT_EQ(old_file, ReadFile(path)) << type;
  }

  FailAllocationCountdown = 1;
  EXPECT_EQ(0, SavePicture(path.c_str(), &grab.picture, PictureTypeLBM));
  FailAllocationCountdown = 0;
  EXPECT_EQ(old_file, ReadFile(path));

  // Type 2 is neither LBM nor PNG: the save must fail without changing an existing file or, below,
  // creating a new one.
  EXPECT_EQ(0, SavePicture(path.c_str(), &grab.picture, 2));
  EXPECT_EQ(old_file, ReadFile(path));
  const std::string fresh = (dir / "fresh.iff");
  EXPECT_EQ(0, SavePicture(fresh.c_str(), &grab.picture, 2));
  EXPECT_FALSE(std::filesystem::exists(fresh));
}

TEST(Picture, PicturesNoFileCanHoldAreNotSaved) {
  TempDir dir;
  // BMHD stores the width in 16 bits, at most 65535; the next picture exceeds the 256 colours of 8
  // planes, and the last has no pixels.
  OwnedPicture too_wide(70000, 1, 2);
  OwnedPicture too_many_colours(4, 4, 300);
  OwnedPicture empty(0, 5, 2);
  for (const Picture* picture : {&too_wide.picture, &too_many_colours.picture, &empty.picture}) {
    const std::string path = (dir / "bad.iff");
    EXPECT_EQ(0, SaveLBM(path.c_str(), picture));
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

TEST(Picture, CopyIsDeepAndPacked) {
  OwnedPicture original(5, 3, 4);
  // A source whose rows are wider than its pixels: the copy takes only pixels.
  std::vector<std::uint8_t> wide(8 * 3, 0xEE);
  for (int y = 0; y < 3; ++y) {
    // Five pixels go to the start of each 8-byte row; the three bytes of 0xEE after them must not
    // reach the copy.
    std::memcpy(&wide[y * 8], &original.pixels[y * 5], 5);
  }
  // This copies only the pointers: the palette is still the original's, while pixels and row
  // length are replaced.
  Picture source = original.picture;
  source.Pixels = wide.data();
  source.BytesPerRow = 8;

  Picture* copy = CopyPicture(&source);
  ASSERT_NE(nullptr, copy);
  EXPECT_NE(source.Pixels, copy->Pixels);
  EXPECT_NE(source.Palette, copy->Palette);
  ExpectSamePicture(source, *copy);
  // Had the copy shared its pixels with the source, this would change wide[0] too.
  copy->Pixels[0] ^= 0xFF;
  EXPECT_EQ(original.pixels[0], wide[0]);
  KillPicture(copy);

  EXPECT_EQ(nullptr, CopyPicture(nullptr));
  // A countdown of 2 lets the copy get under way before an allocation fails; the result must still
  // be null, not a partial picture.
  FailAllocationCountdown = 2;
  EXPECT_EQ(nullptr, CopyPicture(&source));
  FailAllocationCountdown = 0;
  KillPicture(nullptr);
}

}  // namespace
}  // namespace gb
