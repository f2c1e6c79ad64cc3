#!/usr/bin/env bash
# Makes the Windows installer, quellvar-setup-<version>.exe, with makensis
# (packaging/windows/quellvar.nsi) from what the Windows build produced:
#
#   scripts/windows-installer.sh PROGRAM_FOLDER OUTPUT_FOLDER
#
# PROGRAM_FOLDER holds quellvar-cli.exe and, when the window was built,
# quellvar.exe with what it needs beside it (Qt's DLLs, plugins and QML
# modules): what scripts/windows-stage.sh staged from the MinGW build, or
# what windeployqt put beside a Visual Studio build. The assets come from
# beside the programs when they are there, else from assets/. Everything is staged in
# OUTPUT_FOLDER/stage and listed file by file, so that the uninstaller
# removes exactly what was installed. Prints the installer's path.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -ne 2 ]; then
  echo "usage: $0 PROGRAM_FOLDER OUTPUT_FOLDER" >&2
  exit 2
fi
PROGRAMS=$(cd "$1" && pwd)
mkdir -p "$2"
OUT=$(cd "$2" && pwd)
if [ ! -f "$PROGRAMS/quellvar-cli.exe" ]; then
  echo "$PROGRAMS holds no quellvar-cli.exe" >&2
  exit 1
fi
VERSION=$(sed -n 's/^project([a-z_]* VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")
[ -n "$VERSION" ] || { echo "no version in CMakeLists.txt" >&2; exit 1; }

STAGE="$OUT/stage"
rm -rf "$STAGE"
mkdir -p "$STAGE"
if [ -f "$PROGRAMS/quellvar.exe" ]; then
  # The window and what windeployqt put beside it, the runner among them;
  # not what the build or a check left there (this script's own output and a
  # Wine prefix among them).
  tar -C "$PROGRAMS" -cf - \
    --exclude="./${OUT#"$PROGRAMS"/}" --exclude=./wine-prefix --exclude=./CMakeFiles \
    --exclude='*.pdb' --exclude='*.ilk' --exclude='*.lib' --exclude='*.exp' \
    --exclude='*.obj' --exclude='*.cmake' --exclude='.assets_copied' . |
    tar -C "$STAGE" -xf -
else
  cp "$PROGRAMS/quellvar-cli.exe" "$STAGE/"
fi
if [ ! -d "$STAGE/assets" ]; then
  cp -r "$ROOT/assets" "$STAGE/assets"
fi
# A MinGW build carries its debugging information inside the .exe (about
# nine tenths of the runner's 58 MB); users get the program without it.
STRIP=x86_64-w64-mingw32-strip
if command -v "$STRIP" >/dev/null; then
  for program in "$STAGE"/*.exe; do
    if x86_64-w64-mingw32-objdump -h "$program" 2>/dev/null | grep -q ' \.debug_'; then
      "$STRIP" --strip-debug "$program"
    fi
  done
fi

# The lists makensis includes: the files to install, and the same files and
# then their folders, deepest first, to remove. Names go into the script in
# quotes, so a name that NSIS would read as more than a name is refused.
FILES="$OUT/install-files.nsh"
REMOVE="$OUT/remove-files.nsh"
: >"$FILES"
: >"$REMOVE"
while IFS= read -r -d '' path; do
  relative=${path#"$STAGE"/}
  case $relative in
    *[\"\$\`\;]* | *$'\n'*)
      echo "refusing to install a file whose name NSIS would misread: $relative" >&2
      exit 1
      ;;
  esac
  windows=${relative//\//\\}
  if [ -d "$path" ]; then
    printf 'CreateDirectory "$INSTDIR\\%s"\n' "$windows" >>"$FILES"
  else
    printf 'File "/oname=$INSTDIR\\%s" "%s"\n' "$windows" "$path" >>"$FILES"
    printf 'Delete "$INSTDIR\\%s"\n' "$windows" >>"$REMOVE"
  fi
done < <(find "$STAGE" -mindepth 1 -print0 | sort -z)
while IFS= read -r -d '' path; do
  relative=${path#"$STAGE"/}
  printf 'RMDir "$INSTDIR\\%s"\n' "${relative//\//\\}" >>"$REMOVE"
done < <(find "$STAGE" -mindepth 1 -type d -print0 | sort -rz)

SETUP="$OUT/quellvar-setup-$VERSION.exe"
makensis -V2 -NOCD \
  "-DVERSION=$VERSION" "-DSTAGE_DIR=$STAGE" "-DFILE_LIST=$FILES" "-DREMOVE_LIST=$REMOVE" \
  "-DICON=$ROOT/assets/icon.ico" "-DOUT_FILE=$SETUP" \
  "$ROOT/packaging/windows/quellvar.nsi" >&2
echo "Made $(basename "$SETUP"): $(du -m "$SETUP" | cut -f1) MB ($(stat -c %s "$SETUP") bytes), from $(find "$STAGE" -type f | wc -l) files of $(du -sm "$STAGE" | cut -f1) MB" >&2
echo "$SETUP"
