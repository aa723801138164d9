// The address space as the processor sees it. The machine builds it (the
// cartridge, its banks, the I/O page) and fills these; the processor reads
// straight through Page, writes through WriteMemFnTable (doing WriteRAM's
// work inline where a page has that handler), and runs the machine's line
// event through EventHandler.
#pragma once

#include <array>
#include <cstdint>

namespace gb {

extern std::uint8_t* RAM;                  // 64 KB image, indexed by Game Boy address
extern std::array<std::uint8_t*, 8> Page;  // 8 KB read windows: Page[a >> 13][a & 0x1FFF]

// Write handlers, chosen by the high byte of the address.
using WriteMemFn = void (*)(std::uint16_t address, std::uint8_t value);
extern std::array<WriteMemFn, 256> WriteMemFnTable;
// Plain memory: the byte lands in its page's window.
void WriteRAM(std::uint16_t address, std::uint8_t value);
// The I/O page; it never moves a read window.
void WriteIO(std::uint16_t address, std::uint8_t value);

// The machine's line event: advances the machine by one LCD line and offers
// the highest pending request (its vector), or NoInterrupt.
std::uint16_t Interrupt();
extern std::uint8_t IMask;  // IF bit of the request last offered

}  // namespace gb
