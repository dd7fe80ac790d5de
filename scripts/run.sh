#!/usr/bin/env bash
# Builds everything, starts the demo console server on 127.0.0.1:2000 unless
# something already listens there, and opens the Kestrova window.
set -euo pipefail
cd "$(dirname "$0")/.."

# Said before the long build: the window needs a display to open on.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display to open the window on: set DISPLAY, or run it on a virtual display:" >&2
  echo "  scripts/install-deps.sh && xvfb-run -a scripts/run.sh" >&2
  exit 1
fi

scripts/install-deps.sh
scripts/build.sh default
bin=build/default/bin

if [ ! -x "$bin/kestrova" ]; then
  echo "The build made no $bin/kestrova (was it configured without the window, KESTROVA_GUI=OFF?)." >&2
  exit 1
fi

if [ -x "$bin/kestrova-demo-server" ] && ! (exec 3<>/dev/tcp/127.0.0.1/2000) 2>/dev/null; then
  "$bin/kestrova-demo-server" --port 2000 &
  server=$!
  trap 'kill "$server" 2>/dev/null || true' EXIT
  echo "Demo console server started on 127.0.0.1:2000 (pid $server)."
fi

"$bin/kestrova"
