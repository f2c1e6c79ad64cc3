#!/usr/bin/env bash
# The code figures (scripts/code-figures.py) of a small tree of their own,
# tests/code_figures/tree/, whose keywords hide in comments, strings, raw
# strings and character literals beside the real ones, and whose functions
# (out of their class, a constructor with its initialiser list, one with a
# lambda, Qt's macros before a class's members) have known lengths: the
# figures must be exactly tests/code_figures/expected.txt, and those of its
# core alone expected-core-only.txt.
set -uo pipefail
cd "$(dirname "$0")/.."

status=0
check() {
  local expected=$1
  shift
  local output
  if ! output=$(/usr/bin/python3 scripts/code-figures.py "$@" tests/code_figures/tree); then
    echo "scripts/code-figures.py $* failed:"
    echo "$output"
    status=1
    return
  fi
  diff -u "tests/code_figures/$expected" <(printf '%s\n' "$output") || status=1
}
check expected.txt
check expected-core-only.txt --core-only
exit $status
