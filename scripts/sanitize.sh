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
./core_tests --gtest_brief=1
./webdriver_tests --gtest_brief=1 \
  --gtest_filter='WebDriverBy*:WebDriverErrors*:WebDriverSession*:WebDriverWait*:Provisioner*'
# The platform layer, with the programs it starts built the same way.
./platform_tests --gtest_brief=1
