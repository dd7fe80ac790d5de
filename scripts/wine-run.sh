#!/usr/bin/env bash
# Runs a 32-bit Windows program of the build under wine: the test runner's
# and the build's emulator for the windows preset. Headless and quiet: no
# display (unless KESTROVA_WINE_DISPLAY=1 keeps the caller's, for the tests
# of the real platform plugin), no debug channels, no prompts for wine's Mono
# or Gecko. The wine prefix (KESTROVA_WINEPREFIX, by default
# build/windows/wine-prefix) is created once, on first use, under a lock so
# that parallel tests share it; it reports Windows 10, which Qt 6 needs.
# Usage: scripts/wine-run.sh program.exe [argument...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
export WINEPREFIX="${KESTROVA_WINEPREFIX:-$root/build/windows/wine-prefix}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win32
unset WAYLAND_DISPLAY
[ "${KESTROVA_WINE_DISPLAY:-}" = 1 ] || unset DISPLAY

# The mark is written last: the prefix is complete.
ready="$WINEPREFIX/kestrova-prefix-ready"
if [ ! -f "$ready" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$ready" ]; then
      (unset DISPLAY; wineboot -i >/dev/null 2>&1 || true)
      (unset DISPLAY; wine winecfg -v win10 >/dev/null 2>&1 || true)
      wineserver -w || true
      touch "$ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi
exec wine "$@"
