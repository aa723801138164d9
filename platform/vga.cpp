// The display on the host seam. The PC version switched video modes and
// programmed the palette DAC; here the host keeps one frame and one palette,
// so these operations only translate to its terms.
#include "platform/vga.h"

#include <algorithm>
#include <array>
#include <span>

#include "platform/gfx_mem.h"
#include "platform/host.h"
#include "platform/port.h"

namespace gb {

int ScreenOpen = 0;

namespace {

// The display takes 6-bit palette components.
constexpr int DacShift = 2;

}  // namespace

int OpenScreen() {
  if (ScreenOpen) return 1;
  if (!HostOpenFrame()) return 0;
  ScreenOpen = 1;
  return 1;
}

void CloseScreen() {
  if (!ScreenOpen) return;
  HostCloseFrame();
  ScreenOpen = 0;
}

// The PC waited for the retrace here so that the DAC was not written while the
// beam was drawing. The host shows palette changes only with the next frame,
// so there is nothing to wait for.
void SetPalette(int first, int count, const GXColor* colours) {
  if (colours == nullptr) return;
  std::array<HostColour, NumScreenColours> converted{};
  // Entries that would fall outside the palette are skipped.
  const long long begin = std::max<long long>(0, -static_cast<long long>(first));
  const long long end =
      std::min<long long>(count, NumScreenColours - static_cast<long long>(first));
  if (begin >= end) return;
  for (long long i = begin; i < end; ++i) {
    const GXColor& c = colours[i];
    converted[i - begin] = HostColour{static_cast<std::uint8_t>(c.Red >> DacShift),
                                      static_cast<std::uint8_t>(c.Green >> DacShift),
                                      static_cast<std::uint8_t>(c.Blue >> DacShift)};
  }
  HostSetPalette(
      static_cast<int>(first + begin),
      std::span<const HostColour>(converted.data(), static_cast<std::size_t>(end - begin)));
}

void CopyBitmap(const std::uint8_t* pixels) {
  if (pixels == nullptr) return;
  HostShowFrame(std::span<const std::uint8_t>(pixels, HostFrameBytes));
}

void WaitBlanking() {
  if (PlatformHooks.SkipRetraceWait != nullptr && PlatformHooks.SkipRetraceWait()) return;
  HostWaitRetrace();
}

}  // namespace gb
