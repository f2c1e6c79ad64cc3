#!/usr/bin/env bash
# The Windows check: builds the platform layer, its tests and their child
# programs with MinGW-w64 and runs the tests under Wine; then links the
# terminal runner, quellvar-cli.exe, statically with the libraries built from
# Debian's sources (scripts/mingw-libraries.sh), runs the core's browser-free
# tests under Wine, and walks the fake site with the Windows runner under
# Wine beside the Linux runner (scripts/windows-walk.sh); then links the
# window, quellvar.exe, with Qt built for Windows, stages it, makes the
# installer and tries the installed window under Wine on a display of its
# own (scripts/windows-window-check.sh). All of it is built by the main
# CMake files through the windows-mingw preset. The tests need no display:
# Wine runs them with its null graphics driver.
set -euo pipefail
cd "$(dirname "$0")/.."
# New build folders use Ninja (see the Makefile).
export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}
ROOT=$(pwd)
BUILD_DIR=${BUILD_DIR:-build-windows}
TOOLCHAIN="$ROOT/cmake/mingw-w64-x86_64.cmake"
JOBS=${JOBS:-$(nproc)}

# The libraries built for Windows go into prefixes outside the clone, named
# after their sources' and the compiler's versions: kept between runs on one
# machine, built anew when either changes (or on a new machine).
CACHE_HOME="${XDG_CACHE_HOME:-${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}/.cache}"
GTEST_VERSION=$(dpkg-query -W -f='${Version}' googletest)
GCC_VERSION=$(x86_64-w64-mingw32-g++-posix -dumpfullversion)
LIBRARY_ROOT="$CACHE_HOME/quellvar-mingw/gcc-$GCC_VERSION"
PREFIX="$LIBRARY_ROOT/googletest-$GTEST_VERSION"
if [ ! -f "$PREFIX/.complete" ] || [ ! -f "$PREFIX/lib/libgmock.a" ]; then
  started=$SECONDS
  rm -rf "$PREFIX" "$PREFIX.build"
  cmake -S /usr/src/googletest -B "$PREFIX.build" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -Dgtest_force_shared_crt=OFF -DBUILD_GMOCK=ON >/dev/null
  nice -n 10 cmake --build "$PREFIX.build" -j "$JOBS" >/dev/null
  cmake --install "$PREFIX.build" >/dev/null
  rm -rf "$PREFIX.build"
  touch "$PREFIX/.complete"
  echo "GoogleTest $GTEST_VERSION built for Windows in $((SECONDS - started)) s: $PREFIX"
else
  echo "GoogleTest $GTEST_VERSION for Windows, built before: $PREFIX"
fi
# The window's part: Qt for Windows takes about 26 minutes to build on two
# cores (6 on 15), which beside the rest would crowd CI's time. It is built
# where the machine has 8 cores or more, or where a kept Qt prefix saves the
# build; elsewhere it is left to `make windows-app`, and said so.
# `make windows-app` (QUELLVAR_WINDOWS_PARTS=window) builds and checks the
# window alone, whatever the machine; QUELLVAR_WINDOWS_PARTS=runner checks
# everything but the window, as a small machine without Qt does.
QT_PREFIX=$(./scripts/mingw-libraries.sh "$LIBRARY_ROOT" --qt-prefix)
PARTS=${QUELLVAR_WINDOWS_PARTS:-all}
WINDOW=auto
[ "$PARTS" = window ] && WINDOW=1
if [ "$PARTS" = runner ]; then
  WINDOW=0
  PARTS=all
fi
if [ "$WINDOW" = auto ]; then
  if [ "$(nproc)" -ge 8 ] || [ -f "$QT_PREFIX/.complete" ]; then
    WINDOW=1
  else
    WINDOW=0
    echo "The window's part of the Windows check is skipped: this machine has $(nproc) cores and no Qt built for Windows in $QT_PREFIX, a build of about 26 minutes on 2 cores; \`make windows-app\` builds and checks it alone."
  fi
fi
if [ "$WINDOW" = 1 ]; then
  LIBRARIES=$(./scripts/mingw-libraries.sh "$LIBRARY_ROOT" --window)
else
  LIBRARIES=$(./scripts/mingw-libraries.sh "$LIBRARY_ROOT")
fi

# The main build, for Windows: the same CMake files a Visual Studio user
# configures, through the windows-mingw preset, with what only this check
# runs (windows/).
APP=$([ "$WINDOW" = 1 ] && echo ON || echo OFF)
QUELLVAR_MINGW_PREFIXES="$LIBRARIES" cmake --preset windows-mingw -B "$BUILD_DIR" \
  -DQUELLVAR_WINDOWS_CHECK=ON -DQUELLVAR_MINGW_GTEST="$PREFIX" -DQUELLVAR_BUILD_APP="$APP" >/dev/null
BIN="$BUILD_DIR/bin"
nice -n 10 cmake --build "$BUILD_DIR" -j "$JOBS" --target platform_tests

# A Wine prefix of the check's own, made once; Wine's own messages are kept
# out of the output unless WINEDEBUG says otherwise. Wine reads the command
# line and file names as UTF-8 only in a UTF-8 locale.
export WINEPREFIX="$ROOT/$BUILD_DIR/wine-prefix"
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="
export LC_ALL=C.UTF-8
WINE=/usr/lib/wine/wine64
# Nothing of the check stays behind: the tests' children, and Wine's server.
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT
if [ ! -f "$WINEPREFIX/.quellvar-ready" ]; then
  rm -rf "$WINEPREFIX"
  "$WINE" wineboot --init >/dev/null 2>&1 || true
  /usr/lib/wine/wineserver -w
  # No display is needed: the null graphics driver still makes windows, which
  # the end-session test sends its message to.
  "$WINE" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
  /usr/lib/wine/wineserver -w
  touch "$WINEPREFIX/.quellvar-ready"
fi

if [ "$PARTS" = all ]; then
  (cd "$BIN" && "$WINE" ./platform_tests.exe --gtest_brief=1 "$@")
fi

# The terminal runner and the core's tests, linked; the window too when it
# is checked.
nice -n 10 cmake --build "$BUILD_DIR" -j "$JOBS"
EXE="$BIN/quellvar-cli.exe"
# Statically linked: nothing but Windows' own DLLs.
WINDOWS_DLLS='^(kernel32|user32|advapi32|shell32|ole32|ws2_32|crypt32|secur32|bcrypt|iphlpapi|msvcrt|normaliz|wldap32|version)\.dll$'
foreign=$(x86_64-w64-mingw32-objdump -p "$EXE" | sed -n 's/^\s*DLL Name: //p' \
  | tr '[:upper:]' '[:lower:]' | grep -Ev "$WINDOWS_DLLS" || true)
if [ -n "$foreign" ]; then
  echo "quellvar-cli.exe needs DLLs that Windows does not have: $foreign" >&2
  exit 1
fi
echo "quellvar-cli.exe: $(stat -c %s "$EXE") bytes; DLLs:" \
  "$(x86_64-w64-mingw32-objdump -p "$EXE" | sed -n 's/^\s*DLL Name: //p' | tr '\n' ' ')"

# Each program carries its version resource, which Explorer shows.
VERSION=$(sed -n 's/^project([a-z_]* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
for program in "$BIN/quellvar-cli.exe" "$BIN/quellvar.exe"; do
  [ -f "$program" ] || continue
  /usr/bin/python3 - "$program" "$VERSION" <<'PY' || exit 1
import sys
data = open(sys.argv[1], "rb").read()
for text in ("ProductVersion", "ProductName", "Quellvar FMCSA Scraper", sys.argv[2]):
    if text.encode("utf-16-le") + b"\0\0" not in data:
        sys.exit(f"{sys.argv[1]} has no version resource with {text!r}")
PY
done

# Left to the POSIX build: two cases that hold a file name's length in bytes
# against the folder's limit and Linux's words for it; Windows counts UTF-16
# units and the runner says "characters" there.
POSIX_NAME_LENGTH_CASES="CheckRunInputs.RefusesANameThatLeavesARunsFilesTooLongANameAtTheLimitPasses"
POSIX_NAME_LENGTH_CASES+=":RunLedgerTest.ANameTooLongToKeepAnEarlierWorkbookBesideIsToldSo"
if [ "$PARTS" = all ]; then
  (cd "$BIN" && "$WINE" ./core_tests.exe --gtest_brief=1 --gtest_filter="-$POSIX_NAME_LENGTH_CASES")
  BUILD_DIR="$BUILD_DIR" WINE="$WINE" ./scripts/windows-walk.sh
fi

if [ "$WINDOW" != 1 ]; then
  # The installer made from the linked runner, installed, run and
  # uninstalled under Wine.
  ./scripts/windows-installer-check.sh "$BIN"
  exit 0
fi

# The window: staged with what it needs, made into the installer with the
# runner, and tried under Wine as a Windows user would.
BUILD_DIR="$BUILD_DIR" QT_PREFIX="$QT_PREFIX" ./scripts/windows-window-check.sh
