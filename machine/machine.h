// The machine object: the emulated console's state as components, each with
// its reset to the state a game starts from.
//
// Here are the processor with its view of the address space (cpu/z80.h), the
// installed port, the game's blocks and files, the machine's configuration
// (the settings it runs under), the cartridge's banks and its controller,
// what WriteIO decodes for the renderers, the timer, the serial port, the
// line event's own counters, the display writes of the line in play and
// the picture drawn so far. The snapshot's
// tables (machine/savegame.cpp) name the members they write, so the file
// keeps its layout whatever the object's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "cpu/z80.h"
#include "machine/picture_log.h"
#include "machine/port.h"
#include "machine/rtc.h"
#include "machine/serial_port.h"
#include "machine/timer_circuit.h"
#include "sound/sound.h"

namespace gb {

// Sizes of the address space and its parts, in bytes.
constexpr int AddressSpaceBytes = 0x10000;
constexpr int ROMBankBytes = 0x4000;
constexpr int RAMBankBytes = 0x2000;
constexpr int PageBytes = 0x2000;
constexpr int MaxBanks = 256;     // entries of RAMMap; ROM banks of all but MBC5
constexpr int MaxROMBanks = 512;  // entries of ROMMap: an 8 MB MBC5 cartridge

// The settings the machine runs under: the user's (prefs) and the program's
// arguments, not state of the emulated console. Their defaults are written
// here once; the preferences' table takes them from here too.
constexpr std::uint8_t DefaultLineDelay = 1;
constexpr std::uint8_t DefaultCheckCRC = 1;
constexpr int DefaultVPeriod = 10000;
constexpr std::uint8_t DefaultUPeriod = 2;
constexpr int DefaultVerbose = 0;
constexpr std::uint8_t DefaultPrinterSetting = 0;
struct MachineConfig {
  std::uint8_t LineDelay = DefaultLineDelay;  // non-zero: a line is rendered before LY advances
  std::uint8_t CheckCRC = DefaultCheckCRC;    // non-zero: a wrong global checksum refuses it
  int VPeriod = DefaultVPeriod;  // frame period in CPU instructions; IPeriod = VPeriod / 154
  std::uint8_t UPeriod = DefaultUPeriod;  // frames skipped after each drawn frame
  int Verbose = DefaultVerbose;           // non-zero: load report; bit values add traces (gb.h)
  std::uint8_t CPUSetting = RulesOwn;     // the user's CPU rules (prefs "CPU")
  // Non-zero: a printer on the link port under the console's rules (prefs "PRINTER").
  std::uint8_t PrinterSetting = DefaultPrinterSetting;
  // Under the console's rules, every visible line drawn dot by dot, whether
  // a write fell in its mode 3 or not: the two ways' pictures compared.
  bool EveryLineByDots = false;
};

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

// MBC5: registers as the game wrote them.
struct MBC5State {
  std::uint8_t RAMEnabled = 0;  // 1 after exactly 0A at 0000-1FFF
  std::uint8_t ROMLow = 1;      // 2000-2FFF: ROM bank bits 0-7
  std::uint8_t ROMHigh = 0;     // 3000-3FFF: ROM bank bit 8
  std::uint8_t RAMSelect = 0;   // 4000-5FFF: RAM bank 0-15 (0-7 with a motor)
  std::uint8_t Rumble = 0;      // types 1C-1E: bit 3 of the RAM bank drives the motor
  std::uint16_t Bank = 1;       // ROM bank seen at 4000-7FFF, 0-511
};

// The cartridge: its banks as the machine maps them and its controller's
// registers. The banks' memory is StartGB's (or a caller's) to release;
// Reset only lets go of the pointers.
struct CartridgeState {
  std::array<std::uint8_t*, MaxROMBanks> ROMMap{};  // 16 KB ROM banks; [0] is RAM itself
  std::array<std::uint8_t*, MaxBanks> RAMMap{};     // 8 KB cartridge RAM banks
  int ROMBanks = 0;          // 16 KB ROM banks: 2 << header ROM size code, 2 to 512 (MBC5)
  int RAMBanks = 0;          // 8 KB cartridge RAM banks from the RAM size code: 0 to 16
  std::uint8_t ROMBank = 0;  // bank seen at 4000-7FFF; MBC5's is MBC5.Bank, this one unused
  std::uint8_t RAMBank = 0;  // bank seen at A000-BFFF
  std::uint8_t ROMMask = 0;  // bank number mask; 0 when the ROM does not switch
  std::uint8_t RAMMask = 0;  // bank number mask; 0 when the cartridge RAM does not switch
  std::uint8_t MBCType = 0;  // 0 none or MBC1, 1 MBC2, 2 MBC3, 3 MBC5 (machine/mbc.h)
  // Banks of the ROM rounded up to a power of two, minus one: the new
  // controllers wrap every bank number with it (up to 511, where the one-byte
  // ROMMask cannot hold it).
  int ROMWrapMask = 0;
  MBC3State MBC3;
  MBC5State MBC5;
  std::uint8_t CartClockRunning = 0;  // non-zero while a clock is in play: line events move it
  // Read windows A000-BFFF may show besides the RAM banks.
  std::array<std::uint8_t, PageBytes> DisabledCartRAM{};  // all FF: RAM disabled or absent
  std::array<std::uint8_t, PageBytes> ClockWindow{};      // the selected latched register

  constexpr CartridgeState() { DisabledCartRAM.fill(0xFF); }
  void Reset() { *this = CartridgeState{}; }
};

// Decoded video state, kept by WriteIO and read by the renderers.
struct VideoState {
  std::uint8_t* ChrGen = nullptr;  // tile data in RAM: 0x8000 or 0x8800 (LCDC bit 4)
  std::uint8_t* BgdTab = nullptr;  // background map in RAM: 0x9800 or 0x9C00 (bit 3)
  std::uint8_t* WndTab = nullptr;  // window map in RAM: 0x9800 or 0x9C00 (bit 6)
  std::array<std::uint8_t, 4> BPal = {0, 1, 2, 3};   // shade 0-3 of each background colour (BGP)
  std::array<std::uint8_t, 4> SPal0 = {0, 1, 2, 3};  // the same for sprite palette 0 (OBP0)
  std::array<std::uint8_t, 4> SPal1 = {0, 1, 2, 3};  // the same for sprite palette 1 (OBP1)
  std::uint8_t SprFlag = 0;  // non-zero when LCDC bit 1 was seen during the current frame

  void Reset() { *this = VideoState{}; }
};

// The timer: this core's per-line step (under the console's rules the
// timer is ConsoleDevices' circuit).
struct TimerState {
  std::array<int, 4> TPFreqs = {4096, 262144, 65536, 16384};  // input clock in Hz by TAC bits 0-1
  int IFreq = 60;                        // frames per second the timer step assumes
  std::uint32_t TimerRecurParam = 2048;  // TIMA counts per line, 16 fraction bits
  std::uint32_t TimerTestParam = 0;      // timer accumulator, 16 fraction bits

  void Reset() { *this = TimerState{}; }
};

// The serial port: the byte last written to SB and the transfer's flags.
struct SerialState {
  std::uint8_t SIOBuf = 0;   // byte last written to SB
  std::uint8_t SIOFlag = 0;  // bit 0 transfer done, request pending; bit 1 SB written

  void Reset() { *this = SerialState{}; }
};

// Under the console's rules, the devices that move by the machine cycle:
// the timer's circuit and the serial port, run up to `Cycle` (machine cycles
// since the game started). The sound unit keeps its own clock.
struct ConsoleDevices {
  TimerCircuit Timer;
  SerialPort Serial;
  std::uint64_t Cycle = 0;
  // Cycles the lines have been moved by since the game started: switching
  // the LCD on starts a line at that moment.
  std::int64_t LineShift = 0;
  std::uint64_t OAMReadCycle = ~std::uint64_t{0};  // the last read of OAM in its scan
  std::uint64_t DMAEnd = 0;                        // the cycle the last OAM DMA ends at
  // The STAT interrupt's line: the OR of its enabled sources; a request is
  // its rising edge. HBlankDone: this line's mode 0 has been looked at.
  bool StatLine = false;
  bool HBlankDone = false;
  // Mode 3's length on the line in play, in cycles, worked out from the
  // picture unit's rules once a line (DrawLine: the line events' count it
  // is for; NoDrawLine after a display register write).
  static constexpr std::uint64_t NoDrawLine = ~std::uint64_t{0};
  std::uint64_t DrawLine = NoDrawLine;
  std::int32_t DrawDots = 0;  // mode 3's last dot + 1, from the line's start

  void Reset() { *this = ConsoleDevices{}; }
};

// The line event's own counters: frame skipping, emulated time, stalls.
struct LineState {
  std::uint8_t UCount = 1;                // frames still to skip before the next drawn one
  std::uint64_t LineEvents = 0;           // every line event since the program started
  std::uint64_t PlayStartLineEvents = 0;  // LineEvents when the game in play started
  int LinesWithoutFrameEnd = 0;           // line events since the last frame end, below 154

  void Reset() { *this = LineState{}; }
};

constexpr std::size_t NameBytes = 256;  // a path the machine is given, terminator included
constexpr std::size_t ProblemBytes = 160;

// The game in play as the program holds it: its blocks of memory, its
// battery file and the locks on its files, and what went wrong last.
struct GameState {
  std::uint16_t Exit_PC = 0;  // where the CPU stopped, for the exit report
  int InitMachineDone = 0;    // 1 once a cartridge got as far as starting the CPU; never cleared
  char* SaveName = nullptr;   // battery file of the cartridge in play (NameBytes block), else null
  std::uint8_t* RAMBlock = nullptr;  // the cartridge RAM banks, one block; RAMMap points into it
  // Set while a cartridge loaded by StartGB is in play (from the CPU start to
  // TrashGB): only then is there battery RAM worth writing.
  bool CartInPlay = false;
  std::uint8_t* BatteryData = nullptr;
  int BatterySize = 0;
  bool BatteryClock = false;  // the clock's trailer follows the RAM in the battery file
  // Set when the battery RAM lies in the banks of RAMMap, each a block of
  // its own (a snapshot's), rather than in one block from BatteryData on.
  bool BatteryInBanks = false;
  bool BatterySaving = false;
  bool BlocksOwned = false;  // the blocks of RAM, ROMMap and RAMBlock are StartGB's own
  // Set at the start of a game whose battery file must not be written this
  // session (it cannot be read, may not be replaced, or another gb plays it).
  bool BatteryKeptAway = false;
  // The cartridge file, open and under a shared lock while its game plays,
  // so that a program holding it exclusively is seen, and sees this one; -1
  // when none is held.
  int CartridgeLock = -1;
  // The battery file's name, held while its game plays
  // (machine/battery_lock.h); -1 when none is held.
  int BatteryLock = -1;
  // The cartridge whose battery file SaveName names, from its start on: a
  // game that F8 brings back from its quick save keeps that battery file,
  // and its play takes the same lock and the same checks.
  std::array<char, NameBytes> BatteryCartridge{};
  std::array<char, ProblemBytes> CartridgeProblem{};  // why the last cartridge was refused
  std::array<char, ProblemBytes> SnapshotProblem{};   // why the last snapshot was refused
};

// Reset returns the console's state to where a game starts; the
// configuration, the installed port and the game's blocks stay as they are.
struct Machine {
  Processor CPU;
  MachinePort Port = NullPort;  // the installed outputs
  GameState Game;
  // What the link port is plugged into under the console's rules (nothing:
  // every bit in is 1). A partner stays attached from game to game.
  SerialLink Link;
  // The sound unit: under METHOD=3 its samples are heard.
  SoundUnit Sound;
  // The display method's LCD buffer (video/pc1.h: XBufBytes of screen
  // colour numbers), the picture as drawn so far; null until its InitMachine.
  std::uint8_t* XBuf = nullptr;
  MachineConfig Config;
  CartridgeState Cart;
  VideoState Video;
  TimerState Timer;
  SerialState Serial;
  LineState Line;
  ConsoleDevices Devices;
  PictureLog Picture;  // under the console's rules: the line's display writes

  void Reset() {
    Cart.Reset();
    Video.Reset();
    Timer.Reset();
    Serial.Reset();
    Line.Reset();
    Devices.Reset();
    Picture.Reset();
  }
};

// The machine in play. The processor is handed its machine's Processor;
// the machine's own code (the write handlers, the line event, the display
// method's slots and the front end above them) are plain functions the
// processor and the host call back, and they reach the machine they serve
// through this one pointer. Another machine plays by pointing it there
// (tests run two, interleaved frame by frame); the program plays the one it
// points to at start.
extern Machine* GB;

}  // namespace gb
