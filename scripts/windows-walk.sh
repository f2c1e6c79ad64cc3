#!/usr/bin/env bash
# The Windows terminal runner under Wine, against the fake FMCSA site on
# loopback, beside the Linux runner (run by scripts/windows-check.sh once the
# Windows build is done):
#   1. the same walk of 20 carriers by both runners, their browser taken from
#      Debian's ChromeDriver on this machine (--grid): the workbooks the same
#      cell by cell, the log lines the same apart from times;
#   2. the Windows runner killed outright mid-run, then the same command
#      again: it resumes from its journal, and its workbook is the Linux one;
#   3. a run into a folder and a file named with letters beyond ASCII;
#   4. bad input refused with the Linux runner's words and exit status 2.
# The runners are tests/helpers/terminal_runner_on_site, the terminal runner
# exactly as quellvar-cli runs it but for the site's addresses, and
# quellvar-cli(.exe) itself for the refusals. Everything it starts is ended
# when it ends, whichever way.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD_DIR=${BUILD_DIR:-build-windows}
HOST_BUILD_DIR=${HOST_BUILD_DIR:-build}
WINE=${WINE:-/usr/lib/wine/wine64}
JOBS=${JOBS:-$(nproc)}
FIRST_MC=500
COUNT=20
export LC_ALL=C.UTF-8

# The Linux side: the fake site, the runner on it and quellvar-cli, in the
# project's build folder (configured as `make configure` does if it is not).
if [ ! -f "$HOST_BUILD_DIR/CMakeCache.txt" ]; then
  cmake -S . -B "$HOST_BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
if ! nice -n 10 cmake --build "$HOST_BUILD_DIR" -j "$JOBS" \
  --target fake_site_on_loopback terminal_runner_on_site quellvar-cli >"$BUILD_DIR/host-build.log" 2>&1; then
  cat "$BUILD_DIR/host-build.log" >&2
  exit 1
fi
SITE_PROGRAM="$HOST_BUILD_DIR/tests/fake_site_on_loopback"
LINUX_RUNNER="$HOST_BUILD_DIR/tests/terminal_runner_on_site"
LINUX_CLI="$HOST_BUILD_DIR/src/cli/quellvar-cli"
WINDOWS_RUNNER="$BUILD_DIR/bin/terminal_runner_on_site.exe"
WINDOWS_CLI="$BUILD_DIR/bin/quellvar-cli.exe"

WORK=$(mktemp -d "$ROOT/$BUILD_DIR/walk.XXXXXX")
# Every process the walk starts on this side carries this entry, so that
# ChromeDriver's browsers, which outlive a killed runner, are found at the end.
MARK="QUELLVAR_WINDOWS_WALK=$WORK"
CHROMEDRIVER_PID=""
end_everything() {
  local status=$?
  exec 3>&- 2>/dev/null || true  # the fake site ends when its input closes
  if [ -n "$CHROMEDRIVER_PID" ]; then
    kill "$CHROMEDRIVER_PID" 2>/dev/null || true
  fi
  local env pid
  for env in /proc/[0-9]*/environ; do
    if tr '\0' '\n' <"$env" 2>/dev/null | grep -qxF "$MARK"; then
      pid=${env#/proc/}
      kill -KILL "${pid%/environ}" 2>/dev/null || true
    fi
  done
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  if [ "$status" -eq 0 ]; then
    rm -rf "$WORK"
  else
    echo "The walk's files are kept in $WORK" >&2
  fi
}
trap end_everything EXIT

fail() {
  echo "windows walk: $*" >&2
  exit 1
}

# A Linux path as a Windows program under Wine names it: drive Z: is the root.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# The fake site, until this script's end closes its input.
mkfifo "$WORK/site.in"
env "$MARK" "$SITE_PROGRAM" "$FIRST_MC" "$COUNT" <"$WORK/site.in" >"$WORK/site.out" &
exec 3>"$WORK/site.in"
for _ in $(seq 100); do
  [ -s "$WORK/site.out" ] && break
  sleep 0.1
done
read -r SAFER_URL OPEN_DATA_URL <"$WORK/site.out" || fail "the fake site did not start"
export QUELLVAR_TEST_SAFER_URL="$SAFER_URL" QUELLVAR_TEST_OPEN_DATA_URL="$OPEN_DATA_URL"

# Debian's ChromeDriver on a free loopback port: the remote end both runners
# take their browser from.
PORT=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
env "$MARK" /usr/bin/chromedriver --port="$PORT" --log-path="$WORK/chromedriver.log" >/dev/null 2>&1 &
CHROMEDRIVER_PID=$!
REMOTE_END="http://127.0.0.1:$PORT"
/usr/bin/python3 - "$REMOTE_END/status" <<'EOF' || fail "ChromeDriver did not start"
import json, sys, time, urllib.request
for _ in range(100):
    try:
        if json.load(urllib.request.urlopen(sys.argv[1], timeout=1))["value"]["ready"]:
            sys.exit(0)
    except OSError:
        pass
    time.sleep(0.1)
sys.exit(1)
EOF

# Wine's server stays up between the runs of the walk (one that the tests
# before left running refuses a second and serves as well).
/usr/lib/wine/wineserver -p 2>/dev/null || true
# The Linux runner's browser arguments for tests (test_browser.cpp), but for
# its profile folder: ChromeDriver makes one for a remote session.
CHROME_ARGS=()
for arg in --no-sandbox --disable-background-networking --no-first-run \
  --disable-component-update --disable-sync; do
  CHROME_ARGS+=(--chrome-arg "$arg")
done

# run_linux NAME [ARG...]: the Linux runner on the site into $WORK/NAME,
# its output in $WORK/NAME.out and its exit status in $WORK/NAME.status.
run_linux() {
  local name=$1
  shift
  mkdir -p "$WORK/$name"
  local status=0
  (cd "$WORK/$name" && env "$MARK" QUELLVAR_TEST_DIR="$WORK/$name-browser" "$ROOT/$LINUX_RUNNER" \
    --start-mc "$FIRST_MC" --count "$COUNT" --folder "$WORK/$name" --file leads \
    --grid "$REMOTE_END" "$@") >"$WORK/$name.out" 2>&1 || status=$?
  echo "$status" >"$WORK/$name.status"
}

# run_windows NAME FOLDER FILE [ARG...]: the Windows runner under Wine, from
# $WORK/NAME, into FOLDER (a Linux path) and FILE; output and status as above.
run_windows() {
  local name=$1 folder=$2 file=$3
  shift 3
  mkdir -p "$WORK/$name"
  local status=0
  (cd "$WORK/$name" && env "$MARK" QUELLVAR_TEST_DIR="$(windows_path "$WORK/$name")" \
    "$WINE" "$ROOT/$WINDOWS_RUNNER" --start-mc "$FIRST_MC" --count "$COUNT" \
    --folder "$(windows_path "$folder")" --file "$file" --grid "$REMOTE_END" \
    "${CHROME_ARGS[@]}" "$@") >"$WORK/$name.out" 2>&1 || status=$?
  echo "$status" >"$WORK/$name.status"
}

expect_status() {
  local name=$1 want=$2
  local got
  got=$(cat "$WORK/$name.status")
  [ "$got" = "$want" ] || fail "the $name run ended with $got, not $want:"$'\n'"$(cat "$WORK/$name.out")"
}

# comparable_log FILE FOLDER: the log lines without what differs from run to
# run or from system to system: the run's folder as the runner wrote it,
# times of day, durations, the pace and time left of the progress lines, and
# Windows' line ends.
comparable_log() {
  /usr/bin/python3 - "$1" "$2" <<'EOF'
import re, sys
text = open(sys.argv[1], encoding="utf-8", newline="").read().replace("\r\n", "\n")
text = text.replace(sys.argv[2], "FOLDER")
text = re.sub(r"(?m)^(Progress: \d+ / \d+).*$", r"\1", text)
text = re.sub(r"\b\d{1,2}:\d{2}(:\d{2})?\b", "HH:MM", text)
text = re.sub(r"\b\d+(\.\d+)? ?(ms|s|seconds?|minutes?|hours?)\b", r"T \2", text)
sys.stdout.write(text)
EOF
}

# Every cell of the first sheet, one a line, as openpyxl reads it.
cells() {
  /usr/bin/python3 "$ROOT/tests/support/xlsx_reader.py" "$1" \
    | /usr/bin/python3 -c 'import json, sys; [print(k, "=", json.dumps(v, ensure_ascii=False)) for k, v in sorted(json.load(sys.stdin).items())]'
}

same_cells() {
  local expected=$1 actual=$2
  diff <(cells "$expected") <(cells "$actual") >"$WORK/cells.diff" \
    || fail "$actual differs from $expected:"$'\n'"$(head -n 40 "$WORK/cells.diff")"
}

# 1. The same walk on both sides.
started=$SECONDS
run_linux linux
linux_time=$((SECONDS - started))
expect_status linux 0
started=$SECONDS
run_windows windows "$WORK/windows" leads
windows_time=$((SECONDS - started))
expect_status windows 0
grep -q "Data Extracted for MC Number $FIRST_MC" "$WORK/linux.out" \
  || fail "the Linux walk found no carrier:"$'\n'"$(cat "$WORK/linux.out")"
same_cells "$WORK/linux/leads.xlsx" "$WORK/windows/leads.xlsx"
diff <(comparable_log "$WORK/linux.out" "$WORK/linux") \
  <(comparable_log "$WORK/windows.out" "$(windows_path "$WORK/windows")") >"$WORK/log.diff" \
  || fail "the log lines differ (Linux <, Windows >):"$'\n'"$(head -n 40 "$WORK/log.diff")"
echo "The walk of $COUNT carriers: Linux ${linux_time} s, Windows under Wine ${windows_time} s;" \
  "the workbooks are the same cell by cell ($(cells "$WORK/linux/leads.xlsx" | wc -l) cells)"

# 2. Killed outright part way, then resumed by the same command.
mkdir -p "$WORK/killed"
(cd "$WORK/killed" && exec env "$MARK" QUELLVAR_TEST_DIR="$(windows_path "$WORK/killed")" \
  "$WINE" "$ROOT/$WINDOWS_RUNNER" --start-mc "$FIRST_MC" --count "$COUNT" \
  --folder "$(windows_path "$WORK/killed")" --file leads --grid "$REMOTE_END" \
  "${CHROME_ARGS[@]}") >"$WORK/killed-first.out" 2>&1 &
runner=$!
for _ in $(seq 600); do
  [ "$(grep -c "Data Extracted" "$WORK/killed-first.out" || true)" -ge 6 ] && break
  kill -0 "$runner" 2>/dev/null || break
  sleep 0.1
done
kill -KILL "$runner" 2>/dev/null || fail "the runner ended before it could be killed"
wait "$runner" 2>/dev/null || true
[ -f "$WORK/killed/leads.xlsx.journal" ] || fail "the killed run left no journal"
run_windows killed "$WORK/killed" leads
expect_status killed 0
grep -q "^Resuming leads.xlsx" "$WORK/killed.out" \
  || fail "the second run did not resume:"$'\n'"$(cat "$WORK/killed.out")"
[ ! -e "$WORK/killed/leads.xlsx.journal" ] || fail "the finished run kept its journal"
same_cells "$WORK/linux/leads.xlsx" "$WORK/killed/leads.xlsx"
echo "Killed after $(grep -c "Data Extracted" "$WORK/killed-first.out") carriers and resumed:" \
  "every record once"

# 3. A folder and a file named as a user in Zürich or Tokyo might.
names_folder="$WORK/names/Zoë/日本語"
mkdir -p "$names_folder"
run_windows names "$names_folder" "Kunden Zoë 日本語" --count 2
expect_status names 0
[ -f "$names_folder/Kunden Zoë 日本語.xlsx" ] \
  || fail "no workbook in $names_folder: $(ls -A "$names_folder")"$'\n'"$(cat "$WORK/names.out")"
cells "$names_folder/Kunden Zoë 日本語.xlsx" >"$WORK/names.cells"
grep -q "MC 0000$((FIRST_MC + 1))" "$WORK/names.cells" \
  || fail "the workbook in $names_folder holds no record of MC $((FIRST_MC + 1))"
echo "A workbook was written to $names_folder/Kunden Zoë 日本語.xlsx"

# 4. Refusals: the same words and exit status 2 on both sides, nothing made.
mkdir -p "$WORK/refusals"
refusals=0
refuse() {
  local linux_out windows_out linux_status=0 windows_status=0
  linux_out=$(cd "$WORK/refusals" && "$ROOT/$LINUX_CLI" "$@" 2>&1) || linux_status=$?
  (cd "$WORK/refusals" && "$WINE" "$ROOT/$WINDOWS_CLI" "$@") >"$WORK/refusal.out" 2>&1 \
    || windows_status=$?
  windows_out=$(tr -d '\r' <"$WORK/refusal.out")
  [ "$linux_status" = 2 ] || fail "the Linux runner ended $* with $linux_status, not 2"
  [ "$windows_status" = 2 ] || fail "the Windows runner ended $* with $windows_status, not 2"
  [ "$windows_out" = "$linux_out" ] \
    || fail "the runners refuse $* differently:"$'\n'"Linux: $linux_out"$'\n'"Windows: $windows_out"
  refusals=$((refusals + 1))
}
refuse --start-mc " 5" --count 1 --folder . --file f
refuse --start-mc 5 --count 0 --folder . --file f
refuse --start-mc 9999999 --count 2 --folder . --file f
refuse --start-mc 5 --count 1 --folder . --file "   "
refuse --start-mc 5 --count 1 --folder . --file f --workers 17
refuse --start-mc 5 --count 1 --folder . --file f --grid "ftp://hub"
refuse --start-mc 5 --count 1 --folder . --file f --proxy "user:secret@127.0.0.1:8080"
refuse --bogus 1
[ -z "$(ls -A "$WORK/refusals")" ] || fail "refused runs left files: $(ls -A "$WORK/refusals")"
echo "$refusals refusals: the same words and exit status 2 under Wine"
