#!/usr/bin/env bash
# Proves that a build behaves exactly as a reference build: every output of
# gbrun (the instruction trace, the event log, the frame log, a snapshot, the
# screenshot, battery files and standard output) must be byte for byte the
# same, the screenshot pixel for pixel, on several cartridges, with the
# default settings and with every frame drawn. Speed work must pass it
# unchanged.
#
#   bench/identical.sh [--ref REF_BUILD_DIR] BUILD_DIR [CARTRIDGE...]
#
# BUILD_DIR is a configured and built tree (gbrun, tools/gbasm/gbasm, games/).
# Without --ref the reference is built first, in a temporary directory: the
# working tree as it stands, with the files that speed work changes taken as
# last committed (git show, which changes nothing in the repository).
# The cartridges are the two of bench/ (busy.asm, edges.asm, assembled here),
# the demo's DEMO.GB and DEMOBAT.GB, and any given on the command line (real
# games may be named by hand; nothing here depends on them).
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
# The files speed work may change; the reference takes them from HEAD.
perf_files=(cpu/z80.cpp cpu/z80.h video/pc1.cpp machine/gb.cpp machine/gb_io.cpp)
frames=1200
save_at=701  # a drawn frame with the default frame skip and without
traced_frames=150

ref_build=""
if [[ ${1:-} == --ref ]]; then
  ref_build=$(cd "$2" && pwd)
  shift 2
fi
if [[ $# -lt 1 ]]; then
  echo "usage: bench/identical.sh [--ref REF_BUILD_DIR] BUILD_DIR [CARTRIDGE...]" >&2
  exit 2
fi
new_build=$(cd "$1" && pwd)
shift
extra=()
for cart in "$@"; do extra+=("$(cd "$(dirname "$cart")" && pwd)/$(basename "$cart")"); done

work=$(mktemp -d "${TMPDIR:-/tmp}/gb-identical-XXXXXX")
trap 'rm -rf "$work"' EXIT

if [[ -z $ref_build ]]; then
  echo "building the reference in $work/ref-src"
  mkdir -p "$work/ref-src"
  tar -C "$source_dir" --exclude=./build --exclude=./.git -cf - . | tar -C "$work/ref-src" -xf -
  for file in "${perf_files[@]}"; do
    git -C "$source_dir" show "HEAD:$file" >"$work/ref-src/$file"
  done
  cmake -S "$work/ref-src" -B "$work/ref-build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DGB_WITH_SDL=OFF >"$work/ref-cmake.log" 2>&1
  ninja -C "$work/ref-build" -j8 gbrun >"$work/ref-build.log" 2>&1 ||
    { tail -20 "$work/ref-build.log"; exit 2; }
  ref_build="$work/ref-build"
fi

mkdir -p "$work/carts"
"$new_build/tools/gbasm/gbasm" -f -o "$work/carts/BUSY.GB" "$source_dir/bench/busy.asm"
"$new_build/tools/gbasm/gbasm" -f -o "$work/carts/EDGES.GB" "$source_dir/bench/edges.asm"
carts=("$work/carts/BUSY.GB" "$work/carts/EDGES.GB")
for demo in DEMO.GB DEMOBAT.GB; do
  [[ -f $new_build/games/$demo ]] && carts+=("$new_build/games/$demo")
done
carts+=(${extra[@]+"${extra[@]}"})

# Held buttons by frame: menus, play, both joypad lines.
cat >"$work/pad.txt" <<'EOF'
0 none
60 start
70 none
120 a
150 right
200 left,a
260 up,b
300 none
400 start
420 down,select
520 none
800 right,a,start
820 none
EOF

# A snapshot records some host addresses of the saving run (RAM, the windows,
# the bank tables, SaveName, the video pointers: fields of the machine
# section), which differ from run to run; they are zeroed before comparing.
clear_host_addresses() {
  python3 - "$1" <<'EOF'
import sys
path = sys.argv[1]
data = bytearray(open(path, "rb").read())
machine = 4 + 8 + 26 + 8  # magic, the CPU section, the machine section's header
for first, end in [(1, 5), (5, 37), (44, 48), (52, 1076), (1082, 2106), (2125, 2137)]:
    data[machine + first:machine + end] = bytes(end - first)
open(path, "wb").write(data)
EOF
}

# run BUILD CART SETTINGS OUT: one untraced and one traced run in a fresh
# directory with the artwork and the settings.
run() {
  local build=$1 cart=$2 settings=$3 out=$4
  mkdir -p "$out"
  cp -r "$source_dir/gfx" "$out/gfx"
  cp "$cart" "$out/$(basename "$cart")"
  printf '%b' "$settings" >"$out/prefs"
  local name
  name=$(basename "$cart")
  (cd "$out" && "$build/gbrun" --frames "$frames" --input "$work/pad.txt" --events events.txt \
    --frame-log frames.txt --save-at "$save_at" snapshot.gbs --screenshot screen.png \
    "$name" >stdout.txt 2>stderr.txt; echo "status $?" >>stdout.txt)
  (cd "$out" && "$build/gbrun" --frames "$traced_frames" --input "$work/pad.txt" --trace trace.txt \
    "$name" >trace-stdout.txt 2>&1; echo "status $?" >>trace-stdout.txt)
  rm -rf "$out/gfx" "$out/prefs" "$out/$name"
  if [[ -f $out/snapshot.gbs ]]; then clear_host_addresses "$out/snapshot.gbs"; fi
}

# A PNG is the same when its pixels are: libpng may compress them in other
# ways from one version to the next. ImageMagick gives the sizes and counts
# the pixels that differ (AE); it would look for a smaller picture inside a
# larger one, so the sizes are compared first.
same_pixels() {
  local size1 size2 count
  size1=$(identify -format '%w %h' "$1" 2>&1) && size2=$(identify -format '%w %h' "$2" 2>&1) &&
    [[ $size1 == "$size2" ]] && count=$(compare -metric AE "$1" "$2" null: 2>&1) &&
    [[ $count == 0 ]]
}

settings_names=(default every-frame)
settings_texts=("" "UPERIOD=0\nLINEDELAY=0\n")

failed=0
for cart in "${carts[@]}"; do
  for s in "${!settings_names[@]}"; do
    label="$(basename "$cart") ${settings_names[$s]}"
    dir="$work/runs/$(basename "$cart")-${settings_names[$s]}"
    run "$ref_build" "$cart" "${settings_texts[$s]}" "$dir/ref"
    run "$new_build" "$cart" "${settings_texts[$s]}" "$dir/new"
    files=$(cd "$dir/ref" && find . -type f | sort)
    if [[ $files != "$(cd "$dir/new" && find . -type f | sort)" ]]; then
      echo "DIFFERENT $label: the runs wrote different files"
      failed=1
      continue
    fi
    differing=""
    for f in $files; do
      if [[ $f == *.png ]]; then
        same_pixels "$dir/ref/$f" "$dir/new/$f" || differing+=" ${f#./}"
      else
        cmp -s "$dir/ref/$f" "$dir/new/$f" || differing+=" ${f#./}"
      fi
    done
    if [[ -n $differing ]]; then
      echo "DIFFERENT $label:$differing"
      failed=1
    else
      echo "identical $label ($(wc -l <"$dir/new/trace.txt") trace lines, $(wc -l <"$dir/new/events.txt") events)"
    fi
  done
done
if [[ $failed -ne 0 ]]; then
  echo "outputs differ from the reference; runs kept in $work/runs" >&2
  trap - EXIT
  exit 1
fi
echo "all outputs identical"
