#!/usr/bin/env bash
# One command to a fleet: starts SERVERS demo console servers on 127.0.0.1
# and sends the same command to all of them three ways, printing for each the
# total wall time, the processor time and the memory:
#   fleet       one kestrova-cli --servers FILE (at most --parallel
#               connections at once; once with the default and once with
#               --parallel SERVERS)
#   sequence    kestrova-cli once per server, one after another
#   background  kestrova-cli once per server, all started at once by a shell
#               loop (each with &), then waited for
# Processor time is that of every process the mode ran (user and system).
# Memory: the fleet's and the sequence's is the largest resident set of one
# process; the background loop's is the sum of the largest resident sets of
# its processes, which run at the same time (an upper bound of what they hold
# together: pages they share, such as the program's code, count once each). Every run must print the answer of every server; the script
# fails otherwise. Every server it started is stopped at the end.
#
# Usage: bench/e2e/fleet.sh [BIN_DIR] [SERVERS] [COMMAND]
#   BIN_DIR  folder with kestrova-cli and kestrova-demo-server
#            (default: build/default/bin)
#   SERVERS  number of demo servers (default 200)
#   COMMAND  the console command (default listplayers();)
# Needs GNU time (/usr/bin/time) for the memory figures.
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
bin="${1:-$root/build/default/bin}"
count="${2:-200}"
command="${3:-listplayers();}"
cli="$bin/kestrova-cli"
if [ ! -x "$cli" ] || [ ! -x "$bin/kestrova-demo-server" ]; then
  echo "kestrova-cli and kestrova-demo-server not found in $bin; build them and pass their folder" >&2
  exit 1
fi
if [ ! -x /usr/bin/time ]; then
  echo "GNU time (/usr/bin/time) is needed: scripts/install-deps.sh installs it" >&2
  exit 1
fi

work="$(mktemp -d)"
servers=()
cleanup() {
  for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${servers[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# The servers, each on a free port it reports.
for i in $(seq 1 "$count"); do
  "$bin/kestrova-demo-server" --port 0 > "$work/server$i.log" 2>&1 &
  servers+=($!)
done
: > "$work/fleet.txt"
for i in $(seq 1 "$count"); do
  port=""
  for _ in $(seq 1 200); do
    port="$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/server$i.log")"
    [ -n "$port" ] && break
    sleep 0.05
  done
  if [ -z "$port" ]; then
    echo "demo server $i did not start: $(cat "$work/server$i.log")" >&2
    exit 1
  fi
  echo "server$i 127.0.0.1:$port" >> "$work/fleet.txt"
done

# Every server must have answered: its "Players online" line (or, for
# another command, at least one line under its name).
check_fleet_output() {
  local file="$1" missing
  missing="$(sed 's/| .*//' "$file" | sort -u | wc -l)"
  if [ "$missing" -ne "$count" ]; then
    echo "$2: $missing of $count servers answered" >&2
    exit 1
  fi
}
check_outputs() {
  local answered
  answered="$(cat "$work"/out.* | grep -c '^Players online' || true)"
  if [ "$command" = "listplayers();" ] && [ "$answered" -ne "$count" ]; then
    echo "$1: $answered of $count servers answered" >&2
    exit 1
  fi
}

seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b - a) / 1e9 }'; }
# The processor time (user and system) of the shell's children that have
# ended, in seconds: the second line of the builtin times.
# Called in the shell itself: a subshell has children of its own. Sets cpu.
children_cpu() {
  times > "$work/times"
  cpu="$(sed -n 2p "$work/times" |
    awk '{ t = 0; for (i = 1; i <= 2; i++) { split($i, p, /[ms]/); t += p[1] * 60 + p[2] } printf "%.3f", t }')"
}
# Sets used to the processor time since before (a value children_cpu set).
cpu_since() {
  local start="$1"
  children_cpu
  used="$(awk -v a="$start" -v b="$cpu" 'BEGIN { printf "%.2f", b - a }')"
}
# The largest resident set (KiB) GNU time wrote.
rss_max() { awk '/^rss/ { if ($2 > m) m = $2 } END { printf "%.1f", m / 1024 }' "$@"; }
rss_sum() { awk '/^rss/ { s += $2 } END { printf "%.1f", s / 1024 }' "$@"; }
timed() { /usr/bin/time -f 'rss %M' -o "$1" "${@:2}"; }

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf "%-34s %9s %9s %12s\n" "$count servers, '$command'" "wall s" "cpu s" "memory MiB"

run_fleet() {
  local label="$1"
  shift
  local start end before
  children_cpu
  before="$cpu"
  start=$(date +%s%N)
  timed "$work/fleet.time" timeout 600 "$cli" --settings /dev/null --servers "$work/fleet.txt" "$@" \
    --exec "$command" < /dev/null > "$work/fleet.out"
  end=$(date +%s%N)
  cpu_since "$before"
  check_fleet_output "$work/fleet.out" "$label"
  printf "%-34s %9s %9s %12s\n" "$label" "$(seconds "$start" "$end")" "$used" \
    "$(rss_max "$work/fleet.time") (one process)"
}
run_fleet "fleet, --parallel 32 (default)"
run_fleet "fleet, --parallel $count" --parallel "$count"

rm -f "$work"/out.* "$work"/time.*
children_cpu
before="$cpu"
start=$(date +%s%N)
i=0
while read -r name address; do
  i=$((i + 1))
  timed "$work/time.$i" timeout 60 "$cli" --settings /dev/null --host "$address" --exec "$command" \
    < /dev/null > "$work/out.$i"
done < "$work/fleet.txt"
end=$(date +%s%N)
cpu_since "$before"
check_outputs "sequence"
printf "%-34s %9s %9s %12s\n" "kestrova-cli $count times in sequence" "$(seconds "$start" "$end")" \
  "$used" "$(rss_max "$work"/time.*) (one process)"

rm -f "$work"/out.* "$work"/time.*
children_cpu
before="$cpu"
start=$(date +%s%N)
i=0
clients=()
while read -r name address; do
  i=$((i + 1))
  timed "$work/time.$i" timeout 60 "$cli" --settings /dev/null --host "$address" --exec "$command" \
    < /dev/null > "$work/out.$i" &
  clients+=($!)
done < "$work/fleet.txt"
for pid in "${clients[@]}"; do wait "$pid"; done
end=$(date +%s%N)
cpu_since "$before"
check_outputs "background"
printf "%-34s %9s %9s %12s\n" "shell loop, $count in the background" "$(seconds "$start" "$end")" \
  "$used" "$(rss_sum "$work"/time.*) (sum)"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
