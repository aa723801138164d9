// The bank controllers beyond MBC1 and MBC2: MBC3 with its clock, MBC5, and
// MBC1 cartridges of more than 512 KB, whose two bits at 4000-5FFF give ROM
// bank bits 5 and 6.
//
// Each has write handlers of its own, put into WriteMemFnTable when such a
// cartridge starts or is restored (InstallWriteHandlers), so the handlers of
// the other cartridges stay as they are and pay nothing for these. Reads
// still go straight through Page: while cartridge RAM is disabled, A000-BFFF
// reads through a window of FF bytes, and with a clock register selected
// through a window that holds the latched register in every byte. Writes to
// A000-BFFF go through a handler that stores only where the game may.
#pragma once

#include <array>
#include <cstdint>

#include "machine/gb.h"
#include "machine/rtc.h"

namespace gb {

// MBCType values.
constexpr std::uint8_t MBCTypeMBC1 = 0;  // also ROM only
constexpr std::uint8_t MBCTypeMBC2 = 1;
constexpr std::uint8_t MBCTypeMBC3 = 2;
constexpr std::uint8_t MBCTypeMBC5 = 3;

// What a header's cartridge type brings.
struct CartKind {
  std::uint8_t Controller;  // an MBCType value
  bool Battery;
  bool Clock;
  bool Rumble;
};

// True for the types 0F-13 and 19-1E, with what they bring in kind.
bool NewCartKind(int cart_type, CartKind* kind);

// ROM size codes a type accepts: 0-7 (256 banks) but for MBC5, 0-8 (512 banks).
int MaxROMSizeCode(int cart_type);

// 8 KB banks of a RAM size code for the new types: codes 0-5 (2 KB and 8 KB
// both get one bank, code 4 is 16 banks, code 5 eight), -1 for other codes.
int NewCartRAMBanks(int ram_code);
// Battery RAM bytes of a new type: all its RAM, 2 KB for code 1.
int NewCartRAMBytes(int ram_code);

// Read windows A000-BFFF may show besides the RAM banks.
extern std::array<std::uint8_t, PageBytes> DisabledCartRAM;  // all FF: RAM disabled or absent
extern std::array<std::uint8_t, PageBytes> ClockWindow;      // the selected latched register

// MBC3: registers as the game wrote them, and the clock.
struct MBC3State {
  std::uint8_t RAMEnabled = 0;        // 1 after 0A at 0000-1FFF
  std::uint8_t Select = 0;            // 4000-5FFF: 0-7 a RAM bank, 08-0C a clock register
  std::uint8_t LatchLast = 0xFF;      // last byte written to 6000-7FFF; 00 then 01 latches
  std::uint8_t HasClock = 0;          // types 0F and 10
  std::uint8_t WideBank = 0;          // 8-bit ROM bank (RAM size code 5 or ROM size code 7)
  ClockRegisters Live;                // counting
  ClockRegisters Latched;             // what A000-BFFF reads
  std::uint32_t SubSecondClocks = 0;  // master clocks of the second under way
};
extern MBC3State MBC3;

// MBC5: registers as the game wrote them.
struct MBC5State {
  std::uint8_t RAMEnabled = 0;  // 1 after exactly 0A at 0000-1FFF
  std::uint8_t ROMLow = 1;      // 2000-2FFF: ROM bank bits 0-7
  std::uint8_t ROMHigh = 0;     // 3000-3FFF: ROM bank bit 8
  std::uint8_t RAMSelect = 0;   // 4000-5FFF: RAM bank 0-15 (0-7 with a motor)
  std::uint8_t Rumble = 0;      // types 1C-1E: bit 3 of the RAM bank drives the motor
  std::uint16_t Bank = 1;       // ROM bank seen at 4000-7FFF, 0-511
};
extern MBC5State MBC5;

// Banks of the ROM rounded up to a power of two, minus one: the new
// controllers wrap every bank number with it (up to 511, where the one-byte
// ROMMask cannot hold it).
extern int ROMWrapMask;
// Banks rounded up to a power of two, minus one.
int WrapMaskOf(int banks);

// Non-zero while a cartridge with a clock is in play: every line event moves it.
extern std::uint8_t CartClockRunning;

// Puts the handlers of the cartridge in RAM (its MBCType, its header and
// ROMBanks) into WriteMemFnTable, and for the new controllers sets the
// A000-BFFF window from their state.
void InstallWriteHandlers();

// A000-BFFF's read window as the MBC3 or MBC5 state has it.
std::uint8_t* CartRAMWindow();

// Called for every line event while CartClockRunning is set.
void CartClockLineEvent();

// Starts the clock of a cartridge from its battery trailer (null: at zero),
// catching up with the time since the save.
void StartCartClock(const std::uint8_t* trailer, int trailer_bytes);
// The trailer of the clock as it stands, stamped with the time now.
void CartClockTrailer(std::uint8_t* out);

// Ends the new controllers' part of a game: their state back to the start,
// the clock stopped, WriteMemFnTable back to BaseWriteMemFnTable.
void EndControllers();
// The start state of every global here, the wall clock included.
void ResetControllers();

// Snapshot sections of the new controllers, after the others: "MBC3" and
// "MBC5". Decoding refuses values no controller could hold.
constexpr int MBC3SectionBytes = 18;
constexpr int MBC5SectionBytes = 8;
void EncodeMBC3(std::uint8_t* out, const MBC3State& state);
// Null when the bytes make a state; otherwise why not.
const char* DecodeMBC3(const std::uint8_t* in, MBC3State* state);
void EncodeMBC5(std::uint8_t* out, const MBC5State& state);
const char* DecodeMBC5(const std::uint8_t* in, int rom_banks, MBC5State* state);

}  // namespace gb
