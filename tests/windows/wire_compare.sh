#!/usr/bin/env bash
# The wire of the Windows kestrova-cli.exe (under wine) against the Linux
# kestrova-cli: each connects to the same scripted console on 127.0.0.1,
# which asks for the terminal type and offers echo, and is sent one command
# with --exec. What each client wrote to the console (its negotiation replies
# and the command's bytes) is recorded, and the two recordings must be equal
# byte for byte, and hold the command followed by CR CR LF.
# Usage: tests/windows/wire_compare.sh LINUX_BIN_DIR WINDOWS_BIN_DIR
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
linux_bin="$1"
windows_bin="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The console: IAC DO TERMINAL-TYPE, IAC SB TERMINAL-TYPE SEND IAC SE,
# IAC WILL ECHO, a banner; then it records for 3 seconds what it receives.
printf '\377\375\030\377\372\030\001\377\360\377\373\001Scripted console\r\n' > "$work/script"

record() {
  local name="$1"
  shift
  local port
  port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')"
  timeout 30 socat -T 10 "TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr" \
    SYSTEM:"cat '$work/script'; timeout 3 cat > '$work/$name.wire'" &
  local server=$!
  for _ in $(seq 1 100); do
    ss -ltnH "sport = :$port" | grep -q . && break
    sleep 0.05
  done
  timeout 60 "$@" --settings "$work/none.ini" --host 127.0.0.1 --port "$port" --wait 500 --exec 'listplayers();' \
    > "$work/$name.out" 2> "$work/$name.err" || { echo "$name client failed: $(cat "$work/$name.err")" >&2; return 1; }
  wait "$server" || true
}

record linux "$linux_bin/kestrova-cli"
record windows "$root/scripts/wine-run.sh" "$windows_bin/kestrova-cli.exe"

echo "linux wire:   $(od -An -c "$work/linux.wire" | tr -s ' ' | tr -d '\n')"
echo "windows wire: $(od -An -c "$work/windows.wire" | tr -s ' ' | tr -d '\n')"
if ! cmp -s "$work/linux.wire" "$work/windows.wire"; then
  echo "wire: the Windows client wrote other bytes than the Linux client" >&2
  exit 1
fi
if ! grep -q $'listplayers();\r\r\n' "$work/windows.wire"; then
  echo "wire: the command did not go out as text CR CR LF" >&2
  exit 1
fi
if ! cmp -s "$work/linux.out" "$work/windows.out"; then
  echo "wire: the two clients printed different text" >&2
  exit 1
fi
echo "wire: 1 passed, 0 failed"
