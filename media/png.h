// PNG pictures of 8-bit RGB pixels, written by libpng: the headless runner's
// screenshots.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace gb {

// The PNG file of width x height pixels, 3 bytes each, rows top down. Empty
// when the sizes do not match the pixels or libpng reports an error.
std::vector<std::uint8_t> EncodePng(int width, int height, std::span<const std::uint8_t> rgb);

}  // namespace gb
