#!/usr/bin/env bash
# The terminal runner refuses bad input with the window's messages and exit 2.
set -u
cli=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
status=0
check() {  # expected-exit expected-output args...
  local want_exit=$1 want_out=$2
  shift 2
  local out
  out=$("$cli" "$@" 2>&1)
  local got=$?
  if [ "$got" != "$want_exit" ] || ! grep -qF -- "$want_out" <<<"$out"; then
    echo "FAIL: $* -> exit $got, output: $out"
    status=1
  fi
}
check 2 "Error: Starting MC Number must be numeric" --start-mc " 5" --count 1 --folder "$dir" --file f
check 2 "Error: Count must be numeric" --start-mc 5 --count 1e3 --folder "$dir" --file f
check 2 "Error: Count is too large" --start-mc 5 --count 18446744073709551616 --folder "$dir" --file f
check 2 "Error: Please select a valid directory via the folder picker icon" --start-mc 5 --count 1 --folder "$dir/missing" --file f
check 2 "Error: Filename is required" --start-mc 5 --count 1 --folder "$dir" --file "   "
check 2 "usage: quellvar-cli" --start-mc 5
check 2 "unknown option --bogus" --bogus 1
for workers in 0 17 -1 2.5 " 2" x ""; do
  check 2 "Error: --workers takes a whole number from 1 to 16" --start-mc 5 --count 1 --folder "$dir" --file f --workers "$workers"
done
for rate in 0 -3 1e3 abc " 5" 0.0000001 ""; do
  check 2 "Error: --rate takes a number of MC numbers a minute above 0" --start-mc 5 --count 1 --folder "$dir" --file f --rate "$rate"
done
for grid in "127.0.0.1:4444" "ftp://hub" "file:///etc/passwd" ""; do
  check 2 "Error: --grid takes the hub's address" --start-mc 5 --count 1 --folder "$dir" --file f --grid "$grid"
done
check 0 "usage: quellvar-cli" --help
exit $status
