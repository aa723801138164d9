#!/usr/bin/env bash
# Builds the library, the programs and the tests with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs the whole test suite under them. Any
# report fails the run: both sanitizers stop the process at the first error.
#   tools/asan_test.sh [extra ctest arguments]
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/asan
# -O1, as the sanitizers advise: at -O0 the run loop, one function with every
# opcode inlined, takes the compiler several minutes and 8 GB.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
  -DGB_SANITIZE=ON -DGB_WITH_SDL=OFF
cmake --build "$build" -j "${GB_JOBS:-8}"
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1
ctest --test-dir "$build" --output-on-failure -j "${GB_JOBS:-8}" "$@"
