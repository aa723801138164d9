// Snapshots: the whole machine in one file, saved from a game in play and
// restored to go on from the instruction at which it was saved.
//
// A snapshot is the magic "GBS6" followed by tagged sections in a fixed
// order, each a four-character tag, a 32-bit little-endian length and the
// data: "Z80D" (the CPU globals), "GBD_" (the machine globals), "RAM_" (the
// 64 KB image, ROM bank 0 included), one "RO%2d" per further ROM bank ("R%03d"
// from bank 100 on), one "RA%2d" per cartridge RAM bank, then "PAGE", "CHRG",
// "BGDT" and "WNDT", which say where the read windows and the video pointers
// point so that they can be rebuilt in another run. A cartridge with an MBC3
// or MBC5 adds the state of its controller, as "MBC3" or "MBC5". A snapshot
// made under the console's CPU rules goes on with "RULE": the rule set (1 byte)
// and the cycles DIV and TIMA have toward their next counts (32 bits each);
// without it the snapshot plays by this core's own rules. One made while a
// sound unit plays (display method 3) ends with "SND_", the sound unit's
// state (the port's SaveSound), so that a restored game's music plays on;
// without it the sound is rebuilt from the registers in the image.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "machine/gb.h"

namespace gb {

constexpr char SnapshotMagic[] = "GBS6";
constexpr int SectionHeaderBytes = 8;  // tag and length
constexpr int Z80StaticBytes = 26;
constexpr int GBStaticBytes = 2150;
constexpr int WindowRecordBytes = 12;
constexpr char RulesTag[] = "RULE";
constexpr int RulesSectionBytes = 9;
constexpr char SoundTag[] = "SND_";
// Under the console's rules, after RULE: the timer's circuit, then the
// serial port, in their own layouts, then the line's: the STAT interrupt's
// line (0 or 1), whether the line's mode 0 was looked at (0 or 1), and the
// cycles an OAM DMA under way has left (0 to 161, little-endian).
constexpr char DevicesTag[] = "DEVS";
constexpr int DevicesLineBytes = 4;
constexpr int DevicesSectionBytes = TimerCircuitBytes + SerialPortBytes + DevicesLineBytes;
// Under the console's rules, last: the display writes of the line in play
// and the frame's window so far (machine/picture_log.h).
constexpr char PictureTag[] = "PICT";
constexpr int PictureSectionBytes = PictureLog::StateBytes;

// What a static-table entry holds: a value restored on load, or an address
// of the saving run (stored truncated to 32 bits, never used as one).
enum class StaticUse : std::uint8_t { Value, Address };

// One global of a static section: its bytes in the file and where it lives.
// Width is the global's own size in memory; a value narrower in the file is
// zero-extended on load. An Address entry of Size 4n covers n pointers.
struct StaticEntry {
  int Size;
  void* Address;
  int Width;
  StaticUse Use;
};

// The fields of the two static sections in file order, in machine `m`.
constexpr int NZ80Static = 7;  // R, CPURunning, IPeriod, IntSync, IFlag, ICount, TrapBadOps
constexpr int NGBStatic = 31;  // the machine's fields
std::array<StaticEntry, NZ80Static> Z80Static(Machine& m);
std::array<StaticEntry, NGBStatic> GBStatic(Machine& m);

// Where a pointer into the machine's memory points.
constexpr std::uint32_t WindowNull = 0;
constexpr std::uint32_t WindowImage = 1;  // offset into RAM
constexpr std::uint32_t WindowRAMBank = 2;
constexpr std::uint32_t WindowROMBank = 3;
// Windows of the MBC3 and MBC5 controllers, for A000-BFFF only.
constexpr std::uint32_t WindowClock = 4;        // ClockWindow: the latched clock register
constexpr std::uint32_t WindowDisabledRAM = 5;  // DisabledCartRAM: RAM disabled or absent

struct PageInfo {
  std::uint32_t Kind;
  std::uint32_t Offset;
  std::uint32_t Bank;
};

void GetPageInfo(PageInfo* info, const std::uint8_t* pointer);
std::uint8_t* GetAddress(const PageInfo* info);

// Bytes of the snapshot of the machine as it stands (ROMBanks and RAMBanks),
// without a sound section.
long SnapshotSize();

// The machine in play as the bytes of its snapshot file (with the sound's
// section while a sound unit plays), into `out`, whose memory serves again
// for the next save; 1, or 0 with `out` empty when no game is in play.
int SaveMachine(std::vector<std::uint8_t>* out);
// Puts the game in play back where SaveMachine's bytes say, without a file
// and in the blocks it has: 1, or 0 with the machine untouched when the bytes
// fail any test a snapshot file must pass, or hold a machine of another
// shape (controller, bank counts); SnapshotProblem says why, and nothing is
// printed. The CPU goes on from the restored registers at its next event
// step, the sound as a restored snapshot's does.
int RestoreMachine(std::span<const std::uint8_t> bytes);

// The machine in play as rewinding keeps it, a form that never leaves the
// process: the snapshot's sections, but of the image only 8000-FFFF
// ("RAMH") and no ROM bank, which never change while a game plays; the
// cartridge's header from HdrName on ("CART") stands in for them, so that
// such a state is put back only into the game it came from. Into `pieces`,
// in order, go the state's bytes: the sections' own bytes, made in `own`
// (whose memory serves again), and the memory of the image and of each RAM
// bank where it lies in the machine, so that a caller comparing the state
// with one before copies nothing that did not change. The pieces hold until
// the machine plays on or `own` changes. 1, or 0 with `pieces` empty when no
// game is in play.
int SaveMachineState(std::vector<std::uint8_t>* own,
                     std::vector<std::span<const std::uint8_t>>* pieces);
// Puts back the bytes of SaveMachineState's pieces, as RestoreMachine puts
// back a snapshot's, with its tests; also refused when the game in play is
// another cartridge than the one the state came from.
int RestoreMachineState(std::span<const std::uint8_t> bytes);

// 1 when the whole file was written: SaveMachine's bytes, through a temporary
// file, so a failed save keeps the file that was there.
int SaveSnapshot(const char* path);

// Whether the game a snapshot plays keeps the battery file SaveName of the
// cartridge it came from (KeepSnapshotBattery), as F8's quick save does.
enum class SnapshotBattery : std::uint8_t { None, Cartridge };

// The header bytes that tell one cartridge from another: from its title to
// its global checksum (0134-014F), as a snapshot's image holds them.
constexpr int CartridgeIdBytes = HdrChecksum + 2 - HdrName;

// 1 when the file was a complete snapshot, was restored and has been played
// until the game was left. 0, with nothing played and nothing changed, when
// it is not a snapshot; a damaged one is refused with a message. Given the
// CartridgeIdBytes of a header from HdrName on, a snapshot made from
// another cartridge is refused too.
int LoadSnapshot(const char* path, const std::uint8_t* cartridge = nullptr,
                 SnapshotBattery battery = SnapshotBattery::None);
// 1 when LoadSnapshot would play the file: it is read whole and checked,
// and nothing is played or changed; 0 as LoadSnapshot would refuse it, said
// the same way.
int CheckSnapshot(const char* path, const std::uint8_t* cartridge = nullptr);
// Why the last LoadSnapshot refused a file that starts as a snapshot does
// ("the file ends inside section RAM_"); "" when it played, or when the file
// was no snapshot at all.
const char* SnapshotProblem();
// No refusal kept: the start state; part of ResetMachine.
void ResetSnapshots();

}  // namespace gb
