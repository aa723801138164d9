#!/usr/bin/env bash
# Runs every fuzz harness for a bounded time on its seed corpus.
#   fuzz/run.sh [seconds per harness, default 60]
# Builds the harnesses with clang in build/fuzz. The harnesses run side by
# side, as many at once as this run has processors (GB_JOBS may ask for
# fewer), each on one; their reports follow in a fixed order once all are done.
# New inputs go to a scratch directory, so the committed corpora stay as they
# are; a crash, a hang or a leak leaves its input in
# build/fuzz/artifacts/NAME/ and fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
jobs=$(nproc)
if [[ ${GB_JOBS:-0} -gt 0 && $GB_JOBS -lt $jobs ]]; then jobs=$GB_JOBS; fi
build=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DGB_FUZZ=ON -DGB_WITH_SDL=OFF >/dev/null
cmake --build "$build" --target fuzzers -j "${GB_JOBS:-$(nproc)}"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# One harness; its status goes to NAME.status, its whole report to NAME.log.
fuzz_one() {
  local name=$1 corpus=$2
  local artifacts="$build/artifacts/$name"
  mkdir -p "$scratch/$name" "$artifacts"
  local status=0
  "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=160000 -print_final_stats=1 -artifact_prefix="$PWD/$artifacts/" \
    "$scratch/$name" "$PWD/$corpus" 2>"$scratch/$name.log" || status=$?
  echo "$status" >"$scratch/$name.status"
}

names=()
for corpus in fuzz/corpus/*/; do
  name=$(basename "$corpus")
  names+=("$name")
  while [[ $(jobs -rp | wc -l) -ge $jobs ]]; do wait -n || true; done
  fuzz_one "$name" "$corpus" &
done
wait

status=0
for name in "${names[@]}"; do
  echo "== $name"
  if [[ $(cat "$scratch/$name.status" 2>/dev/null || echo 1) != 0 ]]; then
    status=1
    grep -E "ERROR|SUMMARY|Test unit written" "$scratch/$name.log" || tail -n 20 "$scratch/$name.log"
  fi
  grep -E "^(#[0-9]+.*DONE|stat::number_of_executed_units|stat::peak_rss_mb)" "$scratch/$name.log" || true
done
exit $status
