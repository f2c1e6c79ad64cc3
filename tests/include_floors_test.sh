#!/usr/bin/env bash
# The include floors check (scripts/include-floors.py) on a small core of its
# own, tests/include_floors/core/, which has one of each include it refuses
# and some it lets through: it must fail and print exactly
# tests/include_floors/expected.txt.
set -uo pipefail
cd "$(dirname "$0")/.."

output=$(/usr/bin/python3 scripts/include-floors.py tests/include_floors/core)
status=$?
if [ "$status" -ne 1 ]; then
  echo "The check ended with $status, not 1, on a core with includes that point up:"
  echo "$output"
  exit 1
fi
diff -u tests/include_floors/expected.txt <(printf '%s\n' "$output")
