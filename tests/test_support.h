// What every test starts from: see test_support.cpp.
#pragma once

namespace gb::testing {

// Every module's reset, from the top of the layers down.
void ResetAllModules();

}  // namespace gb::testing
