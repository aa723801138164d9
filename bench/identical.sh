#!/usr/bin/env bash
# Proves that a build behaves exactly as a reference build: every output of
# gbrun (the instruction trace, the event log, the frame log, a snapshot, the
# screenshot, the sound recording, battery files and standard output) must be
# byte for byte the same, the screenshots pixel for pixel, on several
# cartridges, under both rule sets, with the default settings, with every
# frame drawn and with sound; and a scripted run through the front end (the
# requester, the menu, both dialogs with their Okay writing prefs, the Save and
# Load requesters) must show the same screens and write the same prefs.
# Speed work and redesigns must pass it unchanged.
#
#   bench/identical.sh [--ref REF_BUILD_DIR | --commit COMMIT] BUILD_DIR [CARTRIDGE...]
#
# BUILD_DIR is a configured and built tree (gbrun, tools/gbasm/gbasm, games/).
# Without --ref the reference is built first, in a temporary directory, from
# the whole tree of COMMIT (HEAD by default; git archive, which changes
# nothing in the repository), so that uncommitted work is compared with the
# last commit wherever it lies.
# The cartridges are the three of bench/ (busy.asm, edges.asm, poll.asm, assembled here),
# the demo's DEMO.GB and DEMOBAT.GB, and any given on the command line (real
# games may be named by hand; nothing here depends on them).
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
frames=1200
save_at=701  # a drawn frame with the default frame skip and without
traced_frames=150

ref_build=""
ref_commit=HEAD
case ${1:-} in
  --ref) ref_build=$(cd "$2" && pwd) && shift 2 ;;
  --commit) ref_commit=$2 && shift 2 ;;
esac
if [[ $# -lt 1 ]]; then
  echo "usage: bench/identical.sh [--ref REF_BUILD_DIR | --commit COMMIT] BUILD_DIR [CARTRIDGE...]" >&2
  exit 2
fi
new_build=$(cd "$1" && pwd)
shift
extra=()
for cart in "$@"; do extra+=("$(cd "$(dirname "$cart")" && pwd)/$(basename "$cart")"); done

work=$(mktemp -d "${TMPDIR:-/tmp}/gb-identical-XXXXXX")
trap 'rm -rf "$work"' EXIT

if [[ -z $ref_build ]]; then
  echo "building the reference from $ref_commit in $work/ref-src"
  mkdir -p "$work/ref-src"
  git -C "$source_dir" archive --format=tar "$ref_commit" | tar -C "$work/ref-src" -xf -
  cmake -S "$work/ref-src" -B "$work/ref-build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DGB_WITH_SDL=OFF >"$work/ref-cmake.log" 2>&1
  ninja -C "$work/ref-build" -j8 gbrun >"$work/ref-build.log" 2>&1 ||
    { tail -20 "$work/ref-build.log"; exit 2; }
  ref_build="$work/ref-build"
fi

mkdir -p "$work/carts"
"$new_build/tools/gbasm/gbasm" -f -o "$work/carts/BUSY.GB" "$source_dir/bench/busy.asm"
"$new_build/tools/gbasm/gbasm" -f -o "$work/carts/EDGES.GB" "$source_dir/bench/edges.asm"
"$new_build/tools/gbasm/gbasm" -f -o "$work/carts/POLL.GB" "$source_dir/bench/poll.asm"
carts=("$work/carts/BUSY.GB" "$work/carts/EDGES.GB" "$work/carts/POLL.GB")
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

# The front end, driven as a player would: the requester (the cartridge
# chosen by a double click), the menu, the palette dialog with the first
# colour's red knob dragged and Okay (prefs written), the key dialog binding
# Up to F7 and Okay (prefs written again), the Save and the Load requesters
# cancelled, the game again, then Escape. Coordinates are the 320 x 200
# screen's; a shot is the whole screen after that presentation.
cat >"$work/frontend.txt" <<'EOF'
5 shot requester.png
5 mouse 60 36
5 left down
6 left up
7 left down
8 left up
40 key 3C down
42 key 3C up
50 shot menu.png
50 mouse 160 51
50 left down
51 left up
52 left down
53 left up
60 shot palette.png
60 mouse 307 124
60 left down
62 mouse 239 124
64 left up
66 shot palette-moved.png
66 mouse 40 178
66 left down
67 left up
80 key 3C down
82 key 3C up
90 mouse 160 67
90 left down
91 left up
92 left down
93 left up
100 shot keys.png
100 mouse 160 67
100 left down
101 left up
103 key 1C down
104 key 1C up
106 key 41 down
107 key 41 up
110 shot keys-bound.png
110 mouse 80 188
110 left down
111 left up
125 key 3C down
127 key 3C up
135 mouse 160 83
135 left down
136 left up
137 left down
138 left up
145 shot save.png
145 mouse 270 143
145 left down
146 left up
160 key 3C down
162 key 3C up
170 mouse 160 35
170 left down
171 left up
172 left down
173 left up
180 shot load.png
180 mouse 270 143
180 left down
181 left up
195 shot game.png
200 key 01 down
EOF

# A snapshot records some host addresses of the saving run (RAM, the windows,
# the bank tables, SaveName, the video pointers: fields of the machine
# section), which differ from run to run; they are zeroed before comparing.
# The sound unit's section ("SND_", the last one, made while method 3 plays)
# is newer than a reference may be: it is left out of the comparison, and
# every other byte is compared.
clear_host_addresses() {
  python3 - "$1" <<'EOF'
import sys
path = sys.argv[1]
data = bytearray(open(path, "rb").read())
machine = 4 + 8 + 26 + 8  # magic, the CPU section, the machine section's header
for first, end in [(1, 5), (5, 37), (44, 48), (52, 1076), (1082, 2106), (2125, 2137)]:
    data[machine + first:machine + end] = bytes(end - first)
at = 4
while at + 8 <= len(data):
    length = int.from_bytes(data[at + 4:at + 8], "little")
    if data[at:at + 4] == b"SND_" and at + 8 + length == len(data):
        del data[at:]
        break
    at += 8 + length
open(path, "wb").write(data)
EOF
}

# prepare OUT CART SETTINGS: a fresh directory with the artwork, the
# cartridge and the settings, as a player's would be.
prepare() {
  mkdir -p "$1"
  cp -r "$source_dir/gfx" "$1/gfx"
  cp "$2" "$1/$(basename "$2")"
  printf '%b' "$3" >"$1/prefs"
}

# run BUILD CART SETTINGS FLAGS OUT: one untraced and one traced run. FLAGS
# are added to the untraced one (--wav for the sound settings). The prefs
# left behind are compared too: no run may write them.
run() {
  local build=$1 cart=$2 settings=$3 flags=$4 out=$5
  prepare "$out" "$cart" "$settings"
  local name
  name=$(basename "$cart")
  # shellcheck disable=SC2086  # FLAGS is a list of words
  local status=0
  (cd "$out" && "$build/gbrun" --frames "$frames" --input "$work/pad.txt" --events events.txt \
    --frame-log frames.txt --save-at "$save_at" snapshot.gbs --screenshot screen.png $flags \
    "$name" >stdout.txt 2>stderr.txt) || status=$?
  echo "status $status" >>"$out/stdout.txt"
  status=0
  (cd "$out" && "$build/gbrun" --frames "$traced_frames" --input "$work/pad.txt" --trace trace.txt \
    "$name" >trace-stdout.txt 2>&1) || status=$?
  echo "status $status" >>"$out/trace-stdout.txt"
  rm -rf "$out/gfx" "$out/$name"
  if [[ -f $out/snapshot.gbs ]]; then clear_host_addresses "$out/snapshot.gbs"; fi
}

# run_frontend BUILD CART SETTINGS OUT: the scripted run, with its shots and
# the prefs its dialogs wrote. The requester shows the directory it lists, so
# every such run plays in the same one and is moved to OUT afterwards.
run_frontend() {
  local build=$1 cart=$2 settings=$3 out=$4 at="$work/play"
  prepare "$at" "$cart" "$settings"
  local status=0
  (cd "$at" && "$build/gbrun" --frames 100000 --script "$work/frontend.txt" \
    >stdout.txt 2>stderr.txt) || status=$?
  echo "status $status" >>"$at/stdout.txt"
  rm -rf "$at/gfx" "$at/$(basename "$cart")"
  mkdir -p "$(dirname "$out")"
  mv "$at" "$out"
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

# compare_runs DIR LABEL: the reference's and the new build's files, one by
# one; says what differs.
failed=0
compare_runs() {
  local dir=$1 label=$2 files differing="" f
  files=$(cd "$dir/ref" && find . -type f | sort)
  if [[ $files != "$(cd "$dir/new" && find . -type f | sort)" ]]; then
    echo "DIFFERENT $label: the runs wrote different files"
    failed=1
    return
  fi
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
  elif [[ -f $dir/new/trace.txt ]]; then
    echo "identical $label ($(wc -l <"$dir/new/trace.txt") trace lines, $(wc -l <"$dir/new/events.txt") events)"
  else
    echo "identical $label ($(find "$dir/new" -name '*.png' | wc -l) screens)"
  fi
  # Only what differs is kept to look at: a run's trace is hundreds of MB.
  [[ -n $differing ]] || rm -rf "$dir"
}

# Each setting: a name, its prefs lines, and what the untraced run adds.
settings_names=(default every-frame console console-every-frame sound console-sound)
settings_texts=("" "UPERIOD=0\nLINEDELAY=0\n" "CPU=1\n" "CPU=1\nUPERIOD=0\nLINEDELAY=0\n"
  "METHOD=3\n" "CPU=1\nMETHOD=3\n")
settings_flags=("" "" "" "" "--wav sound.wav" "--wav sound.wav")

for cart in "${carts[@]}"; do
  for s in "${!settings_names[@]}"; do
    dir="$work/runs/$(basename "$cart")-${settings_names[$s]}"
    run "$ref_build" "$cart" "${settings_texts[$s]}" "${settings_flags[$s]}" "$dir/ref" &
    run "$new_build" "$cart" "${settings_texts[$s]}" "${settings_flags[$s]}" "$dir/new" &
    wait
    compare_runs "$dir" "$(basename "$cart") ${settings_names[$s]}"
  done
done

frontend_cart=${carts[3]:-${carts[0]}}  # the demo when it is built
for s in 0 2; do
  dir="$work/runs/frontend-${settings_names[$s]}"
  run_frontend "$ref_build" "$frontend_cart" "${settings_texts[$s]}" "$dir/ref"
  run_frontend "$new_build" "$frontend_cart" "${settings_texts[$s]}" "$dir/new"
  compare_runs "$dir" "front end $(basename "$frontend_cart") ${settings_names[$s]}"
done

if [[ $failed -ne 0 ]]; then
  echo "outputs differ from the reference; runs kept in $work/runs" >&2
  trap - EXIT
  exit 1
fi
echo "all outputs identical"
