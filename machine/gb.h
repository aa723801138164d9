// The Game Boy machine: address space, cartridge loading, bank controllers,
// I/O register writes and the per-line events.
// (Declarations shared with the rest of the system; the owner of this module
// extends this header, keeping these names and types.)
#pragma once

#include <array>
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

// The address space.
extern std::uint8_t* RAM;                       // 64 KB image, indexed by Game Boy address
extern std::array<std::uint8_t*, 8> Page;       // 8 KB read windows: Page[a >> 13][a & 0x1FFF]
extern std::array<std::uint8_t*, 256> ROMMap;   // 16 KB ROM banks; [0] is RAM itself
extern std::array<std::uint8_t*, 256> RAMMap;   // 8 KB cartridge RAM banks
extern int ROMBanks;
extern int RAMBanks;
extern std::uint8_t ROMBank;
extern std::uint8_t RAMBank;
extern std::uint8_t ROMMask;
extern std::uint8_t RAMMask;
extern std::uint8_t MBCType;  // 0 none or MBC1, 1 MBC2
extern std::uint16_t Exit_PC;
extern int InitMachineDone;

// Write handlers, chosen by the high byte of the address.
using WriteMemFn = void (*)(std::uint16_t address, std::uint8_t value);
extern std::array<WriteMemFn, 256> WriteMemFnTable;
void WriteROM(std::uint16_t address, std::uint8_t value);
void WROMBank(std::uint16_t address, std::uint8_t value);
void WRAMBank(std::uint16_t address, std::uint8_t value);
void WriteRAM(std::uint16_t address, std::uint8_t value);
void WriteIO(std::uint16_t address, std::uint8_t value);

// Decoded video state, kept by WriteIO and read by the renderers.
extern std::uint8_t* ChrGen;
extern std::uint8_t* BgdTab;
extern std::uint8_t* WndTab;
extern std::array<std::uint8_t, 4> BPal;
extern std::array<std::uint8_t, 4> SPal0;
extern std::array<std::uint8_t, 4> SPal1;
extern std::uint8_t SprFlag;

// Settings (defaults assigned by the program entry, then the preferences).
extern std::uint8_t LineDelay;
extern std::uint8_t CheckCRC;
extern int VPeriod;
extern std::uint8_t UPeriod;
extern int Verbose;

// Event state.
extern std::uint8_t JoyState;  // active low: bits 0-3 Right Left Up Down, 4-7 A B Select Start
extern std::uint8_t IMask;     // IF bit of the request last offered

std::uint16_t Interrupt();

// Called, when non-null, in the Interrupt call that ends a frame, at the
// point where RefreshScreen is called (drawn true) or would be (drawn false),
// before it. The headless runner counts frames and stops runs here.
extern void (*FrameEndHook)(bool drawn);

// Writes the battery RAM of the cartridge in play to SaveName, if it has
// battery RAM; 1 on success or when there is nothing to write. The quit path
// uses it so that no way out of the program loses a game's save.
int SaveBattery();
int StartGB(const char* path);
void TrashGB();

}  // namespace gb
