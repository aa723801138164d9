// The mouse pointer: an arrow with its tip at the top-left pixel, which is
// where the pointer's position lies.
#pragma once

#include "media/picture.h"

namespace gb::artwork {

constexpr int PointerWidth = 11;
constexpr int PointerHeight = 16;

// Colour 0 blue (the see-through colour of a pointer), 1 black, 2 white.
Picture* MakePointer();

}  // namespace gb::artwork
