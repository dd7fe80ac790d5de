#!/usr/bin/env bash
# Builds the fuzz targets (the fuzz preset: clang's libFuzzer over the project's own libraries, address and
# undefined-behaviour sanitizers on) and runs each for longer than the test command's few seconds. Every
# target runs even when an earlier one fails. A crash leaves its input in
# build/fuzz/tests/fuzz/artifacts/<target>/; turn it into a test case before fixing the fault.
# Usage: tests/fuzz/run.sh [target...]   targets: engine console utf8 geometry layout (default: all)
#   FUZZ_SECONDS  time per target (default 60)
#   FUZZ_JOBS     parallel fuzzing processes per target (default 1)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$root"
seconds="${FUZZ_SECONDS:-60}"
jobs="${FUZZ_JOBS:-1}"
all=(engine console utf8 geometry layout)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")
for target in "${targets[@]}"; do
  if [[ ! " ${all[*]} " =~ " $target " ]]; then
    echo "unknown fuzz target: $target (one of: ${all[*]})" >&2
    exit 2
  fi
done

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"
bin="$root/build/fuzz/bin"
work="$root/build/fuzz/tests/fuzz"

status=0
for target in "${targets[@]}"; do
  corpus="$work/corpus/$target"
  artifacts="$work/artifacts/$target"
  log="$work/$target.log"
  mkdir -p "$corpus" "$artifacts"
  echo "=== $target: fuzz for ${seconds}s"
  parallel=()
  [ "$jobs" -gt 1 ] && parallel=(-jobs="$jobs" -workers="$jobs")
  rc=0
  LSAN_OPTIONS="suppressions=$root/tests/fuzz/lsan.supp" "$bin/${target}_fuzz" "$corpus" "$root/tests/fuzz/seeds/$target" "${parallel[@]}" \
    -max_total_time="$seconds" -timeout=60 -rss_limit_mb=2048 -max_len=16384 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" >"$log" 2>&1 || rc=$?
  grep -E '^(#[0-9]+ +DONE|stat::|==[0-9]+==ERROR|SUMMARY|.* broken)' "$log" || true
  if [ "$rc" -ne 0 ] || ls "$artifacts" | grep -q .; then
    echo "=== $target: FAILED (exit $rc), see $log and $artifacts/" >&2
    status=1
  else
    echo "=== $target: no failure"
  fi
done
exit $status
