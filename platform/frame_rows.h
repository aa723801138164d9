// The rows a presentation changes. A drawn frame of play is presented twice
// (the picture, then the pointer), the second time mostly as the first, so the
// window keeps its copy of the frame by the rows that differ instead of copying
// all 64,000 bytes at every presentation, and learns which rows it has to show
// anew from the same pass.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

#include "platform/host.h"

namespace gb {

// Rows First to Last of the frame; none when Last < First.
struct HostRows {
  int First;
  int Last;
};

// Copies into `shown` the rows of `pixels` that differ from it; returns the
// first and last of them.
inline HostRows CopyChangedRows(std::span<std::uint8_t, HostFrameBytes> shown,
                                std::span<const std::uint8_t, HostFrameBytes> pixels) {
  HostRows rows{0, -1};
  if (std::memcmp(shown.data(), pixels.data(), HostFrameBytes) == 0) return rows;
  bool any = false;
  for (int y = 0; y < HostFrameHeight; ++y) {
    std::uint8_t* to = shown.data() + static_cast<std::ptrdiff_t>(y) * HostFrameWidth;
    const std::uint8_t* from = pixels.data() + static_cast<std::ptrdiff_t>(y) * HostFrameWidth;
    if (std::memcmp(to, from, HostFrameWidth) == 0) continue;
    std::memcpy(to, from, HostFrameWidth);
    if (!any) rows.First = y;
    rows.Last = y;
    any = true;
  }
  return rows;
}

}  // namespace gb
