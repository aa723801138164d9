#include "machine/port.h"

namespace gb {

int NullInit() {
  return 1;
}
void NullVoid() {}
void NullLine(std::uint8_t /*line*/) {}
void NullSound(std::uint8_t /*reg*/, std::uint8_t /*value*/) {}
std::uint8_t NullSend(std::uint8_t /*value*/) {
  return 0;
}
std::uint8_t NullReceive(std::uint8_t* /*value*/) {
  return 0;
}

namespace {

std::uint8_t idle_pad() {
  return 0xFF;
}

// constexpr, so that both globals below are set before any code runs.
constexpr MachinePort null_port = {NullInit, NullLine,    NullVoid, NullVoid, NullSound,
                                   NullSend, NullReceive, idle_pad, nullptr};

}  // namespace

const MachinePort NullPort = null_port;
MachinePort Port = null_port;

}  // namespace gb
