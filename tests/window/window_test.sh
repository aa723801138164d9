#!/usr/bin/env bash
# The gb program in a real window, under a virtual X server.
#
#   window_test.sh SCENARIO GB GB_TEST_INPUT PROBE GFX_DIR
#
# GB_TEST_INPUT is gb built with two virtual game controllers and dropped
# files, all driven from its standard input.
#
#   play        the fixture's picture shows in the Game Boy area, each joypad
#               key reaches the game, Escape ends the program
#   close       closing the window ends the program as Escape does
#   no_display  without a display the program says so in one line and ends
#   requester   started without a name, the program shows the file requester;
#               a double click on the fixture plays it; F2 opens the menu and
#               a double click on "Quit" ends the program
#   realtime    under METHOD=3 with a PulseAudio server of its own on a null
#               sink: the frame counter's lines (GB_TRACE=1) show the
#               console's 59.7 frames a second, the sink plays the fixture's
#               440 Hz tone with no gap; the menu silences it, Cancel brings
#               it back; F12 held runs at least ten times as fast;
#               Backspace held silences it until it is let go
#   no_audio    under METHOD=3 with no audio driver: one line says so, and
#               the clock keeps the same pace
#   typing      the fixture's name, with capitals and shifted symbols, typed
#               fast into the requester without clicking, then Return, plays
#               it; every quick right click opens the menu
#   hangup      SIGHUP (the terminal closed) ends the program through its
#               quit path: "Exiting gb: Hangup", the battery file written
#   display_lost  the X server going away ends the program with the battery
#               file written
#   view        F3 shows the Game Boy picture alone, at the largest whole
#               scale that fits, centred, in windows of several sizes, with
#               no pointer over it; the menu shows the whole screen, Cancel
#               the view again; the view and the window's size are in prefs
#               at the end and in force at the next start
#   pause_volume  under METHOD=3 with a PulseAudio server of its own, in the
#               game view: F6 lowers the level the sink hears by a tenth and
#               says so over the picture for about two seconds; Pause stops
#               the frames and the sound until Pause again; F9 mutes; the
#               volume is in prefs at the end
#   pad         a game controller's D-pad, left stick (past its dead zone)
#               and buttons each press their joypad button, two controllers
#               together hold a button until both let go; Guide opens the
#               menu, the D-pad and A choose Cancel in it; the window's title
#               names the game; a file dropped on the window plays; F5 saves
#               it (the title says so) and F8 brings it back
#   slow_down   SLOW_DOWN=500, ten seconds after every drawn frame: gb sleeps
#               through them, using little of the processor, and closing the
#               window ends it at once
#
# Every way out must end with status 1 and, for the ways out of a game, write
# its battery file; Escape and closing the window print "Exiting gb".
# Exit status 77 means skipped (CTest's SKIP_RETURN_CODE).
set -u

scenario=$1
gb=$2
gb_test_input=$3
probe=$4
gfx=$5

work=$(mktemp -d "${TMPDIR:-/tmp}/gb_window.XXXXXX")
keep=0
xvfb_pid=""
gb_pid=""
pulse_pid=""
pulse_dir=""
parec_pid=""

cleanup() {
  [ -n "$gb_pid" ] && kill "$gb_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  [ -n "$parec_pid" ] && kill "$parec_pid" 2>/dev/null
  [ -n "$pulse_pid" ] && kill "$pulse_pid" 2>/dev/null
  [ -n "$pulse_dir" ] && rm -rf "$pulse_dir"
  if [ "$keep" = 0 ]; then rm -rf "$work"; fi
}
trap cleanup EXIT

skip() {
  echo "SKIP: $*"
  exit 77
}

fail() {
  echo "FAIL: $*"
  for f in out.txt err.txt; do
    [ -s "$work/$f" ] && { echo "--- $f"; tail -n 20 "$work/$f"; }
  done
  echo "files kept in $work"
  keep=1
  exit 1
}

cd "$work" || exit 1
"$probe" cart FIX.GB || fail "cannot build the fixture cartridge"
# The program finds its artwork in gfx/ of the working directory.
ln -s "$gfx" gfx

if [ "$scenario" = no_display ]; then
  env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER timeout 30 "$gb" FIX.GB >out.txt 2>err.txt
  status=$?
  [ "$status" -eq 1 ] || fail "exit status $status, expected 1"
  [ "$(wc -l <out.txt)" -eq 1 ] || fail "expected one line on standard output"
  grep -q '^Cannot open the gb window' out.txt || fail "no clear message on standard output"
  echo "PASS: $(cat out.txt)"
  exit 0
fi

for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (packages xvfb, xdotool, imagemagick)"
done

# A display of our own; Xvfb picks a free number and tells it on fd 3. With
# no other client, a server resets when its last client leaves and drops the
# ones that come meanwhile: SDL looks for the display with one connection and
# opens it with the next, so the server must not reset (-noreset).
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>display.txt 2>xvfb.log &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s display.txt ] && break
  sleep 0.1
done
[ -s display.txt ] || fail "Xvfb did not start"
export DISPLAY=":$(cat display.txt)"
unset WAYLAND_DISPLAY SDL_VIDEODRIVER

case "$scenario" in
  realtime | no_audio)
    printf 'METHOD=3\nUPERIOD=0\n' >prefs
    export GB_TRACE=1
    ;;
  slow_down)
    printf 'SLOW_DOWN=500\n' >prefs
    ;;
  pause_volume)
    printf 'METHOD=3\nUPERIOD=0\nVIEW=1\n' >prefs
    export GB_TRACE=1
    ;;
esac
if [ "$scenario" = realtime ] || [ "$scenario" = pause_volume ]; then
  for tool in pulseaudio pactl parec sox; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (packages pulseaudio, pulseaudio-utils, sox)"
  done
  # A server of our own, its files and socket in a short private directory
  # (a socket path has at most 107 bytes), playing into a null sink that
  # consumes in real time as a sound card does.
  pulse_dir=$(mktemp -d /tmp/gb_pulse.XXXXXX) && mkdir "$pulse_dir/runtime" || fail "no pulse directory"
  HOME=$pulse_dir XDG_RUNTIME_DIR=$pulse_dir/runtime XDG_CONFIG_HOME=$pulse_dir \
    pulseaudio -n --daemonize=no --use-pid-file=no --exit-idle-time=60 --log-target=stderr \
    -L "module-null-sink sink_name=gb_null rate=48000" \
    -L "module-native-protocol-unix socket=$pulse_dir/socket auth-anonymous=1" 2>pulse.log &
  pulse_pid=$!
  export PULSE_SERVER="unix:$pulse_dir/socket"
  for _ in $(seq 100); do
    pactl info >/dev/null 2>&1 && break
    kill -0 "$pulse_pid" 2>/dev/null || skip "pulseaudio does not start here: $(tail -n 1 pulse.log)"
    sleep 0.1
  done
  pactl info >/dev/null 2>&1 || skip "pulseaudio did not answer"
  export SDL_AUDIODRIVER=pulseaudio
elif [ "$scenario" = no_audio ]; then
  export SDL_AUDIODRIVER=no_such_driver
fi

typed_name="My_Game-1~.GB"
if [ "$scenario" = requester ] || [ "$scenario" = typing ]; then
  # A directory of its own, so the requester lists exactly gfx/ and FIX.GB.
  mkdir play && mv FIX.GB play/ && mv gfx play/ || fail "cannot set up play/"
  if [ "$scenario" = typing ]; then mv play/FIX.GB "play/$typed_name" || fail "cannot rename"; fi
  (cd play && exec "$gb" >../out.txt 2>../err.txt) &
elif [ "$scenario" = pad ]; then
  # Commands reach the test build through a FIFO that stays open.
  mkfifo input.fifo || fail "cannot make a FIFO"
  "$gb_test_input" FIX.GB <input.fifo >out.txt 2>err.txt &
  exec 5>input.fifo
else
  "$gb" FIX.GB >out.txt 2>err.txt &
fi
gb_pid=$!

# await_window: waits for gb's window and sets wid.
await_window() {
  wid=""
  for _ in $(seq 100); do
    kill -0 "$gb_pid" 2>/dev/null || fail "gb ended before its window opened"
    wid=$(xdotool search --name '^gb( - .*)?$' 2>/dev/null | head -n 1)
    [ -n "$wid" ] && break
    sleep 0.1
  done
  [ -n "$wid" ] || fail "no window titled gb"
}
await_window

# What the null sink plays, into a raw file, from now until stop_recording.
start_recording() {
  parec -d gb_null.monitor --raw --format=s16le --rate=48000 --channels=2 >"$1" &
  parec_pid=$!
}
stop_recording() {
  kill "$parec_pid"
  wait "$parec_pid" 2>/dev/null
  parec_pid=""
}

# The longest run of exact zeros in the left channel of a raw recording:
# "START LENGTH TOTAL", in sample frames.
longest_rest() {
  od -An -v -t d2 -w4 "$1" | awk '
    { if ($1 == 0) { if (run++ == 0) from = NR } else run = 0
      if (run > most) { most = run; start = from } }
    END { print start + 0, most + 0, NR }'
}

shoot() { import -window "$wid" -depth 8 shot.ppm 2>/dev/null; }
grey() { "$probe" grey shot.ppm "$1" "$2"; }
# near X Y LEVEL: the screen pixel shows that grey, give or take the
# rounding of 6-bit palette components.
near() {
  local got
  got=$(grey "$1" "$2") || return 1
  [[ $got =~ ^[0-9]+$ ]] && ((got >= $3 - 4 && got <= $3 + 4))
}

# The Game Boy display lies at (96, 33) of the screen. Shades 0 to 3 show the
# default colours 255, 187, 102 and 0 through 6-bit components.
levels=(255 186 101 0)
stripe_y=93      # Game Boy line 60
buttons_y=173    # Game Boy line 140, the row of button tiles
picture_shown() {
  local k
  for k in 0 1 2 3; do
    near $((96 + 40 * k + 20)) $stripe_y "${levels[$k]}" || return 1
  done
}
# buttons_show N: button tile N shows held (shade 3), the other seven not;
# N = -1: none held.
buttons_show() {
  local i want
  for i in 0 1 2 3 4 5 6 7; do
    want=255
    [ "$i" = "$1" ] && want=0
    near $((96 + 8 * i + 4)) $buttons_y $want || return 1
  done
}
# until_shown TRIES CHECK...: screenshots until CHECK holds.
until_shown() {
  local tries=$1
  shift
  for _ in $(seq "$tries"); do
    kill -0 "$gb_pid" 2>/dev/null || return 1
    shoot && "$@" && return 0
    sleep 0.2
  done
  return 1
}

# The window coordinates of screen pixel (X, Y), for xdotool.
window_point() {
  local WIDTH HEIGHT X Y SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  local scale=$((WIDTH / 320 < HEIGHT / 200 ? WIDTH / 320 : HEIGHT / 200))
  ((scale >= 1)) || return 1
  echo "$(((WIDTH - 320 * scale) / 2 + $1 * scale + scale / 2)) $(((HEIGHT - 200 * scale) / 2 + $2 * scale + scale / 2))"
}
# double_click X Y: two clicks on screen pixel (X, Y), far enough apart for
# the program to see both, near enough to make a double click.
double_click() {
  local point
  point=$(window_point "$1" "$2") || return 1
  # shellcheck disable=SC2086
  xdotool mousemove --window "$wid" $point && sleep 0.3 &&
    xdotool click --repeat 2 --delay 200 1
}
window_title() { xdotool getwindowname "$wid" 2>/dev/null; }
# The game view in a window of W x H: the 160 x 144 picture at the largest
# whole scale that fits, centred, as the probe's "bounds" prints it (the
# fixture's picture has no black on its edges but the right one, and its
# bottom row is white across).
view_rect() {
  local scale=$(($1 / 160 < $2 / 144 ? $1 / 160 : $2 / 144))
  echo "$((($1 - 160 * scale) / 2)) $((($2 - 144 * scale) / 2)) $((160 * scale)) $((144 * scale))"
}
bounds_now() { "$probe" bounds shot.ppm; }
bounds_are() { [ "$(bounds_now)" = "$1" ]; }
# box_within X Y W H LOW HIGH: every component in the box lies in LOW..HIGH.
box_within() {
  local low high
  read -r low high < <("$probe" box shot.ppm "$1" "$2" "$3" "$4") || return 1
  ((low >= $5 && high <= $6))
}
title_is() { [ "$(window_title)" = "$1" ]; }
# The requester's list is white from the screen's left edge to its middle.
requester_shown() { near 20 170 255 && near 190 170 255; }
not_picture() { ! picture_shown; }
# choose_cancel: "Cancel", entry 6 of the open menu, goes back to the game.
choose_cancel() {
  double_click 160 131 || fail "cannot click in the window"
  until_shown 50 picture_shown || fail "Cancel did not go back to the game"
}
# gb_ended: gb has ended, or ends within 15 s.
gb_ended() {
  for _ in $(seq 150); do
    kill -0 "$gb_pid" 2>/dev/null || return 0
    sleep 0.1
  done
  ! kill -0 "$gb_pid" 2>/dev/null
}

# wait_for_exit [LINE]: gb ends with status 1, LINE (default "Exiting gb",
# "-" for none) on standard output, and its battery file written.
wait_for_exit() {
  local line=${1:-Exiting gb}
  gb_ended || fail "gb did not end"
  wait "$gb_pid"
  status=$?
  gb_pid=""
  [ "$status" -eq 1 ] || fail "exit status $status, expected 1"
  if [ "$line" != - ]; then
    grep -qx "$line" out.txt || fail "no \"$line\" on standard output"
  fi
  [ -f FIX.SAV ] || fail "no battery file FIX.SAV"
  [ "$(wc -c <FIX.SAV)" -eq 8192 ] || fail "FIX.SAV is not 8192 bytes"
  [ "$(head -c 4 FIX.SAV)" = GBOK ] || fail "FIX.SAV does not hold the game's battery RAM"
}

if [ "$scenario" = view ]; then
  until_shown 100 picture_shown || fail "the fixture's stripes never showed"
  timeout 5 xdotool windowfocus --sync "$wid" || fail "cannot focus the window"
  xdotool key F3
  want=$(view_rect 960 600)
  until_shown 50 bounds_are "$want" || fail "F3: the view is at $(bounds_now), not $want"
  import -window "$wid" view.png 2>/dev/null
  # The pointer over stripe 1 (grey 186) is not drawn: the box below and
  # right of its tip keeps the stripe's grey.
  xdotool mousemove --window "$wid" 400 252
  sleep 0.5
  shoot && box_within 400 252 40 40 182 190 || fail "the pointer shows over the game view"
  # All of the window on the virtual screen, which the screenshots need.
  xdotool windowmove "$wid" 0 0
  for size in "1280 1024" "320 200" "500 400"; do
    read -r width height <<<"$size"
    xdotool windowsize "$wid" "$width" "$height"
    want=$(view_rect "$width" "$height")
    until_shown 50 bounds_are "$want" ||
      fail "in a ${width}x$height window the view is at $(bounds_now), not $want"
  done
  # The menu shows the whole screen; Cancel goes back to the view.
  xdotool key F2
  until_shown 50 eval '! bounds_are "$want"' || fail "the menu did not show the whole screen"
  double_click 160 131 || fail "cannot click in the window"
  until_shown 50 bounds_are "$want" || fail "Cancel did not go back to the view: $(bounds_now)"
  xdotool key Escape
  wait_for_exit
  grep -qx 'VIEW=1' prefs || fail "no VIEW=1 in prefs"
  grep -qx 'WINDOW=500,400' prefs || fail "no WINDOW=500,400 in prefs: $(grep WINDOW prefs)"
  grep -q 'FULLSCREEN' prefs && fail "a FULLSCREEN line, never asked for"
  # The next start opens in the view, at that size; F3 shows the whole
  # screen again and the VIEW line goes at the end.
  "$gb" FIX.GB >out.txt 2>err.txt &
  gb_pid=$!
  await_window
  until_shown 100 bounds_are "$want" || fail "the next start is not in the view at 500x400: $(bounds_now)"
  timeout 5 xdotool windowfocus --sync "$wid" || fail "cannot focus the window"
  xdotool key F3
  until_shown 50 picture_shown || fail "F3 did not show the whole screen again"
  xdotool key Escape
  wait_for_exit
  grep -q '^VIEW=' prefs && fail "VIEW is still in prefs at its default"
  grep -qx 'WINDOW=500,400' prefs || fail "WINDOW=500,400 went from prefs"
  echo "PASS: $scenario"
  exit 0
fi

if [ "$scenario" = pause_volume ]; then
  want=$(view_rect 960 600)
  until_shown 100 bounds_are "$want" || fail "VIEW=1: the view is at $(bounds_now), not $want"
  timeout 5 xdotool windowfocus --sync "$wid" || fail "cannot focus the window"
  record() {
    timeout "$1" parec -d gb_null.monitor --raw --format=s16le --rate=48000 --channels=2 >"$2"
  }
  # The left channel's RMS level past the first 0.2 s (what was queued
  # before a change plays out in 40 ms).
  level() {
    sox -t raw -r 48000 -e signed -b 16 -c 2 "$1" -n trim 0.2 remix 1 stat 2>&1 |
      awk '/^RMS +amplitude/ { print $3 }'
  }
  # Sample frames past the first 0.2 s that are not silence.
  loud_frames() {
    od -An -v -t d2 -w4 "$1" | awk 'NR > 9600 && ($1 != 0 || $2 != 0) { n++ } END { print n + 0 }'
  }
  sleep 1
  record 1.5 full.raw
  full=$(level full.raw)
  # The message lies over the picture's white bottom row, at its middle.
  message_shown() {
    local low high
    read -r low high < <("$probe" box shot.ppm 440 560 80 16) && ((low < 128))
  }
  message_gone() { box_within 440 560 80 16 250 255; }
  shoot && message_gone || fail "the bottom row is not white before any message"
  timeout 5 xdotool windowfocus --sync "$wid" || fail "cannot focus the window"
  xdotool key F6
  until_shown 10 message_shown || fail "F6 showed no message"
  import -window "$wid" message.png 2>/dev/null
  record 1.5 lower.raw
  lower=$(level lower.raw)
  awk -v a="$full" -v b="$lower" 'BEGIN { exit !(a > 0.05 && b / a > 0.87 && b / a < 0.93) }' ||
    fail "F6 took the level from $full to $lower, not by a tenth"
  until_shown 30 message_gone || fail "the message was still shown after 3 s"
  # Pause: no frame line and no sound for 4 s; Pause again: both come back.
  xdotool key Pause
  sleep 0.5
  frames=$(grep -c '^F:' err.txt)
  record 4 paused.raw
  [ "$(grep -c '^F:' err.txt)" = "$frames" ] || fail "frames went on while paused"
  [ "$(loud_frames paused.raw)" = 0 ] || fail "sound played while paused"
  [ "$(wc -c <paused.raw)" -gt 600000 ] || fail "the sink recorded too little while paused"
  xdotool key Pause
  for _ in $(seq 100); do
    [ "$(grep -c '^F:' err.txt)" -gt "$frames" ] && break
    sleep 0.1
  done
  [ "$(grep -c '^F:' err.txt)" -gt "$frames" ] || fail "Pause again did not let the game go on"
  record 1 again.raw
  [ "$(loud_frames again.raw)" -gt 24000 ] || fail "no sound after the pause"
  xdotool key F9
  sleep 0.3
  record 1 muted.raw
  [ "$(loud_frames muted.raw)" = 0 ] || fail "F9 did not mute"
  xdotool key Escape
  wait_for_exit
  grep -qx 'VOLUME=90' prefs || fail "no VOLUME=90 in prefs"
  grep -qx 'VIEW=1' prefs || fail "VIEW=1 went from prefs"
  echo "PASS: $scenario (level $full, then $lower)"
  exit 0
fi

if [ "$scenario" = requester ]; then
  cd play || fail "no play/"
  until_shown 100 requester_shown || fail "the requester did not show"
  import -window "$wid" ../requester.png 2>/dev/null
  # Line 1 of the list (below gfx/): FIX.GB; the font is 11 rows high.
  double_click 60 36 || fail "cannot click in the window"
  until_shown 100 picture_shown || fail "the fixture did not play after the double click"
  timeout 5 xdotool windowfocus --sync "$wid" || fail "cannot focus the window"
  # A quick tap, press and release a few milliseconds apart: the program must
  # still see the key held at one presentation.
  xdotool key --delay 0 F2
  until_shown 50 not_picture || fail "a tap of F2 did not open the menu"
  import -window "$wid" ../menu.png 2>/dev/null
  # "Quit", entry 5 of the menu, 16 rows apart from row 30.
  double_click 160 115 || fail "cannot click in the window"
  gb_ended || fail "Quit did not end gb"
  wait "$gb_pid"
  status=$?
  gb_pid=""
  [ "$status" -eq 1 ] || fail "exit status $status, expected 1"
  [ "$(wc -c <FIX.SAV)" -eq 8192 ] || fail "no battery file FIX.SAV of 8192 bytes"
  [ "$(head -c 4 FIX.SAV)" = GBOK ] || fail "FIX.SAV does not hold the game's battery RAM"
  echo "PASS: $scenario"
  exit 0
fi

if [ "$scenario" = typing ]; then
  cd play || fail "no play/"
  until_shown 100 requester_shown || fail "the requester did not show"
  timeout 5 xdotool windowfocus --sync "$wid" || fail "cannot focus the window"
  # 15 ms apart: a key and the next land in one presentation.
  xdotool type --delay 15 "$typed_name"
  sleep 0.3
  xdotool key Return
  until_shown 100 picture_shown || fail "typing $typed_name and Return did not play it"
  point=$(window_point 160 100) || fail "cannot find the window's middle"
  # shellcheck disable=SC2086
  xdotool mousemove --window "$wid" $point
  for n in 1 2 3 4 5 6; do
    # Press and release a few milliseconds apart: within one poll.
    xdotool click 3
    until_shown 25 not_picture || fail "quick right click $n did not open the menu"
    choose_cancel
  done
  xdotool key Escape
  gb_ended || fail "Escape did not end gb"
  echo "PASS: $scenario"
  exit 0
fi

until_shown 100 picture_shown || fail "the fixture's stripes never showed in the Game Boy area"
import -window "$wid" shown.png 2>/dev/null

if [ "$scenario" = realtime ] || [ "$scenario" = no_audio ]; then
  # A line every 200 drawn frames; the first one counts the start-up too.
  for _ in $(seq 300); do
    [ "$(grep -c '^Frames per sec = ' err.txt)" -ge 3 ] && break
    kill -0 "$gb_pid" 2>/dev/null || fail "gb ended while playing"
    sleep 0.1
  done
  rates=$(grep '^Frames per sec = ' err.txt | tail -n +2 | sed 's/^Frames per sec = //')
  [ "$(echo "$rates" | grep -c .)" -ge 2 ] || fail "fewer than three frame-rate lines on standard error"
  echo "$rates" | awk '$1 < 58.2 || $1 > 61.2 { bad = 1 } END { exit bad }' ||
    fail "frames per second $(echo $rates), not the console's 59.7"
  if [ "$scenario" = realtime ]; then
    timeout 3 parec -d gb_null.monitor --raw --format=s16le --rate=48000 --channels=2 >tone.raw
    # The strongest frequency of the left channel (DFT bins 11.7 Hz wide).
    frequency=$(sox -t raw -r 48000 -e signed -b 16 -c 2 tone.raw -n remix 1 stat -freq 2>&1 |
      awk 'NF == 2 && $1 ~ /^[0-9.]+$/ && $2 > best { best = $2; at = $1 } END { printf "%d", at }')
    [ -n "$frequency" ] && ((frequency >= 425 && frequency <= 455)) ||
      fail "the sink heard ${frequency:-nothing} Hz, not the fixture's 440 Hz"
    # A dry queue is heard as exact zeros: the tone, past its first 0.1 s,
    # never rests on 0 for a millisecond.
    longest_rest=$(od -An -v -t d2 -w4 tone.raw |
      awk 'NR > 4800 { if ($1 == 0) { if (++run > most) most = run } else run = 0 } END { print most + 0 }')
    ((longest_rest <= 48)) || fail "the sound stopped for $longest_rest samples: the queue ran dry"
    [ "$(wc -c <tone.raw)" -gt 400000 ] || fail "the sink recorded too little"
    # The menu silences the tone, to exact zeros (an old buffer played again
    # would break them), until Cancel brings it back.
    timeout 5 xdotool windowfocus --sync "$wid" || fail "cannot focus the window"
    start_recording menu.raw
    sleep 1
    xdotool key F2
    until_shown 50 not_picture || fail "F2 did not open the menu"
    sleep 1.5
    choose_cancel
    sleep 1.5
    stop_recording
    read -r rest_start rest_length total < <(longest_rest menu.raw)
    ((rest_length >= 38400)) || fail "the menu did not silence the sound (${rest_length} samples at rest)"
    ((rest_start > 24000)) || fail "no sound before the menu opened"
    ((total - rest_start - rest_length > 24000)) || fail "the sound did not come back after Cancel"
    # F12 held runs the game at least ten times the console's pace, every
    # frame counted (a line per 200), and the game sees no key for it.
    before=$(grep -c '^F:' err.txt)
    xdotool keydown F12
    sleep 2
    shoot && buttons_show -1
    pad_clear=$?
    xdotool keyup F12
    fast_frames=$((($(grep -c '^F:' err.txt) - before) * 200))
    ((pad_clear == 0)) || fail "holding F12 showed as a button of the game"
    ((fast_frames >= 1200)) || fail "fast-forward made $fast_frames frames in 2 s, not ten times 59.7"
    # Backspace held rewinds: the sound rests, to exact zeros, while it is
    # held, and comes back once it is let go.
    start_recording rewind.raw
    sleep 1
    xdotool keydown BackSpace
    sleep 1.5
    xdotool keyup BackSpace
    sleep 1.5
    stop_recording
    read -r rest_start rest_length total < <(longest_rest rewind.raw)
    ((rest_length >= 38400)) || fail "rewinding did not silence the sound (${rest_length} samples at rest)"
    ((rest_start > 24000)) || fail "no sound before rewinding"
    ((total - rest_start - rest_length > 24000)) || fail "the sound did not come back after rewinding"
    grep -q 'No sound device' out.txt && fail "gb found no sound device"
  else
    [ "$(grep -c . out.txt)" -eq 1 ] || fail "expected one line on standard output"
    grep -qx 'No sound device: the game plays silent, paced by the clock' out.txt ||
      fail "no line saying there is no sound device"
  fi
  xdotool key Escape
  gb_ended || fail "Escape did not end gb"
  echo "PASS: $scenario ($(echo $rates) frames a second${frequency:+, $frequency Hz, ${fast_frames} frames in 2 s of F12})"
  exit 0
fi
# Where the picture starts and how it is scaled, to the pixel: stripe 0 ends
# at column 135 and stripe 1 starts at 136; map row 16 ends at line 168 and
# the button row starts at 169.
near 135 100 255 && near 136 100 186 || fail "the picture is not at column 96 of the screen"
near 252 168 0 && near 252 169 255 || fail "the picture is not at row 33 of the screen"
near 96 33 255 && near 255 176 255 || fail "the picture's corners are wrong"
buttons_show -1 || fail "a button shows as held before any key was pressed"


case "$scenario" in
  play)
    timeout 5 xdotool windowfocus --sync "$wid" || fail "cannot focus the window"
    # The default bindings: Right, Left, Up, Down on keypad 6, 4, 8, 2 (here
    # their arrow symbols, the keys' first level), A left shift, B Tab,
    # Select left Alt, Start Control.
    keys=(KP_Right KP_Left KP_Up KP_Down Shift_L Tab Alt_L Control_L)
    for i in 0 1 2 3 4 5 6 7; do
      xdotool keydown "${keys[$i]}"
      until_shown 25 buttons_show "$i" || {
        xdotool keyup "${keys[$i]}"
        fail "holding ${keys[$i]} does not show as button $i alone"
      }
      [ "$i" = 0 ] && import -window "$wid" held.png 2>/dev/null
      xdotool keyup "${keys[$i]}"
      until_shown 25 buttons_show -1 || fail "releasing ${keys[$i]} does not release button $i"
    done
    xdotool keydown Escape
    wait_for_exit
    xdotool keyup Escape
    ;;
  pad)
    # SDL's numbers: A 0 (south), B 1 (east), Back 4, Guide 5, Start 6, the
    # D-pad up 11, down 12, left 13, right 14; axes 0 and 1 the left stick.
    send() { echo "$*" >&5; }
    until_shown 50 title_is "gb - TEST" || fail "the title does not name the game: $(window_title)"
    buttons=(14 13 11 12 1 0 4 6)
    for i in 0 1 2 3 4 5 6 7; do
      send button "${buttons[$i]}" 1
      until_shown 25 buttons_show "$i" || fail "controller button ${buttons[$i]} is not joypad button $i"
      send button "${buttons[$i]}" 0
      until_shown 25 buttons_show -1 || fail "controller button ${buttons[$i]} stays held"
    done
    # Two controllers at once: Start stays held until both let it go.
    send button 6 1 && send button2 6 1
    until_shown 25 buttons_show 7 || fail "Start on two controllers is not held"
    send button 6 0
    sleep 0.3
    shoot && buttons_show 7 || fail "Start let go on one controller of two is released"
    send button2 6 0
    until_shown 25 buttons_show -1 || fail "Start stays held after both let it go"
    sticks=("0 32000" "0 -32000" "1 -32000" "1 32000")
    for i in 0 1 2 3; do
      send axis "${sticks[$i]}"
      until_shown 25 buttons_show "$i" || fail "the stick at ${sticks[$i]} is not joypad button $i"
      send axis "${sticks[$i]% *}" 5000  # inside the dead zone
      until_shown 25 buttons_show -1 || fail "the stick inside its dead zone still presses"
    done
    # The menu opens once the button that opened it is let go.
    send button 5 1 && sleep 0.1 && send button 5 0
    until_shown 25 not_picture || fail "Guide did not open the menu"
    sleep 0.3
    # Up from the first entry wraps to Cancel, A chooses it.
    send button 11 1 && sleep 0.05 && send button 11 0 && sleep 0.5
    send button 1 1 && sleep 0.2 && send button 1 0
    until_shown 50 picture_shown || fail "the D-pad and A did not choose Cancel"
    # A file dropped on the window plays as Load would: this game's battery
    # RAM is written first.
    mkdir other && cp FIX.GB other/OTHER.GB || fail "cannot copy the fixture"
    rm -f FIX.SAV
    send drop "$work/other/OTHER.GB"
    until_shown 50 test -f FIX.SAV || fail "the game left for the drop did not write its battery"
    until_shown 50 picture_shown || fail "the dropped file did not play"
    # F5 saves beside the game and says so in the title for two seconds; F8
    # brings the quick save back.
    timeout 5 xdotool windowfocus --sync "$wid" || fail "cannot focus the window"
    xdotool key F5
    until_shown 25 title_is "gb - saved OTHER.QS" || fail "F5 did not say so: $(window_title)"
    [ "$(head -c 4 other/OTHER.QS)" = GBS6 ] || fail "F5 wrote no snapshot other/OTHER.QS"
    until_shown 30 title_is "gb - TEST" || fail "the title did not go back: $(window_title)"
    xdotool key F8
    sleep 0.5
    until_shown 50 picture_shown || fail "F8 did not bring the quick save back"
    xdotool key Escape
    wait_for_exit
    # Leaving the dropped game writes its own battery file.
    [ "$(head -c 4 other/OTHER.SAV)" = GBOK ] || fail "the dropped file did not play"
    ;;
  close)
    "$probe" close "$wid"
    rc=$?
    [ "$rc" -eq 77 ] && skip "window_probe was built without X11"
    [ "$rc" -eq 0 ] || fail "cannot ask the window to close"
    wait_for_exit
    ;;
  slow_down)
    # Within the wait after the first frame: user and system time, in clock
    # ticks, over two seconds of it; a spinning wait takes all of them.
    cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$gb_pid/stat"; }
    ticks_per_second=$(getconf CLK_TCK)
    before=$(cpu_ticks) || fail "cannot read the processor time of gb"
    sleep 2
    used=$(($(cpu_ticks) - before))
    ((used * 4 < ticks_per_second)) ||
      fail "gb used $used of ${ticks_per_second} ticks a second for 2 s of its slow-down"
    "$probe" close "$wid"
    rc=$?
    [ "$rc" -eq 77 ] && skip "window_probe was built without X11"
    [ "$rc" -eq 0 ] || fail "cannot ask the window to close"
    closed=$SECONDS
    wait_for_exit
    ((SECONDS - closed <= 3)) || fail "gb took $((SECONDS - closed)) s to end after the close"
    ;;
  hangup)
    kill -HUP "$gb_pid"
    wait_for_exit 'Exiting gb: Hangup'
    ;;
  display_lost)
    kill "$xvfb_pid"
    xvfb_pid=""
    wait_for_exit -
    ;;
  *)
    fail "unknown scenario $scenario"
    ;;
esac
echo "PASS: $scenario"
