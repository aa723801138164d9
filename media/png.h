// PNG pictures of 8-bit RGB pixels, written by libpng: the headless runner's
// screenshots.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace gb {

// The eight bytes every PNG file starts with.
constexpr std::string_view PngSignature{"\x89PNG\r\n\x1a\n", 8};

// The PNG file of width x height pixels, 3 bytes each, rows top down. Empty
// when the sizes do not match the pixels or libpng reports an error.
std::vector<std::uint8_t> EncodePng(int width, int height, std::span<const std::uint8_t> rgb);

}  // namespace gb
