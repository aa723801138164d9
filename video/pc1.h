// Display method 1: renders the Game Boy's picture line by line into the LCD
// buffer XBuf and presents it in the Game Boy area of the screen image.
#pragma once

#include <array>
#include <cstdint>

namespace gb {

// LCD buffer layout: 256 rows of 256 bytes, Game Boy line y in row y, its 160
// visible pixels at bytes 48 to 207; the rest of each row is margin that takes
// fine scroll, window and sprite overhang so no pixel is ever clipped.
constexpr int XBufBytes = 65536;
constexpr int XBufRowBytes = 256;
constexpr int XBufVisibleX = 48;  // byte of the first visible pixel in a row
constexpr int LcdWidth = 160;     // pixels
constexpr int LcdHeight = 144;    // lines
constexpr int LcdScreenX = 96;    // where the picture lies on the 320 x 200 screen image
constexpr int LcdScreenY = 33;
constexpr int GameBoyColourBase = 16;  // screen colour of Game Boy colour 0

// The display's palette map, the same for every machine it shows.
extern std::array<std::uint8_t, 16> XPal;  // screen colour of each Game Boy colour: 16 + i

int InitMachine1();
void TrashMachine1();
void RefreshScreen1();
void RefreshLine1(std::uint8_t line);
void RefreshSprites1();
std::uint8_t SourceColor1(std::uint8_t colour);
void Sound1(std::uint8_t reg, std::uint8_t value);
std::uint8_t SIOSend1(std::uint8_t value);
std::uint8_t SIOReceive1(std::uint8_t* value);

}  // namespace gb
