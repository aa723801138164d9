// The Game Boy's fixed addresses, register bits and timings, for every module
// that emulates or shows the machine.
#pragma once

#include <cstdint>

namespace gb {

constexpr std::uint16_t IOPageStart = 0xFF00;   // the I/O page and high RAM, to FFFF
constexpr std::uint16_t HighRAMStart = 0xFF80;  // to FFFE; IE is FFFF

// I/O register addresses.
constexpr std::uint16_t RegP1 = 0xFF00;
constexpr std::uint16_t RegSB = 0xFF01;
constexpr std::uint16_t RegSC = 0xFF02;
constexpr std::uint16_t RegDIV = 0xFF04;
constexpr std::uint16_t RegTIMA = 0xFF05;
constexpr std::uint16_t RegTMA = 0xFF06;
constexpr std::uint16_t RegTAC = 0xFF07;
constexpr std::uint16_t RegIF = 0xFF0F;
constexpr std::uint16_t RegLCDC = 0xFF40;
constexpr std::uint16_t RegSTAT = 0xFF41;
constexpr std::uint16_t RegSCY = 0xFF42;
constexpr std::uint16_t RegSCX = 0xFF43;
constexpr std::uint16_t RegLY = 0xFF44;
constexpr std::uint16_t RegLYC = 0xFF45;
constexpr std::uint16_t RegDMA = 0xFF46;
constexpr std::uint16_t RegBGP = 0xFF47;
constexpr std::uint16_t RegOBP0 = 0xFF48;
constexpr std::uint16_t RegOBP1 = 0xFF49;
constexpr std::uint16_t RegWY = 0xFF4A;
constexpr std::uint16_t RegWX = 0xFF4B;
constexpr std::uint16_t RegIE = 0xFFFF;

// Interrupt request bits of IF and IE.
constexpr std::uint8_t IntVBlank = 0x01;
constexpr std::uint8_t IntLCD = 0x02;
constexpr std::uint8_t IntTimer = 0x04;
constexpr std::uint8_t IntSerial = 0x08;
constexpr std::uint8_t IntJoypad = 0x10;
constexpr std::uint16_t NoInterrupt = 0xFFFF;  // Interrupt's result when nothing is pending

// A frame, in LCD lines: lines 0 to 143 are drawn, V-blank starts at 144.
constexpr int LinesPerFrame = 154;
constexpr std::uint8_t LastVisibleLine = 143;
constexpr std::uint8_t VBlankLine = 144;

// Video memory.
constexpr std::uint16_t OAMStart = 0xFE00;  // sprite attributes, 4 bytes an entry
constexpr int OAMEntries = 40;
constexpr int OAMBytes = OAMEntries * 4;
constexpr std::uint16_t TileData8000 = 0x8000;  // tiles numbered 0 to 255; sprites always
constexpr std::uint16_t TileData8800 = 0x8800;  // tiles numbered -128 to 127 around 0x9000
constexpr std::uint16_t TileMap9800 = 0x9800;   // 32 x 32 tile numbers
constexpr std::uint16_t TileMap9C00 = 0x9C00;

// Register bits.
constexpr std::uint8_t LCDCOn = 0x80;
constexpr std::uint8_t LCDCWindowMap = 0x40;  // the window's map at 0x9C00
constexpr std::uint8_t LCDCWindowOn = 0x20;
constexpr std::uint8_t LCDCTileData = 0x10;       // background tiles at 0x8000
constexpr std::uint8_t LCDCBackgroundMap = 0x08;  // the background's map at 0x9C00
constexpr std::uint8_t LCDCTallSprites = 0x04;    // 8 x 16 sprites
constexpr std::uint8_t LCDCSprites = 0x02;
constexpr std::uint8_t LCDCBackgroundOn = 0x01;
constexpr std::uint8_t STATMode = 0x03;
constexpr std::uint8_t STATCoincidence = 0x04;
constexpr std::uint8_t TACStart = 0x04;
constexpr std::uint8_t SCStart = 0x80;
constexpr std::uint8_t P1Directions = 0x10;  // 0 selects the direction keys
constexpr std::uint8_t P1Buttons = 0x20;     // 0 selects the buttons
constexpr std::uint8_t P1Unused = 0xCF;      // read as 1 whatever was written

}  // namespace gb
