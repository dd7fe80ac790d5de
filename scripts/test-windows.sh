#!/usr/bin/env bash
# The Windows pass: builds Qt for Windows when its cache folder is missing
# (scripts/build-qt-windows.sh, once per machine), builds the windows preset
# (32-bit Windows programs with mingw-w64: the window, the button gallery,
# kestrova-cli) and runs its tests under wine, headless (Qt's offscreen
# platform; the tests of the real Windows platform plugin on a virtual
# display), then makes the zip and the installer and tries the installer
# (scripts/package-windows.sh). The wine prefix is made once
# (scripts/wine-run.sh); wine's server is kept alive through the run so that
# each test process starts quickly, and stopped at the end.
# Usage: scripts/test-windows.sh
set -euo pipefail
cd "$(dirname "$0")/.."
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
export KESTROVA_WINEPREFIX="${KESTROVA_WINEPREFIX:-$PWD/build/windows/wine-prefix}"

echo "=== windows: Qt for Windows"
started=$(date +%s)
qt="$(scripts/build-qt-windows.sh)"
echo "$qt ($(($(date +%s) - started)) s)"
echo "=== windows: build"
scripts/build.sh windows
echo "=== windows: wine prefix"
# Makes the prefix when missing, then starts one wine server that stays up
# through the run and wine's own processes, with no standard streams of the
# test runner's (they would keep its pipes open).
scripts/wine-run.sh cmd /c exit 0 </dev/null >/dev/null 2>&1 || true
WINEPREFIX="$KESTROVA_WINEPREFIX" wineserver -w || true
WINEPREFIX="$KESTROVA_WINEPREFIX" wineserver -p 60 || true
scripts/wine-run.sh cmd /c exit 0 </dev/null >/dev/null 2>&1 || true
stop_wineserver() { WINEPREFIX="$KESTROVA_WINEPREFIX" wineserver -k 2>/dev/null || true; }
trap stop_wineserver EXIT
echo "=== windows: test"
# The offscreen platform draws text with FreeType from a font folder: DejaVu,
# through wine's drive Z: (the Linux root).
export QT_QPA_FONTDIR='Z:\usr\share\fonts\truetype\dejavu'
ctest --preset windows
echo "=== windows: wire"
# The Windows client's bytes on the wire against the Linux build's (built by
# the default pass before this one).
if [ -x build/default/bin/kestrova-cli ]; then
  tests/windows/wire_compare.sh build/default/bin build/windows/bin
else
  echo "wire comparison skipped: build/default/bin/kestrova-cli is not built (scripts/build.sh default)"
fi
echo "=== windows: console and fleet"
# Text typed into the Windows client's console (wine's, on a terminal) must
# reach the server as on Linux, and a run against several servers must give
# the same lines and exit statuses; the tests are the Linux build's.
if [ -x build/default/bin/cli_tests ]; then
  KESTROVA_WINDOWS_CLI="$PWD/build/windows/bin/kestrova-cli.exe" build/default/bin/cli_tests \
    --gtest_filter='WindowsConsoleTest.*:*CliFleetTest.*/WindowsUnderWine' --gtest_brief=1
else
  echo "console test skipped: build/default/bin/cli_tests is not built (scripts/build.sh default)"
fi
echo "=== windows: zip, installer and the installer tried under wine"
stop_wineserver
scripts/package-windows.sh
