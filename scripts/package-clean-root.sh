#!/usr/bin/env bash
# shellcheck disable=SC2016  # dpkg-query's ${Package} is its own, not the shell's
# Installs the Debian package into a clean Debian 12 root made with debootstrap
# (variant minbase: the essential packages and apt, nothing else), where apt
# brings in only what the package declares, and tries it there: the demo
# server, kestrova-cli against it as root and as a plain user, and the window
# on a virtual X display of this machine (its socket bound into the root),
# connected to the demo server and asked for the players, then photographed.
# Nothing may appear in /usr/bin; the settings land in ~/.config/kestrova.
# Needs root and this machine's Debian mirror; takes some minutes (debootstrap).
# Not part of the test suite.
# Usage: scripts/package-clean-root.sh [ROOT [PICTURE]]
#   ROOT     the folder for the new root, made anew (default /tmp/kestrova-clean-root)
#   PICTURE  the screenshot (default ROOT.png); the steps log into ROOT.logs/
set -euo pipefail
cd "$(dirname "$0")/.."
root="${1:-/tmp/kestrova-clean-root}"
picture="${2:-$root.png}"
root="$(realpath -m "$root")"
picture="$(realpath -m "$picture")"
marker=".kestrova-clean-root"

if [ "$(id -u)" -ne 0 ]; then
  echo "Run this as root: debootstrap, chroot and mounts need it." >&2
  exit 1
fi
scripts/install-deps.sh

debs=(build/default/package/kestrova_*.deb)
if [ ! -f "${debs[0]}" ]; then
  scripts/package.sh
  debs=(build/default/package/kestrova_*.deb)
fi
deb="$(realpath "${debs[0]}")"

# A root left by an earlier run goes, once nothing is mounted in it any more.
if [ -e "$root" ]; then
  if [ ! -f "$root/$marker" ]; then
    echo "$root exists and was not made by this script; name another folder." >&2
    exit 1
  fi
  if findmnt -rn -o TARGET | grep -q "^$root/"; then
    echo "Something is still mounted under $root; unmount it first." >&2
    exit 1
  fi
  rm -rf --one-file-system "$root"
fi

# This machine's Debian mirror, from its apt sources.
mirror=""
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
  mirror="$(sed -n 's/^URIs:[[:space:]]*\([^[:space:]]*\).*/\1/p' /etc/apt/sources.list.d/debian.sources |
    grep -v -- '-security' | head -n 1)"
fi
if [ -z "$mirror" ] && [ -f /etc/apt/sources.list ]; then
  mirror="$(sed -n 's/^deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\?\([^[:space:]]*\)[[:space:]]\+bookworm[[:space:]].*/\2/p' \
    /etc/apt/sources.list | head -n 1)"
fi
if [ -z "$mirror" ]; then
  echo "Found no Debian mirror for bookworm in /etc/apt/sources.list*." >&2
  exit 1
fi

mkdir -p "$root"
touch "$root/$marker"
# What the steps printed, beside the root; a fresh folder each run.
logs="$root.logs"
rm -rf "$logs"
mkdir -p "$logs"
echo "=== debootstrap (minbase, bookworm) from $mirror into $root"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$logs/debootstrap.log" 2>&1 || {
  tail -n 20 "$logs/debootstrap.log" >&2
  exit 1
}
# The same sources as this machine, so the same versions are found.
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
  cp /etc/apt/sources.list.d/debian.sources "$root/etc/apt/sources.list.d/"
  rm -f "$root/etc/apt/sources.list"
fi

mounted=()
server=""
window=""
xserver=""
cleanup() {
  for pid in "$window" "$server" "$xserver"; do
    if [ -n "$pid" ]; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" || umount -l "${mounted[i]}" || true
  done
}
trap cleanup EXIT
mount -t proc proc "$root/proc" && mounted+=("$root/proc")
mount --bind /dev "$root/dev" && mounted+=("$root/dev")

echo "=== apt install ./$(basename "$deb") (no recommended packages)"
cp "$deb" "$root/tmp/"
# A command in the root; run in the background, $! is the command itself.
in_root=(chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8)
"${in_root[@]}" apt-get -o DPkg::Lock::Timeout=300 update -qq
before="$("${in_root[@]}" dpkg-query -W -f '${Package}\n' | sort)"
"${in_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 install -y -qq \
  --no-install-recommends "/tmp/$(basename "$deb")" >"$logs/apt.log" 2>&1 || {
  tail -n 20 "$logs/apt.log" >&2
  exit 1
}
after="$("${in_root[@]}" dpkg-query -W -f '${Package}\n' | sort)"
added="$(comm -13 <(echo "$before") <(echo "$after"))"
echo "Packages added: $(echo "$added" | wc -l)"
echo "$added" >"$logs/added-packages.txt"
"${in_root[@]}" dpkg-query -W -f '${Package} ${Version}\n${Depends}\n' kestrova

echo "=== demo server and kestrova-cli in the root"
"${in_root[@]}" kestrova-cli --help | head -n 1
"${in_root[@]}" kestrova-demo-server --port 0 >"$logs/server.log" 2>&1 &
server=$!
port=""
for _ in $(seq 100); do
  port="$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$logs/server.log")"
  [ -n "$port" ] && break
  sleep 0.1
done
if [ -z "$port" ]; then
  cat "$logs/server.log" >&2
  exit 1
fi
echo "Demo server on 127.0.0.1:$port"
ls -A "$root/usr/bin" >"$logs/bin-before.txt"
"${in_root[@]}" env HOME=/root timeout 20 kestrova-cli --port "$port" --exec 'listplayers();'
"${in_root[@]}" useradd --create-home ops
mkdir -p "$root/home/ops/.config/kestrova"
printf '[Kestrova]\r\nIP=127.0.0.1\r\nPort=%s\r\nTimeCode=-1\r\n' "$port" >"$root/home/ops/.config/kestrova/kestrova.ini"
"${in_root[@]}" chown -R ops: /home/ops/.config
echo "--- as a plain user, host and port from ~/.config/kestrova/kestrova.ini, time stamps on:"
"${in_root[@]}" env HOME=/home/ops timeout 20 setpriv --reuid=ops --regid=ops --init-groups \
  kestrova-cli --quiet --exec 'echo("from the clean root");'

echo "=== the window, as root, on a virtual display"
display=""
for n in $(seq 90 120); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
    display=$n
    break
  fi
done
[ -n "$display" ] || { echo "No free X display number from 90 to 120." >&2; exit 1; }
Xvfb ":$display" -screen 0 800x600x24 -nolisten tcp >"$logs/xvfb.log" 2>&1 &
xserver=$!
for _ in $(seq 100); do
  [ -S "/tmp/.X11-unix/X$display" ] && break
  sleep 0.1
done
mkdir -p "$root/tmp/.X11-unix"
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix" && mounted+=("$root/tmp/.X11-unix")
export DISPLAY=":$display"

mkdir -p "$root/root/.config/kestrova"
printf '[Kestrova]\r\nIP=127.0.0.1\r\nPort=%s\r\n' "$port" >"$root/root/.config/kestrova/kestrova.ini"
"${in_root[@]}" env HOME=/root DISPLAY=":$display" kestrova >"$logs/window.log" 2>&1 &
window=$!
wid="$(timeout 30 xdotool search --sync --onlyvisible --name '^Kestrova' | head -n 1)"
echo "Window $wid: $(xdotool getwindowname "$wid"), $(xprop -id "$wid" WM_CLASS)"
sleep 1
# Connect (left column, under the port field), then the command field.
xdotool mousemove --window "$wid" 40 127 click 1
for _ in $(seq 50); do
  grep -qi '^MaxConsoleLines' "$root/root/.config/kestrova/kestrova.ini" && break
  sleep 0.2
done
xdotool mousemove --window "$wid" 420 460 click 1
xdotool type --delay 20 'listplayers();'
xdotool key Return
sleep 2
import -display ":$display" -window root "$picture"
echo "Screenshot: $picture"
echo "--- /root/.config/kestrova/kestrova.ini after Connect:"
cat "$root/root/.config/kestrova/kestrova.ini"
kill "$window"
wait "$window" 2>/dev/null || true
window=""
ls -A "$root/usr/bin" >"$logs/bin-after.txt"
if cmp -s "$logs/bin-before.txt" "$logs/bin-after.txt"; then
  echo "Nothing new in /usr/bin."
else
  echo "New in /usr/bin:" >&2
  diff "$logs/bin-before.txt" "$logs/bin-after.txt" >&2 || true
  exit 1
fi
