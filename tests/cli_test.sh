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
for proxy in "user:secret@127.0.0.1:8080" "127.0.0.1" "127.0.0.1:0" "ftp://proxy:21" "proxy:8080/pac" " proxy:8080" ""; do
  check 2 "Error: --proxy takes" --start-mc 5 --count 1 --folder "$dir" --file f --proxy "$proxy"
done
check 2 "a user name and password are not supported" --start-mc 5 --count 1 --folder "$dir" --file f --proxy "http://ann:pw@proxy:3128"
check 2 "Error: --grid takes a hub that needs no password; a user name and password are not supported" --start-mc 5 --count 1 --folder "$dir" --file f --grid "http://ann:pw@hub:4444"
# An address far too long to be one is refused by its length, without
# showing it back (60,000 characters once crashed the runner).
long=$(printf 'a%.0s' $(seq 60000))
check 2 "Error: --proxy takes the proxy server as host:port or socks5://host:port, at most 2048 characters, not one of 60000 characters" --start-mc 5 --count 1 --folder "$dir" --file f --proxy "$long"
check 2 "Error: --grid takes the hub's address, http://HOST:PORT or https://HOST:PORT, at most 2048 characters, not one of 60007 characters" --start-mc 5 --count 1 --folder "$dir" --file f --grid "http://$long"
# MC numbers run from 1 to 9999999; nothing is made for a refused range.
check 2 "Error: Count must be at least 1" --start-mc 5 --count 0 --folder "$dir" --file f
for start in 0 10000000 12345678; do
  check 2 "Error: The starting MC number must be from 1 to 9999999" --start-mc "$start" --count 1 --folder "$dir" --file f
done
check 2 "Error: The range runs past the last MC number (9999999)" --start-mc 9999999 --count 2 --folder "$dir" --file f
check 2 "Error: The range runs past the last MC number (9999999)" --start-mc 1 --count 18446744073709551615 --folder "$dir" --file f
check 2 "Error: --grid takes the hub's address" --start-mc 5 --count 1 --folder "$dir" --file f --grid "http://[bad"
# A run that could fill more rows than a sheet has is refused before it starts.
check 2 "Error: A workbook sheet holds at most 1048572 carriers; walk at most that many MC numbers at once" --start-mc 1 --count 1048573 --folder "$dir" --file f
# So is a name that leaves no room for the files a run keeps beside the workbook.
check 2 "Error: The file name is too long: it may have at most 222 bytes with .xlsx" --start-mc 5 --count 1 --folder "$dir" --file "$(printf 'n%.0s' {1..218})"
if [ -n "$(ls -A "$dir")" ]; then
  echo "FAIL: refused runs left files: $(ls -A "$dir")"
  status=1
fi
# A link where the run journal goes is in the way; what it points at is never made.
ln -s "$dir/elsewhere.db" "$dir/f.xlsx.journal"
check 2 "Error: A link named f.xlsx.journal is in the way of the run journal" --start-mc 5 --count 1 --folder "$dir" --file f
if [ -e "$dir/elsewhere.db" ]; then
  echo "FAIL: the journal link was followed"
  status=1
fi
rm "$dir/f.xlsx.journal"
check 0 "usage: quellvar-cli" --help
exit $status
