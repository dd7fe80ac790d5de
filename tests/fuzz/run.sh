#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer (address and undefined-behaviour
# sanitizers on) and runs each for a bounded time. Not part of scripts/test.sh:
# a run takes minutes. A crash leaves its input in build-fuzz/artifacts/<target>/;
# turn it into a golden test case before fixing the fault.
# Usage: tests/fuzz/run.sh [target...]   targets: engine console geometry utf8 (default: all)
#   FUZZ_SECONDS  time per target (default 60)
#   FUZZ_JOBS     parallel fuzzing processes per target (default 1)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="$root/build-fuzz"
seconds="${FUZZ_SECONDS:-60}"
jobs="${FUZZ_JOBS:-1}"
cxx="${CXX_FUZZ:-clang++}"
flags=(-std=c++20 -g -O1 -fno-omit-frame-pointer
       -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -Wall -Wextra -Werror -I "$root")

declare -A sources=(
  [engine]="telnet/engine.cpp tests/fuzz/engine_fuzz.cpp"
  [console]="telnet/engine.cpp app/console_lines.cpp app/console_model.cpp app/time_stamp.cpp cli/console_printer.cpp cli/posix/terminal.cpp tests/fuzz/console_fuzz.cpp"
  [utf8]="text/utf8_decoder.cpp tests/fuzz/utf8_fuzz.cpp"
  [geometry]="widgets/geometry/outline_geometry.cpp widgets/geometry/outline_tracing.cpp widgets/geometry/outline_transform.cpp widgets/region_geometry.cpp tests/fuzz/geometry_fuzz.cpp"
)
# Targets that need more than the standard library: their compiler and linker flags.
declare -A libraries=(
  [geometry]="-fPIC $(pkg-config --cflags --libs Qt6Gui 2>/dev/null || true)"
)

targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(engine console geometry utf8)

mkdir -p "$out"
status=0
for target in "${targets[@]}"; do
  if [ -z "${sources[$target]:-}" ]; then
    echo "unknown fuzz target: $target" >&2
    exit 2
  fi
  files=()
  for f in ${sources[$target]}; do files+=("$root/$f"); done
  echo "=== $target: build"
  # shellcheck disable=SC2086  # the library flags are several words
  "$cxx" "${flags[@]}" "${files[@]}" ${libraries[$target]:-} -o "$out/${target}_fuzz"

  corpus="$out/corpus/$target"
  artifacts="$out/artifacts/$target"
  mkdir -p "$corpus" "$artifacts"
  seeds="$root/tests/fuzz/seeds/$target"
  [ -d "$seeds" ] && cp -n "$seeds"/* "$corpus"/ 2>/dev/null || true

  echo "=== $target: fuzz for ${seconds}s"
  parallel=()
  [ "$jobs" -gt 1 ] && parallel=(-jobs="$jobs" -workers="$jobs")
  set +e
  "$out/${target}_fuzz" "$corpus" "${parallel[@]}" \
    -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=16384 -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" >"$out/$target.log" 2>&1
  rc=$?
  set -e
  grep -E '^(#[0-9]+ +DONE|stat::|==[0-9]+==ERROR|SUMMARY|engine and|console|region geometry|utf-8)' "$out/$target.log" || true
  if [ "$rc" -ne 0 ] || ls "$artifacts" | grep -q .; then
    echo "=== $target: FAILED (exit $rc), see $out/$target.log and $artifacts/" >&2
    status=1
  else
    echo "=== $target: no failure"
  fi
done
exit $status
