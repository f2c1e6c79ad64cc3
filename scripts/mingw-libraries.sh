#!/usr/bin/env bash
# Builds the libraries the terminal runner (and its tests) link for Windows,
# static, with MinGW-w64, from Debian's own source packages (`apt-get
# source`; the deb-src entries come from scripts/install-deps.sh). zlib is
# Debian's MinGW build (libz-mingw-w64-dev) and nlohmann-json is read from
# Debian's headers. With --window, also what the window links: Qt's qtbase,
# qtdeclarative and qt5compat, shared (Qt's DLLs go beside the program, where
# a user may replace them), built with Debian's host tools of the same
# version; and libphonenumber with the protobuf-lite and abseil it stands
# on, static.
#
# Usage: mingw-libraries.sh LIBRARY_ROOT [--window | --qt-prefix]
# Each library goes into LIBRARY_ROOT/<name>-<Debian source version>, kept
# while that version is the one in the archive; a prefix whose build broke off
# lacks its .complete mark and is built anew. Prints how long each build took
# (wall and CPU) on stderr and the prefixes, separated by `;`, on stdout.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
LIBRARY_ROOT=$1
WINDOW=0
[ "${2:-}" = "--window" ] && WINDOW=1
QT_PACKAGES=(qt6-base qt6-shadertools qt6-declarative qt6-5compat)
HOST=x86_64-w64-mingw32
TOOLCHAIN="$ROOT/cmake/mingw-w64-x86_64.cmake"
JOBS=${JOBS:-$(nproc)}
export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}
mkdir -p "$LIBRARY_ROOT"

say() { echo "$*" >&2; }

# The version of a source package that `apt-get source` fetches, read from
# the name of its .dsc file.
source_version() {
  local package=$1 dsc
  if ! dsc=$(apt-get source --print-uris -qq "$package" 2>/dev/null | grep -o "[^ ]*\.dsc" | tail -n 1) \
    || [ -z "$dsc" ]; then
    say "No source package $package in APT's lists: run scripts/install-deps.sh (it adds deb-src entries)"
    exit 1
  fi
  dsc=${dsc%.dsc}
  echo "${dsc#*_}"
}

# fetch_source PACKAGE VERSION WORK_DIR: unpacks the source, Debian's
# patches applied, into WORK_DIR and prints the folder it made.
fetch_source() {
  local package=$1 version=$2 work=$3
  (cd "$work" && apt-get source -qq "$package=$version" >/dev/null 2>&1) || {
    say "apt-get source $package=$version failed"
    exit 1
  }
  find "$work" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | head -n 1
}

# build_library NAME FUNCTION PACKAGE...: unless the prefix for the
# packages' versions is complete, starts FUNCTION SOURCE_DIR PREFIX BUILD_DIR
# in the background, SOURCE_DIR the first package's source (the others are
# unpacked beside it); wait_for_builds waits for every build started.
PREFIXES=()
BUILDS=()
LAST_BUILD=""
build_library() {
  local name=$1 build=$2 version="" package prefix
  shift 2
  for package in "$@"; do
    version+="${version:+_}$(source_version "$package")"
  done
  prefix="$LIBRARY_ROOT/$name-$version"
  PREFIXES+=("$prefix")
  LAST_BUILD=""
  if [ -f "$prefix/.complete" ]; then
    say "$name $version, built before: $prefix"
    return 0
  fi
  build_one "$name" "$version" "$prefix" "$build" "$@" &
  LAST_BUILD=$!
  BUILDS+=($!)
}

build_one() {
  local name=$1 version=$2 prefix=$3 build=$4 started=$SECONDS work source="" package
  shift 4
  rm -rf "$prefix" "$prefix.build"
  work="$prefix.build"
  mkdir -p "$work"
  for package in "$@"; do
    local found
    found=$(fetch_source "$package" "$(source_version "$package")" "$work")
    source=${source:-$found}
  done
  # In the background, where a failing command stops the build: on the left
  # of || bash would ignore `set -e` inside the function.
  local status=0 cpu
  # `times` in the subshell: the CPU its commands took (user, then system).
  (set -e && "$build" "$source" "$prefix" "$work/build" && times >"$work/times") >"$work/log" 2>&1 &
  wait $! || status=$?
  if [ "$status" -ne 0 ]; then
    say "Building $name $version for Windows failed; the end of its log ($work/log):"
    tail -n 40 "$work/log" >&2
    exit 1
  fi
  cpu=$(cpu_seconds "$work/times")
  [ ! -f "$work/steps" ] || cat "$work/steps" >&2
  rm -rf "$work"
  touch "$prefix/.complete"
  say "$name $version built in $((SECONDS - started)) s ($cpu CPU-s): $prefix"
}

# The CPU seconds that `times` wrote: the second line holds the children's
# user and system times, as 1m2.345s.
cpu_seconds() {
  sed -n 2p "$1" | awk '{ total = 0
    for (i = 1; i <= 2; i++) { split($i, t, /[ms]/); total += t[1] * 60 + t[2] }
    printf "%d", total }'
}

wait_for_builds() {
  local pid failed=0
  for pid in "${BUILDS[@]}"; do
    wait "$pid" || failed=1
  done
  BUILDS=()
  [ "$failed" -eq 0 ] || exit 1
}

# A build that failed ends the script; the builds still going (Qt's above
# all) end with it rather than run on unseen. Their prefixes lack the
# .complete mark, so the next run builds them anew.
end_tree() {
  local child
  for child in $(pgrep -P "$1" 2>/dev/null); do end_tree "$child"; done
  kill "$1" 2>/dev/null || true
}
trap 'for job in $(jobs -p); do end_tree "$job"; done' EXIT

cmake_static() {
  local source=$1 prefix=$2 build=$3
  shift 3
  # zlib's static library, not the import library of its DLL.
  cmake -S "$source" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF -DZLIB_LIBRARY=/usr/$HOST/lib/libz.a \
    -DZLIB_INCLUDE_DIR=/usr/$HOST/include "$@"
}

# libcurl: HTTP and HTTPS only, TLS through Windows' own Schannel, zlib for
# compressed replies; no OpenSSL, LDAP, IDN, PSL, HTTP/2, SSH or other
# compression.
build_curl() {
  local source=$1 prefix=$2 build=$3
  cmake_static "$source" "$prefix" "$build" -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
    -DHTTP_ONLY=ON -DCURL_ENABLE_SSL=ON -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF \
    -DCURL_ZLIB=ON -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF \
    -DUSE_WIN32_IDN=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON \
    -DENABLE_MANUAL=OFF -DCURL_USE_LIBPSL=OFF
  nice -n 10 cmake --build "$build" -j "$JOBS"
  cmake --install "$build"
}

# SQLite: its source tree makes the one-file amalgamation that the SQLite
# project ships (with tclsh and a few programs of its own, built for this
# machine), which is compiled with SQLite's own defaults for Windows; the
# tree's configure would take this machine's system for the target's.
build_sqlite() {
  local source=$1 prefix=$2 build=$3
  mkdir -p "$build" "$prefix/lib" "$prefix/include"
  (cd "$build" && "$source/configure" --disable-tcl --disable-readline)
  nice -n 10 make -C "$build" sqlite3.c
  (cd "$build" && nice -n 10 $HOST-gcc-posix -O2 -c sqlite3.c -o sqlite3.o)
  $HOST-ar rcs "$prefix/lib/libsqlite3.a" "$build/sqlite3.o"
  cp "$build/sqlite3.h" "$source/src/sqlite3ext.h" "$prefix/include/"
}

# libxlsxwriter with the minizip and temporary-file code it bundles. Its
# packager leaves Windows' own file calls to MSVC builds, which would make a
# MinGW build open the workbook with the ANSI code page: a folder named
# 日本語 could not be written to. windows/libxlsxwriter-mingw-names.patch
# gives MinGW builds the same UTF-16 road.
build_xlsxwriter() {
  local source=$1 prefix=$2 build=$3
  patch -d "$source" -p1 <"$ROOT/windows/libxlsxwriter-mingw-names.patch"
  cmake_static "$source" "$prefix" "$build" -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF \
    -DUSE_SYSTEM_MINIZIP=OFF -DUSE_OPENSSL_MD5=OFF
  nice -n 10 cmake --build "$build" -j "$JOBS"
  cmake --install "$build"
}

# libarchive: reading zip files through zlib, nothing else; no programs.
build_libarchive() {
  local source=$1 prefix=$2 build=$3 feature
  local off=()
  for feature in OPENSSL CNG MBEDTLS NETTLE LIBB2 LZ4 LZO LZMA ZSTD BZip2 LIBXML2 EXPAT \
    PCREPOSIX LibGCC ICONV ACL XATTR TAR CPIO CAT TEST WERROR; do
    off+=("-DENABLE_$feature=OFF")
  done
  # Whether zlib was built with ZLIB_WINAPI is a question libarchive would
  # answer by running a program it built for Windows (CMake 3.25 crashes
  # trying); Debian's was not. The answer holds for the library named.
  cmake_static "$source" "$prefix" "$build" -DENABLE_ZLIB=ON -DZLIB_WINAPI=OFF \
    -DZLIB_WINAPI_WITH_LIB=/usr/$HOST/lib/libz.a "${off[@]}"
  nice -n 10 cmake --build "$build" -j "$JOBS" --target archive_static
  mkdir -p "$prefix/lib" "$prefix/include"
  cp "$build/libarchive/libarchive.a" "$prefix/lib/libarchive.a" 2>/dev/null \
    || cp "$build/libarchive/libarchive_static.a" "$prefix/lib/libarchive.a"
  cp "$source/libarchive/archive.h" "$source/libarchive/archive_entry.h" "$prefix/include/"
}

# ICU's tools for this machine, which a cross build of ICU runs to package
# its data (--with-cross-build takes their folder). Debian's icu-devtools
# are ICU's own tools of the very source version built here, so the folder
# holds only what the cross build reads from it: config/icucross.* and
# bin/ with those tools. Building them from the source would cost a native
# build of ICU's libraries first.
build_icu_tools() {
  local source=$1/source prefix=$2 tool found version
  # A Debian revision changes patches, not the data format: the upstream
  # version has to match.
  version=$(dpkg-query -W -f '${Version}' icu-devtools 2>/dev/null || true)
  if [ "${version%%-*}" != "${ICU_VERSION%%-*}" ]; then
    say "ICU's tools ($ICU_VERSION) are missing or of another version (icu-devtools ${version:-not installed}): run scripts/install-deps.sh"
    return 1
  fi
  mkdir -p "$prefix/bin" "$prefix/lib" "$prefix/config"
  for tool in icupkg pkgdata genccode gencmn; do
    found=$(command -v "$tool" || ls "/usr/sbin/$tool" "/usr/bin/$tool" 2>/dev/null | head -n 1)
    ln -sf "$found" "$prefix/bin/$tool"
  done
  cat >"$prefix/config/icucross.mk" <<MK
CROSS_ICU_VERSION=$(sed -n 's/^#define U_ICU_VERSION "\(.*\)"/\1/p' "$source/common/unicode/uvernum.h")
TOOLEXEEXT=
TOOLBINDIR=\$(cross_buildroot)/bin
TOOLLIBDIR=\$(cross_buildroot)/lib
INVOKE=
PKGDATA_INVOKE=
MK
  echo 'CURR_FULL_DIR?=$(shell pwd | sed '"'"'s/ /\\ /g'"'"')' >"$prefix/config/icucross.inc"
}

# ICU: the common and i18n libraries without the parts the core never calls
# (windows/icu-uconfig-local.h), and a data library that holds only the items
# listed in windows/icu-data.lst. Debian's source ships the data prebuilt
# (icudt*.dat) rather than as CLDR sources, so ICU's data filter has nothing
# to filter: the data is cut down with ICU's own icupkg instead.
build_icu() {
  local source=$1/source prefix=$2 build=$3 tools=$ICU_TOOLS data_in data
  cp "$ROOT/windows/icu-uconfig-local.h" "$source/common/unicode/uconfig_local.h"
  data_in=$(find "$source/data/in" -maxdepth 1 -name 'icudt*l.dat' | head -n 1)
  data="$build/$(basename "$data_in")"
  mkdir -p "$build/data-items"
  "$tools/bin/icupkg" -x "$ROOT/windows/icu-data.lst" -d "$build/data-items" "$data_in"
  "$tools/bin/icupkg" -tl -s "$build/data-items" -a "$ROOT/windows/icu-data.lst" new "$data"

  (cd "$build" && "$source/configure" --host=$HOST --with-cross-build="$tools" \
    --disable-tests --disable-samples --disable-extras --disable-icuio --disable-layoutex \
    --disable-tools --disable-shared --enable-static --with-data-packaging=static \
    --prefix="$prefix" CC=$HOST-gcc-posix CXX=$HOST-g++-posix \
    CPPFLAGS=-DUCONFIG_USE_LOCAL CFLAGS=-O2 CXXFLAGS=-O2)
  nice -n 10 make -C "$build" -j "$JOBS" ICUDATA_SOURCE_ARCHIVE="$data"
  # For Windows ICU installs its data library into bin/, beside where its
  # DLLs would go, as sicudt.a; the lib/libsicudt.a it installs is the empty
  # stand-in that ICU's own tools link. The data takes the stand-in's place.
  mkdir -p "$prefix/bin"
  make -C "$build" install ICUDATA_SOURCE_ARCHIVE="$data"
  mv "$prefix/bin/sicudt.a" "$prefix/lib/libsicudt.a"
}

# pugixml, for the tests that read workbooks back.
build_pugixml() {
  local source=$1 prefix=$2 build=$3
  cmake_static "$source" "$prefix" "$build" -DPUGIXML_BUILD_TESTS=OFF
  nice -n 10 cmake --build "$build" -j "$JOBS"
  cmake --install "$build"
}

# abseil, for libphonenumber: static, C++17 as libphonenumber builds with.
build_abseil() {
  local source=$1 prefix=$2 build=$3
  cmake_static "$source" "$prefix" "$build" -DCMAKE_CXX_STANDARD=17 -DABSL_PROPAGATE_CXX_STD=ON \
    -DBUILD_TESTING=OFF -DABSL_BUILD_TESTING=OFF
  nice -n 10 cmake --build "$build" -j "$JOBS"
  cmake --install "$build"
}

# protobuf's runtime, for libphonenumber's metadata (which is built for the
# lite runtime); Debian's protoc of the same version makes its sources.
build_protobuf() {
  local source=$1 prefix=$2 build=$3 version
  version=$(protoc --version 2>/dev/null | awk '{ print $2 }')
  if [ "$version" != "${PROTOBUF_VERSION%%-*}" ]; then
    say "protoc ${PROTOBUF_VERSION%%-*} is missing or of another version (${version:-not installed}): install protobuf-compiler (scripts/install-deps.sh)"
    return 1
  fi
  cmake_static "$source" "$prefix" "$build" -Dprotobuf_BUILD_TESTS=OFF \
    -Dprotobuf_BUILD_PROTOC_BINARIES=OFF -Dprotobuf_BUILD_LIBPROTOC=OFF -Dprotobuf_WITH_ZLIB=OFF
  nice -n 10 cmake --build "$build" -j "$JOBS"
  cmake --install "$build"
}

# libphonenumber, for the window's sign-up check: the library alone, built by
# windows/phonenumber/ (its own build wants GoogleTest, Java and pkg-config).
build_phonenumber() {
  local source=$1 prefix=$2 build=$3
  cmake -S "$ROOT/windows/phonenumber" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_PREFIX_PATH="$PROTOBUF_PREFIX;$ABSEIL_PREFIX" -DQUELLVAR_ICU="$ICU_PREFIX" \
    -DPHONENUMBER_SOURCE="$source/cpp"
  nice -n 10 cmake --build "$build" -j "$JOBS"
  cmake --install "$build"
}

# Qt's host tools (moc, rcc, the QML compilers and import scanner, and qsb)
# are Debian's, and must be of the version of the sources: a cross build of
# Qt runs them to make its own sources. Without qsb qtdeclarative configures
# without a word and leaves Qt Quick out, so it is looked for by name.
check_qt_host_tools() {
  local package source tool upstream installed
  for package in qt6-base-dev-tools:qt6-base qt6-declarative-dev-tools:qt6-declarative \
    qt6-shader-baker:qt6-5compat qt6-shadertools-dev:qt6-5compat; do
    tool=${package%%:*}
    source=$(source_version "${package#*:}")
    # 6.4.2+dfsg-10 and 6.4.2-1 are both Qt 6.4.2.
    upstream=${source%%[-+]*}
    installed=$(dpkg-query -W -f '${Version}' "$tool" 2>/dev/null || true)
    if [ "${installed%%[-+]*}" != "$upstream" ]; then
      say "Qt's host tool package $tool $upstream is missing or of another version (${installed:-not installed}): install $tool (scripts/install-deps.sh)"
      exit 1
    fi
  done
  if [ ! -x /usr/lib/qt6/bin/qsb ] || [ ! -d /usr/lib/x86_64-linux-gnu/cmake/Qt6ShaderToolsTools ]; then
    say "qsb, Qt's shader baker, is missing: install qt6-shader-baker and qt6-shadertools-dev (scripts/install-deps.sh)"
    exit 1
  fi
}

# qt_configure SOURCE PREFIX BUILD [OPTION...] [--target TARGET...]: a Qt
# module's cross build with the options every one takes (Debian's host tools,
# shared libraries, one prefix for all), built and installed; with --target,
# only those targets are built and nothing is installed.
qt_configure() {
  local source=$1 prefix=$2 build=$3 configure=() targets=()
  shift 3
  while [ $# -gt 0 ]; do
    if [ "$1" = "--target" ]; then
      targets+=(--target "$2")
      shift 2
    else
      configure+=("$1")
      shift
    fi
  done
  cmake -S "$source" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DQT_BUILD_BENCHMARKS=OFF "${configure[@]}"
  nice -n 10 cmake --build "$build" -j "$JOBS" "${targets[@]}"
  # A module built in part is installed by its caller, folder by folder.
  [ ${#targets[@]} -gt 0 ] || cmake --install "$build"
}

# Qt for the window: qtbase with Core, Gui and the Windows platform plugin
# and little else (no SQL, D-Bus, printing, Widgets, network, test library,
# concurrent, XML, ICU or Vulkan; tablet events off, as Debian's repack of
# the sources drops the header their Windows code needs), its own copies of
# zlib, libpng, FreeType, HarfBuzz and PCRE2; then qtdeclarative (QML, Qt
# Quick, Controls with the Basic and Material styles, Layouts, Shapes,
# Dialogs), with qtshadertools before it (the graphical effects bake their
# blur shaders when they run) and qt5compat's graphical effects after it,
# each timed on its own.
build_qt() {
  local base=$1 prefix=$2 build=$3 work declarative compat shadertools started
  work=$(dirname "$build")
  declarative=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'qt6-declarative-*' | head -n 1)
  compat=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'qt6-5compat-*' | head -n 1)
  shadertools=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'qt6-shadertools-*' | head -n 1)
  # Each module's time, which build_one prints once the build is done.
  step() { echo "$*" >>"$work/steps"; }
  started=$SECONDS
  local off=()
  for feature in tabletevent sql dbus printsupport widgets network testlib concurrent xml icu \
    vulkan sql_sqlite; do
    off+=("-DFEATURE_$feature=OFF")
  done
  for feature in zlib png jpeg freetype harfbuzz pcre2 doubleconversion; do
    off+=("-DFEATURE_system_$feature=OFF")
  done
  qt_configure "$base" "$prefix" "$build/qtbase" "${off[@]}"
  step "  qtbase built in $((SECONDS - started)) s"
  started=$SECONDS
  qt_configure "$shadertools" "$prefix" "$build/qtshadertools"
  step "  qtshadertools built in $((SECONDS - started)) s"
  started=$SECONDS
  qt_configure "$declarative" "$prefix" "$build/qtdeclarative" -DFEATURE_qml_debug=OFF \
    -DFEATURE_quick_particles=OFF -DFEATURE_qml_network=OFF \
    -DFEATURE_quickcontrols2_fusion=OFF -DFEATURE_quickcontrols2_imagine=OFF \
    -DFEATURE_quickcontrols2_universal=OFF -DFEATURE_quickcontrols2_windows=OFF \
    -DFEATURE_quickcontrols2_macos=OFF -DFEATURE_quickcontrols2_ios=OFF
  step "  qtdeclarative built in $((SECONDS - started)) s"
  if [ ! -f "$prefix/lib/cmake/Qt6Quick/Qt6QuickConfig.cmake" ] ||
    [ ! -f "$prefix/qml/QtQuick/Controls/Material/qmldir" ]; then
    say "qtdeclarative was built without Qt Quick or its Material style: is qsb installed (qt6-shader-baker)?"
    return 1
  fi
  started=$SECONDS
  # Of qt5compat only the graphical effects (the sign-up card's shadow); its
  # Core5Compat library would want Qt's XML module, which nothing else needs.
  qt_configure "$compat" "$prefix" "$build/qt5compat" --target qt_plugins
  cmake -DCMAKE_INSTALL_PREFIX="$prefix" -P "$build/qt5compat/src/imports/cmake_install.cmake"
  step "  qt5compat's graphical effects built in $((SECONDS - started)) s"
  # The licences Qt is shipped under, and the sources it was built from, go
  # beside its DLLs in the installer (scripts/windows-stage.sh).
  mkdir -p "$prefix/licenses"
  cp "$base/LICENSES/LGPL-3.0-only.txt" "$base/LICENSES/GPL-2.0-only.txt" \
    "$base/LICENSES/GPL-3.0-only.txt" "$prefix/licenses/"
  printf '%s\n' "$(basename "$base")" "$(basename "$shadertools")" "$(basename "$declarative")" \
    "$(basename "$compat")" >"$prefix/licenses/sources.txt"
}

# --qt-prefix: only where Qt for Windows is (or would be) kept.
if [ "${2:-}" = "--qt-prefix" ]; then
  qt_version=""
  for package in "${QT_PACKAGES[@]}"; do
    qt_version+="${qt_version:+_}$(source_version "$package")"
  done
  echo "$LIBRARY_ROOT/qt-$qt_version"
  exit 0
fi

# ICU needs its tools' folder first; the rest build side by side (their configure
# steps keep one core busy at most). Qt, when asked for, starts first: it takes
# longest, and needs none of the others.
ICU_VERSION=$(source_version icu)
PROTOBUF_VERSION=$(source_version protobuf)
if [ "$WINDOW" -eq 1 ]; then
  check_qt_host_tools
  build_library qt build_qt "${QT_PACKAGES[@]}"
  QT_BUILD=$LAST_BUILD
  BUILDS=()
fi
build_library icu-cross-tools build_icu_tools icu
ICU_TOOLS=${PREFIXES[-1]}
unset 'PREFIXES[-1]'
wait_for_builds
build_library icu build_icu icu
ICU_PREFIX=${PREFIXES[-1]}
build_library curl build_curl curl
build_library sqlite build_sqlite sqlite3
build_library libxlsxwriter build_xlsxwriter libxlsxwriter
build_library libarchive build_libarchive libarchive
build_library pugixml build_pugixml pugixml
if [ "$WINDOW" -eq 1 ]; then
  build_library abseil build_abseil abseil
  ABSEIL_PREFIX=${PREFIXES[-1]}
  build_library protobuf build_protobuf protobuf
  PROTOBUF_PREFIX=${PREFIXES[-1]}
fi
wait_for_builds
if [ "$WINDOW" -eq 1 ]; then
  build_library libphonenumber build_phonenumber libphonenumber
  wait_for_builds
  if [ -n "$QT_BUILD" ]; then
    BUILDS=("$QT_BUILD")
    wait_for_builds
  fi
fi

(
  IFS=';'
  echo "${PREFIXES[*]}"
)
