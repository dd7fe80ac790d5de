#!/usr/bin/env bash
# Builds and runs every test: the whole suite in the default build, again under
# AddressSanitizer + UndefinedBehaviorSanitizer, and everything but the
# window under ThreadSanitizer. The default build also becomes the Debian
# package, which is checked and tried unpacked (scripts/package.sh). The
# fuzz pass builds the fuzz targets with clang's libFuzzer and runs each for
# a few seconds from its seeds (tests/fuzz/CMakeLists.txt). The windows pass
# builds Qt for Windows once (cached outside the repository), builds the
# 32-bit Windows programs, runs their tests under wine and makes and tries
# the zip and the installer (scripts/test-windows.sh). Stops at the first
# failing pass.
# Usage: scripts/test.sh [preset...]   (no argument: default asan tsan fuzz windows)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

# GUI tests run headless.
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(default asan tsan fuzz windows)

for preset in "${presets[@]}"; do
  if [ "$preset" = windows ]; then
    scripts/test-windows.sh
    continue
  fi
  echo "=== ${preset}: build"
  scripts/build.sh "$preset"
  echo "=== ${preset}: test"
  ctest --preset "$preset"
  if [ "$preset" = default ]; then
    echo "=== default: package"
    scripts/package.sh
  fi
done
