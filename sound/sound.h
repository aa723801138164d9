// The Game Boy's sound: the four channels, their mixer and the output filter,
// synthesized from the register writes at the emulated time they happen.
//
// The machine's sound register writes (FF10 to FF26, and the wave table at
// FF30 to FF3F) arrive through SoundWrite, each placed at EmulatedClock(); the
// synthesis runs up to that clock with the old registers before the write
// takes effect, so a write lands exactly where it happened inside a line.
// SoundRunTo moves the synthesis on to a clock without a write (the program
// does it once a line event or a frame). The samples come out at the output
// rate, stereo, 16-bit, and wait in a queue for SoundTake.
//
// Under this core's own rules (CPU=0) only the sound's copy of the
// registers changes here: reads of FF10 to FF3F give the byte the address
// space holds, so nothing the game sees depends on the sound. Under the
// console's rules
// (SoundRules::Console, chosen at the reset) the sound unit is also what the
// game reads: SoundReadAt gives a read of FF10 to FF3F at its clock, the
// frame sequencer follows the timer's counter (SoundDividerAt,
// SoundDividerClearAt), and the wave table behaves as the DMG's while the
// wave channel plays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace gb {

constexpr int DefaultSoundRate = 48000;  // samples per second of the output
constexpr int MinSoundRate = 8000;
constexpr int MaxSoundRate = 192000;
// Frames the queue keeps when nobody takes them: one second at the highest
// rate. Beyond it the oldest frames are dropped.
constexpr std::size_t MaxPendingFrames = 192000;

// Sound register addresses (low byte of the address, as SoundWrite takes them).
constexpr std::uint8_t RegNR10 = 0x10;
constexpr std::uint8_t RegNR11 = 0x11;
constexpr std::uint8_t RegNR12 = 0x12;
constexpr std::uint8_t RegNR13 = 0x13;
constexpr std::uint8_t RegNR14 = 0x14;
constexpr std::uint8_t RegNR21 = 0x16;
constexpr std::uint8_t RegNR22 = 0x17;
constexpr std::uint8_t RegNR23 = 0x18;
constexpr std::uint8_t RegNR24 = 0x19;
constexpr std::uint8_t RegNR30 = 0x1A;
constexpr std::uint8_t RegNR31 = 0x1B;
constexpr std::uint8_t RegNR32 = 0x1C;
constexpr std::uint8_t RegNR33 = 0x1D;
constexpr std::uint8_t RegNR34 = 0x1E;
constexpr std::uint8_t RegNR41 = 0x20;
constexpr std::uint8_t RegNR42 = 0x21;
constexpr std::uint8_t RegNR43 = 0x22;
constexpr std::uint8_t RegNR44 = 0x23;
constexpr std::uint8_t RegNR50 = 0x24;
constexpr std::uint8_t RegNR51 = 0x25;
constexpr std::uint8_t RegNR52 = 0x26;
constexpr std::uint8_t RegWave = 0x30;  // first of the 16 wave table bytes
constexpr int WaveBytes = 16;
constexpr int SoundImageBytes = 0x30;  // FF10 to FF3F

// Which rules the sound unit keeps. Own: reads are not its business,
// the frame sequencer steps every 8,192 clocks from the reset, the wave table
// takes every write. Console: as the DMG, cycle by cycle (what the game reads
// back, the sequencer on the timer's counter, the wave table while it plays).
enum class SoundRules : std::uint8_t { Own, Console };

// The console's sound unit: its registers, channels, sequencer and the
// samples made, all its own, so that each machine holds one. Every function
// below works on the unit it is given; a unit used before any reset starts
// from SoundResetAt at clock 0.
class SoundUnit {
 public:
  SoundUnit();
  ~SoundUnit();
  SoundUnit(SoundUnit&&) noexcept;
  SoundUnit& operator=(SoundUnit&&) noexcept;

  struct Impl;                 // sound.cpp's
  std::unique_ptr<Impl> impl;  // never null but moved from
};

// The console's state after its boot program (powered on, the boot tune's
// registers, every channel silent), an empty queue, the clock at `clock` (the
// machine's EmulatedClock() for a game in play), under the rules given. Under console rules the
// timer's counter counts as 0 at that clock until SoundDividerAt says otherwise, and the
// sequencer's next step is step 0. A game under CPU=1 resets its machine's unit under the
// console's rules (machine/console.cpp).
void SoundResetAt(SoundUnit& unit, std::uint64_t clock, SoundRules rules = SoundRules::Own);
SoundRules SoundRulesInForce(const SoundUnit& unit);

// The output rate in samples per second (clamped to MinSoundRate to
// MaxSoundRate); what is not yet taken is dropped.
void SoundSetRate(SoundUnit& unit, int samples_per_second);

// Whether the output is heard (display
// method 3) or not (the others, where under CPU=1 the sound unit still answers
// the game's reads). Unheard, no samples are made and the queue stays empty;
// the registers, lengths, sweep, envelopes and the wave channel's position
// move on as heard, while the squares' and the noise's waveforms wait. Heard
// again, the sample count starts at the clock reached. Heard is the default;
// a reset keeps the choice.
void SoundSetHeard(SoundUnit& unit, bool heard);
bool SoundHeard(const SoundUnit& unit);

// A register write (reg = address & 0xFF: 0x10 to 0x26, 0x30 to 0x3F; others
// are ignored) at the given clock. A clock before the synthesis's own counts
// as the synthesis's.
void SoundWriteAt(SoundUnit& unit, std::uint64_t clock, std::uint8_t reg, std::uint8_t value);

// What a read of FF00 + reg (0x10 to
// 0x3F; others read FF) gives at that clock under console rules, the
// synthesis run up to it. Unused and write-only bits read 1; NR52 shows the
// power and which channels play. While the wave channel plays, the wave table
// gives only the byte the channel fetches in the machine cycle of the read (4
// clocks from `clock`), whatever the address, and FF at any other cycle.
std::uint8_t SoundReadAt(SoundUnit& unit, std::uint64_t clock, std::uint8_t reg);

// Ignored under the own rules.
// The frame sequencer steps on each falling edge of bit 12 of the timer's
// 16-bit counter. SoundDividerAt: the counter holds `counter` at that clock
// (the boot state, a restored snapshot); no step. SoundDividerClearAt: a write
// to DIV cleared the counter at that clock, which steps the sequencer at once
// when bit 12 was set.
void SoundDividerAt(SoundUnit& unit, std::uint64_t clock, std::uint16_t counter);
void SoundDividerClearAt(SoundUnit& unit, std::uint64_t clock);

// Synthesizes up to that emulated clock (4,194,304 a second); the sample
// frames whose time lies before it join the queue.
void SoundRunTo(SoundUnit& unit, std::uint64_t clock);

// Takes up to stereo.size() / 2 frames (left, right interleaved) from the
// queue, oldest first; returns the frames taken.
std::size_t SoundTake(SoundUnit& unit, std::span<std::int16_t> stereo);
std::size_t SoundPending(const SoundUnit& unit);  // frames in the queue
// Frames in the queue whose time lies before that clock: a recording that
// ends at a clock the synthesis has passed takes these and no more.
std::size_t SoundPendingBefore(const SoundUnit& unit, std::uint64_t clock);
void SoundDiscard(SoundUnit& unit);  // empties the queue

// Rebuilds the registers from an image of FF10 to FF3F (a restored snapshot):
// every channel stays silent until its next trigger. An image whose sound
// registers FF10 to FF26 are all 0 (a game that never wrote one) gives the
// state after the boot program instead, with the image's wave table.
// The clock starts at the given clock; the rules stay those of the last
// reset.
void SoundRestoreAt(SoundUnit& unit, std::uint64_t clock,
                    std::span<const std::uint8_t, SoundImageBytes> image);

// The synthesis's whole state for a snapshot, little-endian: each channel's
// registers, counters, phase and timer, the sweep, the wave table, the noise
// register, the mixer's settings and the frame sequencer, every clock counted
// from the synthesis's own (SoundRunTo the game's clock first, and they count
// from the game's). SoundLoadState takes it back with those clocks counted
// from `clock` and the samples starting afresh there, so the channels play on
// where they were; false, with nothing changed, for bytes no synthesis holds.
constexpr int SoundStateBytes = 136;
void SoundSaveState(SoundUnit& unit, std::span<std::uint8_t, SoundStateBytes> out);
bool SoundLoadState(SoundUnit& unit, std::span<const std::uint8_t, SoundStateBytes> in,
                    std::uint64_t clock);

}  // namespace gb
