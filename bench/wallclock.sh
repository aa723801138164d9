#!/usr/bin/env bash
# Wall time of a reference commit against the working tree, run interleaved
# so that whatever else the machine does falls on both alike. Instruction
# counts (callgrind.sh) miss what the processor does with them: a store
# forwarding stall costs no instruction and much time, so a speed change
# is measured both ways.
#
#   bash bench/wallclock.sh [--ref COMMIT] [--pairs N]
#
# Builds COMMIT (default HEAD; `git archive`, which changes nothing in the
# repository) and the working tree as it stands (the build directories and
# .git left out), each in a temporary directory, alike: Release, without
# the window, gbrun alone. Then for each run below it runs the pair N times
# (default 5), the reference first in odd pairs and the working tree first in
# even ones, and prints the median frames per second of each (gbrun --bench)
# and the working tree's over the reference's: above 1 is faster.
#
#   BUSY.GB  30,000 frames of bench/busy.asm (a processor that never waits)
#   POLL.GB  30,000 frames of bench/poll.asm (a loop that polls the joypad
#            through P1 and never halts)
#   DEMO.GB  100,000 frames of the demo cartridge (halts most of each frame)
#   DEMO.GB --wav  30,000 frames of the demo under display method 3, its
#            sound made and written to a WAV file
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
ref=HEAD
pairs=5
while [[ $# -gt 0 ]]; do
  case $1 in
    --ref) ref=$2; shift 2 ;;
    --pairs) pairs=$2; shift 2 ;;
    *) echo "usage: bench/wallclock.sh [--ref COMMIT] [--pairs N]" >&2; exit 2 ;;
  esac
done
ref_name=$(git -C "$source_dir" rev-parse --short "$ref^{commit}") || exit 2

work=$(mktemp -d "${TMPDIR:-/tmp}/gb-wallclock-XXXXXX")
trap 'rm -rf "$work"' EXIT

build() {  # build NAME: the sources in $work/NAME-src, the build in $work/NAME
  cmake -S "$work/$1-src" -B "$work/$1" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGB_WITH_SDL=OFF \
    >"$work/$1-cmake.log" 2>&1 || { tail -20 "$work/$1-cmake.log"; exit 2; }
  ninja -C "$work/$1" -j6 gbrun gbasm demo_roms >"$work/$1-build.log" 2>&1 ||
    { tail -20 "$work/$1-build.log"; exit 2; }
}
echo "building $ref_name and the working tree in $work"
mkdir "$work/ref-src" "$work/new-src"
git -C "$source_dir" archive "$ref_name" | tar -C "$work/ref-src" -xf -
tar -C "$source_dir" --exclude=./build --exclude=./.git -cf - . | tar -C "$work/new-src" -xf -
build ref
build new

mkdir "$work/run"
cd "$work/run"
ln -s "$source_dir/gfx" gfx
"$work/new/tools/gbasm/gbasm" -f -o BUSY.GB "$source_dir/bench/busy.asm"
"$work/new/tools/gbasm/gbasm" -f -o POLL.GB "$source_dir/bench/poll.asm"
cp "$work/new/games/DEMO.GB" DEMO.GB

fps() {  # fps BUILD ARGS...: frames per second of one run
  "$work/$1/gbrun" --bench "${@:2}" | sed -n 's/.* \([0-9.]*\) frames\/s.*/\1/p'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-16s %14s %14s %7s   (%s pairs, median frames/s)\n' run "$ref_name" "working tree" ratio "$pairs"
compare() {  # compare LABEL ARGS...
  : >ref.txt
  : >new.txt
  for pair in $(seq "$pairs"); do
    if ((pair % 2)); then order=(ref new); else order=(new ref); fi
    for which in "${order[@]}"; do fps "$which" "${@:2}" >>"$which.txt"; done
  done
  local old new
  old=$(median <ref.txt)
  new=$(median <new.txt)
  awk -v label="$1" -v old="$old" -v new="$new" \
    'BEGIN { printf "%-16s %14.1f %14.1f %7.3f\n", label, old, new, new / old }'
}
compare BUSY.GB --frames 30000 BUSY.GB
compare POLL.GB --frames 30000 POLL.GB
compare DEMO.GB --frames 100000 DEMO.GB
compare "DEMO.GB --wav" --frames 30000 --wav out.wav DEMO.GB
