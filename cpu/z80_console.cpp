// The run loop under the console's rules: the second instantiation of the
// loop's templates (cpu/z80_loop.h), in a unit of its own.
#include <cstdint>

#include "cpu/z80.h"
#include "cpu/z80_loop.h"

namespace gb {

std::uint16_t RunConsoleRules(Processor& cpu, bool resume) {
  Core c;
  if (resume) {
    c = core_for_resume<true>(cpu);
  } else {
    // The line is 114 cycles whatever IPeriod holds.
    cpu.ICount = ConsoleIPeriod;
    c = core_from_r<true>(cpu);
    point_at_window(c);
    start_console_slice(c, cpu.ICount);
  }
  return cpu.TraceFile ? run_traced<true>(c, resume) : run_fast<true>(c, resume);
}

void StepConsoleRules(Processor& cpu) {
  z80_step<true>(cpu);
}

void CodesCBConsoleRules(Processor& cpu) {
  codes_cb<true>(cpu);
}

}  // namespace gb
