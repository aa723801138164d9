#!/usr/bin/env bash
# Builds everything and runs the whole test suite (the "release" preset of
# CMakePresets.json, in build/release).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake --preset release
cmake --build --preset release
ctest --preset release -j "$(nproc)"
