#!/usr/bin/env bash
# The Windows check: builds the platform layer, its tests and their child
# programs with MinGW-w64 and runs the tests under Wine; compiles every other
# file of the core for Windows on the way. Needs no display: Wine runs with
# its null graphics driver.
set -euo pipefail
cd "$(dirname "$0")/.."
# New build folders use Ninja (see the Makefile).
export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}
ROOT=$(pwd)
BUILD_DIR=${BUILD_DIR:-build-windows}
TOOLCHAIN="$ROOT/cmake/mingw-w64-x86_64.cmake"

# The libraries built for Windows go into a prefix outside the clone, named
# after their sources' and the compiler's versions: kept between runs on one
# machine, built anew when either changes (or on a new machine).
CACHE_HOME="${XDG_CACHE_HOME:-${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}/.cache}"
GTEST_VERSION=$(dpkg-query -W -f='${Version}' googletest)
GCC_VERSION=$(x86_64-w64-mingw32-g++-posix -dumpfullversion)
PREFIX="$CACHE_HOME/quellvar-mingw/gcc-$GCC_VERSION/googletest-$GTEST_VERSION"
if [ ! -f "$PREFIX/.complete" ]; then
  started=$SECONDS
  rm -rf "$PREFIX" "$PREFIX.build"
  cmake -S /usr/src/googletest -B "$PREFIX.build" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -Dgtest_force_shared_crt=OFF -DBUILD_GMOCK=OFF >/dev/null
  cmake --build "$PREFIX.build" -j "$(nproc)" >/dev/null
  cmake --install "$PREFIX.build" >/dev/null
  rm -rf "$PREFIX.build"
  touch "$PREFIX/.complete"
  echo "GoogleTest $GTEST_VERSION built for Windows in $((SECONDS - started)) s: $PREFIX"
else
  echo "GoogleTest $GTEST_VERSION for Windows, built before: $PREFIX"
fi

cmake -S windows -B "$BUILD_DIR" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELLVAR_MINGW_LIBRARIES="$PREFIX" >/dev/null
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
