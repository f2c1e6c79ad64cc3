#!/usr/bin/env bash
# Stages the Windows programs as the installer lays them out, with what the
# window needs to run and nothing more:
#
#   scripts/windows-stage.sh PROGRAM_FOLDER QT_PREFIX STAGE_FOLDER
#
# PROGRAM_FOLDER holds quellvar.exe and quellvar-cli.exe as the MinGW build
# made them (build-windows/bin), QT_PREFIX the Qt that scripts/mingw-libraries.sh
# built for Windows. What the window needs is found, not listed by hand:
# - the QML modules its views import, from Qt's QML import scanner;
# - the platform plugin (qwindows.dll) and the .ico reader for its icon,
#   which Qt loads by name rather than by import;
# - every DLL that the programs, those modules and plugins import, and the
#   DLLs those import in turn (objdump -p), from Qt's prefix and MinGW's
#   runtime, leaving out Windows' own;
# - qt.conf, which tells Qt where beside the program its plugins and
#   modules are; and Qt's licences with where its source is had, as the
#   LGPL asks. Prints the staged folder's size.
set -euo pipefail
shopt -s extglob
ROOT=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -ne 3 ]; then
  echo "usage: $0 PROGRAM_FOLDER QT_PREFIX STAGE_FOLDER" >&2
  exit 2
fi
PROGRAMS=$(cd "$1" && pwd)
QT=$(cd "$2" && pwd)
STAGE=$3
HOST=x86_64-w64-mingw32
for program in quellvar.exe quellvar-cli.exe; do
  [ -f "$PROGRAMS/$program" ] || { echo "$PROGRAMS holds no $program" >&2; exit 1; }
done
SCANNER=/usr/lib/qt6/libexec/qmlimportscanner
[ -x "$SCANNER" ] || { echo "Qt's QML import scanner is missing: install qt6-declarative-dev-tools" >&2; exit 1; }

rm -rf "$STAGE"
mkdir -p "$STAGE"
STAGE=$(cd "$STAGE" && pwd)
cp "$PROGRAMS/quellvar.exe" "$PROGRAMS/quellvar-cli.exe" "$STAGE/"
cp -r "$ROOT/assets" "$STAGE/assets"

# The QML modules: every folder of Qt's that the scanner names for the
# window's views, with the files in it (a module's own folder; modules in
# the folders below it are named on their own when they are imported).
modules=$("$SCANNER" -rootPath "$ROOT/src/app/qml" -importPath "$QT/qml" |
  /usr/bin/python3 -c '
import json, sys
for entry in json.load(sys.stdin):
    path = entry.get("path")
    if entry.get("type") == "module" and path:
        print(path)' | sort -u)
[ -n "$modules" ] || { echo "the QML import scanner found no module in $QT/qml" >&2; exit 1; }
while IFS= read -r module; do
  case $module in
    # The window chooses the Material style when it starts (main.cpp), which
    # falls back on Basic: the other styles that Controls names as optional
    # are never loaded.
    "$QT/qml/QtQuick/Controls/"@(Fusion|Imagine|Universal|Windows|macOS|iOS)* | "$QT/qml/QtQuick/NativeStyle"*)
      continue
      ;;
    "$QT/qml/"*) ;;
    *) echo "a QML module outside Qt's prefix: $module" >&2; exit 1 ;;
  esac
  relative=${module#"$QT/"}
  mkdir -p "$STAGE/$relative"
  find "$module" -maxdepth 1 -type f -exec cp {} "$STAGE/$relative/" \;
done <<<"$modules"

# The plugins Qt loads by name.
mkdir -p "$STAGE/plugins/platforms" "$STAGE/plugins/imageformats"
cp "$QT/plugins/platforms/qwindows.dll" "$STAGE/plugins/platforms/"
cp "$QT/plugins/imageformats/qico.dll" "$STAGE/plugins/imageformats/"

# The DLLs imported, followed until nothing new is found. A DLL found
# neither in Qt's prefix nor in MinGW's runtime must be Windows' own; one of
# ours or Qt's that is missing would show as a DLL named here and found
# nowhere, and stops the staging.
RUNTIME_DIRS=("$QT/bin" "$(dirname "$($HOST-g++-posix -print-file-name=libstdc++-6.dll)")"
  "/usr/$HOST/lib")
WINDOWS_DLLS='^(kernel32|user32|gdi32|advapi32|shell32|shlwapi|ole32|oleaut32|comdlg32|ws2_32|crypt32|secur32|bcrypt|iphlpapi|msvcrt|normaliz|wldap32|version|winmm|imm32|dwmapi|uxtheme|d3d9|d3d11|d3d12|dxgi|dcomp|opengl32|setupapi|netapi32|userenv|wtsapi32|mpr|authz|shcore|api-ms-win-.*|ucrtbase|ntdll|rpcrt4|combase|comctl32|dwrite|d2d1|windowscodecs|hid|winspool\.drv)\.dll$'
find_dll() {
  local dll=$1 dir
  for dir in "${RUNTIME_DIRS[@]}"; do
    if [ -f "$dir/$dll" ]; then
      echo "$dir/$dll"
      return 0
    fi
  done
  return 1
}
declare -A SEEN=()
queue=()
while IFS= read -r -d '' binary; do queue+=("$binary"); done < <(find "$STAGE" \( -name '*.exe' -o -name '*.dll' \) -print0)
while [ ${#queue[@]} -gt 0 ]; do
  binary=${queue[0]}
  queue=("${queue[@]:1}")
  while IFS= read -r dll; do
    lower=$(tr '[:upper:]' '[:lower:]' <<<"$dll")
    [ -n "${SEEN[$lower]:-}" ] && continue
    SEEN[$lower]=1
    if found=$(find_dll "$dll"); then
      cp "$found" "$STAGE/"
      queue+=("$STAGE/$dll")
    elif ! grep -Eq "$WINDOWS_DLLS" <<<"$lower"; then
      echo "$(basename "$binary") needs $dll, which is neither Qt's, MinGW's nor Windows' own" >&2
      exit 1
    fi
  done < <($HOST-objdump -p "$binary" | sed -n 's/^\s*DLL Name: //p')
done

# Where Qt finds its plugins and QML modules: beside the program.
cat >"$STAGE/qt.conf" <<'CONF'
[Paths]
Prefix = .
Plugins = plugins
QmlImports = qml
CONF

# Qt's licences, and where the source of the Qt in these DLLs is had.
mkdir -p "$STAGE/licenses/Qt"
cp "$QT/licenses/"*.txt "$STAGE/licenses/Qt/"
{
  echo "The Qt libraries beside this program (Qt6*.dll, plugins/ and qml/) are Qt 6.4.2,"
  echo "used under the GNU Lesser General Public License version 3 (LGPL-3.0-only.txt);"
  echo "you may replace them with your own build of the same Qt version."
  echo
  echo "They were built unchanged from these Debian 12 source packages, which"
  echo "anyone can fetch with \`apt-get source NAME=VERSION\` or from"
  echo "https://sources.debian.org/ :"
  sed 's/^/  /' "$QT/licenses/sources.txt"
  echo
  echo "The GCC runtime DLLs (libstdc++-6.dll, libgcc_s_seh-1.dll) are under the GPL"
  echo "with the GCC Runtime Library Exception, libwinpthread-1.dll under the MIT and"
  echo "BSD licences; both come from Debian's MinGW-w64 packages."
} >"$STAGE/licenses/Qt/README.txt"

# A MinGW build carries its debugging information and symbol tables inside
# the .exe (and Debian's MinGW runtime DLLs inside theirs): users get them
# without, a third smaller. The programs with them stay in the build folder.
find "$STAGE" \( -name '*.exe' -o -name '*.dll' \) -exec $HOST-strip --strip-all {} +

echo "Staged $(find "$STAGE" -type f | wc -l) files, $(du -sm "$STAGE" | cut -f1) MB: $STAGE" >&2
