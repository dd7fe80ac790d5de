#!/usr/bin/env bash
# Configures and builds one preset (default: "default"). Usage: scripts/build.sh [preset]
# The windows preset first makes sure Qt for Windows is built (once, into a
# cache folder outside the repository: scripts/build-qt-windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
if [ "$preset" = windows ]; then
  scripts/build-qt-windows.sh >/dev/null
fi
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
