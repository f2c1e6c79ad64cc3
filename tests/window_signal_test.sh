#!/usr/bin/env bash
# The window ends on SIGTERM and SIGHUP the way it ends when it is closed:
# promptly and with exit status 0.
set -u
app=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
status=0
for sig in TERM HUP; do
  QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software "$app" >"$dir/out" 2>&1 &
  pid=$!
  # Until the program catches the signal, it would die of it instead.
  if [ "$sig" = TERM ]; then bit=15; else bit=1; fi
  for _ in $(seq 200); do
    caught=$(awk '/^SigCgt:/ { print $2 }' "/proc/$pid/status" 2>/dev/null)
    [ -n "$caught" ] && (( (16#$caught >> (bit - 1)) & 1 )) && break
    sleep 0.1
  done
  sleep 1  # the window is being built; the signal may come at any moment
  kill -s "$sig" "$pid"
  ended=""
  for _ in $(seq 100); do
    if ! kill -0 "$pid" 2>/dev/null; then ended=1; break; fi
    sleep 0.1
  done
  if [ -z "$ended" ]; then
    echo "FAIL: SIG$sig: still running 10 s later"
    kill -KILL "$pid"
    status=1
  fi
  wait "$pid"
  got=$?
  if [ "$got" != 0 ]; then
    echo "FAIL: SIG$sig: exit status $got"; cat "$dir/out"
    status=1
  fi
done
exit $status
