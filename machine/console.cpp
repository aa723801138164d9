// The console's devices by the machine cycle (machine/console.h).
#include "machine/console.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "cpu/hardware.h"
#include "cpu/read_masks.h"
#include "machine/dot_line.h"
#include "machine/machine.h"
#include "machine/port.h"
#include "sound/sound.h"

namespace gb {

namespace {

constexpr std::uint64_t Never = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t ClocksPerCycle = 4;
constexpr int DotsPerCycle = 4;
constexpr std::uint8_t SCInternalClock = 0x01;
constexpr std::uint8_t IFUnused = 0xE0;
constexpr std::uint8_t STATUnused = 0x80;

bool shifting_by_itself(const SerialPort& port) {
  return port.BitsLeft != 0 && (port.SC & SCInternalClock) != 0;
}

std::uint64_t line_start() {
  return (GB->Line.LineEvents - GB->Line.PlayStartLineEvents) *
             static_cast<std::uint64_t>(ConsoleLineCycles) +
         static_cast<std::uint64_t>(GB->Devices.LineShift);
}

constexpr std::uint8_t LastLine = 153;
// STAT's mode bits.
constexpr std::uint8_t ModeHBlank = 0;
constexpr std::uint8_t ModeVBlank = 1;
constexpr std::uint8_t ModeSearch = 2;
constexpr std::uint8_t ModeDraw = 3;
constexpr std::int32_t SearchCycles = 20;  // mode 2
// Mode 3's end: 172 dots and the fine scroll's SCX mod 8, and with sprites
// or the window on, what their fetches add (the picture unit's rules, worked
// out once a line and again after a display register's write). Mode 0
// starts in the cycle after its last dot.
constexpr std::int32_t SearchDots = 80;
constexpr std::int32_t BaseDrawDots = 172;
std::int32_t draw_end_dot() {
  const std::uint8_t* ram = GB->CPU.RAM;
  if ((ram[RegLCDC] & (LCDCSprites | LCDCWindowOn)) == 0)
    return SearchDots + BaseDrawDots + (ram[RegSCX] & 7);
  ConsoleDevices& d = GB->Devices;
  if (d.DrawLine != GB->Line.LineEvents) {
    const DotRegisters regs = {ram[RegLCDC], ram[RegSCY],  ram[RegSCX], ram[RegLY], ram[RegBGP],
                               ram[RegOBP0], ram[RegOBP1], ram[RegWY],  ram[RegWX]};
    d.DrawDots = SearchDots + DotLine::Mode3Dots(regs, ram + OAMStart, GB->Picture.WYMatched);
    d.DrawLine = GB->Line.LineEvents;
  }
  return d.DrawDots;
}

std::int32_t draw_end_cycle() {
  return (draw_end_dot() + 3) / 4;
}

// LY and STAT's mode as a read at the live count `count` finds them: a read
// past the line's end is in the next line already, and line 153 reads 0
// after its first cycle.
struct LineAt {
  std::uint8_t LY;
  std::uint8_t Mode;
};
// The line an access at the live count `count` falls in, and its cycle
// there: past the line's end it is the next line's.
struct LineCycle {
  std::uint8_t LY;
  std::int32_t Elapsed;
};
LineCycle line_cycle(std::int32_t count) {
  const std::uint8_t ly = GB->CPU.RAM[RegLY];
  if (count >= 0) return {ly, ConsoleIPeriod - count};
  return {ly < LastLine ? static_cast<std::uint8_t>(ly + 1) : std::uint8_t{0}, -count - 1};
}

LineAt line_at(std::int32_t count) {
  if ((GB->CPU.RAM[RegLCDC] & LCDCOn) == 0) return {0, ModeHBlank};
  const auto [ly, elapsed] = line_cycle(count);
  if (ly >= VBlankLine) return {ly == LastLine && elapsed >= 1 ? std::uint8_t{0} : ly, ModeVBlank};
  if (elapsed < SearchCycles) return {ly, ModeSearch};
  if (elapsed < draw_end_cycle()) return {ly, ModeDraw};
  return {ly, ModeHBlank};
}

void raise(std::uint8_t requests) {
  if (requests != 0) GB->CPU.RAM[RegIF] |= requests;
}

// STAT's interrupt sources.
constexpr std::uint8_t STATHBlankSource = 0x08;
constexpr std::uint8_t STATVBlankSource = 0x10;
constexpr std::uint8_t STATSearchSource = 0x20;
constexpr std::uint8_t STATCoincidenceSource = 0x40;

// The OR of STAT's enabled sources in `mode` on line `ly`. At line 144's
// start the mode 2 source counts as well as the mode 1 one.
bool stat_sources(std::uint8_t mode, std::uint8_t ly, bool line_start) {
  const std::uint8_t* ram = GB->CPU.RAM;
  if ((ram[RegLCDC] & LCDCOn) == 0) return false;
  const std::uint8_t stat = ram[RegSTAT];
  if ((stat & STATCoincidenceSource) && ly == ram[RegLYC]) return true;
  if (mode == ModeHBlank) return (stat & STATHBlankSource) != 0;
  if (mode == ModeSearch) return (stat & STATSearchSource) != 0;
  if (mode == ModeVBlank) {
    return (stat & STATVBlankSource) != 0 ||
           (line_start && ly == VBlankLine && (stat & STATSearchSource) != 0);
  }
  return false;
}

// The STAT line takes its sources' OR; a rising edge requests the interrupt.
void update_stat_line(std::uint8_t mode, std::uint8_t ly, bool line_start = false) {
  const bool high = stat_sources(mode, ly, line_start);
  if (high && !GB->Devices.StatLine) raise(IntLCD);
  GB->Devices.StatLine = high;
}

// The first cycle of the current line's mode 0, when it is still to come and
// its source is enabled; else Never.
std::uint64_t hblank_cycle() {
  const std::uint8_t* ram = GB->CPU.RAM;
  if (GB->Devices.HBlankDone || ram[RegLY] > LastVisibleLine) return Never;
  if ((ram[RegLCDC] & LCDCOn) == 0 || (ram[RegSTAT] & STATHBlankSource) == 0) return Never;
  return line_start() + static_cast<std::uint64_t>(draw_end_cycle());
}

// The first cycle of the current line's mode 3, when it is still to come
// and the STAT line, high from mode 2, falls there; else Never.
std::uint64_t draw_cycle() {
  const std::uint8_t* ram = GB->CPU.RAM;
  const std::uint8_t ly = ram[RegLY];
  if (!GB->Devices.StatLine || ly > LastVisibleLine || stat_sources(ModeDraw, ly, false))
    return Never;
  const std::uint64_t at = line_start() + SearchCycles;
  return ConsoleCycle(GB->CPU.ICount) < at ? at : Never;
}

// The cycle the devices next raise a request, or Never.
std::uint64_t next_request() {
  const ConsoleDevices& d = GB->Devices;
  std::uint64_t next = std::min(draw_cycle(), hblank_cycle());
  if (const std::uint32_t t = d.Timer.CyclesToInterrupt(); t != 0)
    next = std::min(next, d.Cycle + t);
  if (shifting_by_itself(d.Serial)) {
    next = std::min(next, d.Cycle + d.Timer.CyclesToSerialEdge(d.Serial.BitsLeft));
  }
  return next;
}

// The registers the devices hold, as the image shows them.
void mirror_registers() {
  const ConsoleDevices& d = GB->Devices;
  std::uint8_t* ram = GB->CPU.RAM;
  for (const std::uint16_t r : {RegDIV, RegTIMA, RegTMA, RegTAC}) ram[r] = d.Timer.Read(r);
  ram[RegSB] = d.Serial.Read(RegSB);
  ram[RegSC] = d.Serial.Read(RegSC);
}

// ---- OAM under the console's rules ----
//
// During the OAM scan of a visible line (its first 20 cycles) the picture
// unit reads OAM a row of 8 bytes a cycle, row n in the line's cycle n. A
// read or a write of OAM by the CPU then, or a 16-bit increment of a
// register that points into FE00-FEFF, corrupts the row being read (the
// first row is never corrupted). OAM is locked to the CPU during modes 2
// and 3: reads give FF, writes are lost.

constexpr int OAMRows = SearchCycles;  // a row a cycle of the scan
constexpr int OAMRowBytes = 8;

// The row the scan reads at the live count, or -1 outside the scan.
int scanned_row(std::int32_t count) {
  if ((GB->CPU.RAM[RegLCDC] & LCDCOn) == 0) return -1;
  const auto [ly, elapsed] = line_cycle(count);
  if (ly >= VBlankLine || elapsed >= OAMRows) return -1;
  return elapsed;
}

bool oam_locked(std::int32_t count) {
  const std::uint8_t mode = line_at(count).Mode;
  return mode == ModeSearch || mode == ModeDraw;
}

// Word `w` (0-3) of OAM row `row`, little-endian.
std::uint16_t oam_word(int row, int w) {
  const std::uint8_t* p = GB->CPU.RAM + OAMStart + row * OAMRowBytes + 2 * w;
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

void set_oam_word(int row, int w, std::uint16_t value) {
  std::uint8_t* p = GB->CPU.RAM + OAMStart + row * OAMRowBytes + 2 * w;
  p[0] = static_cast<std::uint8_t>(value);
  p[1] = static_cast<std::uint8_t>(value >> 8);
}

void copy_oam_row(int from, int to) {
  for (int w = 1; w < 4; ++w) set_oam_word(to, w, oam_word(from, w));
}

// A write's corruption of `row`: its first word mixed with the row before,
// the rest of that row copied.
void corrupt_by_write(int row) {
  if (row < 1) return;
  const std::uint16_t a = oam_word(row, 0);
  const std::uint16_t b = oam_word(row - 1, 0);
  const std::uint16_t c = oam_word(row - 1, 2);
  set_oam_word(row, 0, static_cast<std::uint16_t>(((a ^ c) & (b ^ c)) ^ c));
  copy_oam_row(row - 1, row);
}

// A read's: the same with another mix.
void corrupt_by_read(int row) {
  if (row < 1) return;
  const std::uint16_t a = oam_word(row, 0);
  const std::uint16_t b = oam_word(row - 1, 0);
  const std::uint16_t c = oam_word(row - 1, 2);
  set_oam_word(row, 0, static_cast<std::uint16_t>(b | (a & c)));
  copy_oam_row(row - 1, row);
}

// A read and an increment in one cycle: the row before is mixed and copied
// over this one and the one two before (not for the first four rows or the
// last), on top of the read's own corruption.
void corrupt_by_read_and_increment(int row) {
  if (row >= 4 && row < OAMRows - 1) {
    const std::uint16_t a = oam_word(row - 2, 0);
    const std::uint16_t b = oam_word(row - 1, 0);
    const std::uint16_t c = oam_word(row, 0);
    const std::uint16_t d = oam_word(row - 1, 2);
    set_oam_word(row - 1, 0, static_cast<std::uint16_t>((b & (a | c | d)) | (a & c & d)));
    for (const int to : {row, row - 2}) {
      set_oam_word(to, 0, oam_word(row - 1, 0));
      copy_oam_row(row - 1, to);
    }
  }
}

void oam_bug(Processor& cpu, bool with_access) {
  const int row = scanned_row(cpu.ICount);
  if (row < 0) return;
  if (!with_access) {
    corrupt_by_write(row);
  } else if (GB->Devices.OAMReadCycle == ConsoleCycle(cpu.ICount)) {
    corrupt_by_read_and_increment(row);
  }
  // An increment in the cycle of a write corrupts as that write did.
}

void write_oam(Processor& cpu, std::uint16_t address, std::uint8_t value) {
  const int row = scanned_row(cpu.ICount);
  if (row >= 0) corrupt_by_write(row);
  if (!oam_locked(cpu.ICount)) cpu.RAM[address] = value;
}

std::uint64_t clock_of(std::uint64_t cycle) {
  return cycle * ClocksPerCycle;
}

// A display register written on a visible line is kept with its dot, for
// the line event to draw the line as the console does.
//
// The picture unit's dots do not start with the CPU's count of the line:
// the photographed pictures put a write made in machine cycle k of line 1
// to 143 before dot 4k - 3 of the unit's line, and one on line 0 before dot
// 4k + 1 (the first line of a frame starts a cycle later against the count,
// after the V-blank). A write that lands before dot 0 is the line's start.
constexpr int PictureDotLead = 3;
constexpr int FirstLineDotLag = 1;
//
// A write once mode 3 is over is for a later line: the line is drawn then,
// before it lands, from the registers its mode 3 saw (and through the
// picture unit only if a write fell inside it), and the line event leaves
// it alone. A game that sets each line up in the H-blank before it so
// costs the line renderer's line, not the unit's.
void log_display_write(std::uint16_t address, std::uint8_t value) {
  const int index = PictureLog::RegisterIndex(address);
  if (index < 0) return;
  Machine& m = *GB;
  const std::uint8_t ly = m.CPU.RAM[RegLY];
  if (ly < PictureLog::Lines) {
    const int cycle_dot = (ConsoleIPeriod - m.CPU.ICount) * DotsPerCycle;
    const int dot = std::max(0, ly == 0 ? cycle_dot + FirstLineDotLag : cycle_dot - PictureDotLead);
    if ((m.CPU.RAM[RegLCDC] & LCDCOn) && dot >= draw_end_dot() &&
        m.Picture.DrawnEarly != m.Line.LineEvents && m.Line.UCount == 0 &&
        m.Config.LineDelay != 0 && m.Port.RefreshLine != nullptr) {
      m.Picture.DrawnEarly = m.Line.LineEvents;
      m.Port.RefreshLine(ly);
    }
    m.Picture.Record(m.Line.LineEvents, ly, dot, index, value, m.CPU.RAM);
  }
  m.Devices.DrawLine = ConsoleDevices::NoDrawLine;
}

// Mode 0's start, once the run has reached it.
void look_at_hblank(std::uint64_t now) {
  const std::uint64_t at = hblank_cycle();
  if (at == Never || now < at) return;
  GB->Devices.HBlankDone = true;
  update_stat_line(ModeHBlank, GB->CPU.RAM[RegLY]);
}

void device_step(Processor& cpu) {
  const std::uint64_t now = ConsoleCycle(cpu.ICount);
  ConsoleRunTo(now);
  // Mode 3's start: the line falls, for mode 2's source to rise again.
  const std::uint8_t ly = GB->CPU.RAM[RegLY];
  if (ly <= LastVisibleLine && now >= line_start() + SearchCycles &&
      now < line_start() + static_cast<std::uint64_t>(draw_end_cycle()))
    update_stat_line(ModeDraw, ly);
  look_at_hblank(now);
  ScheduleDeviceStep();
}

}  // namespace

std::uint64_t ConsoleCycle(std::int32_t count) {
  return line_start() + static_cast<std::uint64_t>(ConsoleIPeriod - count);
}

std::uint64_t ConsoleClock() {
  return clock_of(ConsoleCycle(GB->CPU.ICount));
}

void ConsoleRunTo(std::uint64_t cycle) {
  ConsoleDevices& d = GB->Devices;
  while (d.Cycle < cycle) {
    const std::uint64_t wanted = cycle - d.Cycle;
    const auto cycles = static_cast<std::uint32_t>(std::min<std::uint64_t>(wanted, 1u << 24));
    // A transfer under way moves a bit at each edge of its clock: the run
    // stops at each, for the port to shift.
    const bool shifting = shifting_by_itself(d.Serial);
    std::uint32_t edges = 0;
    std::uint32_t ran = 0;
    const TimerEvents events = d.Timer.Advance(cycles, shifting ? 1 : 0, &edges, &ran);
    d.Cycle += ran;
    raise(events.Interrupts);
    if (shifting && edges != 0) raise(d.Serial.Clock(GB->Link));
  }
}

void ScheduleDeviceStep() {
  const std::uint64_t next = next_request();
  const std::uint64_t start = line_start();
  std::int32_t due = NoDeviceEvent;
  // A step beyond this line waits for its line event to be scheduled.
  if (next != Never && next >= start &&
      next - start <= static_cast<std::uint64_t>(ConsoleIPeriod)) {
    due = ConsoleIPeriod - static_cast<std::int32_t>(next - start);
  }
  GB->CPU.DeviceEventCount = due;
}

void StartConsoleDevices(std::uint16_t counter) {
  ConsoleDevices& d = GB->Devices;
  d.Reset();
  GB->Picture.Reset();
  d.Timer.Reset(counter);
  d.Cycle = ConsoleCycle(GB->CPU.ICount);
  mirror_registers();
  GB->CPU.IOPageRead = ConsoleReadIO;
  GB->CPU.DeviceStep = device_step;
  GB->CPU.OAMBug = oam_bug;
  GB->CPU.WriteMemFnTable[OAMStart >> 8] = write_oam;
  // The sound unit answers the game's reads whatever the display method; it
  // is heard where the method has a sound of its own to save (method 3).
  const std::uint64_t clock = clock_of(d.Cycle);
  SoundResetAt(GB->Sound, clock, SoundRules::Console);
  SoundDividerAt(GB->Sound, clock, counter);
  SoundSetHeard(GB->Sound, GB->Port.SaveSound != NullSaveSound);
  ScheduleDeviceStep();
}

void StopConsoleDevices() {
  GB->CPU.IOPageRead = nullptr;
  GB->CPU.DeviceStep = nullptr;
  GB->CPU.DeviceEventCount = NoDeviceEvent;
  GB->CPU.OAMBug = nullptr;
  // Only when a game under the console's rules left it unheard: a unit
  // never used stays unmade.
  if (!SoundHeard(GB->Sound)) SoundSetHeard(GB->Sound, true);
}

void RestoreConsoleDevices(const TimerCircuit& timer, const SerialPort& serial, bool stat_line,
                           bool hblank_done, unsigned dma_left) {
  StartConsoleDevices(timer.Counter);
  ConsoleDevices& d = GB->Devices;
  d.Timer = timer;
  d.Serial = serial;
  d.StatLine = stat_line;
  d.HBlankDone = hblank_done;
  d.DMAEnd = dma_left != 0 ? d.Cycle + dma_left : 0;
  // The image shows the restored registers at once, as a device step would.
  mirror_registers();
  ScheduleDeviceStep();
}

bool ConsoleWriteIO(std::uint16_t address, std::uint8_t value) {
  const std::uint64_t cycle = ConsoleCycle(GB->CPU.ICount);
  ConsoleRunTo(cycle);
  // Mode 0's request is in IF from its cycle, before the device step that
  // follows the instruction: a write to IF then clears it.
  look_at_hblank(cycle);
  ConsoleDevices& d = GB->Devices;
  switch (address) {
    case RegDIV: {
      const TimerEvents events = d.Timer.Write(address, value);
      // Clearing the counter may step the sound's sequencer and clock the
      // serial port at once.
      SoundDividerClearAt(GB->Sound, clock_of(cycle));
      if (events.SerialClock && shifting_by_itself(d.Serial)) raise(d.Serial.Clock(GB->Link));
      break;
    }
    case RegTIMA:
    case RegTMA:
    case RegTAC:
      d.Timer.Write(address, value);
      break;
    case RegSB:
    case RegSC:
      d.Serial.Write(address, value);
      break;
    case RegSTAT:
    case RegLYC: {
      // A source enabled, or LY matched anew, may raise the line at once.
      std::uint8_t* ram = GB->CPU.RAM;
      if (address == RegSTAT) {
        ram[RegSTAT] = (value & 0xF8) | (ram[RegSTAT] & 0x07);
      } else {
        ram[RegLYC] = value;
      }
      const LineAt line = line_at(GB->CPU.ICount);
      update_stat_line(line.Mode, line.LY);
      ScheduleDeviceStep();
      return true;
    }
    case RegDMA:
      // The copy itself is WriteIO's, at once; for its 160 cycles after a
      // cycle of set-up OAM is the DMA's and reads FF. (The CPU's other
      // accesses go on: the bundled demo starts its DMA from ROM and writes
      // RAM while it runs, as this core's own rules allow.)
      d.DMAEnd = cycle + 1 + ConsoleDMACycles;
      return false;
    case RegLCDC:
      if ((GB->CPU.RAM[RegLCDC] & LCDCOn) == 0 && (value & LCDCOn) != 0) {
        // Switched on, the LCD starts its first line here: LY reads 0 for
        // the 113 cycles after the write and 1 from then on. The write's
        // cycle becomes the line's second.
        const std::int32_t shift = (ConsoleIPeriod - 1) - GB->CPU.ICount;
        d.LineShift += shift;
        GB->CPU.LineShift += shift;
        GB->CPU.RAM[RegLY] = 0;
        GB->Picture.WYMatched = GB->CPU.RAM[RegWY] == 0;
        ScheduleDeviceStep();
      }
      log_display_write(address, value);
      return false;  // WriteIO decodes it as ever
    default:
      if ((address >= 0xFF10 && address <= 0xFF26) || (address >= 0xFF30 && address <= 0xFF3F)) {
        SoundWriteAt(GB->Sound, clock_of(cycle), static_cast<std::uint8_t>(address & 0xFF), value);
        GB->CPU.RAM[address] = value;
        return true;
      }
      log_display_write(address, value);
      return false;
  }
  mirror_registers();
  ScheduleDeviceStep();
  return true;
}

std::uint8_t ConsoleReadIO(Processor& cpu, std::uint16_t address) {
  const std::uint64_t cycle = ConsoleCycle(cpu.ICount);
  ConsoleRunTo(cycle);
  look_at_hblank(cycle);  // and a read of IF sees it
  const ConsoleDevices& d = GB->Devices;
  const std::uint8_t* ram = cpu.RAM;
  if (address < IOPageStart) {
    const int row = scanned_row(cpu.ICount);
    if (row >= 0) {
      corrupt_by_read(row);
      GB->Devices.OAMReadCycle = cycle;
    }
    const bool dma = cycle < GB->Devices.DMAEnd;
    return oam_locked(cpu.ICount) || dma ? 0xFF : ram[address];
  }
  switch (address) {
    case RegDIV:
    case RegTIMA:
    case RegTMA:
    case RegTAC:
      return d.Timer.Read(address);
    case RegSB:
    case RegSC:
      return d.Serial.Read(address);
    case RegIF:
      return ram[RegIF] | IFUnused;
    case RegLY:
      return line_at(cpu.ICount).LY;
    case RegSTAT: {
      const LineAt line = line_at(cpu.ICount);
      const bool lcd_on = (ram[RegLCDC] & LCDCOn) != 0;
      std::uint8_t stat = (ram[RegSTAT] & ~(STATMode | STATCoincidence)) | STATUnused | line.Mode;
      if (lcd_on && line.LY == ram[RegLYC]) stat |= STATCoincidence;
      return stat;
    }
    case RegIE:
      return ram[RegIE];
    default:
      break;
  }
  if (address >= 0xFF10 && address <= 0xFF3F) {
    return SoundReadAt(GB->Sound, clock_of(cycle), static_cast<std::uint8_t>(address & 0xFF));
  }
  return ReadThroughMask(address, ram[address]);
}

void ConsoleLineEvent() {
  ConsoleRunTo(ConsoleCycle(GB->CPU.ICount));
  mirror_registers();
}

void ConsoleLineStart() {
  const std::uint8_t ly = GB->CPU.RAM[RegLY];
  GB->Devices.HBlankDone = false;
  // The window's WY meets LY at a line's start, for the rest of the frame.
  if (ly == 0) GB->Picture.WYMatched = false;
  if (ly == GB->CPU.RAM[RegWY]) GB->Picture.WYMatched = true;
  // V-blank's request comes as LY reaches 144, in the cycle of the STAT
  // line's mode 1 and line-144 mode 2 sources, and is dispatched first.
  if (ly == VBlankLine && (GB->CPU.RAM[RegLCDC] & LCDCOn)) raise(IntVBlank);
  update_stat_line(ly >= VBlankLine ? ModeVBlank : ModeSearch, ly, true);
  ScheduleDeviceStep();
}

}  // namespace gb
