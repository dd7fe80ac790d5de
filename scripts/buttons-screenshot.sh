#!/usr/bin/env bash
# Takes docs/buttons.png: the kestrova-buttons gallery with the layout it
# ships, on a virtual X display, a moment after it was shown (the turning
# button is caught wherever it is then). With --windows, the Windows build
# under wine (Qt's Windows platform plugin, wine's fonts):
# docs/buttons-windows.png.
# Usage: scripts/buttons-screenshot.sh [--windows] [picture]
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
mode=linux
if [ "${1:-}" = --windows ]; then
  mode=windows
  shift
fi
scripts/install-deps.sh

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
if [ "$mode" = windows ]; then
  picture="${1:-docs/buttons-windows.png}"
  scripts/build-qt-windows.sh >/dev/null
  cmake --preset windows >/dev/null
  cmake --build --preset windows --target kestrova-buttons
  # The program with its layout, Qt's DLLs and plugins, as in the zip.
  bin=build/windows/bin
  cp "$bin/kestrova-buttons.exe" "$bin/kestrova-buttons.ini" "$bin"/Qt6*.dll "$work/"
  cp -r "$bin/platforms" "$bin/styles" "$work/"
  (cd "$work" && xvfb-run -a -s "-screen 0 1024x768x24" env KESTROVA_WINE_DISPLAY=1 QT_QPA_PLATFORM=windows \
    "$root/scripts/wine-run.sh" ./kestrova-buttons.exe --grab shot.png)
else
  picture="${1:-docs/buttons.png}"
  cmake --preset default >/dev/null
  cmake --build --preset default --target kestrova-buttons
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" build/default/bin/kestrova-buttons --grab "$work/shot.png"
fi

mkdir -p "$(dirname "$picture")"
cp "$work/shot.png" "$picture"
echo "Saved $picture."
