// The Game Boy machine: address space, cartridge loading, bank controllers,
// I/O register writes and the per-line events.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "cpu/bus.h"
#include "cpu/hardware.h"
#include "machine/machine.h"

namespace gb {

// The address space (RAM, Page and the write handlers are declared in
// cpu/bus.h, the processor's view of it; the machine fills them). Its banks
// and the cartridge's controller are GB.Cart (machine/machine.h).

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
void WriteIO(Processor& /*cpu*/, std::uint16_t address, std::uint8_t value);
// The machine's line event, the event step it hands the run loop: advances
// the machine by one LCD line and offers the highest pending request (its
// vector, its IF bit in IMask), or NoInterrupt.
std::uint16_t Interrupt();

// Write handlers of the ROM area (WriteRAM is in cpu/bus.h).
// BaseWriteMemFnTable holds the handlers of ROM-only, MBC1 and MBC2
// cartridges; the newer controllers put theirs over it in WriteMemFnTable
// while their game is in play (machine/mbc.h).
extern const std::array<WriteMemFn, 256> BaseWriteMemFnTable;
void WriteROM(Processor& /*cpu*/, std::uint16_t address, std::uint8_t value);
void WROMBank(Processor& /*cpu*/, std::uint16_t address, std::uint8_t value);
void WRAMBank(Processor& /*cpu*/, std::uint16_t address, std::uint8_t value);

// The decoded video state the renderers read is GB.Video (machine/machine.h).

// The settings are GB.Config (machine/machine.h).
// Every setting back to its default.
void SetMachineSettingDefaults();
// The longest frame period a file (prefs, snapshot) may set: 10,000 instructions
// a line. Beyond it a frame, and with it the next test of Escape, takes minutes.
constexpr int MaxVPeriod = 10000 * LinesPerFrame + LinesPerFrame - 1;

constexpr int VerboseROMWrites = 2;  // trace ignored writes into the ROM area
constexpr int VerboseBanks = 8;      // trace bank changes

// SIOFlag bits (GB.Serial).
constexpr std::uint8_t SIODone = 0x01;
constexpr std::uint8_t SIOWritten = 0x02;

// Timer step per line for a TAC value: TPFreqs[tac & 3] TIMA counts per second spread over
// 154 lines of ifreq frames, in 16.16 fixed point. An ifreq of 0 or less has no step and
// gives 0.
std::uint32_t TimerStep(std::uint8_t tac, int ifreq);

// Sets the I/O registers to what the console's boot program leaves in them.
void SetConsoleStartState();

// Emulated time, in clocks of the console's 4,194,304 Hz: a line event is 456
// clocks, a frame (154 line events) 70,224.
constexpr std::uint64_t ClocksPerSecond = 4194304;
constexpr std::uint64_t ClocksPerLine = 456;
// Clocks since the game in play started: the line events since then, and
// inside the line the share of its instruction budget used (IPeriod, ICount).
std::uint64_t EmulatedClock();

// Starts emulated time at 0 and calls the port's PlayStart, then its
// RunStart; StartGB and the snapshot restore call it as the CPU starts.
void StartPlay(bool restored);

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
