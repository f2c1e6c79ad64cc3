#!/usr/bin/env bash
# The Windows check: builds the platform layer, its tests and their child
# programs with MinGW-w64 and runs the tests under Wine; compiles every other
# file of the core for Windows on the way. Needs no display: Wine runs with
# its null graphics driver.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD_DIR=${BUILD_DIR:-build-windows}
cmake -S windows -B "$BUILD_DIR" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"

# A Wine prefix of the check's own, made once; Wine's own messages are kept
# out of the output unless WINEDEBUG says otherwise.
export WINEPREFIX="$ROOT/$BUILD_DIR/wine-prefix"
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="
WINE=/usr/lib/wine/wine64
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

status=0
(cd "$BUILD_DIR" && "$WINE" ./platform_tests.exe --gtest_brief=1 "$@") || status=$?
# Nothing of the check stays behind: the tests' children, and Wine's server.
/usr/lib/wine/wineserver -k 2>/dev/null || true
exit $status
