// Plain memory's write handler: the byte lands in its page's window.
#include "cpu/bus.h"

#include "cpu/z80.h"

namespace gb {

void WriteRAM(Processor& cpu, std::uint16_t address, std::uint8_t value) {
  cpu.Page[address >> 13][address & 0x1FFF] = value;
}

}  // namespace gb
