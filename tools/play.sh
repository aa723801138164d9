#!/usr/bin/env bash
# Builds the program and plays a game: the bundled demo cartridge, or the
# cartridge or snapshot named as the argument. Without settings of the
# player's own, it plays as the console does: in real time with sound, every
# frame drawn, under the console's processor rules, and without refusing a
# cartridge for its global checksum, which the console never looks at.
set -euo pipefail
# A game named relative to where the script was started from.
game=""
if [ $# -gt 0 ]; then game=$(realpath -- "$1"); fi
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --target gb
game="${game:-build/release/games/DEMO.GB}"
# Ignored by git, so the dialogs may rewrite it freely.
[ -e prefs ] || printf 'METHOD=3\nUPERIOD=0\nCPU=1\nCHECKCRC=0\n' >prefs
exec build/release/gb "$game"
