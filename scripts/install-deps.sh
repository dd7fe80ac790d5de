#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Kestrova
# needs. Quick when everything is present: apt is only touched for what is missing.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # the programs' icon, drawn from its SVG for the window and the Windows programs
  librsvg2-bin
  # kestrova-cli's line editing (BSD licence)
  libedit-dev
  # the fuzz targets (the fuzz preset): clang with its libFuzzer runtime
  clang libclang-rt-14-dev
  # headless window, screenshots
  xvfb xauth imagemagick fonts-dejavu-core
  # the shaped button's default serif (metric-compatible stand-in) and a sans
  fonts-liberation
  # the Debian package, its checks, a clean Debian root to install it into
  dpkg-dev lintian desktop-file-utils appstream debootstrap xdotool x11-utils
  # real peers the tests start on loopback
  inetutils-telnetd dante-server microsocks socat netcat-openbsd libio-socket-socks-perl
  tshark iputils-ping iproute2 procps
  # the locales whose time formats the time stamp tests read
  locales-all
  # the throughput chart of bench/e2e/run.sh --plot
  gnuplot-nox
  # the memory figures of bench/e2e/fleet.sh (GNU time)
  time
  # the 32-bit Windows build (scripts/test-windows.sh): the mingw-w64 cross
  # compiler with posix threads, GoogleTest's sources to build with it, and
  # wine with its 32-bit half (from the i386 architecture) to run the tests
  g++-mingw-w64-i686-posix googletest wine wine32:i386
  # wine's own fonts (MS Sans Serif, Tahoma, ...), which the window under
  # wine asks for: without them it falls back to whatever Linux has
  fonts-wine
  # Qt for Windows, built from Debian's qt6-base source package
  # (scripts/build-qt-windows.sh: apt-get source unpacks it with dpkg-dev),
  # the zip and the installer (scripts/package-windows.sh)
  zip nsis
)

# wine32 comes from the i386 architecture.
new_architecture=no
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Run this script as root: the i386 architecture (for wine32) must be added." >&2
    exit 1
  fi
  dpkg --add-architecture i386
  new_architecture=yes
fi

# Debian's source packages (deb-src), in a sources file of the project's own
# beside the system's list: scripts/build-qt-windows.sh fetches qt6-base.
sources_file=/etc/apt/sources.list.d/kestrova-deb-src.sources
new_sources=no
if ! cmp -s <(grep -v '^#' "$(dirname "$0")/apt/kestrova-deb-src.sources") "$sources_file"; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Run this script as root: $sources_file (Debian's source packages) must be added." >&2
    exit 1
  fi
  grep -v '^#' "$(dirname "$0")/apt/kestrova-deb-src.sources" >"$sources_file"
  new_sources=yes
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ] && [ "$new_architecture" = no ]; then
  if [ "$new_sources" = yes ]; then
    apt-get -o DPkg::Lock::Timeout=300 update -qq
  fi
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Run this script as root (or install them with apt-get) and try again." >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# tshark asks whether non-root users may capture; the default answer is fine.
echo "wireshark-common wireshark-common/install-setuid boolean false" | debconf-set-selections
# Other builds on the same machine may hold the package lock for a while.
apt-get -o DPkg::Lock::Timeout=300 update -qq
apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends "${missing[@]}"
