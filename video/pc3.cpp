/*
 * Adds sound to method 1: setup and teardown go through method 1's calls, while resets, register
 * writes and snapshots all act on the one GB->Sound, timed by EmulatedClock().
 */
#include "video/pc3.h"

#include <span>

#include "machine/gb.h"
#include "machine/port.h"
#include "sound/sound.h"
#include "video/pc1.h"

namespace gb {

namespace {

constexpr std::uint8_t SoundRegisterBase = 0x10;  // Sound's register 0 is FF10
constexpr std::uint16_t SoundImageStart = 0xFF10;

}  // namespace

int InitMachine3() {
  if (InitMachine1() == 0) return 0;
  SoundResetAt(GB->Sound, EmulatedClock());
  return 1;
}

void TrashMachine3() {
  TrashMachine1();
}

static_assert(SoundSectionBytes == SoundStateBytes, "the snapshot's sound section is the state");

int SaveSound3(std::uint8_t* out) {
  // Catches the synthesis up first, or the saved state would lag behind the game's clock.
  SoundRunTo(GB->Sound, EmulatedClock());
  // The span takes its length on trust, so out must have room for SoundStateBytes.
  SoundSaveState(GB->Sound, std::span<std::uint8_t, SoundStateBytes>(out, SoundStateBytes));
  return 1;
}

void RestoreSound3(const std::uint8_t* in) {
  SoundLoadState(GB->Sound, std::span<const std::uint8_t, SoundStateBytes>(in, SoundStateBytes),
                 EmulatedClock());
}

void PlayStart3(bool restored) {
  if (restored) {
    // Reads the registers from RAM at FF10 on, so the snapshot's image must already be in place.
    SoundRestoreAt(GB->Sound, EmulatedClock(),
                   std::span<const std::uint8_t, SoundImageBytes>(GB->CPU.RAM + SoundImageStart,
                                                                  SoundImageBytes));
  } else {
    SoundResetAt(GB->Sound, EmulatedClock());
  }
}

void Sound3(std::uint8_t reg, std::uint8_t value) {
  // A reg of 0x16 becomes 0x26, the low byte of FF26.
  SoundWriteAt(GB->Sound, EmulatedClock(), static_cast<std::uint8_t>(reg + SoundRegisterBase),
               value);
}

}  // namespace gb
