#!/usr/bin/env bash
# Makes what a Windows user downloads, from the windows preset's build:
#   build/windows/package/kestrova-<version>-win32.zip        portable: the
#       programs, Qt's DLLs and plugins, a README and the licence texts
#   build/windows/package/kestrova-<version>-win32-setup.exe  the installer
#       (makensis): Program Files\Kestrova, Start-menu entries, an entry in
#       the system's list of programs, /S for a silent install
# Then tries the installer under wine in a wine prefix of its own (Windows
# 10): installs silently, runs the installed kestrova-cli.exe and kestrova.exe
# (on a virtual display) against the demo server, uninstalls silently and
# checks that the program files are gone and the settings are not.
# Usage: scripts/package-windows.sh [--no-try]
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
try=yes
[ "${1:-}" = --no-try ] && try=no

# Only what the packages hold: Qt for Windows (built once), the programs.
scripts/build-qt-windows.sh >/dev/null
cmake --preset windows >/dev/null
cmake --build --preset windows --target kestrova kestrova-buttons kestrova-cli >/dev/null
bin=build/windows/bin
for program in kestrova.exe kestrova-buttons.exe kestrova-cli.exe; do
  if [ ! -f "$bin/$program" ]; then
    echo "$bin/$program is not built (is Qt for Windows there? scripts/build-qt-windows.sh)" >&2
    exit 1
  fi
done
version="$(sed -n 's/^project(kestrova VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
qt="$(scripts/build-qt-windows.sh --print-dir)"
qt_version="$(dpkg-query -W -f='${Version}' qt6-base-dev)"
qt_version="${qt_version%%+*}"
gcc_major="$(i686-w64-mingw32-g++-posix -dumpversion | grep -o '^[0-9]*')"

out=build/windows/package
name="kestrova-$version-win32"
stage="$out/$name"
rm -rf "$out"
mkdir -p "$stage/platforms" "$stage/styles" "$stage/LICENSES/qt"

# The programs, stripped of their debug information (the build keeps it),
# and the Qt DLLs and plugins they load: nothing else that Windows lacks.
for program in kestrova.exe kestrova-buttons.exe kestrova-cli.exe; do
  i686-w64-mingw32-strip -o "$stage/$program" "$bin/$program"
done
cp "$bin/kestrova-buttons.ini" "$stage/"
cp "$qt/bin/Qt6Core.dll" "$qt/bin/Qt6Gui.dll" "$qt/bin/Qt6Widgets.dll" "$stage/"
cp "$qt/plugins/platforms/qwindows.dll" "$stage/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$stage/styles/"
# Every program and DLL must name only DLLs of Windows itself or of the stage.
for file in "$stage"/*.exe "$stage"/*.dll "$stage"/platforms/*.dll "$stage"/styles/*.dll; do
  while read -r dll; do
    case "$dll" in
      Qt6Core.dll | Qt6Gui.dll | Qt6Widgets.dll) ;;
      # API sets: names the Windows loader maps to its own DLLs.
      api-ms-win-*) ;;
      *)
        # A system DLL: wine has its own version of it, and mingw-w64 its
        # import library.
        lower="${dll,,}"
        if [ ! -f "/usr/lib/i386-linux-gnu/wine/i386-windows/$lower" ] ||
           [ ! -f "/usr/i686-w64-mingw32/lib/lib${lower%.dll}.a" ]; then
          echo "$file needs $dll, which Windows does not have" >&2
          exit 1
        fi
        ;;
    esac
  done < <(i686-w64-mingw32-objdump -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p')
done

sed -e "s/@VERSION@/$version/" -e "s/@QT_VERSION@/$qt_version/g" -e "s/@GCC_MAJOR@/$gcc_major/" \
  packaging/windows/README.txt | sed 's/$/\r/' >"$stage/README.txt"
cp -r "$qt/LICENSES/." "$stage/LICENSES/qt/"
cp packaging/copyright "$stage/LICENSES/kestrova-copyright.txt"
cp /usr/share/doc/mingw-w64-i686-dev/copyright "$stage/LICENSES/mingw-w64-copyright"

(cd "$out" && zip -qr9 "$name.zip" "$name")
echo "Portable: $out/$name.zip ($(du -h "$out/$name.zip" | cut -f1))"

# The installer puts README and licences in its folder and the rest in bin\.
files_nsh="$out/files.nsh"
remove_nsh="$out/remove.nsh"
: >"$files_nsh"
: >"$remove_nsh"
folders=()
while read -r file; do
  relative="${file#"$stage"/}"
  case "$relative" in
    README.txt | LICENSES/*) target="$relative" ;;
    *) target="bin/$relative" ;;
  esac
  folder="$(dirname "$target")"
  [ "$folder" = . ] && folder="" || folder="\\${folder//\//\\}"
  echo "SetOutPath \"\$INSTDIR$folder\"" >>"$files_nsh"
  echo "File \"$root/$file\"" >>"$files_nsh"
  echo "Delete \"\$INSTDIR\\${target//\//\\}\"" >>"$remove_nsh"
  folders+=("$folder")
done < <(find "$stage" -type f | sort)
# Folders deepest first, each only when empty.
printf '%s\n' "${folders[@]}" | sort -u -r | while read -r folder; do
  if [ -n "$folder" ]; then echo "RMDir \"\$INSTDIR$folder\"" >>"$remove_nsh"; fi
done
makensis -V2 -NOCD \
  -DVERSION="$version" -DMARKER="$root/packaging/windows/installed" -DFILES_NSH="$root/$files_nsh" -DREMOVE_NSH="$root/$remove_nsh" \
  -DICON="$root/build/windows/windows/kestrova.ico" -DOUTFILE="$root/$out/$name-setup.exe" \
  -DSIZE_KB="$(du -sk "$stage" | cut -f1)" \
  packaging/windows/kestrova.nsi
echo "Installer: $out/$name-setup.exe ($(du -h "$out/$name-setup.exe" | cut -f1))"

[ "$try" = yes ] || exit 0
exec scripts/try-windows-installer.sh "$out/$name-setup.exe"
