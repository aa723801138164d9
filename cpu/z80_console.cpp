// The run loop under the console's rules: the second instantiation of the
// loop's templates (cpu/z80_loop.h), in a unit of its own.
#include <cstdint>

#include "cpu/z80.h"
#include "cpu/z80_loop.h"

namespace gb {

std::uint16_t RunConsoleRules() {
  // The line is 114 cycles whatever IPeriod holds.
  ICount = ConsoleIPeriod;
  Core c = core_from_r<true>();
  point_at_window(c);
  start_console_slice(c, ICount);
  return TraceFile ? run_traced<true>(c) : run_fast<true>(c);
}

void StepConsoleRules() {
  z80_step<true>();
}

void CodesCBConsoleRules() {
  codes_cb<true>();
}

}  // namespace gb
