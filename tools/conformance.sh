#!/usr/bin/env bash
# Runs the public test cartridges of the console's rules, where a folder of
# them is at hand (../shared/conformance beside the checkout, or DIR), under
# CPU=1 with every frame drawn, and prints one line a cartridge: passed,
# failed with the cartridge's own words, or no verdict. A table for people:
# it never fails, and the suite never runs it.
#
#   tools/conformance.sh [BUILD_DIR [DIR]]
#
# The blargg cartridges report in cartridge RAM (a battery file: status
# byte, the signature DE B0 61, then text) or on the background map only (read
# from a snapshot of the last frame); a mealybug cartridge's picture after 60
# frames must equal its photograph, shade for shade (each grey taken as the
# nearest of the four shades, so the palette's own greys do not matter).
set -uo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$source_dir/build/release}" && pwd) || exit 0
suite=${2:-$source_dir/../shared/conformance}
if [[ ! -d $suite ]]; then
  echo "no conformance cartridges at $suite: nothing to run"
  exit 0
fi
suite=$(cd "$suite" && pwd)
blargg_frames=2400  # 40 emulated seconds: the longest of them needs about 25

work=$(mktemp -d "${TMPDIR:-/tmp}/gb-conformance-XXXXXX")
trap 'rm -rf "$work"' EXIT

# verdict KIND CART: one line, "NAME<TAB>VERDICT".
verdict() {
  local kind=$1 cart=$2 name dir
  name=$(basename "$cart" .gb)
  dir="$work/$kind-$name"
  mkdir -p "$dir"
  cp "$cart" "$dir/test.gb"
  printf 'CPU=1\nUPERIOD=0\nCHECKCRC=0\n' >"$dir/prefs"
  cp -r "$source_dir/gfx" "$dir/gfx"
  if [[ $kind == blargg ]]; then
    (cd "$dir" && timeout 120 "$build/gbrun" --frames "$blargg_frames" \
      --save-at "$blargg_frames" last.gbs test.gb >out.txt 2>&1)
    python3 - "$dir" "$name" <<'EOF'
import os, sys
dir, name = sys.argv[1], sys.argv[2]
def report(text):
    text = " ".join(text.split())
    if "Passed" in text and "Failed" not in text:
        return "passed"
    if text:
        return "FAILED: " + text[:100]
    return "no verdict"
battery = os.path.join(dir, "TEST.SAV")
if os.path.exists(battery):
    data = open(battery, "rb").read()
    if len(data) > 4 and data[1:4] == b"\xde\xb0\x61":
        text = data[4:].split(b"\0")[0].decode("ascii", "replace")
        print(f"{name}\t" + ("passed" if data[0] == 0 else report(text) if data[0] != 0x80
                             else "still running: " + " ".join(text.split())[:80]))
        sys.exit()
snapshot = os.path.join(dir, "last.gbs")
data = open(snapshot, "rb").read() if os.path.exists(snapshot) else b""
at, ram = 4, None
while at + 8 <= len(data):
    length = int.from_bytes(data[at + 4:at + 8], "little")
    if data[at:at + 4] == b"RAM_":
        ram = data[at + 8:at + 8 + 0x10000]
    at += 8 + length
if ram is None or len(ram) < 0x10000:
    print(f"{name}\tno verdict (no snapshot)")
    sys.exit()
base = 0x9C00 if ram[0xFF40] & 0x08 else 0x9800
rows = ["".join(chr(b) if 32 <= b < 127 else " " for b in ram[base + 32 * r:base + 32 * r + 20])
        for r in range(18)]
print(f"{name}\t" + report(" ".join(rows)))
EOF
  else
    (cd "$dir" && timeout 60 "$build/gbrun" --frames 60 --screenshot shot.png test.gb \
      >out.txt 2>&1)
    python3 - "$dir/shot.png" "${cart%.gb}.png" "$name" <<'EOF'
import subprocess, sys
shot, photo, name = sys.argv[1:4]
def shades(path):
    try:
        pgm = subprocess.run(["convert", path, "-colorspace", "gray", "-depth", "8", "pgm:-"],
                             capture_output=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return None
    fields, at = [], 0
    while len(fields) < 4:
        while pgm[at:at + 1].isspace():
            at += 1
        end = at
        while not pgm[end:end + 1].isspace():
            end += 1
        fields.append(pgm[at:end])
        at = end
    width, height = int(fields[1]), int(fields[2])
    pixels = pgm[at + 1:at + 1 + width * height]
    return width, height, [round((255 - p) / 85) for p in pixels]  # shades 0 (white) to 3
a, b = shades(shot), shades(photo)
if a is None or b is None:
    print(f"{name}\tno verdict (no picture)")
elif a[:2] != b[:2]:
    print(f"{name}\tFAILED: {a[0]}x{a[1]} against {b[0]}x{b[1]}")
else:
    differ = sum(1 for p, q in zip(a[2], b[2]) if p != q)
    print(f"{name}\t" + ("passed" if differ == 0 else
                         f"FAILED: {differ} of {len(a[2])} pixels differ"))
EOF
  fi
}

jobs=$(nproc)
{
  for cart in "$suite"/blargg/*.gb; do echo "blargg $cart"; done
  for cart in "$suite"/mealybug/*.gb; do echo "mealybug $cart"; done
} >"$work/list"
export -f verdict
export work source_dir build blargg_frames
xargs -P "$jobs" -L 1 bash -c 'verdict "$0" "$1" >"$work/verdict-$(basename "$1")"' <"$work/list"

passed=0
total=0
while read -r kind cart; do
  line=$(cat "$work/verdict-$(basename "$cart")" 2>/dev/null)
  printf '%-9s %s\n' "$kind" "${line:-$(basename "$cart" .gb)	no verdict}"
  total=$((total + 1))
  [[ $line == *$'\t'passed ]] && passed=$((passed + 1))
done <"$work/list"
echo "$passed of $total cartridges pass under CPU=1"
