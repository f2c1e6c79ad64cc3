#!/usr/bin/env bash
# Builds and runs every benchmark, each printing its figures. Arguments go to
# every benchmark of bench/ (workbook_bench: --quick, --repeat N); those of
# bench/app/ (the window's) run with their own defaults.
#
# The figures depend on what else the machine is doing: run on a quiet one.
set -euo pipefail
cd "$(dirname "$0")/.."
# New build folders use Ninja (see the Makefile).
export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}

BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELLVAR_BUILD_BENCH=ON >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"

for source in bench/*.cpp; do
  name=$(basename "$source" .cpp)
  echo "== $name"
  "$BUILD_DIR/bench/$name" "$@"
done

for source in bench/app/*.cpp; do
  name=$(basename "$source" .cpp)
  echo "== $name"
  "$BUILD_DIR/bench/$name"
done
