// The I/O page and the per-line events.
//
// WriteIO does at once what a register write must trigger (decoded video
// state, DMA, the timer step, serial starts, the joypad lines, read-only bits,
// sound) and leaves the byte in the image, where every read finds it.
// Interrupt is the machine's clock, called by the CPU once per LCD line: it
// advances DIV, LY, the LCD mode and the timer, renders the line in drawn
// frames, ends the frame at LY 144 (sprites, presentation, serial completion,
// joypad) and offers the highest pending request to the CPU.
#include <cstdint>

#include "cpu/z80.h"
#include "machine/console.h"
#include "machine/gb.h"
#include "machine/mbc.h"
#include "machine/port.h"
#include "platform/gfx_mem.h"

namespace gb {

namespace {
Machine program_machine;
}  // namespace

Machine* GB = &program_machine;

namespace {

constexpr std::uint8_t LastLine = LinesPerFrame - 1;
constexpr std::uint8_t ModeHBlank = 0;
constexpr std::uint8_t ModeVBlank = 1;
constexpr std::uint16_t SoundFirst = 0xFF10;
constexpr std::uint16_t SoundLast = 0xFF26;
constexpr std::uint16_t WaveFirst = 0xFF30;
constexpr std::uint16_t WaveLast = 0xFF3F;
constexpr std::uint32_t TimerOne = 0x10000;  // one TIMA count in the accumulator

// STAT bits that let an LCD event raise an LCD-status request.
constexpr std::uint8_t EventHBlank = 0x08;
constexpr std::uint8_t EventVBlank = 0x10;
constexpr std::uint8_t EventCoincidence = 0x40;

// Bits that read as 1 whatever was written.
constexpr std::uint8_t SCUnused = 0x7E;
constexpr std::uint8_t TACUnused = 0xF8;
constexpr std::uint8_t IntUnused = 0xE0;

void decode_palette(std::array<std::uint8_t, 4>& palette, std::uint8_t value) {
  for (int i = 0; i < 4; ++i) palette[i] = (value >> (2 * i)) & 3;
}

// Requests an interrupt; an interrupt that IE does not enable is not recorded at all.
// This core's own rule records a request only while IE enables it; the
// console's records every one.
void request(std::uint8_t bit) {
  if ((GB->CPU.RAM[RegIE] & bit) || GB->CPU.CPURules == RulesConsole) GB->CPU.RAM[RegIF] |= bit;
}

// Returns the coincidence event when LY matches LYC.
std::uint8_t compare_ly() {
  if (GB->CPU.RAM[RegLY] == GB->CPU.RAM[RegLYC]) {
    GB->CPU.RAM[RegSTAT] |= STATCoincidence;
    return EventCoincidence;
  }
  GB->CPU.RAM[RegSTAT] &= static_cast<std::uint8_t>(~STATCoincidence);
  return 0;
}

std::uint8_t next_line(std::uint8_t ly) {
  return ly < LastLine ? ly + 1 : 0;
}

struct Offer {
  std::uint8_t Bit;
  std::uint16_t Vector;
};

// Highest priority first.
constexpr std::array<Offer, 5> Offers = {{
    {IntJoypad, 0x60},
    {IntSerial, 0x58},
    {IntTimer, 0x50},
    {IntLCD, 0x48},
    {IntVBlank, 0x40},
}};

}  // namespace

void SetConsoleStartState() {
  struct Start {
    std::uint16_t Address;
    std::uint8_t Value;
  };
  // OBP0 and OBP1 are left undefined by the boot program; FF here. The
  // sound registers as the boot tune leaves them go into the image alone:
  // written through WriteIO, NR14's trigger bit would start a note.
  static constexpr Start Registers[] = {
      {RegP1, 0xCF},  {RegSB, 0x00},   {RegSC, 0x7E},   {RegDIV, 0xAB},  {RegTIMA, 0x00},
      {RegTMA, 0x00}, {RegTAC, 0xF8},  {RegIF, 0xE1},   {RegLCDC, 0x91}, {RegSTAT, 0x85},
      {RegSCY, 0x00}, {RegSCX, 0x00},  {RegLY, 0x00},   {RegLYC, 0x00},  {RegDMA, 0xFF},
      {RegBGP, 0xFC}, {RegOBP0, 0xFF}, {RegOBP1, 0xFF}, {RegWY, 0x00},   {RegWX, 0x00},
      {RegIE, 0x00},  {0xFF10, 0x80},  {0xFF11, 0xBF},  {0xFF12, 0xF3},  {0xFF13, 0xFF},
      {0xFF14, 0xBF}, {0xFF16, 0x3F},  {0xFF17, 0x00},  {0xFF18, 0xFF},  {0xFF19, 0xBF},
      {0xFF1A, 0x7F}, {0xFF1B, 0xFF},  {0xFF1C, 0x9F},  {0xFF1D, 0xFF},  {0xFF1E, 0xBF},
      {0xFF20, 0xFF}, {0xFF21, 0x00},  {0xFF22, 0x00},  {0xFF23, 0xBF},  {0xFF24, 0x77},
      {0xFF25, 0xF3}, {0xFF26, 0xF1},
  };
  for (const Start& r : Registers) GB->CPU.RAM[r.Address] = r.Value;
  // The decoded video state follows LCDC and the palettes.
  WriteIO(GB->CPU, RegLCDC, GB->CPU.RAM[RegLCDC]);
  WriteIO(GB->CPU, RegBGP, GB->CPU.RAM[RegBGP]);
  WriteIO(GB->CPU, RegOBP0, GB->CPU.RAM[RegOBP0]);
  WriteIO(GB->CPU, RegOBP1, GB->CPU.RAM[RegOBP1]);
  GB->Timer.TimerRecurParam = 0;  // the timer's circuit counts instead
}

std::uint32_t TimerStep(std::uint8_t tac, int ifreq) {
  if (ifreq <= 0) return 0;
  const std::uint64_t counts = static_cast<std::uint64_t>(GB->Timer.TPFreqs[tac & 3]) * TimerOne;
  return static_cast<std::uint32_t>(counts / (static_cast<std::uint64_t>(LinesPerFrame) * ifreq));
}

void WriteIO(Processor& cpu, std::uint16_t address, std::uint8_t value) {
  if (cpu.CPURules == RulesConsole && cpu.DeviceStep != nullptr) [[unlikely]] {
    if (ConsoleWriteIO(address, value)) return;
  }
  switch (address) {
    case RegP1:
      GB->CPU.RAM[RegP1] = P1Value(value, GB->CPU.JoyState);
      return;
    case RegSB:
      GB->Serial.SIOBuf = value;
      GB->Serial.SIOFlag |= SIOWritten;
      return;
    case RegSC:
      if (value & SCStart) {
        const std::uint8_t done = (GB->Serial.SIOFlag & SIOWritten)
                                      ? GB->Port.SIOSend(GB->Serial.SIOBuf)
                                      : GB->Port.SIOReceive(&GB->CPU.RAM[RegSB]);
        if (done != 0) GB->Serial.SIOFlag |= SIODone;
        GB->Serial.SIOFlag &= static_cast<std::uint8_t>(~SIOWritten);
      }
      GB->CPU.RAM[RegSC] = value | SCUnused;
      return;
    case RegTAC:
      GB->Timer.TimerRecurParam =
          GB->CPU.CPURules == RulesConsole ? 0 : TimerStep(value, GB->Timer.IFreq);
      GB->CPU.RAM[RegTAC] = value | TACUnused;
      return;
    case RegIF:
    case RegIE:
      GB->CPU.RAM[address] = value | IntUnused;
      return;
    case RegLCDC:
      GB->Video.ChrGen = GB->CPU.RAM + ((value & LCDCTileData) ? TileData8000 : TileData8800);
      GB->Video.BgdTab = GB->CPU.RAM + ((value & LCDCBackgroundMap) ? TileMap9C00 : TileMap9800);
      GB->Video.WndTab = GB->CPU.RAM + ((value & LCDCWindowMap) ? TileMap9C00 : TileMap9800);
      GB->CPU.RAM[RegLCDC] = value;
      return;
    case RegSTAT:
      GB->CPU.RAM[RegSTAT] = (value & 0xF8) | (GB->CPU.RAM[RegSTAT] & 0x07);
      return;
    case RegDIV:
      GB->CPU.RAM[RegDIV] = value;
      return;
    case RegLY:
      GB->CPU.RAM[RegLY] = 0;
      return;
    case RegDMA: {
      const std::uint16_t source = static_cast<std::uint16_t>(value << 8);
      for (int i = 0; i < OAMBytes; ++i) {
        const std::uint16_t from = static_cast<std::uint16_t>(source + i);
        const std::uint8_t* window = GB->CPU.Page[from >> 13];
        GB->CPU.RAM[OAMStart + i] = window != nullptr ? window[from & 0x1FFF] : 0xFF;
      }
      return;
    }
    case RegBGP:
      decode_palette(GB->Video.BPal, value);
      GB->CPU.RAM[RegBGP] = value;
      return;
    case RegOBP0:
      decode_palette(GB->Video.SPal0, value);
      GB->CPU.RAM[RegOBP0] = value;
      return;
    case RegOBP1:
      decode_palette(GB->Video.SPal1, value);
      GB->CPU.RAM[RegOBP1] = value;
      return;
    default:
      // The wave table reaches the sound too (numbers 0x20 to 0x2F), so that
      // its writes take effect at their time.
      if ((address >= SoundFirst && address <= SoundLast) ||
          (address >= WaveFirst && address <= WaveLast)) {
        GB->Port.Sound(static_cast<std::uint8_t>(address - SoundFirst), value);
      }
      GB->CPU.RAM[address] = value;
      return;
  }
}

std::uint16_t Interrupt() {
  ++GB->Line.LineEvents;
  // A cartridge's clock counts emulated time: one line event is 456 clocks.
  if (GB->Cart.CartClockRunning != 0) CartClockLineEvent();
  if (GB->CPU.CPURules == RulesConsole) [[unlikely]] {
    ConsoleLineEvent();
  } else {
    GB->CPU.RAM[RegDIV] = static_cast<std::uint8_t>(GB->CPU.RAM[RegDIV] + 1);
  }
  GB->Video.SprFlag |= GB->CPU.RAM[RegLCDC] & LCDCSprites;

  const bool lcd_on = (GB->CPU.RAM[RegLCDC] & LCDCOn) != 0;
  std::uint8_t events = 0;
  const std::uint8_t ly = GB->CPU.RAM[RegLY];
  if (ly <= LastVisibleLine) {
    GB->CPU.RAM[RegSTAT] = (GB->CPU.RAM[RegSTAT] & ~STATMode) | ModeHBlank;
    events |= EventHBlank;
  } else if (ly == VBlankLine && lcd_on) {
    GB->CPU.RAM[RegSTAT] = (GB->CPU.RAM[RegSTAT] & ~STATMode) | ModeVBlank;
    events |= EventVBlank;
    // The console's comes as line 144 starts, with LY (below).
    if (GB->CPU.CPURules != RulesConsole) request(IntVBlank);
  }

  if (GB->Config.LineDelay != 0) {
    // Under the console's rules a write after mode 3 may have drawn it.
    if (GB->Line.UCount == 0 && ly <= LastVisibleLine &&
        GB->Picture.DrawnEarly + 1 != GB->Line.LineEvents)
      GB->Port.RefreshLine(ly);
    GB->CPU.RAM[RegLY] = next_line(ly);
    events |= compare_ly();
  } else {
    events |= compare_ly();
    GB->CPU.RAM[RegLY] = next_line(ly);
    if (GB->Line.UCount == 0 && GB->CPU.RAM[RegLY] <= LastVisibleLine)
      GB->Port.RefreshLine(GB->CPU.RAM[RegLY]);
  }

  const bool frame_end = GB->CPU.RAM[RegLY] == VBlankLine;
  if (frame_end) {
    if (GB->Line.UCount != 0) {
      --GB->Line.UCount;
      if (GB->Port.FrameEnd != nullptr) GB->Port.FrameEnd(false);
    } else {
      if (GB->Video.SprFlag != 0 && lcd_on) GB->Port.RefreshSprites();
      if (GB->Port.FrameEnd != nullptr) GB->Port.FrameEnd(true);
      GB->Port.RefreshScreen();
      GB->Video.SprFlag = 0;
      GB->Line.UCount = GB->Config.UPeriod;
    }
  }

  if (GB->CPU.CPURules == RulesConsole) [[unlikely]] {
    // The console's STAT interrupt comes at the cycle of each source.
    ConsoleLineStart();
  } else if ((GB->CPU.RAM[RegSTAT] & events) != 0 && (GB->CPU.RAM[RegLCDC] & LCDCOn)) {
    request(IntLCD);
  }

  if (GB->CPU.RAM[RegTAC] & TACStart) {
    GB->Timer.TimerTestParam += GB->Timer.TimerRecurParam;
    if (GB->Timer.TimerTestParam >= TimerOne) {
      const unsigned t = GB->CPU.RAM[RegTIMA] + (GB->Timer.TimerTestParam >> 16);
      GB->Timer.TimerTestParam &= TimerOne - 1;
      if (t > 0xFF) {
        GB->CPU.RAM[RegTIMA] = GB->CPU.RAM[RegTMA];
        request(IntTimer);
      } else {
        GB->CPU.RAM[RegTIMA] = static_cast<std::uint8_t>(t);
      }
    }
  }

  if (frame_end) {
    if (GB->Serial.SIOFlag & SIODone) {
      GB->Serial.SIOFlag &= static_cast<std::uint8_t>(~SIODone);
      GB->CPU.RAM[RegSC] &= static_cast<std::uint8_t>(~SCStart);
      request(IntSerial);
    }
    const std::uint8_t p = GB->CPU.RAM[RegP1] | P1Unused;
    GB->CPU.JoyState = GB->Port.Joystick();
    if ((p & P1Directions) == 0) GB->CPU.RAM[RegP1] = p & (GB->CPU.JoyState | 0xF0);
    if ((p & P1Buttons) == 0) GB->CPU.RAM[RegP1] = p & ((GB->CPU.JoyState >> 4) | 0xF0);
  }

  if (frame_end) {
    GB->Line.LinesWithoutFrameEnd = 0;
  } else if (++GB->Line.LinesWithoutFrameEnd >= LinesPerFrame) {
    GB->Line.LinesWithoutFrameEnd = 0;
    if (GB->Port.StalledFrame != nullptr) GB->Port.StalledFrame();
  }
  // A signal that asks the program to end is acted on here at the latest.
  if (PendingQuitSignal != 0) [[unlikely]]
    GXQuitOnSignal();
  if (GB->Port.LineEnd != nullptr) GB->Port.LineEnd(GB->CPU.RAM[RegLY]);

  const std::uint8_t pending = GB->CPU.RAM[RegIF];
  std::uint16_t offered = NoInterrupt;
  for (const Offer& offer : Offers) {
    if (pending & offer.Bit) {
      GB->CPU.IMask = offer.Bit;
      offered = offer.Vector;
      break;
    }
  }
  if (GB->Port.RequestOffered != nullptr) GB->Port.RequestOffered(offered);
  return offered;
}

}  // namespace gb
