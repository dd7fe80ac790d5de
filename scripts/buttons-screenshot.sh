#!/usr/bin/env bash
# Takes docs/buttons.png: the kestrova-buttons gallery with the layout it
# ships, on a virtual X display, a moment after it was shown (the turning
# button is caught wherever it is then).
# Usage: scripts/buttons-screenshot.sh [picture]   (default docs/buttons.png)
set -euo pipefail
cd "$(dirname "$0")/.."
picture="${1:-docs/buttons.png}"
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target kestrova-buttons
bin=build/default/bin

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" "$bin/kestrova-buttons" --grab "$work/shot.png"

mkdir -p "$(dirname "$picture")"
cp "$work/shot.png" "$picture"
echo "Saved $picture."
