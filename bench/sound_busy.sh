#!/usr/bin/env bash
# Sound dropouts on a busy machine: the gb program playing a steady tone in
# real time beside a plain PulseAudio stream of a fixed latency, both under
# the same load, both recorded from null sinks and their gaps counted.
#
#   bash bench/sound_busy.sh BUILD_DIR [BUSY] [SECONDS] [LATENCY_MS]
#
# BUSY processes (default 30) spin on the processor for the whole run. gb
# plays the window tests' fixture cartridge (a 440 Hz square, never at rest)
# under METHOD=3 and UPERIOD=0 in a window of a private Xvfb, its sound going
# to one null sink of a private PulseAudio server; `pacat --latency-msec`
# (default 40) plays a 440 Hz sine into another. After a 3 s start, both
# sinks' monitors are recorded for SECONDS (default 40). A gap is a run of at
# least a millisecond of exact zeros in both channels, which is what a sink
# mixes in for a stream that has run dry; neither tone rests on 0 that long.
#
# Prints, for each stream, the gaps, the silence they add up to and the
# longest one, and for gb its pace from the frame counter's lines (GB_TRACE=1,
# one every 200 frames): the lowest and the highest over any three of them in
# a row (about ten seconds). Exit status 77 when a tool is missing.
set -u
build=$(cd "$1" && pwd) || exit 2
busy=${2:-30}
seconds=${3:-40}
latency_ms=${4:-40}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
probe=$build/tests/window/window_probe
for tool in Xvfb pulseaudio pactl parec pacat sox; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
done
[ -x "$probe" ] || { echo "$probe is missing (the window tests build it)"; exit 2; }

# A short private directory: a socket path has at most 107 bytes.
work=$(mktemp -d /tmp/gb-busy-XXXXXX)
xvfb_pid=""
pulse_pid=""
gb_pid=""
pacat_pid=""
busy_pids=()
cleanup() {
  for pid in "${busy_pids[@]}"; do kill "$pid" 2>/dev/null; done
  [ -n "$gb_pid" ] && kill "$gb_pid" 2>/dev/null
  [ -n "$pacat_pid" ] && kill "$pacat_pid" 2>/dev/null
  [ -n "$pulse_pid" ] && kill "$pulse_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 2
mkdir runtime
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>display.txt 2>xvfb.log &
xvfb_pid=$!
HOME=$work XDG_RUNTIME_DIR=$work/runtime XDG_CONFIG_HOME=$work \
  pulseaudio -n --daemonize=no --use-pid-file=no --exit-idle-time=-1 --log-target=stderr \
  --high-priority=no --realtime=no \
  -L "module-null-sink sink_name=gb_null rate=48000" \
  -L "module-null-sink sink_name=plain_null rate=48000" \
  -L "module-native-protocol-unix socket=$work/socket auth-anonymous=1" 2>pulse.log &
pulse_pid=$!
export PULSE_SERVER="unix:$work/socket"
for _ in $(seq 100); do
  [ -s display.txt ] && pactl info >/dev/null 2>&1 && break
  sleep 0.1
done
[ -s display.txt ] && pactl info >/dev/null 2>&1 || { echo "Xvfb or pulseaudio did not start"; exit 1; }
export DISPLAY=":$(cat display.txt)"

"$probe" cart FIX.GB || exit 1
ln -s "$source_dir/gfx" gfx
printf 'METHOD=3\nUPERIOD=0\n' >prefs
raw=(--raw --format=s16le --rate=48000 --channels=2)
sox -n -r 48000 -c 2 -b 16 -e signed -t raw tone.raw synth "$((seconds + 10))" sine 440 vol 0.5

for _ in $(seq "$busy"); do
  bash -c 'while :; do :; done' &
  busy_pids+=($!)
done
GB_TRACE=1 PULSE_SINK=gb_null SDL_AUDIODRIVER=pulseaudio "$build/gb" FIX.GB >out.txt 2>err.txt &
gb_pid=$!
pacat -d plain_null --latency-msec="$latency_ms" "${raw[@]}" tone.raw &
pacat_pid=$!
sleep 3
# The server's buffer for each stream, in ms, by the client's name.
pactl list sink-inputs | awk '/Buffer Latency:/ { ms = $3 / 1000 }
  /application.name = / { gsub(/"/, "", $3); printf "%s %d ms, ", $3, ms }' >buffers.txt
err_before=$(wc -l <err.txt)
timeout "$seconds" parec -d gb_null.monitor "${raw[@]}" >gb.raw &
gb_rec=$!
timeout "$seconds" parec -d plain_null.monitor "${raw[@]}" >plain.raw &
plain_rec=$!
wait "$gb_rec" "$plain_rec"
tail -n +"$((err_before + 1))" err.txt >recorded_err.txt
grep '^Frames per sec = ' recorded_err.txt | sed 's/^Frames per sec = //' >pace.txt
for pid in "${busy_pids[@]}"; do kill "$pid" 2>/dev/null; done
busy_pids=()

gaps() {
  od -An -v -t d2 -w4 "$2" | awk -v name="$1" '
    function close_run() { if (run >= 48) { ++gaps; silent += run; if (run > most) most = run } run = 0 }
    { if ($1 == 0 && $2 == 0) ++run; else close_run() }
    END { close_run()
          printf "%-5s %5d gaps, %6.2f s of silence in %.1f s recorded, longest %d ms\n",
                 name, gaps, silent / 48000, NR / 48000, most / 48 }'
}
echo "$busy busy processes on $(nproc) cores, plain stream at $latency_ms ms (server buffers: $(sed 's/, $//' buffers.txt)):"
gaps gb gb.raw
gaps plain plain.raw
grep '^Sound queue ran dry: target ' recorded_err.txt |
  awk '{ ++n; if ($6 > most) most = $6 }
       END { printf "gb: its own queue ran dry %d times, its target rising to %d ms\n", n, n ? most : 40 }'
awk '{ fps[NR] = $1 }
     END { if (NR < 3) { print "gb: too few frame-rate lines"; exit }
           low = 1e9; high = 0
           for (i = 3; i <= NR; ++i) {
             pace = 600 / (200 / fps[i - 2] + 200 / fps[i - 1] + 200 / fps[i])
             if (pace < low) low = pace; if (pace > high) high = pace }
           printf "gb pace over any ten seconds: %.2f to %.2f frames/s (%d lines)\n", low, high, NR }' pace.txt

grep -v '^Exiting gb' out.txt
