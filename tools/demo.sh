#!/bin/bash
# Builds tovik, lays out a run directory over a small generated music
# library and starts the program there with some music playing.
#   With a working $DISPLAY: a 320x240 window; close it (or hold q) to end.
#   Without one: under Xvfb for a few seconds, then a screenshot.
# Afterwards the program is detached and the daemon stopped.
# Usage: demo.sh [SECONDS]   (how long to run under Xvfb, default 6)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-6}
"$root/tools/setup.sh"

jobs=$(nproc 2>/dev/null || echo 4)
(( jobs > 8 )) && jobs=8
echo "=== building"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$root/build" -j"$jobs" --target tovik > /dev/null

demo=$root/build/demo
music=$demo/music
run=$demo/run
echo "=== music library in $music"
"$root/tools/make-library.sh" "$music" 90

free_port() {  # the first port from 6650 on that nobody listens on
  local port
  for port in $(seq 6650 6750); do
    if ! (exec 3<> "/dev/tcp/127.0.0.1/$port") 2> /dev/null; then
      echo "$port"
      return
    fi
  done
  echo "demo: no free port" >&2
  exit 1
}

# A daemon left from an earlier demo is stopped first, so the port and the
# files are ours.
stop_daemon() {
  local pidfile=$run/.pid pid
  [[ -f $pidfile ]] || return 0
  pid=$(< "$pidfile")
  if [[ -n $pid ]] && kill "$pid" 2> /dev/null; then
    for _ in $(seq 50); do kill -0 "$pid" 2> /dev/null || break; sleep 0.1; done
  fi
  rm -f "$pidfile"
}
stop_daemon

port=$(free_port)
# Installing again keeps the settings; the demo's follow the port free now.
rm -f "$run/tovik.conf" "$run/mpd.conf"
"$root/tools/make-rundir.sh" "$root/build/tovik" "$run" --music "$music" --port "$port" --audio auto

program=
xvfb=
cleanup() {
  if [[ -n $program ]] && kill -0 "$program" 2> /dev/null; then
    kill -TERM "$program" 2> /dev/null || true   # a window close: detach
    for _ in $(seq 100); do kill -0 "$program" 2> /dev/null || break; sleep 0.1; done
    kill -KILL "$program" 2> /dev/null || true
  fi
  if [[ -n $xvfb ]]; then kill "$xvfb" 2> /dev/null || true; fi
  stop_daemon
}
trap cleanup EXIT

# The program starts its own daemon, as a user's run does; the library and
# some music are put in once that daemon answers.
play_some_music() {
  local mpc=(mpc -q -h 127.0.0.1 -p "$port")
  for _ in $(seq 300); do "${mpc[@]}" status > /dev/null 2>&1 && break; sleep 0.1; done
  "${mpc[@]}" update --wait
  "${mpc[@]}" clear
  "${mpc[@]}" add /
  "${mpc[@]}" volume 60 || true
  "${mpc[@]}" play
}

if [[ -n ${DISPLAY:-} ]] && xdpyinfo > /dev/null 2>&1; then
  echo "=== tovik in a window on $DISPLAY (close it to end the demo)"
  (cd "$run" && exec ./tovik) &
  program=$!
  play_some_music
  wait "$program" || true
  exit 0
fi

echo "=== tovik under Xvfb for $seconds s"
# Xvfb takes the first free display itself and writes its number to us.
fifo=$demo/xvfb.display
rm -f "$fifo"
mkfifo "$fifo"
exec {displayfd}<> "$fifo"
rm -f "$fifo"
Xvfb -displayfd "$displayfd" -noreset -screen 0 320x240x16 -nolisten tcp > "$demo/xvfb.log" 2>&1 &
xvfb=$!
number=
read -r -t 10 number <&"$displayfd" || true
exec {displayfd}<&-
[[ $number =~ ^[0-9]+$ ]] || { echo "demo: Xvfb did not start (see $demo/xvfb.log)" >&2; exit 1; }
display=:$number

(cd "$run" && DISPLAY=$display SDL_VIDEODRIVER=x11 exec ./tovik) > "$demo/tovik.log" 2>&1 &
program=$!
play_some_music
sleep "$seconds"
shot=$demo/screenshot.png
import -display "$display" -window root "$shot"
echo "=== screenshot: $shot (program output: $demo/tovik.log)"
