#!/usr/bin/env bash
# Runs every fuzz harness for a bounded time on its seed corpus.
#   fuzz/run.sh [seconds per harness, default 60]
# Builds the harnesses with clang in build/fuzz. New inputs go to a scratch
# directory, so the committed corpora stay as they are; a crash, a hang or a
# leak leaves its input in build/fuzz/artifacts/NAME/ and fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DGB_FUZZ=ON -DGB_WITH_SDL=OFF >/dev/null
cmake --build "$build" --target fuzzers -j "${GB_JOBS:-8}"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
for corpus in fuzz/corpus/*/; do
  name=$(basename "$corpus")
  artifacts="$build/artifacts/$name"
  mkdir -p "$scratch/$name" "$artifacts"
  echo "== $name"
  if ! "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len=160000 -print_final_stats=1 -artifact_prefix="$PWD/$artifacts/" \
      "$scratch/$name" "$PWD/$corpus" 2>"$scratch/$name.log"; then
    status=1
    grep -E "ERROR|SUMMARY|Test unit written" "$scratch/$name.log" || tail -n 20 "$scratch/$name.log"
  fi
  grep -E "^(#[0-9]+.*DONE|stat::number_of_executed_units|stat::peak_rss_mb)" "$scratch/$name.log" || true
done
exit $status
