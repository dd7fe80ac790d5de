#!/usr/bin/env bash
# Runs a 32-bit Windows program of the build under wine: the test runner's
# and the build's emulator for the windows preset. Headless and quiet: no
# display (unless KESTROVA_WINE_DISPLAY=1 keeps the caller's, for the tests
# of the real platform plugin), no debug channels, no prompts for wine's Mono
# or Gecko. The wine prefix (KESTROVA_WINEPREFIX, by default
# build/windows/wine-prefix; runs on a display use the one beside it with
# "-display" added) is created once, on first use, under a lock so that
# parallel tests share it; it reports Windows 10, which Qt 6 needs.
# Usage: scripts/wine-run.sh program.exe [argument...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
export WINEPREFIX="${KESTROVA_WINEPREFIX:-$root/build/windows/wine-prefix}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win32
unset WAYLAND_DISPLAY
display=no
if [ "${KESTROVA_WINE_DISPLAY:-}" = 1 ]; then
  # A wine server shows every program's windows on the desktop its first
  # program made, through that program's display: behind a server started
  # headless (as the test run keeps one) they are never shown. Runs on a
  # display have a prefix, and so a server, of their own, and each waits for
  # that server to end, so that the next run's desktop is made on its display.
  display=yes
  export WINEPREFIX="$WINEPREFIX-display"
else
  unset DISPLAY
fi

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
# Debian's wine does not find its own fonts (Tahoma, which the system's dialog
# font "MS Shell Dlg" stands for, and the symbol fonts): without them a
# Windows program's default font falls to whichever font the system lists
# first, and a line edit drawn in it shows no text. They go into the prefix's
# font folder, as on Windows, once.
fonts_ready="$WINEPREFIX/kestrova-fonts-ready"
if [ ! -f "$fonts_ready" ] && compgen -G "/usr/share/wine/fonts/*.ttf" >/dev/null; then
  (
    flock 9
    if [ ! -f "$fonts_ready" ]; then
      mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
      cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
      touch "$fonts_ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi
# wine keeps the caller's QT_ variables from Windows programs (they are taken
# to be meant for the Linux Qt) and passes WINEQT_<name> on as QT_<name>
# instead. Here they are meant for the Windows program: the platform plugin
# (QT_QPA_PLATFORM), the offscreen platform's font folder (QT_QPA_FONTDIR).
while IFS= read -r name; do
  export "WINE$name=${!name}"
done < <(compgen -e | grep '^QT_' || true)
if [ "$display" = no ]; then
  exec wine "$@"
fi
# The program runs as a child (its standard input kept), so that the server
# can be waited for; a signal to this script is passed on to it.
wine "$@" <&0 &
child=$!
trap 'kill -TERM "$child" 2>/dev/null || true' TERM INT HUP
status=0
while :; do
  wait "$child" && status=0 || status=$?
  kill -0 "$child" 2>/dev/null || break
done
trap - TERM INT HUP
wineserver -w || true
exit "$status"
