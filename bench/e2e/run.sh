#!/usr/bin/env bash
# End-to-end throughput: kestrova-cli receiving a flood from the demo server,
# against nc and socat reading the same flood, in the same run. Prints a
# table: for each reader the median time and rate of the runs, the fastest
# and slowest run, and the CLI's rate as a share of each other reader's.
#
# Usage: bench/e2e/run.sh [--plot FILE.png] [BIN_DIR] [MEGABYTES] [RUNS]
#   --plot     also draws the median rates as a bar chart (one bar per
#              reader) into FILE.png with gnuplot
#   BIN_DIR    folder with kestrova-cli and kestrova-demo-server
#              (default: build/default/bin, else the first build*/bin found)
#   MEGABYTES  size of the flood (default 200)
#   RUNS       runs of each reader (default 5)
# With KESTROVA_E2E_BASELINE=DIR the kestrova-cli in DIR (an older build)
# reads the same flood too, interleaved with the others, as "cli-baseline":
# a before/after comparison in one run.
# With KESTROVA_E2E_PIN=1 the server runs on the first processor and each
# reader on the second (taskset): on a machine of two cores, where the
# scheduler puts a reader's threads beside the server decides much of a run,
# and pinning shows the figures without that.
# The load average is printed before and after: other work on the machine
# changes the figures.
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
plot=""
if [ "${1:-}" = --plot ]; then
  if [ -z "${2:-}" ]; then
    echo "--plot needs a file name" >&2
    exit 1
  fi
  plot="$2"
  shift 2
  if ! command -v gnuplot > /dev/null; then
    echo "--plot needs gnuplot (scripts/install-deps.sh installs it)" >&2
    exit 1
  fi
fi
bin="${1:-}"
megabytes="${2:-200}"
runs="${3:-5}"
if [ -z "$bin" ]; then
  for candidate in "$root/build/default/bin" "$root"/build*/bin; do
    if [ -x "$candidate/kestrova-cli" ] && [ -x "$candidate/kestrova-demo-server" ]; then
      bin="$candidate"
      break
    fi
  done
fi
if [ -z "$bin" ] || [ ! -x "$bin/kestrova-cli" ] || [ ! -x "$bin/kestrova-demo-server" ]; then
  echo "kestrova-cli and kestrova-demo-server not found; build them and pass their folder" >&2
  exit 1
fi

server_cpu=()
reader_cpu=()
if [ "${KESTROVA_E2E_PIN:-0}" = 1 ]; then
  server_cpu=(taskset -c 0)
  reader_cpu=(taskset -c 1)
fi

log="$(mktemp)"
server=""
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -f "$log"
}
trap cleanup EXIT

"${server_cpu[@]}" "$bin/kestrova-demo-server" --port 0 --flood-mb "$megabytes" > "$log" 2>&1 &
server=$!
port=""
for _ in $(seq 1 100); do
  port="$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$log")"
  [ -n "$port" ] && break
  sleep 0.05
done
if [ -z "$port" ]; then
  echo "the demo server did not start: $(cat "$log")" >&2
  exit 1
fi

# Every reader gets the whole flood and ends when the server closes; each
# run is bounded in time.
declare -A commands=(
  [kestrova-cli]="\"$bin/kestrova-cli\" --settings /dev/null --host 127.0.0.1 --port $port --quiet --wait 5000 < /dev/null > /dev/null"
)
readers=(kestrova-cli)
baseline="${KESTROVA_E2E_BASELINE:-}"
if [ -n "$baseline" ]; then
  if [ ! -x "$baseline/kestrova-cli" ]; then
    echo "no kestrova-cli in $baseline" >&2
    exit 1
  fi
  commands[cli-baseline]="\"$baseline/kestrova-cli\" --settings /dev/null --host 127.0.0.1 --port $port --quiet --wait 5000 < /dev/null > /dev/null"
  readers+=(cli-baseline)
fi
# The 32-bit Windows build under wine, when it is built: what a Windows user
# would roughly see (wine's socket layer costs something; the time includes
# starting the program under an already running wine server).
windows_bin="${WINDOWS_BIN:-$root/build/windows/bin}"
wine_run="$root/scripts/wine-run.sh"
if [ -x "$windows_bin/kestrova-cli.exe" ] && command -v wine > /dev/null; then
  "$wine_run" cmd /c exit 0 > /dev/null 2>&1 || true
  commands[kestrova-cli.exe]="\"$wine_run\" \"$windows_bin/kestrova-cli.exe\" --settings NUL --host 127.0.0.1 --port $port --quiet --wait 5000 < /dev/null > /dev/null"
  readers+=(kestrova-cli.exe)
  # The least any Windows program pays under wine: a bare Winsock recv loop.
  if [ -f "$windows_bin/winsock_reader.exe" ]; then
    commands[winsock-reader.exe]="\"$wine_run\" \"$windows_bin/winsock_reader.exe\" $port < /dev/null > /dev/null"
    readers+=(winsock-reader.exe)
  fi
fi
if command -v nc > /dev/null; then
  commands[nc]="nc 127.0.0.1 $port < /dev/null > /dev/null"
  readers+=(nc)
fi
if command -v socat > /dev/null; then
  commands[socat]="socat -u TCP:127.0.0.1:$port - > /dev/null"
  readers+=(socat)
fi

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
declare -A times
for round in $(seq 0 $((runs - 1))); do
  # Interleaved, so that a change in the machine's load hits every reader,
  # and the order turned by one each round: where a reader stands in a round
  # changes its time by itself (the same program read 5 to 10% slower first
  # than second).
  for slot in $(seq 0 $((${#readers[@]} - 1))); do
    reader="${readers[$(( (round + slot) % ${#readers[@]} ))]}"
    start=$(date +%s%N)
    "${reader_cpu[@]}" timeout 120 bash -c "${commands[$reader]}"
    end=$(date +%s%N)
    times[$reader]+="$(( (end - start) / 1000 )) "
  done
done

median() { tr ' ' '\n' | grep -v '^$' | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
bytes=$(( megabytes * 1000000 ))
declare -A rate
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "flood: $megabytes MB from kestrova-demo-server, median of $runs runs$([ ${#server_cpu[@]} -gt 0 ] && echo ', server and readers pinned to processors 0 and 1')"
echo
printf "%-14s %10s %10s %12s %12s\n" reader "median s" "MB/s" "fastest MB/s" "slowest MB/s"
for reader in "${readers[@]}"; do
  sorted="$(echo "${times[$reader]}" | tr ' ' '\n' | grep -v '^$' | sort -n)"
  micros=$(echo "${times[$reader]}" | median)
  fastest=$(echo "$sorted" | head -n 1)
  slowest=$(echo "$sorted" | tail -n 1)
  rate[$reader]=$(awk -v b="$bytes" -v us="$micros" 'BEGIN { printf "%.0f", b / us }')
  printf "%-14s %10.3f %10d %12.0f %12.0f\n" "$reader" "$(awk -v us="$micros" 'BEGIN { print us / 1e6 }')" \
    "${rate[$reader]}" "$(awk -v b="$bytes" -v us="$fastest" 'BEGIN { print b / us }')" \
    "$(awk -v b="$bytes" -v us="$slowest" 'BEGIN { print b / us }')"
done
echo
for reader in cli-baseline kestrova-cli.exe nc socat; do
  if [ -n "${rate[$reader]:-}" ]; then
    printf "kestrova-cli / %-12s %5.0f %%\n" "$reader" "$(awk -v a="${rate[kestrova-cli]}" -v b="${rate[$reader]}" 'BEGIN { print 100 * a / b }')"
  fi
done

if [ -n "$plot" ]; then
  data="$(mktemp)"
  for reader in "${readers[@]}"; do echo "\"$reader\" ${rate[$reader]}" >> "$data"; done
  gnuplot <<PLOT
set terminal pngcairo size 640,400 noenhanced font "DejaVu Sans,10"
set output "$plot"
set title "$megabytes MB console flood over loopback, median of $runs runs"
set ylabel "MB/s"
set yrange [0:*]
set style fill solid 0.8 border -1
set boxwidth 0.6
set grid ytics
unset key
plot "$data" using 0:2:xtic(1) with boxes lc rgb "#3a6ea5", \
     "" using 0:2:(sprintf("%d", \$2)) with labels offset 0,0.8
PLOT
  rm -f "$data"
  echo "plot written to $plot"
fi
