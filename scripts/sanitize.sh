#!/usr/bin/env bash
# Builds the tests that need no browser with AddressSanitizer and
# UndefinedBehaviorSanitizer (in the fuzz targets' build, scripts/fault_build.sh)
# and runs them; any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/fault_build.sh
BUILD_DIR=$FAULT_BUILD_DIR
configure_fault_build
cmake --build "$BUILD_DIR" -j "$(nproc)" --target core_tests webdriver_tests platform_tests
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$BUILD_DIR/tests"
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
# The programs side by side, the core's tests in two shards (many of them
# wait on time-outs of fake servers); each one's output is printed whole,
# in order, once all have ended.
runs=(core_1 core_2 webdriver platform)
GTEST_TOTAL_SHARDS=2 GTEST_SHARD_INDEX=0 ./core_tests --gtest_brief=1 >"$logs/core_1" 2>&1 &
GTEST_TOTAL_SHARDS=2 GTEST_SHARD_INDEX=1 ./core_tests --gtest_brief=1 >"$logs/core_2" 2>&1 &
./webdriver_tests --gtest_brief=1 \
  --gtest_filter='WebDriverBy*:WebDriverErrors*:WebDriverSession*:WebDriverWait*:Provisioner*' \
  >"$logs/webdriver" 2>&1 &
# The platform layer, with the programs it starts built the same way.
./platform_tests --gtest_brief=1 >"$logs/platform" 2>&1 &
status=0
for pid in $(jobs -p); do wait "$pid" || status=1; done
for run in "${runs[@]}"; do
  echo "== $run"
  cat "$logs/$run"
done
exit $status
