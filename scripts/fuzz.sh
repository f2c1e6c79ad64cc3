#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with Clang 14 and runs each for
# FUZZ_SECONDS (60 by default), starting from its seeds: those in
# fuzz/corpus/<target>/ and a journal and a ChromeDriver archive made here.
# A crash, a sanitizer report or a time-out fails the run and leaves the
# input in $FUZZ_ARTIFACTS (build-fuzz/artifacts by default).
set -euo pipefail
cd "$(dirname "$0")/.."
FAULT_BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
source scripts/fault_build.sh
BUILD_DIR=$FAULT_BUILD_DIR
SECONDS_EACH=${FUZZ_SECONDS:-60}
SEED=${FUZZ_SEED:-0}  # 0: libFuzzer picks one
TARGETS=(settings_fuzz json_replies_fuzz journal_fuzz carrier_text_fuzz registration_fuzz
         unzip_fuzz cell_text_fuzz error_replies_fuzz run_options_fuzz driver_versions_fuzz
         log_line_fuzz workbook_fuzz run_inputs_fuzz csv_fuzz)

configure_fault_build
cmake --build "$BUILD_DIR" -j "$(nproc)" --target "${TARGETS[@]}"

ARTIFACTS=${FUZZ_ARTIFACTS:-$BUILD_DIR/artifacts}
mkdir -p "$ARTIFACTS"
# Targets may change their working folder: every path they get is absolute.
ARTIFACTS=$(cd "$ARTIFACTS" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 scripts/fuzz_seeds.py "$work/seeds"

export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# fuzz_one TARGET: one target's run, its output in $work/TARGET.log and its
# exit status in $work/TARGET.status.
fuzz_one() {
  local target=$1 corpus="$work/corpus/$1" result=0
  mkdir -p "$corpus"
  for seeds in "fuzz/corpus/$target" "$work/seeds/$target"; do
    if [ -d "$seeds" ]; then cp "$seeds"/* "$corpus"/; fi
  done
  "$BUILD_DIR/fuzz/$target" -max_total_time="$SECONDS_EACH" -seed="$SEED" -timeout=10 \
    -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
    -artifact_prefix="$ARTIFACTS/$target-" "$corpus" >"$work/$target.log" 2>&1 || result=$?
  echo "$result" >"$work/$target.status"
}

# One target a core at a time: each fuzzer runs in one process.
JOBS=${FUZZ_JOBS:-$(nproc)}
running=0
for target in "${TARGETS[@]}"; do
  if [ "$running" -ge "$JOBS" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  fuzz_one "$target" &
  running=$((running + 1))
done
wait || true

status=0
for target in "${TARGETS[@]}"; do
  echo "== $target, $SECONDS_EACH s"
  if [ "$(cat "$work/$target.status" 2>/dev/null || echo 1)" != 0 ]; then
    status=1
    tail -n 60 "$work/$target.log"
  fi
  # The last coverage line and the final figures.
  grep -E '^#[0-9]+[[:space:]]+(DONE|pulse|NEW|REDUCE|INITED)' "$work/$target.log" | tail -n 1 || true
  grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$work/$target.log" || true
done
exit $status
