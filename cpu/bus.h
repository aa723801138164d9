// The address space as the processor sees it. The processor owns these and
// knows nothing of what fills them: the machine builds the space (the
// cartridge, its banks, the I/O page) and points the windows and the write
// handlers at it, and hands the run loop its line event as Z80's argument.
// The processor reads straight through Page and writes through
// WriteMemFnTable, doing WriteRAM's work inline where a page has that handler.
#pragma once

#include <array>
#include <cstdint>

#include "cpu/hardware.h"

namespace gb {

struct Processor;  // cpu/z80.h: it holds the view described here

// Write handlers, chosen by the high byte of the address. A handler of a page
// below the I/O page may move a read window; one of the I/O page (FF00-FFFF)
// never does.
using WriteMemFn = void (*)(Processor& cpu, std::uint16_t address, std::uint8_t value);
// Under the console's rules the machine answers reads of the I/O page's
// registers (FF00-FF7F and IE) itself, Processor::IOPageRead: what a
// register shows depends on the cycle of the read.
using ReadMemFn = std::uint8_t (*)(Processor& cpu, std::uint16_t address);
// Plain memory: the byte lands in its page's window.
void WriteRAM(Processor& cpu, std::uint16_t address, std::uint8_t value);

// The I/O page's handler as the machine installs it, Processor::IOPageWrite
// (nullptr: none): its writes of high RAM and of the registers PlainIOWrite
// names only store the byte, and its write of P1 only stores P1Value. While
// the I/O page's entry in WriteMemFnTable is this handler, the processor does
// those writes of LDH and LD (C),A itself, as it does WriteRAM's. None of them
// reads the live budget.

// What P1 holds after `written` is written with the pad in `joy`: the
// selected lines pulled low by the keys held, the unused bits set.
constexpr std::uint8_t P1Value(std::uint8_t written, std::uint8_t joy) {
  std::uint8_t p1 = written | P1Unused;
  if ((written & P1Buttons) == 0) p1 &= (joy >> 4) | 0xF0;
  if ((written & P1Directions) == 0) p1 &= joy | 0xF0;
  return p1;
}

// True for an address of the I/O page whose write only stores the byte: high
// RAM (FF80-FFFE), the registers nothing else follows (TIMA, TMA, SCY, SCX,
// LYC, WY, WX) and the unused addresses between them. The serial port, DIV,
// TAC, IF, IE, the sound and wave registers, LCDC, STAT, LY, DMA and the
// palettes each do more.
constexpr bool PlainIOWrite(unsigned address) {
  // One bit an address of FF00-FF7F.
  constexpr std::array<std::uint64_t, 2> Plain = [] {
    std::array<std::uint64_t, 2> bits{};
    const auto set = [&bits](unsigned first, unsigned last) {
      for (unsigned r = first; r <= last; ++r) bits[r >> 6] |= std::uint64_t{1} << (r & 63);
    };
    set(0x03, 0x03);
    set(0x05, 0x06);  // TIMA, TMA
    set(0x08, 0x0E);
    set(0x27, 0x2F);  // between the sound registers and the wave table
    set(0x42, 0x43);  // SCY, SCX
    set(0x45, 0x45);  // LYC
    set(0x4A, 0x7F);  // WY, WX and beyond
    return bits;
  }();
  if (address >= HighRAMStart) return address < RegIE;
  const unsigned r = address - IOPageStart;
  return r < 0x80 && ((Plain[r >> 6] >> (r & 63)) & 1) != 0;
}

// The line event the machine hands the run loop: advances the machine by one
// line and offers the highest pending request (its vector), or NoInterrupt,
// with that request's IF bit in Processor::IMask.
using EventStep = std::uint16_t (*)();

}  // namespace gb
