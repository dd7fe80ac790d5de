#!/usr/bin/env bash
# Builds the Debian package from the default preset's build
# (build/default/package/kestrova_VERSION_ARCH.deb), checks it with lintian,
# appstreamcli and desktop-file-validate, and tries the programs unpacked from
# it: the programs' --help, the demo server on a free loopback port answering
# the unpacked kestrova-cli, the window starting on Qt's offscreen platform, and
# kestrova-buttons saving the layout it finds under share/kestrova.
# Builds only what the package holds; after a default build that is nothing.
# Usage: scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

# The changelog's and the AppStream release's date: the last commit's, so the
# same tree gives the same package.
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && git rev-parse --verify -q HEAD >/dev/null 2>&1; then
  SOURCE_DATE_EPOCH="$(git log -1 --format=%ct)"
  export SOURCE_DATE_EPOCH
fi

build=build/default
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target kestrova_package_contents
rm -f "$build"/package/*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/package/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "CPack made no single package in $build/package: ${debs[*]}" >&2
  exit 1
fi
deb="${debs[0]}"

echo "=== package: lintian"
# Any warning fails; one that is meant to stay goes into an override with its reason.
work="$(mktemp -d)"
server=""
cleanup() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
status=0
lintian --fail-on error,warning --display-info "$deb" >"$work/lintian.txt" 2>&1 || status=$?
grep -v '^running with root privileges' "$work/lintian.txt" || true
if [ "$status" -ne 0 ]; then
  echo "lintian found faults in $deb" >&2
  exit 1
fi

root="$work/root"
dpkg-deb -x "$deb" "$root"
bin="$root/usr/bin"

echo "=== package: metadata"
appstreamcli validate --no-net --pedantic "$root"/usr/share/metainfo/*.metainfo.xml
desktop-file-validate "$root"/usr/share/applications/*.desktop
for program in "$bin"/*; do
  name="$(basename "$program")"
  if [ ! -f "$root/usr/share/man/man1/$name.1.gz" ]; then
    echo "$name has no manual page" >&2
    exit 1
  fi
done
# Every option that a program's --help names has an entry of its own in its
# manual page: the line after a .TP names it. --help needs no display.
for name in kestrova kestrova-cli kestrova-demo-server kestrova-buttons; do
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$work" XDG_CONFIG_HOME="" "$bin/$name" --help \
    >"$work/$name.help"
  zcat "$root/usr/share/man/man1/$name.1.gz" | awk 'tag { print } { tag = ($1 == ".TP") }' |
    sed 's/\\-/-/g' | grep -o -- '--[a-z][a-z-]*' | sort -u >"$work/$name.manual-options"
  grep -o -- '--[a-z][a-z-]*' "$work/$name.help" | sort -u >"$work/$name.help-options"
  missing="$(comm -23 "$work/$name.help-options" "$work/$name.manual-options" | tr '\n' ' ')"
  if [ -n "$missing" ]; then
    echo "$name --help names options that its manual page does not describe: $missing" >&2
    exit 1
  fi
done

echo "=== package: the unpacked programs"
grep -q '^Usage: kestrova-cli' "$work/kestrova-cli.help"
grep -q '^Usage: kestrova ' "$work/kestrova.help"
grep -q -- '--layout FILE' "$work/kestrova-buttons.help"

# A home of its own, with the settings where an installed program looks for
# them. A decoy beside the programs names a port where nothing listens: read,
# it would make the client fail.
home="$work/home"
mkdir -p "$home/.config/kestrova"
"$bin/kestrova-demo-server" --port 0 >"$work/server.log" 2>&1 &
server=$!
port=""
for _ in $(seq 100); do
  port="$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$work/server.log")"
  [ -n "$port" ] && break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "The unpacked demo server did not start:" >&2
  cat "$work/server.log" >&2
  exit 1
fi
printf '[Kestrova]\r\nIP=127.0.0.1\r\nPort=%s\r\n' "$port" >"$home/.config/kestrova/kestrova.ini"
printf '[Kestrova]\r\nIP=127.0.0.1\r\nPort=1\r\n' >"$bin/kestrova.ini"
ls -A "$bin" >"$work/bin-before.txt"

status=0
HOME="$home" XDG_CONFIG_HOME="" timeout 20 "$bin/kestrova-cli" --exec 'listplayers();' >"$work/players.txt" 2>&1 ||
  status=$?
if [ "$status" -ne 0 ] || ! grep -q '^Players online: 3 of 16$' "$work/players.txt"; then
  echo "The unpacked kestrova-cli (exit status $status) did not get the player list from the demo server" >&2
  echo "on port $port, named in $home/.config/kestrova/kestrova.ini:" >&2
  cat "$work/players.txt" >&2
  exit 1
fi

# The installed window names the user's settings file in its help.
HOME="$home" XDG_CONFIG_HOME="" "$bin/kestrova" --help >"$work/kestrova.home-help"
if ! grep -qxF "Settings file: $home/.config/kestrova/kestrova.ini" "$work/kestrova.home-help"; then
  echo "The unpacked kestrova --help does not name $home/.config/kestrova/kestrova.ini:" >&2
  cat "$work/kestrova.home-help" >&2
  exit 1
fi

# The gallery finds its layout under share/kestrova (there is none beside it)
# and saves every button of it, each value usable.
layout="$root/usr/share/kestrova/kestrova-buttons.ini"
status=0
HOME="$home" XDG_CONFIG_HOME="" QT_QPA_PLATFORM=offscreen timeout 60 "$bin/kestrova-buttons" \
  --save "$work/buttons.ini" >"$work/buttons.log" 2>&1 || status=$?
if [ "$status" -ne 0 ] || grep -q 'kestrova-buttons\.ini: \[' "$work/buttons.log" ||
  ! diff <(grep '^\[' "$layout") <(grep '^\[' "$work/buttons.ini") >/dev/null; then
  echo "The unpacked kestrova-buttons (exit status $status) did not save the buttons of $layout:" >&2
  cat "$work/buttons.log" >&2
  exit 1
fi

# The window starts and keeps running until it is stopped.
status=0
HOME="$home" XDG_CONFIG_HOME="" QT_QPA_PLATFORM=offscreen timeout 3 "$bin/kestrova" >"$work/window.log" 2>&1 || status=$?
if [ "$status" -ne 124 ]; then
  echo "The unpacked window ended by itself (exit status $status) in place of running:" >&2
  cat "$work/window.log" >&2
  exit 1
fi
ls -A "$bin" >"$work/bin-after.txt"
if ! cmp -s "$work/bin-before.txt" "$work/bin-after.txt"; then
  echo "The programs wrote into their own folder:" >&2
  diff "$work/bin-before.txt" "$work/bin-after.txt" >&2 || true
  exit 1
fi

kill "$server"
status=0
wait "$server" || status=$?
server=""
if [ "$status" -ne 0 ]; then
  echo "The unpacked demo server ended with status $status on SIGTERM" >&2
  exit 1
fi

echo "Package: $deb"
