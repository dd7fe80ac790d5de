#!/usr/bin/env bash
# Takes docs/screenshot.png: the Kestrova window on a virtual X display,
# connected to the demo console server on a free loopback port, showing the
# answer to listplayers();. The window reads its settings from beside a copy
# of the program in a temporary folder, so no settings file of a user is
# touched. Usage: scripts/screenshot.sh [picture]   (default docs/screenshot.png)
set -euo pipefail
cd "$(dirname "$0")/.."
picture="${1:-docs/screenshot.png}"
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target kestrova_window_shot kestrova-demo-server
bin=build/default/bin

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

cp "$bin/kestrova_window_shot" "$work/"
printf '[Kestrova]\r\nIP=127.0.0.1\r\nPort=%s\r\n' "$port" >"$work/kestrova_window_shot.ini"
# In the copy's folder, so the address history it writes at the end stays there too.
(cd "$work" && QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" ./kestrova_window_shot "$work/shot.png")

mkdir -p "$(dirname "$picture")"
cp "$work/shot.png" "$picture"
echo "Saved $picture (window connected to the demo server on 127.0.0.1:$port)."
