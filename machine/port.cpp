#include "machine/port.h"

namespace gb {

namespace {

int null_init() {
  return 1;
}
void null_void() {}
void null_line(std::uint8_t /*line*/) {}
void null_sound(std::uint8_t /*reg*/, std::uint8_t /*value*/) {}
std::uint8_t null_send(std::uint8_t /*value*/) {
  return 0;
}
std::uint8_t null_receive(std::uint8_t* /*value*/) {
  return 0;
}
std::uint8_t idle_pad() {
  return 0xFF;
}

// constexpr, so that both globals below are set before any code runs.
constexpr MachinePort null_port = {null_init, null_line,    null_void, null_void, null_sound,
                                   null_send, null_receive, idle_pad,  nullptr};

}  // namespace

const MachinePort NullPort = null_port;
MachinePort Port = null_port;

}  // namespace gb
