#!/usr/bin/env bash
# Builds Qt for 32-bit Windows (mingw-w64 i686, posix threads) from Debian's
# own qt6-base source package, the same version as the Linux Qt, and keeps it
# in a cache folder outside the repository, named by Qt version and compiler.
# A later run finds it complete and builds nothing. Prints the folder on its
# standard output; progress goes to standard error.
#
# Only what the window, the button gallery and their tests use is built:
# QtCore, QtGui, QtWidgets, QtTest, the Windows and offscreen platform
# plugins and the Windows style plugin, as DLLs (see the README on why), each
# with the C and C++ runtime linked in, so that nothing but Windows' own DLLs
# is needed beside them. Debian's Linux Qt provides the host tools (moc, rcc,
# uic), so none are built.
#
# Environment:
#   KESTROVA_QT_CACHE  parent folder of the cache (default /var/cache/kestrova,
#                      or ~/.cache/kestrova when that is not writable)
#   KESTROVA_QT_JOBS   parallel compile jobs (default: the number of CPUs)
#   KESTROVA_QT_NICE   the build's nice level (default 10: other work first)
# Usage: scripts/build-qt-windows.sh [--print-dir]
#   --print-dir  prints the folder the build would use and stops
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

say() { echo "build-qt-windows: $*" >&2; }

host_version="$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null || true)"
if [ -z "$host_version" ]; then
  say "qt6-base-dev is not installed (scripts/install-deps.sh)"
  exit 1
fi
qt_version="${host_version%%+*}"          # 6.4.2+dfsg-10 -> 6.4.2
compiler=i686-w64-mingw32-g++-posix
gcc_major="$($compiler -dumpversion | grep -o "^[0-9]*")"

if [ -n "${KESTROVA_QT_CACHE:-}" ]; then
  cache="$KESTROVA_QT_CACHE"
elif mkdir -p /var/cache/kestrova 2>/dev/null && [ -w /var/cache/kestrova ]; then
  cache=/var/cache/kestrova
else
  cache="${XDG_CACHE_HOME:-$HOME/.cache}/kestrova"
fi
prefix="$cache/qt-$qt_version-i686-w64-mingw32-posix-gcc$gcc_major"

if [ "${1:-}" = --print-dir ]; then
  echo "$prefix"
  exit 0
fi

# What the build is made of. A change to any of it makes the cache stale.
features_off=(
  # modules the program does not use
  sql network dbus printsupport concurrent xml opengl
  # OpenGL is off, and the Windows plugin's software-GL check needs it
  dynamicgl
  # Debian's tarball lacks wintab.h; the program reads no tablet
  tabletevent
  # platform plugins and engines besides the Windows and offscreen ones (the
  # offscreen plugin draws text with the bundled FreeType, so that stays)
  direct2d vulkan
  # image formats besides PNG and the small built-in ones
  gif ico jpeg
  # document exporters the console never calls
  textodfwriter textmarkdownreader textmarkdownwriter pdf
  # widgets and dialogs neither the window nor the gallery shows
  graphicsview mdiarea calendarwidget datetimeedit wizard lcdnumber dial
  colordialog fontdialog fontcombobox columnview splashscreen keysequenceedit
  undoview undocommand undostack undogroup syntaxhighlighter
  # no session manager, tray icon or desktop deployment tools
  sessionmanager systemtrayicon windeployqt androiddeployqt macdeployqt
  # use the bundled libraries, never look for them in the cross root
  system_zlib system_png system_jpeg system_pcre2 system_harfbuzz
  system_freetype system_doubleconversion pkg_config zstd
)
configure_args=(
  -G Ninja
  -DCMAKE_BUILD_TYPE=Release
  -DBUILD_SHARED_LIBS=ON
  -DQT_HOST_PATH=/usr
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  -DQT_BUILD_EXAMPLES=OFF
  -DQT_BUILD_TESTS=OFF
  -DQT_BUILD_BENCHMARKS=OFF
  -DQT_BUILD_TOOLS_WHEN_CROSSCOMPILING=OFF
  # The plugins are modules, which the toolchain's flags do not cover: the
  # runtime is linked into them too, or they need libstdc++-6.dll.
  "-DCMAKE_MODULE_LINKER_FLAGS=-static -static-libgcc -static-libstdc++"
  -DFEATURE_testlib=ON
  -DFEATURE_png=ON
)
for f in "${features_off[@]}"; do
  configure_args+=("-DFEATURE_$f=OFF")
done
# The one change to Debian's sources (see below where it is made).
plugin_condition="#if QT_CONFIG(directwrite3)"
# The toolchain file without its comments: the compiler and link flags Qt is
# built with (its content, not where the checkout is, so that every clone
# shares the cache).
toolchain_lines="$(grep -v '^[[:space:]]*#' "$root/cmake/toolchains/mingw-w64-i686.cmake")"
recipe_hash="$(printf '%s\n' "$host_version" "$($compiler --version | head -1)" \
                 "${configure_args[@]}" "$toolchain_lines" "$plugin_condition && QT_CONFIG(direct2d)" | sha256sum | cut -c1-16)"

stamp="$prefix/kestrova-qt.stamp"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$recipe_hash" ]; then
  echo "$prefix"
  exit 0
fi

mkdir -p "$cache"
# One build at a time: a second run waits here, then finds the stamp.
exec 9>"$cache/qt-build.lock"
flock 9
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$recipe_hash" ]; then
  echo "$prefix"
  exit 0
fi

say "building Qt $qt_version for 32-bit Windows into $prefix (takes long once)"
started=$(date +%s)

# Debian's source package, from the deb-src entry that install-deps adds.
sources="$cache/src"
mkdir -p "$sources"
dsc="$sources/qt6-base_${host_version#*:}.dsc"
# apt-cache showsrc takes package names only (no =version): the versions it
# knows are read from its answer.
source_known() { apt-cache showsrc qt6-base 2>/dev/null | grep -qxF "Version: $host_version"; }
if [ ! -f "$dsc" ]; then
  if ! source_known; then
    say "no source index for qt6-base yet: apt-get update"
    apt-get -o DPkg::Lock::Timeout=300 update -qq >&2 || {
      say "apt-get update failed (it needs root and the Debian mirror)"
      exit 1
    }
  fi
  if ! source_known; then
    say "apt knows no source package qt6-base $host_version: the deb-src entry is missing" \
        "(scripts/install-deps.sh adds /etc/apt/sources.list.d/kestrova-deb-src.sources)"
    exit 1
  fi
  (cd "$sources" && apt-get source --download-only -qq "qt6-base=$host_version" >&2) || {
    say "cannot download the source package qt6-base $host_version into $sources"
    rm -f "$dsc"
    exit 1
  }
fi

work="$cache/qt-build"
rm -rf "$work" "$prefix"
mkdir -p "$work"
# apt checked the files against the signed source index as it fetched them.
dpkg-source --no-check -x "$dsc" "$work/qtbase" >/dev/null || {
  say "cannot unpack $dsc (a download cut short? remove $sources and run again)"
  exit 1
}
# qtbase 6.4.2 builds the DirectWrite font database into QtGui only with
# Direct2D on (its code needs it), while the Windows plugin refers to it
# whenever DirectWrite 3 is on: with Direct2D off the plugin fails to link.
# The plugin asks for Direct2D too (the default GDI font database is used).
plugin_source="$work/qtbase/src/plugins/platforms/windows/qwindowsintegration.cpp"
sed -i "s/^$plugin_condition\$/$plugin_condition \&\& QT_CONFIG(direct2d)/" "$plugin_source"
if [ "$(grep -c "^$plugin_condition && QT_CONFIG(direct2d)\$" "$plugin_source")" != 2 ]; then
  say "the change to $plugin_source did not apply: these are not the sources it was written for"
  exit 1
fi
# The cross build is not a Debian package build: no Debian build flags.
unset CFLAGS CXXFLAGS LDFLAGS CPPFLAGS

say "configuring"
nice -n "${KESTROVA_QT_NICE:-10}" cmake -S "$work/qtbase" -B "$work/build" -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64-i686.cmake" "${configure_args[@]}" >"$work/configure.log" 2>&1 || {
  tail -40 "$work/configure.log" >&2
  exit 1
}
configured=$(date +%s)
say "configured in $((configured - started)) s; compiling"
nice -n "${KESTROVA_QT_NICE:-10}" cmake --build "$work/build" -j "${KESTROVA_QT_JOBS:-$(nproc)}" >"$work/build.log" 2>&1 || {
  grep -B2 -A20 'FAILED:' "$work/build.log" | head -80 >&2
  exit 1
}
built=$(date +%s)
cmake --install "$work/build" >"$work/install.log" 2>&1 || {
  tail -40 "$work/install.log" >&2
  say "installing into $prefix failed"
  exit 1
}
# The licence texts travel with the DLLs.
cp -r "$work/qtbase/LICENSES" "$prefix/LICENSES"
cp "$work/qtbase/debian/copyright" "$prefix/LICENSES/debian-copyright"
# The per-object compile times, for weighing what each part of Qt costs.
cp "$work/build/.ninja_log" "$prefix/kestrova-qt-ninja.log"
# Written last: the folder is complete.
echo "$recipe_hash" >"$stamp"
rm -rf "$work"
say "configure $((configured - started)) s, build $((built - configured)) s, installed $(du -sh "$prefix" | cut -f1)"
echo "$prefix"
