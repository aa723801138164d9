// ROM bank switches of each controller, through the write table as the CPU
// makes them: every write selects another bank, so each one moves the
// windows. The newer controllers must cost no more than MBC1's.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "machine/gb.h"
#include "machine/mbc.h"

namespace gb {
namespace {

// A cartridge of the given header type and banks, installed in the live
// globals as StartGB leaves them, and given back at the end.
class BenchCartridge {
 public:
  BenchCartridge(std::uint8_t type, std::uint8_t controller, int banks)
      : image_(AddressSpaceBytes, 0), banks_(static_cast<std::size_t>(banks) * ROMBankBytes) {
    saved_ram_ = GB->CPU.RAM;
    saved_page_ = GB->CPU.Page;
    saved_rom_ = GB->Cart.ROMMap;
    GB->CPU.RAM = image_.data();
    GB->CPU.RAM[HdrType] = type;
    for (int i = 0; i < 8; ++i) GB->CPU.Page[i] = GB->CPU.RAM + i * PageBytes;
    GB->Cart.ROMMap.fill(nullptr);
    GB->Cart.ROMMap[0] = GB->CPU.RAM;
    for (int b = 1; b < banks; ++b) {
      GB->Cart.ROMMap[b] = banks_.data() + static_cast<std::size_t>(b) * ROMBankBytes;
    }
    GB->Cart.ROMBanks = banks;
    GB->Cart.ROMMask = static_cast<std::uint8_t>(banks - 1);
    GB->Cart.ROMBank = 1;
    GB->Cart.ROMWrapMask = banks - 1;
    GB->Cart.MBCType = controller;
    InstallWriteHandlers();
  }
  ~BenchCartridge() {
    EndControllers();
    GB->CPU.RAM = saved_ram_;
    GB->CPU.Page = saved_page_;
    GB->Cart.ROMMap = saved_rom_;
    GB->Cart.ROMBanks = 0;
    GB->Cart.ROMMask = 0;
    GB->Cart.MBCType = 0;
  }

 private:
  std::vector<std::uint8_t> image_;
  std::vector<std::uint8_t> banks_;
  std::uint8_t* saved_ram_;
  std::array<std::uint8_t*, 8> saved_page_;
  std::array<std::uint8_t*, 512> saved_rom_;
};

void switch_banks(benchmark::State& state, std::uint8_t type, std::uint8_t controller, int banks) {
  BenchCartridge cartridge(type, controller, banks);
  const WriteMemFn select = GB->CPU.WriteMemFnTable[0x20];
  for (auto _ : state) {
    select(GB->CPU, 0x2000, 5);
    select(GB->CPU, 0x2000, 9);
    benchmark::DoNotOptimize(GB->CPU.Page[2]);
  }
  state.SetItemsProcessed(state.iterations() * 2);
}

BENCHMARK_CAPTURE(switch_banks, MBC1, 0x01, MBCTypeMBC1, 32);
BENCHMARK_CAPTURE(switch_banks, MBC1_1MB, 0x01, MBCTypeMBC1, 64);
BENCHMARK_CAPTURE(switch_banks, GB->Cart.MBC3, 0x11, MBCTypeMBC3, 64);
BENCHMARK_CAPTURE(switch_banks, GB->Cart.MBC5, 0x19, MBCTypeMBC5, 64);

}  // namespace
}  // namespace gb
