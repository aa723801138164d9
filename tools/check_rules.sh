#!/usr/bin/env bash
# Checks the house rules that the compiler does not check:
#   sdl     SDL is included by platform/host_sdl.cpp alone;
#   layers  every include between the modules' folders is one that README.md's
#           table of layers allows (the table is the one statement of the rule);
#   ports   no header declares a mutable function pointer (or std::function)
#           as a global: a lower module reaches a higher one through a slot
#           of its layer's port struct, which the program installs whole;
#   links   the same for links: every symbol a folder's objects in BUILD_DIR
#           use (nm) and another folder of the table defines is defined by one
#           the table lets it include;
#   format  every source is formatted as the committed .clang-format says;
#   tidy    clang-tidy, with the committed .clang-tidy, finds nothing in any
#           file of a clang compile database (configured in build/tidy);
#   timeout every test ctest runs in BUILD_DIR has a time limit.
# Every failure is listed before the script ends with status 1.
#
#   tools/check_rules.sh [BUILD_DIR] [CHECK...]
#
# BUILD_DIR (default build/release) is a configured tree for the time limits
# and a built one for the links (the default one is built when a clean clone
# has none yet); without CHECKs all of them run. GB_JOBS clang-tidy processes
# run at once (default 6).
set -euo pipefail
cd "$(dirname "$0")/.."
all_checks=(sdl layers ports links format tidy timeout)
build=build/release
# A first argument that names no check is the build tree, there or not yet.
if [[ $# -gt 0 && " ${all_checks[*]} " != *" $1 "* ]]; then
  build=${1%/}
  shift
fi
checks=("$@")
[[ ${#checks[@]} -gt 0 ]] || checks=("${all_checks[@]}")
status=0

fail() {
  echo "check_rules: $*" >&2
  status=1
}

# Every C++ source of the project, build trees left out.
mapfile -t sources < <(find . \( -path ./build -o -path ./.git \) -prune -o \
  -type f \( -name '*.cpp' -o -name '*.h' \) -print | sed 's|^\./||' | sort)
[[ ${#sources[@]} -gt 0 ]] || { echo "check_rules: no sources found" >&2; exit 1; }

# Lines "FILE:LINE:FOLDER" for each #include "FOLDER/..." in the sources.
project_includes() {
  grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[A-Za-z0-9_]+/' "${sources[@]}" |
    sed -E 's|^([^:]+):([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*"([A-Za-z0-9_]+)/.*|\1:\2:\3|'
}

check_sdl() {
  local hits
  hits=$(grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]SDL' "${sources[@]}" |
    grep -v '^platform/host_sdl\.cpp:' || true)
  [[ -z $hits ]] || fail "SDL is included outside platform/host_sdl.cpp:"$'\n'"$hits"
}

check_ports() {
  local headers=() hits
  for file in "${sources[@]}"; do [[ $file == *.h ]] && headers+=("$file"); done
  hits=$(grep -HnE '^[[:space:]]*extern[[:space:]]+[^;]*(\([[:space:]]*\*|std::function[[:space:]]*<)' \
    "${headers[@]}" | grep -vE '\([[:space:]]*\*[[:space:]]*const\b' || true)
  [[ -z $hits ]] || fail "a header declares a global function pointer; make it a slot of its layer's port:"$'\n'"$hits"
}

# The table of layers in README.md: the table whose header row reads
# "| Folder | May include |", one row per folder, the folder in backticks in
# the first cell and the folders it may include, by name, in the second.
# Prints "FOLDER ALLOWED..." lines.
layer_table() {
  awk '
    /^\|[[:space:]]*Folder[[:space:]]*\|[[:space:]]*May include[[:space:]]*\|/ { inside = 1; next }
    inside && /^\|[-:| ]+\|[[:space:]]*$/ { next }
    inside && /^\|/ {
      split($0, cells, "|")
      if (!match(cells[2], /`[A-Za-z0-9_]+\/?`/)) next
      folder = substr(cells[2], RSTART + 1, RLENGTH - 2)
      sub(/\/$/, "", folder)
      allowed = cells[3]
      gsub(/[^A-Za-z0-9_]+/, " ", allowed)
      print folder, allowed
      next
    }
    inside { exit }
  ' README.md
}

check_layers() {
  declare -A allowed=()
  local folder rest
  while read -r folder rest; do allowed[$folder]=" $folder $rest "; done < <(layer_table)
  if [[ ${#allowed[@]} -eq 0 ]]; then
    fail "README.md has no table of layers (header \"| Folder | May include |\")"
    return
  fi
  local file line target own
  while IFS=: read -r file line target; do
    own=${file%%/*}
    # Only includes between two folders of the table are ruled.
    [[ -n ${allowed[$own]+set} && -n ${allowed[$target]+set} ]] || continue
    if [[ ${allowed[$own]} != *" $target "* ]]; then
      fail "$file:$line: $own/ includes $target/, which the table of layers does not allow"
    fi
  done < <(project_includes)
}

# The objects of the build and the test program's list of tests are there
# once it is built; in a clean clone the default tree is built here, once.
ensure_built() {
  [[ -f $build/CTestTestfile.cmake || $build != build/release ]] && return 0
  echo "check_rules: building $build"
  { cmake --preset release && cmake --build --preset release; } >/dev/null ||
    { fail "cannot build $build"; return 1; }
}

# The table's rule over the objects of the build: nm lists what each object
# compiled from a folder of the table defines (strongly: weak inline copies
# prove nothing) and what it leaves undefined; a symbol another folder
# defines must come from a folder the user may include. Libraries' symbols
# are defined by no folder and pass.
check_links() {
  command -v nm >/dev/null || { fail "nm is not installed"; return; }
  ensure_built || return
  local table
  table=$(layer_table | tr '\n' ';')
  [[ -n $table ]] || { fail "README.md has no table of layers"; return; }
  local objects
  mapfile -t objects < <(find "$build" -path '*/CMakeFiles/*.dir/*' -name '*.o' | sort)
  [[ ${#objects[@]} -gt 0 ]] || { fail "$build holds no object files (build it first)"; return; }
  local object folder hits
  hits=$(for object in "${objects[@]}"; do
    folder=${object#*.dir/}
    folder=${folder%%/*}
    nm -g "$object" | awk -v folder="$folder" '
      $1 == "U" { print "U", folder, $2; next }
      NF == 3 && $2 ~ /^[TDBRGSC]$/ { print "D", folder, $3 }'
  done | awk -v table="$table" '
    BEGIN {
      rows = split(table, row, ";")
      for (i = 1; i <= rows; ++i) {
        n = split(row[i], cell, " ")
        if (n == 0) continue
        ruled[cell[1]] = 1
        may[cell[1], cell[1]] = 1
        for (j = 2; j <= n; ++j) may[cell[1], cell[j]] = 1
      }
    }
    $2 in ruled && $1 == "D" { definers[$3] = definers[$3] " " $2; next }
    $2 in ruled && $1 == "U" { used[$2 " " $3] = 1 }
    END {
      for (key in used) {
        split(key, part, " ")
        if (!(part[2] in definers)) continue
        n = split(definers[part[2]], by, " ")
        ok = 0
        for (i = 1; i <= n; ++i) if ((part[1], by[i]) in may) ok = 1
        if (!ok) print part[1] "/ uses " part[2] " of" definers[part[2]] "/"
      }
    }' | sort -u | c++filt)
  [[ -z $hits ]] || fail "links against the table of layers:"$'\n'"$hits"
}

check_format() {
  command -v clang-format >/dev/null || { fail "clang-format is not installed"; return; }
  clang-format --dry-run -Werror "${sources[@]}" || fail "sources differ from .clang-format"
}

# clang-tidy on every file of the compile database, GB_JOBS at once; each
# file's report is printed whole.
check_tidy() {
  command -v clang-tidy >/dev/null || { fail "clang-tidy is not installed"; return; }
  local tidy_build=build/tidy
  # The log goes inside the tree, so that a clean clone, with no build/ yet,
  # has a place for it.
  mkdir -p "$tidy_build"
  local log=$tidy_build/configure.log
  CC=clang CXX=clang++ cmake -S . -B "$tidy_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DGB_FUZZ=OFF >"$log" 2>&1 ||
    { cat "$log" >&2; fail "cannot configure $tidy_build"; return; }
  local files
  files=$(grep -oE '"file": *"[^"]+"' "$tidy_build/compile_commands.json" |
    sed -E 's/"file": *"//; s/"$//' | sort -u)
  [[ -n $files ]] || { fail "$tidy_build/compile_commands.json lists no files"; return; }
  # xargs ends with 123 when any clang-tidy failed.
  if ! printf '%s\n' "$files" |
    xargs -d '\n' -P "${GB_JOBS:-6}" -n 1 sh -c \
      'out=$(clang-tidy -p "$0" --quiet "$1" 2>&1) || { printf "%s\n" "$out"; exit 1; }' \
      "$tidy_build"; then
    fail "clang-tidy found problems (above)"
  fi
}

# ctest's own list of the tests and their properties, read with python3
# (which clang-tidy's Debian package brings along).
check_timeout() {
  ensure_built || return
  [[ -f $build/CTestTestfile.cmake ]] || { fail "$build is not a configured build"; return; }
  local missing
  missing=$(ctest --test-dir "$build" --show-only=json-v1 | python3 -c '
import json, sys
tests = json.load(sys.stdin)["tests"]
if not tests:
    print("(no tests at all)")
for test in tests:
    limits = [p["value"] for p in test.get("properties", []) if p["name"] == "TIMEOUT"]
    if not limits or float(limits[0]) <= 0:
        print(test["name"])
') || { fail "cannot list the tests of $build"; return; }
  [[ -z $missing ]] || fail "tests without a time limit (TIMEOUT):"$'\n'"$missing"
}

for check in "${checks[@]}"; do
  case $check in
    sdl | layers | ports | links | format | tidy | timeout) "check_$check" ;;
    *) fail "unknown check $check (sdl, layers, ports, links, format, tidy, timeout)" ;;
  esac
done
[[ $status -eq 0 ]] && echo "check_rules: ${checks[*]}: all kept"
exit $status
