// Bitmap fonts.
//
// TXLoadFont: copy the picture, map its palette to paper (pure black) and
// ink (anything else), make a transparent image of it, then read the cut
// file: the PGFONT mark, the seven header values, and the character lines
// from the "CHARACTERDATA" line (which itself reads as eight zeros and so
// defines code 0) to "ENDCHARACTERDATA". Codes the file does not list copy
// code 0; the space is blank. Finally every glyph rectangle is cut to the
// image. Measuring and printing only read the font; pen positions are kept
// in 64 bits so that no offsets from a file can overflow them.
#include "media/font.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace gb {

namespace {

constexpr int NumbersPerLine = 8;  // code, source x, source y, width, height, x/y offset, spare
constexpr std::uint8_t Paper = 0;
constexpr std::uint8_t Ink = 1;
constexpr std::int32_t Largest = std::numeric_limits<std::int32_t>::max();
constexpr char FontMark[] = "PGFONT";
constexpr char DataMark[] = "\nCHARACTERDATA";
constexpr char EndMark[] = "ENDCHARACTERDATA";

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// value * 10 + digit, held at the largest int32 instead of overflowing.
std::int32_t add_digit(std::int32_t value, char c) {
  const int digit = c - '0';
  return value > (Largest - digit) / 10 ? Largest : value * 10 + digit;
}

std::int32_t clamp32(std::int64_t value) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(), Largest));
}

void free_block(void* block) {
  if (block != nullptr) {
    GXFreeMem(block);
  }
}

// Cuts one axis of a glyph rectangle to [0, limit). Pixels cut away on the
// near side move the offset along, so the pixels that remain are drawn where
// they would have been.
void cut_axis(std::int32_t& source, std::int32_t& size, std::int32_t& offset, std::int32_t limit) {
  const std::int64_t from = source;
  const std::int64_t to = from + std::max<std::int32_t>(size, 0);
  const std::int64_t cut_from = std::clamp<std::int64_t>(from, 0, limit);
  const std::int64_t cut_to = std::clamp<std::int64_t>(to, cut_from, limit);
  if (from < 0) {
    offset = clamp32(std::int64_t{offset} + (cut_from - from));
  }
  source = static_cast<std::int32_t>(cut_from);
  size = static_cast<std::int32_t>(cut_to - cut_from);
}

// Two colours: 0 paper, 1 ink. Fails only when the new palette cannot be had.
int reduce_to_two_colours(Picture* copy, const GXColor& ink) {
  std::array<std::uint8_t, 256> map{};  // pixels without a palette entry become paper
  for (int i = 0; i < copy->NumColors; ++i) {
    const GXColor& c = copy->Palette[i];
    map[static_cast<std::size_t>(i)] = (c.Red | c.Green | c.Blue) != 0 ? Ink : Paper;
  }
  for (int y = 0; y < copy->Height; ++y) {
    std::uint8_t* row = copy->Pixels + static_cast<std::ptrdiff_t>(y) * copy->BytesPerRow;
    for (int x = 0; x < copy->Width; ++x) {
      row[x] = map[row[x]];
    }
  }
  auto* palette = static_cast<GXColor*>(GXGetMem(2 * static_cast<int>(sizeof(GXColor)), 0));
  if (palette == nullptr) {
    return 0;
  }
  palette[Paper] = GXColor{0, 0, 0, 0};
  palette[Ink] = GXColor{ink.Red, ink.Green, ink.Blue, 0};
  free_block(copy->Palette);
  copy->Palette = palette;
  copy->NumColors = 2;
  return 1;
}

int read_header(const char* text, TXFont* font) {
  if (!ReadLongValue(text, "HEIGHT=", &font->Height) ||
      !ReadLongValue(text, "ITALIC=", &font->Italic) ||
      !ReadLongValue(text, "PROPORTIONAL=", &font->Proportional) ||
      !ReadLongValue(text, "BOLD=", &font->Bold) ||
      !ReadLongValue(text, "UNDERLINED=", &font->Underlined) ||
      !ReadLongValue(text, "WIDTH=", &font->Width) ||
      !ReadLongValue(text, "BASELINE=", &font->Baseline)) {
    return 0;
  }
  GXPrintf("Height = %d\n", font->Height);
  GXPrintf("Italic = %d\n", font->Italic);
  GXPrintf("Proportional = %d\n", font->Proportional);
  GXPrintf("Bold = %d\n", font->Bold);
  GXPrintf("Underlined = %d\n", font->Underlined);
  GXPrintf("Width = %d\n", font->Width);
  GXPrintf("Base line = %d\n", font->Baseline);
  return 1;
}

int read_characters(const char* text, TXFont* font) {
  const char* data = std::strstr(text, DataMark);
  if (data == nullptr) {
    GXPrintf("Couldnt find CHARACTERDATA\n");
    return 0;
  }
  std::array<bool, TXNumChars> defined{};
  font->NumChars = TXNumChars;
  font->Chars = static_cast<TXChar*>(
      GXGetMem(static_cast<int>(sizeof(TXChar)) * TXNumChars, MemClear | MemFatal));

  // The first line read is the CHARACTERDATA line itself: eight separators,
  // so code 0 is always defined, as an empty glyph unless a line replaces it.
  for (const char* position = data;;) {
    const char* line_feed = std::strchr(position, '\n');
    if (line_feed == nullptr) {
      return 0;
    }
    const char* line = line_feed + 1;
    if (*line == '\0') {
      return 0;
    }
    if (std::strncmp(line, EndMark, sizeof EndMark - 1) == 0) {
      GXPrintf("Reached ENDCHARACTERDATA\n");
      break;
    }
    std::array<std::int32_t, NumbersPerLine> n{};
    if (!ReadNumberList(line, n.data(), NumbersPerLine)) {
      GXPrintf("Failed to read data for character\n");
      return 0;
    }
    if (n[0] >= 0 && n[0] < TXNumChars) {
      TXChar& entry = font->Chars[n[0]];
      defined[static_cast<std::size_t>(n[0])] = true;
      entry.SourceX = n[1];
      entry.SourceY = n[2];
      entry.Width = n[3];
      entry.Height = n[4];
      entry.XOffset = n[5];
      entry.YOffset = n[6];
      entry.Spare = n[7];
    }
    position = line;
  }

  for (int code = 0; code < TXNumChars; ++code) {
    if (!defined[static_cast<std::size_t>(code)]) {
      font->Chars[code] = font->Chars[0];
    }
  }
  font->Chars[TXSpaceCode].Blank = 1;
  for (int code = 0; code < TXNumChars; ++code) {
    TXChar& entry = font->Chars[code];
    cut_axis(entry.SourceX, entry.Width, entry.XOffset, font->Image->Width);
    cut_axis(entry.SourceY, entry.Height, entry.YOffset, font->Image->Height);
  }
  return 1;
}

int load_font(const Picture* picture, const char* cut_path, const GXColor* colour, TXFont* font) {
  if (colour == nullptr) {
    return 0;
  }
  Picture* copy = CopyPicture(picture);
  if (copy == nullptr) {
    return 0;
  }
  if (!reduce_to_two_colours(copy, *colour)) {
    KillPicture(copy);
    return 0;
  }
  font->Image = GXPictureToImage(copy, 1, Paper);
  KillPicture(copy);
  if (font->Image == nullptr) {
    return 0;
  }

  char* text = cut_path != nullptr ? GXLoadTextFile(cut_path) : nullptr;
  if (text == nullptr) return 0;

  int loaded = 0;
  const char* mark = std::strstr(text, FontMark);
  if (mark == nullptr) {
    GXPrintf("Couldnt find PGFONT string.\n");
  }
  if (mark != text) {
    GXPrintf("This file isnt a font file\n");
  } else {
    loaded = read_header(text, font) && read_characters(text, font);
  }
  GXFreeMem(text);
  return loaded;
}

}  // namespace

int ReadLongValue(const char* text, const char* key, std::int32_t* value) {
  const char* found = std::strstr(text, key);
  if (found == nullptr) {
    return 0;
  }
  std::int32_t result = 0;
  for (const char* c = found + std::strlen(key); is_digit(*c); ++c) {
    result = add_digit(result, *c);
  }
  *value = result;
  return 1;
}

int ReadNumberList(const char* text, std::int32_t* numbers, int count) {
  if (count <= 0) {
    return 1;
  }
  std::int32_t value = 0;
  bool negative = false;
  int stored = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (is_digit(*c)) {
      value = add_digit(value, *c);
    } else if (*c == '-') {
      negative = true;
    } else {
      numbers[stored++] = negative ? -value : value;
      value = 0;
      negative = false;
      if (stored == count) {
        return 1;
      }
      if (*c == '\n') {
        return 0;
      }
    }
  }
  numbers[stored++] = negative ? -value : value;
  return stored == count ? 1 : 0;
}

TXFont* TXLoadFont(const Picture* picture, const char* cut_path, const GXColor* colour) {
  auto* font = static_cast<TXFont*>(GXGetMem(sizeof(TXFont), MemClear | MemFatal));
  if (!load_font(picture, cut_path, colour, font)) {
    TXKillFont(font);
    return nullptr;
  }
  GXPrintf("Font successfully loaded!!\n");
  return font;
}

void TXKillFont(TXFont* font) {
  if (font == nullptr) {
    return;
  }
  GXKillImage(font->Image);
  free_block(font->Chars);
  GXFreeMem(font);
}

int TXFONTHeight(const TXFont* font) {
  return font != nullptr ? font->Height : 0;
}

int TXStringWidth(const char* text, const TXFont* font) {
  if (text == nullptr || font == nullptr || font->Chars == nullptr) {
    return 0;
  }
  std::int64_t width = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    const TXChar& entry = font->Chars[static_cast<unsigned char>(*c)];
    width += entry.Blank ? std::int64_t{font->Width} : std::int64_t{entry.XOffset} + entry.Width;
  }
  return clamp32(width);
}

void TXPrintString(const char* text, int x, int y, GXImage* image, const TXFont* font) {
  if (text == nullptr || image == nullptr || font == nullptr || font->Chars == nullptr) {
    return;
  }
  std::int64_t pen = x;
  for (const char* c = text; *c != '\0'; ++c) {
    const TXChar& entry = font->Chars[static_cast<unsigned char>(*c)];
    if (entry.Blank) {
      pen += font->Width;
      continue;
    }
    QueueCopy(font->Image, GXRect{entry.SourceX, entry.SourceY, entry.Width, entry.Height}, image,
              clamp32(pen + entry.XOffset), clamp32(std::int64_t{y} + entry.YOffset));
    pen += std::int64_t{entry.XOffset} + entry.Width;
  }
}

}  // namespace gb
