// Any bytes as a cartridge image: loading, header report, battery RAM (the
// bytes beyond the declared ROM), then a bounded run of whatever loaded,
// since any bytes are a program.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "app/main.h"
#include "frontend/game_screen.h"
#include "fuzz/fuzz_machine.h"
#include "fuzz/fuzz_support.h"
#include "machine/gb.h"
#include "machine/port.h"

using namespace gb;

namespace {

std::string cart_path;
std::string battery_path;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  fuzz::SilenceStandardOutput();
  fuzz::StartMachineHost();
  cart_path = fuzz::ScratchPath("cart.gb");
  battery_path = fuzz::ScratchPath("CART.SAV");
  return 0;
}

namespace {

// The ROM the header declares, in bytes; 0 when the size code is none.
std::size_t declared_rom_bytes(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t SizeCodeAt = 0x148;
  constexpr int LargestSizeCode = 8;
  if (size <= SizeCodeAt || data[SizeCodeAt] > LargestSizeCode) return 0;
  return std::size_t{0x8000} << data[SizeCodeAt];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::WriteFile(cart_path, data, size);
  // A battery file left by the previous input would make this run depend on it.
  std::error_code ignored;
  std::filesystem::remove(battery_path, ignored);
  // Bytes beyond the declared ROM (which the loader ignores) are the battery
  // file, so battery RAM and the clock's trailer of any length are read too.
  const std::size_t rom_bytes = declared_rom_bytes(data, size);
  if (rom_bytes != 0 && size > rom_bytes) {
    fuzz::WriteFile(battery_path, data + rom_bytes, size - rom_bytes);
  }
  fuzz::ResetMachineSettings();
  static char save_name[NameBytes];
  battery_path.copy(save_name, NameBytes - 1);
  GB->Game.SaveName = save_name;

  const bool quit = fuzz::QuitTrap([] {
    if (StartGB(cart_path.c_str()) != 0) TrashGB();
  });
  // The quit path leaves the machine as it stood; give it back so that the
  // next input starts clean and the leak check stays meaningful.
  if (quit && GB->CPU.RAM != nullptr) TrashGB();
  GB->Game.SaveName = nullptr;
  GB->Port.FrameEnd = nullptr;
  return 0;
}
