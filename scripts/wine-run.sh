#!/usr/bin/env bash
# Runs a 32-bit Windows program of the build under wine: the test runner's
# and the build's emulator for the windows preset. Headless and quiet: no
# display, no debug channels, no prompts for wine's Mono or Gecko. The wine
# prefix (KESTROVA_WINEPREFIX, by default build/windows/wine-prefix) is
# created once, on first use, under a lock so that parallel tests share it.
# Usage: scripts/wine-run.sh program.exe [argument...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
export WINEPREFIX="${KESTROVA_WINEPREFIX:-$root/build/windows/wine-prefix}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win32
unset DISPLAY WAYLAND_DISPLAY

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      wineboot -i >/dev/null 2>&1 || true
      wineserver -w || true
    fi
  ) 9>"$WINEPREFIX.lock"
fi
exec wine "$@"
