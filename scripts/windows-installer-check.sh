#!/usr/bin/env bash
# The installer check: makes quellvar-setup-<version>.exe from a folder of
# the Windows programs (scripts/windows-installer.sh) and tries it under Wine
# as a user would: refused on a Windows older than 10; installed silently;
# `quellvar-cli.exe --help` run from the install folder; the Start-menu
# entries (the window's, when the folder holds it, and the terminal's) and
# the Apps & features entry found; uninstalled silently, and nothing of it
# left.
#
#   scripts/windows-installer-check.sh PROGRAM_FOLDER
#
# PROGRAM_FOLDER holds quellvar-cli.exe (build-windows/bin), or the window
# staged with what it needs (scripts/windows-stage.sh). The installer and its
# staging folder go into an `installer` folder beside it; Wine runs in a
# `wine-prefix` there (made once, as scripts/windows-check.sh makes its own),
# with no display.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -ne 1 ] || [ ! -f "$1/quellvar-cli.exe" ]; then
  echo "usage: $0 PROGRAM_FOLDER (a folder holding quellvar-cli.exe)" >&2
  exit 2
fi
PROGRAMS=$(cd "$1" && pwd)
OUT="$(dirname "$PROGRAMS")/installer"
SETUP=$("$ROOT/scripts/windows-installer.sh" "$PROGRAMS" "$OUT")
echo "Made $SETUP"

export WINEPREFIX="$OUT/wine-prefix"
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver
if [ ! -f "$WINEPREFIX/.quellvar-ready" ]; then
  rm -rf "$WINEPREFIX"
  "$WINE" wineboot --init >/dev/null 2>&1 || true
  "$WINESERVER" -w
  "$WINE" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
  "$WINESERVER" -w
  touch "$WINEPREFIX/.quellvar-ready"
fi
# Nothing of the check stays running, however it ends.
trap '"$WINESERVER" -k 2>/dev/null || true' EXIT

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# A Windows folder as the user sees it, and where it lies on this disk.
windows_folder() { "$WINE" cmd /c echo "%$1%" 2>/dev/null | tr -d '\r'; }
unix_path() { "$WINE" winepath -u "$1" 2>/dev/null | tr -d '\r'; }
INSTALL_DIR=$(unix_path "$(windows_folder LOCALAPPDATA)\\Programs\\Quellvar")
WORK_DIR=$(unix_path "$(windows_folder APPDATA)\\Quellvar")
START_MENU=$(unix_path "$(windows_folder APPDATA)\\Microsoft\\Windows\\Start Menu\\Programs")
KEY='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quellvar'
[ -n "$INSTALL_DIR" ] && [ -n "$WORK_DIR" ] && [ -n "$START_MENU" ] ||
  { echo "cannot name the user's folders in $WINEPREFIX"; exit 1; }
rm -rf "$INSTALL_DIR" "$WORK_DIR"

# The programs are for Windows 10 and 11, and the installer refuses older
# systems: in silent mode with status 3 and a line in its log, installing
# nothing. Then Wine is told to be Windows 10 (a new prefix says Windows 7).
SETUP_LOG=$(unix_path "$(windows_folder TEMP)\\Quellvar setup.log")
rm -f "$SETUP_LOG"
"$WINE" reg add 'HKCU\Software\Wine' /v Version /d win7 /f >/dev/null 2>&1
"$WINESERVER" -w
status=0
"$WINE" "$SETUP" /S || status=$?
"$WINESERVER" -w
[ "$status" -eq 3 ] || fail "on Windows 7 the silent installer ended with status $status, not 3"
grep -q 'needs Windows 10 or 11; nothing was installed' "$SETUP_LOG" 2>/dev/null ||
  fail "on Windows 7 the silent installer wrote no line in $SETUP_LOG"
[ ! -e "$INSTALL_DIR" ] || fail "on Windows 7 the installer still installed into $INSTALL_DIR"
"$WINE" reg add 'HKCU\Software\Wine' /v Version /d win10 /f >/dev/null 2>&1
"$WINESERVER" -w

# Installed silently: the installer ends when it is done.
"$WINE" "$SETUP" /S || fail "the installer ended with status $?"
"$WINESERVER" -w
expected=$(cd "$OUT/stage" && find . -type f | sort)
installed=$(cd "$INSTALL_DIR" 2>/dev/null && find . -type f ! -name uninstall.exe | sort)
[ "$installed" = "$expected" ] || fail "the install folder holds other files than the build's:
$(diff <(echo "$expected") <(echo "$installed") || true)"
[ -f "$INSTALL_DIR/uninstall.exe" ] || fail "no uninstaller in $INSTALL_DIR"
[ -d "$WORK_DIR" ] || fail "no working folder $WORK_DIR"
[ -f "$START_MENU/Quellvar terminal.lnk" ] || fail "no Start-menu entry for the terminal runner"
if [ -f "$OUT/stage/quellvar.exe" ] && [ ! -f "$START_MENU/Quellvar FMCSA Scraper.lnk" ]; then
  fail "no Start-menu entry \"Quellvar FMCSA Scraper\" for the window"
fi
"$WINE" reg query "$KEY" /v UninstallString >/dev/null 2>&1 || fail "no Apps & features entry"

# The runner runs from where it was installed, from the user's folder.
help=$(cd "$WORK_DIR" 2>/dev/null && "$WINE" "$INSTALL_DIR/quellvar-cli.exe" --help 2>&1) ||
  fail "quellvar-cli.exe --help ended with status $?"
grep -q '^usage: quellvar-cli' <<<"$help" || fail "quellvar-cli.exe --help printed no usage: $help"

# Uninstalled silently. The uninstaller runs a copy of itself from the
# temporary folder and returns at once: Wine's server says when it is done.
"$WINE" "$INSTALL_DIR/uninstall.exe" /S || fail "the uninstaller ended with status $?"
"$WINESERVER" -w
[ ! -e "$INSTALL_DIR" ] || fail "left behind: $(cd "$INSTALL_DIR" && find . | sort | tr '\n' ' ')"
[ ! -e "$WORK_DIR" ] || fail "left the working folder $WORK_DIR"
leftover=$(find "$START_MENU" -iname 'Quellvar*' 2>/dev/null)
[ -z "$leftover" ] || fail "left Start-menu entries: $leftover"
if "$WINE" reg query "$KEY" >/dev/null 2>&1; then fail "left the Apps & features entry"; fi

if [ "$failures" -ne 0 ]; then
  echo "The installer check failed ($failures)."
  exit 1
fi
echo "The installer installs, runs and uninstalls cleanly: $(basename "$SETUP")"
