#!/usr/bin/env bash
# Takes docs/screenshot.png: the Kestrova window on a virtual X display,
# connected to the demo console server on a free loopback port, showing the
# answer to listplayers();. The window reads its settings from beside a copy
# of the program in a temporary folder, so no settings file of a user is
# touched. With --windows, the same with the Windows build under wine (Qt's
# Windows platform plugin, wine's fonts): docs/screenshot-windows.png.
# A size (WIDTHxHEIGHT) after the picture's name resizes the window first.
# Usage: scripts/screenshot.sh [--windows] [picture [WIDTHxHEIGHT]]
set -euo pipefail
cd "$(dirname "$0")/.."
mode=linux
if [ "${1:-}" = --windows ]; then
  mode=windows
  shift
fi
scripts/install-deps.sh
cmake --preset default >/dev/null
if [ "$mode" = windows ]; then
  picture="${1:-docs/screenshot-windows.png}"
  cmake --build --preset default --target kestrova-demo-server
  scripts/build-qt-windows.sh >/dev/null
  cmake --preset windows >/dev/null
  cmake --build --preset windows --target kestrova_window_shot
  shot=build/windows/bin/kestrova_window_shot.exe
else
  picture="${1:-docs/screenshot.png}"
  cmake --build --preset default --target kestrova_window_shot kestrova-demo-server
  shot=build/default/bin/kestrova_window_shot
fi
bin=build/default/bin
size=("${@:2:1}")

work="$(mktemp -d)"
server=""
cleanup() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The server picks a free port and says which.
"$bin/kestrova-demo-server" --port 0 >"$work/server.log" 2>&1 &
server=$!
port=""
for _ in $(seq 100); do
  port="$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$work/server.log")"
  [ -n "$port" ] && break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "The demo server did not start:" >&2
  cat "$work/server.log" >&2
  exit 1
fi

name="$(basename "$shot")"
cp "$shot" "$work/"
printf '[Kestrova]\r\nIP=127.0.0.1\r\nPort=%s\r\n' "$port" >"$work/${name%.exe}.ini"
if [ "$mode" = windows ]; then
  # Qt's DLLs and plugins beside the copy, as in the zip.
  cp build/windows/bin/Qt6*.dll "$work/"
  cp -r build/windows/bin/platforms build/windows/bin/styles "$work/"
  run=(env KESTROVA_WINE_DISPLAY=1 QT_QPA_PLATFORM=windows "$PWD/scripts/wine-run.sh" "./$name")
else
  run=(env QT_QPA_PLATFORM=xcb "./$name")
fi
# In the copy's folder, so the address history it writes at the end stays there too.
(cd "$work" && xvfb-run -a -s "-screen 0 1600x1000x24" "${run[@]}" shot.png "${size[@]}")

mkdir -p "$(dirname "$picture")"
cp "$work/shot.png" "$picture"
echo "Saved $picture (window connected to the demo server on 127.0.0.1:$port)."
