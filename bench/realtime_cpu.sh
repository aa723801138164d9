#!/usr/bin/env bash
# The whole gb program's share of one core while it plays in real time:
# the demo cartridge under display method 3 with every frame drawn, in a
# window of a private Xvfb, its sound going to a null sink of a private
# PulseAudio server (which consumes in real time, as a sound card does).
#
#   bash bench/realtime_cpu.sh BUILD_DIR [SECONDS] [CARTRIDGE]
#
# Prints the processor time gb used (user and system, all its threads, from
# /proc/PID/stat) over SECONDS (default 20) of play after a 3 s start, as a
# share of one core, and the frame counter's pace (GB_TRACE=1).
set -u
build=$(cd "$1" && pwd) || exit 2
seconds=${2:-20}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
cart=${3:-$build/games/DEMO.GB}
cart=$(cd "$(dirname "$cart")" && pwd)/$(basename "$cart")
for tool in Xvfb pulseaudio pactl; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
done

work=$(mktemp -d /tmp/gb-realtime-XXXXXX)
xvfb_pid=""
pulse_pid=""
gb_pid=""
cleanup() {
  [ -n "$gb_pid" ] && kill "$gb_pid" 2>/dev/null
  [ -n "$pulse_pid" ] && kill "$pulse_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 2
mkdir runtime
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>display.txt 2>xvfb.log &
xvfb_pid=$!
HOME=$work XDG_RUNTIME_DIR=$work/runtime XDG_CONFIG_HOME=$work \
  pulseaudio -n --daemonize=no --use-pid-file=no --exit-idle-time=60 --log-target=stderr \
  -L "module-null-sink sink_name=gb_null rate=48000" \
  -L "module-native-protocol-unix socket=$work/socket auth-anonymous=1" 2>pulse.log &
pulse_pid=$!
export PULSE_SERVER="unix:$work/socket" SDL_AUDIODRIVER=pulseaudio
for _ in $(seq 100); do
  [ -s display.txt ] && pactl info >/dev/null 2>&1 && break
  sleep 0.1
done
[ -s display.txt ] && pactl info >/dev/null 2>&1 || { echo "Xvfb or pulseaudio did not start"; exit 1; }
export DISPLAY=":$(cat display.txt)"

ln -s "$source_dir/gfx" gfx
printf 'METHOD=3\nUPERIOD=0\n' >prefs
GB_TRACE=1 "$build/gb" "$cart" >out.txt 2>err.txt &
gb_pid=$!
sleep 3
ticks() { awk '{ print $14 + $15 }' "/proc/$gb_pid/stat"; }
start_ticks=$(ticks)
start_ns=$(date +%s%N)
sleep "$seconds"
end_ticks=$(ticks)
end_ns=$(date +%s%N)
awk -v t="$((end_ticks - start_ticks))" -v hz="$(getconf CLK_TCK)" -v ns="$((end_ns - start_ns))" \
  'BEGIN { printf "gb: %.1f%% of one core over %.1f s of real-time play\n", 100 * t / hz / (ns / 1e9), ns / 1e9 }'
grep '^Frames per sec = ' err.txt | tail -n +2 | sed 's/^Frames per sec = /frames per second: /'
grep -v '^Exiting gb' out.txt
