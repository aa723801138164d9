// The address space as the processor sees it. The processor owns these and
// knows nothing of what fills them: the machine builds the space (the
// cartridge, its banks, the I/O page) and points the windows and the write
// handlers at it, and hands the run loop its line event as Z80's argument.
// The processor reads straight through Page and writes through
// WriteMemFnTable, doing WriteRAM's work inline where a page has that handler.
#pragma once

#include <array>
#include <cstdint>

namespace gb {

extern std::uint8_t* RAM;                  // 64 KB image, indexed by Game Boy address
extern std::array<std::uint8_t*, 8> Page;  // 8 KB read windows: Page[a >> 13][a & 0x1FFF]

// Write handlers, chosen by the high byte of the address. A handler of a page
// below the I/O page may move a read window; one of the I/O page (FF00-FFFF)
// never does.
using WriteMemFn = void (*)(std::uint16_t address, std::uint8_t value);
extern std::array<WriteMemFn, 256> WriteMemFnTable;
// Plain memory: the byte lands in its page's window.
void WriteRAM(std::uint16_t address, std::uint8_t value);

// The line event the machine hands the run loop: advances the machine by one
// line and offers the highest pending request (its vector), or NoInterrupt,
// with that request's IF bit in IMask.
using EventStep = std::uint16_t (*)();
extern std::uint8_t IMask;  // IF bit of the request last offered

}  // namespace gb
