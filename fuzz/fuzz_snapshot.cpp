// Any bytes as a snapshot file: the magic test, every section, the window
// records, then a bounded run of whatever was restored.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_machine.h"
#include "fuzz/fuzz_support.h"
#include "machine/savegame.h"

using namespace gb;

namespace {

std::string snapshot_path;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  fuzz::SilenceStandardOutput();
  fuzz::StartMachineHost();
  snapshot_path = fuzz::ScratchPath("game.sna");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::WriteFile(snapshot_path, data, size);
  fuzz::ResetMachineSettings();
  fuzz::QuitTrap([] { LoadSnapshot(snapshot_path.c_str()); });
  GB->Port.FrameEnd = nullptr;
  return 0;
}
