#!/usr/bin/env bash
# Builds the libraries the terminal runner (and its tests) link for Windows,
# static, with MinGW-w64, from Debian's own source packages (`apt-get
# source`; the deb-src entries come from scripts/install-deps.sh). zlib is
# Debian's MinGW build (libz-mingw-w64-dev) and nlohmann-json is read from
# Debian's headers.
#
# Usage: mingw-libraries.sh LIBRARY_ROOT
# Each library goes into LIBRARY_ROOT/<name>-<Debian source version>, kept
# while that version is the one in the archive; a prefix whose build broke off
# lacks its .complete mark and is built anew. Prints how long each build took
# on stderr and the prefixes, separated by `;`, on stdout.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
LIBRARY_ROOT=$1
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

# build_library NAME PACKAGE FUNCTION: unless the prefix for the package's
# version is complete, starts FUNCTION SOURCE_DIR PREFIX BUILD_DIR in the
# background; wait_for_builds waits for every build started.
PREFIXES=()
BUILDS=()
build_library() {
  local name=$1 package=$2 build=$3 version prefix
  version=$(source_version "$package")
  prefix="$LIBRARY_ROOT/$name-$version"
  PREFIXES+=("$prefix")
  if [ -f "$prefix/.complete" ]; then
    say "$name $version, built before: $prefix"
    return 0
  fi
  build_one "$name" "$package" "$version" "$prefix" "$build" &
  BUILDS+=($!)
}

build_one() {
  local name=$1 package=$2 version=$3 prefix=$4 build=$5 started=$SECONDS work source
  rm -rf "$prefix" "$prefix.build"
  work="$prefix.build"
  mkdir -p "$work"
  source=$(fetch_source "$package" "$version" "$work")
  # In the background, where a failing command stops the build: on the left
  # of || bash would ignore `set -e` inside the function.
  local status=0
  (set -e && "$build" "$source" "$prefix" "$work/build") >"$work/log" 2>&1 &
  wait $! || status=$?
  if [ "$status" -ne 0 ]; then
    say "Building $name $version for Windows failed; the end of its log ($work/log):"
    tail -n 40 "$work/log" >&2
    exit 1
  fi
  rm -rf "$work"
  touch "$prefix/.complete"
  say "$name $version built in $((SECONDS - started)) s: $prefix"
}

wait_for_builds() {
  local pid failed=0
  for pid in "${BUILDS[@]}"; do
    wait "$pid" || failed=1
  done
  BUILDS=()
  [ "$failed" -eq 0 ] || exit 1
}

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

# ICU needs its tools' folder first; the rest build side by side (their configure
# steps keep one core busy at most).
ICU_VERSION=$(source_version icu)
build_library icu-cross-tools icu build_icu_tools
ICU_TOOLS=${PREFIXES[-1]}
unset 'PREFIXES[-1]'
wait_for_builds
build_library icu icu build_icu
build_library curl curl build_curl
build_library sqlite sqlite3 build_sqlite
build_library libxlsxwriter libxlsxwriter build_xlsxwriter
build_library libarchive libarchive build_libarchive
build_library pugixml pugixml build_pugixml
wait_for_builds

(
  IFS=';'
  echo "${PREFIXES[*]}"
)
