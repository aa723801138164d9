// The console's devices by the machine cycle (machine/console.h).
#include "machine/console.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "cpu/hardware.h"
#include "cpu/read_masks.h"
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

// Nothing is attached to the link port yet: every bit shifted in is 1.
constexpr SerialLink NoPartner{};

bool shifting_by_itself(const SerialPort& port) {
  return port.BitsLeft != 0 && (port.SC & SCInternalClock) != 0;
}

std::uint64_t line_start() {
  return (GB->Line.LineEvents - GB->Line.PlayStartLineEvents) *
         static_cast<std::uint64_t>(ConsoleLineCycles);
}

// The cycle the devices next raise a request, or Never.
std::uint64_t next_request() {
  const ConsoleDevices& d = GB->Devices;
  std::uint64_t next = Never;
  if (const std::uint32_t t = d.Timer.CyclesToInterrupt(); t != 0) next = d.Cycle + t;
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

void raise(std::uint8_t requests) {
  if (requests != 0) GB->CPU.RAM[RegIF] |= requests;
}

std::uint64_t clock_of(std::uint64_t cycle) {
  return cycle * ClocksPerCycle;
}

// A display register written on a visible line is kept with its dot, for
// the line event to draw the line as the console does.
void log_display_write(std::uint16_t address, std::uint8_t value) {
  const int index = PictureLog::RegisterIndex(address);
  const std::uint8_t ly = GB->CPU.RAM[RegLY];
  if (index < 0 || ly >= PictureLog::Lines) return;
  const int dot = (ConsoleIPeriod - GB->CPU.ICount) * DotsPerCycle;
  GB->Picture.Record(GB->Line.LineEvents, ly, dot, index, value, GB->CPU.RAM);
}

void device_step(Processor& cpu) {
  ConsoleRunTo(ConsoleCycle(cpu.ICount));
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
    if (shifting && edges != 0) raise(d.Serial.Clock(NoPartner));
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
  SoundSetHeard(GB->Sound, true);
}

bool ConsoleWriteIO(std::uint16_t address, std::uint8_t value) {
  const std::uint64_t cycle = ConsoleCycle(GB->CPU.ICount);
  ConsoleRunTo(cycle);
  ConsoleDevices& d = GB->Devices;
  switch (address) {
    case RegDIV: {
      const TimerEvents events = d.Timer.Write(address, value);
      // Clearing the counter may step the sound's sequencer and clock the
      // serial port at once.
      SoundDividerClearAt(GB->Sound, clock_of(cycle));
      if (events.SerialClock && shifting_by_itself(d.Serial)) raise(d.Serial.Clock(NoPartner));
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
  const ConsoleDevices& d = GB->Devices;
  const std::uint8_t* ram = cpu.RAM;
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
    case RegSTAT:
      return ram[RegSTAT] | STATUnused;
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
  ScheduleDeviceStep();
}

}  // namespace gb
