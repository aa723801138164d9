// The Game Boy machine: address space, cartridge loading, bank controllers,
// I/O register writes and the per-line events.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "cpu/bus.h"
#include "cpu/hardware.h"

namespace gb {

// The address space (RAM, Page and the write handlers are declared in
// cpu/bus.h, the processor's view of it; the machine fills them).
extern std::array<std::uint8_t*, 512> ROMMap;  // 16 KB ROM banks; [0] is RAM itself
extern std::array<std::uint8_t*, 256> RAMMap;  // 8 KB cartridge RAM banks
extern int ROMBanks;           // 16 KB ROM banks: 2 << header ROM size code, 2 to 512 (MBC5)
extern int RAMBanks;           // 8 KB cartridge RAM banks from the RAM size code: 0 to 16
extern std::uint8_t ROMBank;   // bank seen at 4000-7FFF
extern std::uint8_t RAMBank;   // bank seen at A000-BFFF
extern std::uint8_t ROMMask;   // bank number mask; 0 when the ROM does not switch
extern std::uint8_t RAMMask;   // bank number mask; 0 when the cartridge RAM does not switch
extern std::uint8_t MBCType;   // 0 none or MBC1, 1 MBC2, 2 MBC3, 3 MBC5 (machine/mbc.h)
extern std::uint16_t Exit_PC;  // where the CPU stopped, for the exit report
extern int InitMachineDone;    // 1 once a cartridge got as far as starting the CPU; never cleared

constexpr std::size_t NameBytes = 256;  // a path the machine is given, terminator included
extern char* SaveName;  // battery file of the cartridge in play (NameBytes block), else null

// Sizes of the address space and its parts, in bytes.
constexpr int AddressSpaceBytes = 0x10000;
constexpr int ROMBankBytes = 0x4000;
constexpr int RAMBankBytes = 0x2000;
constexpr int PageBytes = 0x2000;
constexpr int MaxBanks = 256;     // entries of RAMMap; ROM banks of all but MBC5
constexpr int MaxROMBanks = 512;  // entries of ROMMap: an 8 MB MBC5 cartridge

// Cartridge header fields (offsets in the image).
constexpr std::uint16_t HdrStart = 0x102;
constexpr std::uint16_t HdrName = 0x134;
constexpr int HdrNameBytes = 16;
constexpr std::uint16_t HdrType = 0x147;
constexpr std::uint16_t HdrROMSize = 0x148;
constexpr std::uint16_t HdrRAMSize = 0x149;
constexpr std::uint16_t HdrDestination = 0x14A;
constexpr std::uint16_t HdrLicensee = 0x14B;
constexpr std::uint16_t HdrVersion = 0x14C;
constexpr std::uint16_t HdrComplement = 0x14D;
constexpr std::uint16_t HdrChecksum = 0x14E;  // two bytes, high byte first

// The header's name, cut at the first zero byte; control bytes are shown as
// '?' so that a hostile header cannot send terminal commands with a message.
std::array<char, HdrNameBytes + 1> CartridgeName(const std::uint8_t* image);

// Battery RAM bytes of a cartridge type (0 for a type without a battery). Type 3 keeps
// every cartridge RAM bank (8 KB when it declares none: the image at A000), type 6 its
// 512 bytes at A000.
int BatteryBytes(int cart_type, int ram_banks);

// The I/O page's write handler; it never moves a read window.
void WriteIO(std::uint16_t address, std::uint8_t value);
// The machine's line event, the event step it hands the run loop: advances
// the machine by one LCD line and offers the highest pending request (its
// vector, its IF bit in IMask), or NoInterrupt.
std::uint16_t Interrupt();

// Write handlers of the ROM area (WriteRAM is in cpu/bus.h).
// BaseWriteMemFnTable holds the handlers of ROM-only, MBC1 and MBC2
// cartridges; the newer controllers put theirs over it in WriteMemFnTable
// while their game is in play (machine/mbc.h).
extern const std::array<WriteMemFn, 256> BaseWriteMemFnTable;
void WriteROM(std::uint16_t address, std::uint8_t value);
void WROMBank(std::uint16_t address, std::uint8_t value);
void WRAMBank(std::uint16_t address, std::uint8_t value);

// Decoded video state, kept by WriteIO and read by the renderers.
extern std::uint8_t* ChrGen;               // tile data in RAM: 0x8000 or 0x8800 (LCDC bit 4)
extern std::uint8_t* BgdTab;               // background map in RAM: 0x9800 or 0x9C00 (LCDC bit 3)
extern std::uint8_t* WndTab;               // window map in RAM: 0x9800 or 0x9C00 (LCDC bit 6)
extern std::array<std::uint8_t, 4> BPal;   // shade 0-3 of each background colour (BGP)
extern std::array<std::uint8_t, 4> SPal0;  // the same for sprite palette 0 (OBP0)
extern std::array<std::uint8_t, 4> SPal1;  // the same for sprite palette 1 (OBP1)
extern std::uint8_t SprFlag;  // non-zero when LCDC bit 1 was seen during the current frame

// Settings: their defaults, the one place they are written (the program's
// start, ResetMachine and the preferences' table take them from here), then
// the preferences'.
constexpr std::uint8_t DefaultLineDelay = 1;
constexpr std::uint8_t DefaultCheckCRC = 1;
constexpr int DefaultVPeriod = 10000;
constexpr std::uint8_t DefaultUPeriod = 2;
constexpr int DefaultVerbose = 0;
extern std::uint8_t LineDelay;   // non-zero: a line is rendered before LY advances
extern std::uint8_t CheckCRC;    // non-zero: a wrong global checksum refuses the cartridge
extern int VPeriod;              // frame period in CPU instructions; IPeriod = VPeriod / 154
extern std::uint8_t UPeriod;     // frames skipped after each drawn frame
extern int Verbose;              // non-zero: load report; bit values below add traces
extern std::uint8_t CPUSetting;  // the user's CPU rules (prefs "CPU"): RulesOwn or RulesConsole
// Every setting above back to its default.
void SetMachineSettingDefaults();
// The longest frame period a file (prefs, snapshot) may set: 10,000 instructions
// a line. Beyond it a frame, and with it the next test of Escape, takes minutes.
constexpr int MaxVPeriod = 10000 * LinesPerFrame + LinesPerFrame - 1;

constexpr int VerboseROMWrites = 2;  // trace ignored writes into the ROM area
constexpr int VerboseBanks = 8;      // trace bank changes

// Serial port and timer state, kept by WriteIO and Interrupt.
extern std::array<int, 4> TPFreqs;     // timer input clock in Hz by TAC bits 0-1
extern int IFreq;                      // frames per second the timer step assumes (60)
extern std::uint32_t TimerRecurParam;  // TIMA counts per line, 16 fraction bits
extern std::uint32_t TimerTestParam;   // timer accumulator, 16 fraction bits
extern std::uint8_t SIOBuf;            // byte last written to SB
extern std::uint8_t SIOFlag;           // bit 0 transfer done, request pending; bit 1 SB written

constexpr std::uint8_t SIODone = 0x01;
constexpr std::uint8_t SIOWritten = 0x02;

// Timer step per line for a TAC value: TPFreqs[tac & 3] TIMA counts per second spread over
// 154 lines of ifreq frames, in 16.16 fixed point. An ifreq of 0 or less has no step and
// gives 0.
std::uint32_t TimerStep(std::uint8_t tac, int ifreq);

// Under the console's rules DIV and TIMA count machine cycles of the lines
// that have run: DIV one count every 64 (16,384 Hz), TIMA one every
// ConsoleTimerCycles(TAC) cycles. These hold the cycles toward the next count.
extern std::uint32_t DivCycles;                      // 0 to 63
extern std::uint32_t TimerCycles;                    // 0 to 255
std::uint32_t ConsoleTimerCycles(std::uint8_t tac);  // 256, 4, 16 or 64

// Sets the I/O registers to what the console's boot program leaves in them.
void SetConsoleStartState();

// Event state.
extern std::uint8_t UCount;  // frames still to skip before the next drawn one; 1 at start

// Emulated time, in clocks of the console's 4,194,304 Hz: a line event is 456
// clocks, a frame (154 line events) 70,224.
constexpr std::uint64_t ClocksPerSecond = 4194304;
constexpr std::uint64_t ClocksPerLine = 456;
extern std::uint64_t PlayStartLineEvents;  // LineEvents when the game in play started
// Clocks since the game in play started: the line events since then, and
// inside the line the share of its instruction budget used (IPeriod, ICount).
std::uint64_t EmulatedClock();

// Starts emulated time at 0 and calls the port's PlayStart, then its
// RunStart; StartGB and the snapshot restore call it as the CPU starts.
void StartPlay(bool restored);

// Every Interrupt call since the program started.
extern std::uint64_t LineEvents;

// Writes the battery RAM of the cartridge in play to SaveName, if it has
// battery RAM; 1 on success or when there is nothing to write. The quit path
// uses it so that no way out of the program loses a game's save.
// "In play" starts once StartGB has read the battery file and ends in TrashGB
// (or a failed StartGB), so a quit during loading never overwrites a save with
// an empty image, and a call after TrashGB writes nothing.
int SaveBattery();

// Every global of the machine back to its start state, the port and the
// hooks included. A cartridge StartGB loaded is released without writing its
// battery; an address space a caller put in place is only let go of.
void ResetMachine();
// The part of ResetMachine kept with the I/O page: its decoded state, the
// timer, serial and event state.
void ResetIO();
int StartGB(const char* path);
// Why the last StartGB or CheckCartridge failed, in a few words for the
// user ("Unknown ROM type"); "" before any and after one that played.
const char* CartridgeProblem();
// 1 when StartGB would get as far as playing the cartridge at `path`: the
// whole file is read and checked as StartGB checks it (its header, its
// length, the checksum while CheckCRC is set), and nothing else changes.
// 0 otherwise, said on standard output as StartGB says it, with the reason
// in CartridgeProblem.
int CheckCartridge(const char* path);
// For a game restored from a snapshot that keeps its cartridge's battery
// file (SaveName): from KeepSnapshotBattery on, SaveBattery writes its RAM
// as it would the cartridge's; EndSnapshotBattery writes it a last time and
// ends that. The file is guarded as at the cartridge's start: the locks of
// the cartridge last started are held meanwhile, and a file that cannot be
// read or replaced, or that another gb writes, is said and left alone.
void KeepSnapshotBattery();
void EndSnapshotBattery();
void TrashGB();

}  // namespace gb
