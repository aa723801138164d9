/*
 * Gives NullPort the functions for its slots that may not be null: most do nothing or answer 0,
 * NullInit's 1 lets the game start, and only the clock asks the host.
 */
#include "machine/port.h"

#include <ctime>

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
void NullStart(bool /*restored*/) {}
int NullSaveSound(std::uint8_t* /*out*/) {
  return 0;
}
void NullRestoreSound(const std::uint8_t* /*in*/) {}
std::int64_t WallClockSeconds() {
  return static_cast<std::int64_t>(std::time(nullptr));
}

std::uint8_t IdlePad() {
  return 0xFF;
}

}  // namespace gb
