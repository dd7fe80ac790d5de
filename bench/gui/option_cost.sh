#!/usr/bin/env bash
# The cost of one option of bench_gui_telnet_flood (--log: the session log,
# --rules: ten watch rules) on the window's flood: runs the bench without
# and with the option in interleaved rounds (so changes in the machine's
# load hit both alike), and prints the median of each figure, off and on,
# and how much the option adds. The CPU times per MB depend far less on
# other programs than the rate does. log_cost.sh and watch_cost.sh call it.
# Usage: bench/gui/option_cost.sh OPTION [rounds, default 9] [megabytes, default 200] [build dir, default build/default]
set -euo pipefail
option="$1"
rounds="${2:-9}"
megabytes="${3:-200}"
bench="${4:-build/default}/bin/bench_gui_telnet_flood"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

# One line per run: rate, main thread ms/MB, process ms/MB, process ms/MB to
# the end, main thread page faults per MB.
figures() {
  awk '/ lines\/s / { for (i = 1; i <= NF; ++i) if ($i == "lines/s") rate = $(i - 1) }
       /^CPU per MB over the flood/ { main = $9; process = $12 }
       /^CPU per MB until the end/ { total = $(NF - 1) }
       /^main thread page faults per MB/ { faults = $NF }
       END { print rate, main, process, total, faults }' "$1"
}

# The order turns each round: the run that comes second in a round is
# slowed or sped by the first (the file it left to the disk, a warmed cache).
for round in $(seq "$rounds"); do
  modes=(off on)
  ((round % 2 == 0)) && modes=(on off)
  for mode in "${modes[@]}"; do
    flag=()
    [[ "$mode" == on ]] && flag=("$option")
    if ! "$bench" "$megabytes" "${flag[@]}" >"$out/run" 2>/dev/null; then
      echo "round $round, $option $mode: the bench failed" >&2
      cat "$out/run" >&2
      exit 1
    fi
    figures "$out/run" >>"$out/$mode"
    echo "round $round $option $mode: load $(cut -d' ' -f1-3 /proc/loadavg); rate, main, process, to end, faults: $(tail -1 "$out/$mode")"
  done
done

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
printf '%-34s %14s %14s %9s\n' "median of $rounds runs, $megabytes MB" off on "$option adds"
column=1
for name in "rate (lines/s)" "main thread CPU (ms/MB)" "process CPU, flood (ms/MB)" "process CPU, to the end (ms/MB)" "main thread page faults per MB"; do
  off=$(cut -d' ' -f"$column" "$out/off" | median)
  on=$(cut -d' ' -f"$column" "$out/on" | median)
  printf '%-34s %14s %14s %8.1f%%\n' "$name" "$off" "$on" "$(awk -v a="$off" -v b="$on" 'BEGIN { print (b - a) * 100 / a }')"
  column=$((column + 1))
done
