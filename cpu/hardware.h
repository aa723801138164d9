// The Game Boy's fixed addresses, register bits and timings, for every module
// that emulates or shows the machine.
#pragma once

#include <cstdint>

namespace gb {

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

// Register bits.
constexpr std::uint8_t LCDCOn = 0x80;
constexpr std::uint8_t LCDCWindowMap = 0x40;
constexpr std::uint8_t LCDCTileData = 0x10;
constexpr std::uint8_t LCDCBackgroundMap = 0x08;
constexpr std::uint8_t LCDCSprites = 0x02;
constexpr std::uint8_t STATMode = 0x03;
constexpr std::uint8_t STATCoincidence = 0x04;
constexpr std::uint8_t TACStart = 0x04;
constexpr std::uint8_t SCStart = 0x80;
constexpr std::uint8_t P1Directions = 0x10;  // 0 selects the direction keys
constexpr std::uint8_t P1Buttons = 0x20;     // 0 selects the buttons

}  // namespace gb
