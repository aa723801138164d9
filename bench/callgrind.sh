#!/usr/bin/env bash
# The speed figures, as host instruction counts under valgrind's callgrind
# (repeatable for the same binary and input) with wall figures beside them.
#
#   bench/callgrind.sh [--quick] BUILD_DIR [CARTRIDGE...]
#
# BUILD_DIR is a configured and built tree (gbrun, gb_bench, tools/gbasm/gbasm,
# games/; gb for the start-up figures). Figures:
#   - whole program: gbrun --frames 2000 with the default settings, total Ir
#     of the process divided by the emulated instructions (10,010 a frame);
#   - CPU loop alone: the same with display method 0 ("METHOD=0" in prefs),
#     and the CPU benchmark's run loop (Ir inside Z80 per instruction);
#   - the line renderer: Ir inside RefreshLine1 per visible pixel of a
#     background-and-window line, and inside RefreshSprites1 per drawn row;
#   - the picture unit by the dot: Ir inside DotLine::Step per visible line
#     of the same scene, without and with ten sprites on the line, beside
#     method 1's line and its sprite pass per line;
#   - rewind: Ir of a frame of rewind_bench's game, and of keeping one state
#     of it in the rewind buffer (or as a compressed exclusive-or);
#   - wall: gbrun --bench frames per second, min/median/max of 7 runs, and
#     the multiple of real time (59.73 frames/s);
#   - gb: time from exec to its first presented frame and peak resident size,
#     under one Xvfb started beforehand (skipped when Xvfb, /usr/bin/time or
#     gb is missing, or with --quick).
# Cartridges: bench/busy.asm (a processor that never waits), bench/poll.asm
# (a loop that polls the joypad through P1) and DEMO.GB, plus
# any named on the command line.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
quick=0
if [[ ${1:-} == --quick ]]; then
  quick=1
  shift
fi
if [[ $# -lt 1 ]]; then
  echo "usage: bench/callgrind.sh [--quick] BUILD_DIR [CARTRIDGE...]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
shift
frames=2000
per_frame=10010
real_fps=59.73

work=$(mktemp -d "${TMPDIR:-/tmp}/gb-callgrind-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/carts"
"$build/tools/gbasm/gbasm" -f -o "$work/carts/BUSY.GB" "$source_dir/bench/busy.asm"
"$build/tools/gbasm/gbasm" -f -o "$work/carts/POLL.GB" "$source_dir/bench/poll.asm"
carts=("$work/carts/BUSY.GB" "$work/carts/POLL.GB")
[[ -f $build/games/DEMO.GB ]] && carts+=("$build/games/DEMO.GB")
for cart in "$@"; do carts+=("$(cd "$(dirname "$cart")" && pwd)/$(basename "$cart")"); done

# play_dir SETTINGS: a fresh working directory with the artwork and prefs.
play_dir() {
  local dir
  dir=$(mktemp -d "$work/play-XXXXXX")
  cp -r "$source_dir/gfx" "$dir/gfx"
  printf '%b' "$1" >"$dir/prefs"
  echo "$dir"
}

# total_ir CALLGRIND_OUT: the Ir of the whole run.
total_ir() {
  awk '/^(summary|totals):/ {print $2; exit}' "$1"
}

# calls_into CALLGRIND_OUT NAME: "calls inclusive_Ir" of every call of the
# functions whose name starts with NAME.
calls_into() {
  python3 - "$1" "$2" <<'EOF'
import re, sys
path, wanted = sys.argv[1], sys.argv[2]
names = {}
def name_of(text):
    m = re.match(r"\((\d+)\)(?: (.*))?", text)
    if not m:
        return text
    if m.group(2) is not None:
        names[m.group(1)] = m.group(2)
    return names.get(m.group(1), "")
calls = cost = 0
target = None
pending = False
for line in open(path):
    line = line.rstrip("\n")
    if line.startswith(("fn=", "fl=", "fi=", "fe=", "cfi=", "cfl=", "ob=", "cob=")):
        name_of(line.split("=", 1)[1])
    elif line.startswith("cfn="):
        target = name_of(line[4:])
    elif line.startswith("calls="):
        pending = target is not None and target.startswith(wanted)
        if pending:
            calls += int(line[6:].split()[0])
    elif pending and line and (line[0].isdigit() or line[0] in "+-*"):
        cost += int(line.split()[-1])
        pending = False
print(calls, cost)
EOF
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

cg() {
  valgrind --tool=callgrind --callgrind-out-file="$1" "${@:2}" >/dev/null 2>&1
}

echo "== whole program: gbrun --frames $frames (host Ir per emulated instruction)"
for cart in "${carts[@]}"; do
  for setting in default method0; do
    if [[ $setting == default ]]; then prefs=""; else prefs="METHOD=0\n"; fi
    dir=$(play_dir "$prefs")
    (cd "$dir" && cg "$dir/cg.out" "$build/gbrun" --frames "$frames" "$cart")
    ir=$(total_ir "$dir/cg.out")
    printf '%-12s %-8s %14s Ir  %6s Ir/instruction\n' "$(basename "$cart")" "$setting" "$ir" \
      "$(ratio "$ir" $((frames * per_frame)))"
  done
done

echo "== CPU benchmark run loop (Ir inside Z80 per instruction)"
cg "$work/cpu.out" "$build/gb_bench" --benchmark_filter='BM_RunLoop$' --benchmark_min_time=0.05
read -r calls ir < <(calls_into "$work/cpu.out" "gb::Z80(")
# Each call runs 1541 event periods of 65 instructions (see cpu_bench.cpp).
printf 'BM_RunLoop   %s calls %14s Ir  %6s Ir/instruction\n' "$calls" "$ir" \
  "$(ratio "$ir" $((calls * 1541 * 65)))"

# The same program under the console's CPU rules (CPU=1); the benchmark
# counts the instructions of one call from a trace when asked to.
console_instructions=$(GB_BENCH_COUNT=1 "$build/gb_bench" --benchmark_filter='BM_RunLoopConsole$' \
  --benchmark_min_time=0.01 --benchmark_format=csv 2>/dev/null |
  awk -F, '/^"BM_RunLoopConsole"/ {print $NF + 0}')
cg "$work/cpu1.out" "$build/gb_bench" --benchmark_filter='BM_RunLoopConsole$' \
  --benchmark_min_time=0.05
read -r calls ir < <(calls_into "$work/cpu1.out" "gb::Z80(")
printf 'BM_RunLoopConsole %s calls %9s Ir  %6s Ir/instruction\n' "$calls" "$ir" \
  "$(ratio "$ir" "$(awk -v c="$calls" -v n="$console_instructions" 'BEGIN { print c * n }')")"

echo "== line renderer (Ir per visible pixel, per drawn sprite row)"
cg "$work/line.out" "$build/gb_bench" --benchmark_filter='BM_BackgroundAndWindowLine/87' \
  --benchmark_min_time=0.05
read -r calls ir < <(calls_into "$work/line.out" "gb::RefreshLine1(")
printf 'background and window line %s Ir/pixel\n' "$(ratio "$ir" $((calls * 160)))"
cg "$work/sprites.out" "$build/gb_bench" --benchmark_filter='BM_TenSpritesOnALine' \
  --benchmark_min_time=0.05
read -r calls ir < <(calls_into "$work/sprites.out" "gb::RefreshSprites1(")
printf 'sprite pass                %s Ir/drawn row\n' "$(ratio "$ir" $((calls * 160)))"

echo "== picture unit by the dot (Ir per visible line through the pipeline)"
# Each call of Step runs one line; one call in 145 runs a frame's blank lines.
for args in 87/0 87/1; do
  cg "$work/dot.out" "$build/gb_bench" --benchmark_filter="BM_DotLineLine/$args\$" \
    --benchmark_min_time=0.05
  read -r calls ir < <(calls_into "$work/dot.out" "gb::DotLine::Step(")
  printf 'BM_DotLineLine/%s          %s Ir/line\n' "$args" "$(ratio "$ir" $((calls - calls / 145)))"
done
read -r calls ir < <(calls_into "$work/line.out" "gb::RefreshLine1(")
printf 'method 1, the same line    %s Ir/line\n' "$(ratio "$ir" "$calls")"
read -r calls ir < <(calls_into "$work/sprites.out" "gb::RefreshSprites1(")
printf 'method 1, ten sprites      %s Ir/line of the pass\n' "$(ratio "$ir" $((calls * 16)))"

echo "== bank switches (Ir inside the ROM bank handler per switch, BM switch_banks)"
cg "$work/banks.out" "$build/gb_bench" --benchmark_filter='switch_banks' --benchmark_min_time=0.05
for handler in WROMBank MBC1LowBank MBC3ROMBank MBC5ROMLow; do
  read -r calls ir < <(calls_into "$work/banks.out" "gb::$handler(")
  if [[ $calls -gt 0 ]]; then printf '%-12s %s Ir/switch\n' "$handler" "$(ratio "$ir" "$calls")"; fi
done

echo "== rewind (rewind_bench.cpp: Ir a frame, Ir a state kept, its share of a frame)"
# Each run plays 600 frames; StartGB holds the whole play.
for run in plain plain_frame_skip blocks xor_zlib; do
  cg "$work/rewind-$run.out" "$build/gb_bench" --benchmark_filter="BM_RewindPlay/$run/"
done
read -r _ frame_ir < <(calls_into "$work/rewind-plain.out" "gb::StartGB(")
read -r _ skip_ir < <(calls_into "$work/rewind-plain_frame_skip.out" "gb::StartGB(")
printf 'frame, every frame drawn    %9s Ir\n' $((frame_ir / 600))
printf 'frame, one drawn in three   %9s Ir\n' $((skip_ir / 600))
period=$(sed -nE 's/^constexpr int RewindFramePeriod = ([0-9]+);/\1/p' "$source_dir/machine/rewind.h")
for scheme in "blocks gb::CaptureMachine(" "xor_zlib gb::(anonymous namespace)::keep_xor_zlib("; do
  read -r run name <<<"$scheme"
  read -r calls ir < <(calls_into "$work/rewind-$run.out" "$name")
  per_state=$((ir / calls))
  printf 'a state kept, %-9s %9s Ir; every %s frames, %s%% of a drawn frame, %s%% of a skipping one\n' \
    "$run" "$per_state" "$period" "$(ratio $((per_state * 100)) $((frame_ir / 600 * period)))" \
    "$(ratio $((per_state * 100)) $((skip_ir / 600 * period)))"
done

echo "== wall: gbrun --frames $frames --bench, 7 runs (frames/s min median max, x real time)"
for cart in "${carts[@]}"; do
  dir=$(play_dir "")
  rates=()
  for _ in 1 2 3 4 5 6 7; do
    line=$(cd "$dir" && "$build/gbrun" --frames "$frames" --bench "$cart" | tail -1)
    rates+=("$(echo "$line" | sed -E 's/.* ([0-9.]+) frames\/s.*/\1/')")
  done
  sorted=$(printf '%s\n' "${rates[@]}" | sort -g)
  min=$(echo "$sorted" | head -1)
  median=$(echo "$sorted" | sed -n 4p)
  max=$(echo "$sorted" | tail -1)
  printf '%-12s %9s %9s %9s frames/s  x%s real time (median)\n' "$(basename "$cart")" \
    "$min" "$median" "$max" "$(ratio "$median" "$real_fps")"
done

if [[ $quick -eq 1 || ! -x $build/gb || ! -x /usr/bin/time ]] || ! command -v Xvfb >/dev/null; then
  echo "== gb start-up and resident size: skipped"
  exit 0
fi

echo "== gb under Xvfb: exec to first presented frame, peak resident size"
# A preloaded shim notes the wall clock at the first SDL_RenderPresent and
# ends the process after the 300th, so the run covers start-up and play.
cat >"$work/present_shim.c" <<'EOF'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>
static int presents;
void SDL_RenderPresent(void* renderer) {
  static void (*real)(void*);
  if (!real) real = (void (*)(void*))dlsym(RTLD_NEXT, "SDL_RenderPresent");
  real(renderer);
  if (++presents == 1) {
    struct timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    FILE* f = fopen(getenv("GB_SHIM_OUT"), "w");
    if (f) { fprintf(f, "%lld\n", (long long)t.tv_sec * 1000000000LL + t.tv_nsec); fclose(f); }
  }
  if (presents == 300) _exit(0);
}
EOF
cc -shared -fPIC -O2 -o "$work/present_shim.so" "$work/present_shim.c" -ldl
dir=$(play_dir "")
# One X server for all runs, so its own start-up is not counted.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
starts=()
peaks=()
for _ in 1 2 3 4 5; do
  rm -f "$dir/first"
  t0=$(date +%s%N)
  (cd "$dir" && GB_SHIM_OUT="$dir/first" LD_PRELOAD="$work/present_shim.so" \
    /usr/bin/time -v -o "$dir/time.txt" "$build/gb" "$build/games/DEMO.GB" >/dev/null 2>&1 || true)
  starts+=("$(( ($(cat "$dir/first") - t0) / 1000000 ))")
  peaks+=("$(awk -F: '/Maximum resident/ {gsub(/ /, "", $2); print $2}' "$dir/time.txt")")
done
echo "first frame after ${starts[*]} ms (from exec, the slide-in of the backdrop aside)"
echo "peak resident size ${peaks[*]} KB"
