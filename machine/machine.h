// The machine object: the emulated console's state as components, each with
// its reset to the state a game starts from.
//
// The I/O page's side state lives here: what WriteIO decodes for the
// renderers, the timer, the serial port, the joypad and the line event's own
// counters. The address space, the cartridge and the processor's registers are
// still globals of their modules (machine/gb.h, cpu/bus.h, cpu/z80.h); they
// join the object in turn. The snapshot's table (machine/savegame.cpp) names
// the members it writes, so the file keeps its layout whatever the object's.
#pragma once

#include <array>
#include <cstdint>

namespace gb {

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

// The timer: this core's per-line step and the console rules' cycle counts.
struct TimerState {
  std::array<int, 4> TPFreqs = {4096, 262144, 65536, 16384};  // input clock in Hz by TAC bits 0-1
  int IFreq = 60;                        // frames per second the timer step assumes
  std::uint32_t TimerRecurParam = 2048;  // TIMA counts per line, 16 fraction bits
  std::uint32_t TimerTestParam = 0;      // timer accumulator, 16 fraction bits
  // Under the console's rules DIV and TIMA count machine cycles of the lines
  // that have run: these hold the cycles toward the next count.
  std::uint32_t DivCycles = 0;    // 0 to 63
  std::uint32_t TimerCycles = 0;  // 0 to 255

  void Reset() { *this = TimerState{}; }
};

// The serial port: the byte last written to SB and the transfer's flags.
struct SerialState {
  std::uint8_t SIOBuf = 0;   // byte last written to SB
  std::uint8_t SIOFlag = 0;  // bit 0 transfer done, request pending; bit 1 SB written

  void Reset() { *this = SerialState{}; }
};

// The joypad as the last frame end read it.
struct JoypadState {
  std::uint8_t JoyState = 0xFF;  // active low: bits 0-3 Right Left Up Down, 4-7 A B Select Start

  void Reset() { *this = JoypadState{}; }
};

// The line event's own counters: frame skipping, emulated time, stalls.
struct LineState {
  std::uint8_t UCount = 1;                // frames still to skip before the next drawn one
  std::uint64_t LineEvents = 0;           // every line event since the program started
  std::uint64_t PlayStartLineEvents = 0;  // LineEvents when the game in play started
  int LinesWithoutFrameEnd = 0;           // line events since the last frame end, below 154

  void Reset() { *this = LineState{}; }
};

struct Machine {
  VideoState Video;
  TimerState Timer;
  SerialState Serial;
  JoypadState Joypad;
  LineState Line;

  void Reset() {
    Video.Reset();
    Timer.Reset();
    Serial.Reset();
    Joypad.Reset();
    Line.Reset();
  }
};

// The machine the program plays. It stays a global while the address space
// and the processor it works with are globals too: the run loop and the line
// event reach it by name until they are handed the machine they run.
extern Machine GB;

}  // namespace gb
