#!/usr/bin/env bash
# Builds everything, starts the demo console server on 127.0.0.1:2000 unless
# something already listens there, and opens the Kestrova window.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh default
bin=build/default/bin

if [ ! -x "$bin/kestrova" ]; then
  echo "The Kestrova window is not part of this build yet; nothing to open." >&2
  exit 1
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: set DISPLAY, or run under a virtual one: xvfb-run -a scripts/run.sh" >&2
  exit 1
fi

if [ -x "$bin/kestrova-demo-server" ] && ! (exec 3<>/dev/tcp/127.0.0.1/2000) 2>/dev/null; then
  "$bin/kestrova-demo-server" --port 2000 &
  server=$!
  trap 'kill "$server" 2>/dev/null || true' EXIT
  echo "Demo console server started on 127.0.0.1:2000 (pid $server)."
fi

"$bin/kestrova"
