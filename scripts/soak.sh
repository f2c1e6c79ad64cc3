#!/usr/bin/env bash
# Builds and runs the fault soak: a long run on the fake FMCSA site with
# ChromeDriver killed every 30-60 records, one failing batch write and the
# site down for a minute. Arguments: [MC numbers, default 300] [seed].
# Takes 10 minutes or more; not part of `make test`.
set -euo pipefail
cd "$(dirname "$0")/.."
# New build folders use Ninja (see the Makefile).
export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELLVAR_BUILD_BENCH=ON >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)" --target fault_soak
"$BUILD_DIR/bench/fault_soak" "$@"
