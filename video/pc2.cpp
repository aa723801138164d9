#include "video/pc2.h"

namespace gb {

int InitMachine2() {
  return 1;
}

void TrashMachine2() {}

void RefreshScreen2() {}

void RefreshLine2(std::uint8_t /*line*/) {}

void RefreshSprites2() {}

// Game Boy colour i shows GameBoyPalette entry i under this method too.
std::uint8_t SourceColor2(std::uint8_t colour) {
  return colour;
}

void Sound2(std::uint8_t /*reg*/, std::uint8_t /*value*/) {}

std::uint8_t SIOSend2(std::uint8_t /*value*/) {
  return 0;
}

std::uint8_t SIOReceive2(std::uint8_t* /*value*/) {
  return 0;
}

}  // namespace gb
