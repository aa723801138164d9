#!/usr/bin/env bash
# Builds the library, the programs and the tests with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs the whole test suite under them. Any
# report fails the run: both sanitizers stop the process at the first error.
#   tools/asan_test.sh [extra ctest arguments]
# The "asan" preset (CMakePresets.json) builds at -O1, as the sanitizers
# advise, the run loop at -Og (see CMakeLists.txt). It builds the window
# too, so the window tests run the gb program under the sanitizers where
# Xvfb is installed (and skip where it is not).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset asan
cmake --build --preset asan -j "${GB_JOBS:-$(nproc)}"
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1
# The window's libraries keep a few blocks to the end (see the file).
export LSAN_OPTIONS=suppressions=$PWD/tools/lsan.supp:print_suppressions=0
ctest --preset asan -j "${GB_JOBS:-$(nproc)}" "$@"
