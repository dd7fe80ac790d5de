#!/usr/bin/env bash
# The window's start time: from launching the program to its window being
# mapped on a virtual display, the median of several starts, for the Linux
# build and (with --windows) kestrova.exe under wine, whose figure includes
# starting wine's server and its desktop (scripts/wine-run.sh gives each run
# on a display a server of its own, ended with the run). Each start uses
# a settings file of its own in a temporary folder (a copy of the program
# beside it).
# Usage: bench/gui/start_time.sh [--windows] [starts, default 7]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
mode=linux
if [ "${1:-}" = --windows ]; then
  mode=windows
  shift
fi
starts="${1:-7}"

work="$(mktemp -d)"
xserver=""
cleanup() {
  [ -n "$xserver" ] && kill "$xserver" 2>/dev/null || true
  [ "$mode" = windows ] && WINEPREFIX="${KESTROVA_WINEPREFIX:-$root/build/windows/wine-prefix}-display" wineserver -k 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
if [ "$mode" = windows ]; then
  bin="$root/build/windows/bin"
  cp "$bin/kestrova.exe" "$bin"/Qt6Core.dll "$bin"/Qt6Gui.dll "$bin"/Qt6Widgets.dll "$work/"
  cp -r "$bin/platforms" "$bin/styles" "$work/"
  launch=(env KESTROVA_WINE_DISPLAY=1 QT_QPA_PLATFORM=windows "$root/scripts/wine-run.sh" "$work/kestrova.exe")
else
  cp "$root/build/default/bin/kestrova" "$work/"
  launch=(env QT_QPA_PLATFORM=xcb "$work/kestrova")
fi

display=""
for n in $(seq 170 200); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
    display=$n
    break
  fi
done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xserver=$!
for _ in $(seq 100); do
  [ -S "/tmp/.X11-unix/X$display" ] && break
  sleep 0.1
done
export DISPLAY=":$display"

times=()
for run in $(seq "$starts"); do
  rm -f "$work/kestrova.ini" "$work/kestrova.history"
  start=$(date +%s%N)
  "${launch[@]}" >/dev/null 2>&1 &
  program=$!
  shown=""
  for _ in $(seq 3000); do
    if xdotool search --onlyvisible --name '^Kestrova' >/dev/null 2>&1; then
      shown=$(date +%s%N)
      break
    fi
    sleep 0.01
  done
  kill "$program" 2>/dev/null || true
  wait "$program" 2>/dev/null || true
  [ "$mode" = windows ] && sleep 1  # wine ends the program's windows
  [ -n "$shown" ] || { echo "start $run: no window within 30 s" >&2; exit 1; }
  times+=($(( (shown - start) / 1000000 )))
done
sorted=($(printf '%s\n' "${times[@]}" | sort -n))
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "$mode start to window shown, $starts starts: median ${sorted[$(( starts / 2 ))]} ms," \
     "fastest ${sorted[0]} ms, slowest ${sorted[$(( starts - 1 ))]} ms"
