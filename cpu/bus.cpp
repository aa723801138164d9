// The processor's view of the address space: storage only; the machine fills it.
#include "cpu/bus.h"

namespace gb {

std::uint8_t* RAM = nullptr;
std::array<std::uint8_t*, 8> Page{};
std::array<WriteMemFn, 256> WriteMemFnTable{};
std::uint8_t IMask = 0;
WriteMemFn IOPageWrite = nullptr;
std::uint8_t JoyState = 0xFF;

void WriteRAM(std::uint16_t address, std::uint8_t value) {
  Page[address >> 13][address & 0x1FFF] = value;
}

}  // namespace gb
