#!/usr/bin/env bash
# The window for Windows, tried under Wine as a Windows user would (run by
# scripts/windows-check.sh once the MinGW build has linked quellvar.exe):
#   1. staged with what it needs (scripts/windows-stage.sh) and made into the
#      installer with the runner; the installer refused on Windows 7,
#      installed, run and uninstalled with nothing left
#      (scripts/windows-installer-check.sh);
#   2. installed again, and started from its Start-menu entry's target and
#      working folder on a display of its own (Xvfb), Wine set to Windows 10,
#      Qt's OpenGL scene graph (Direct3D 11, Qt's default, draws nothing
#      under Wine);
#   3. signed up against a local lead server: the settings file in the
#      working folder; screenshots of the sign-up view and the dashboard;
#   4. a run of 10 carriers of the fake FMCSA site from the dashboard: the
#      four inputs typed, the folder chosen in Windows' folder dialog, the
#      Grid field of the run options set to this machine's ChromeDriver; the
#      progress bar moves, the log shows its lines in their colours, and the
#      workbook has the cells of the Linux runner's run of the same range;
#   5. a run aborted part way: the unfinished-run line; a run whose window is
#      closed part way: the workbook written, nothing left running;
#   6. the same views in Windows' dark mode (its personalisation setting).
# Keys and clicks go to the window through the X server, as a user's would;
# to know where to click, the window the check starts is the program pointed
# at local sites (tests/helpers/window_on_site.cpp, put beside quellvar.exe
# in the install folder), which keeps a map of where its named items are.
# Everything it starts is ended when it ends, whichever way.
#
#   BUILD_DIR=build-windows QT_PREFIX=<Qt for Windows> scripts/windows-window-check.sh
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD_DIR=${BUILD_DIR:-build-windows}
HOST_BUILD_DIR=${HOST_BUILD_DIR:-build}
BIN="$ROOT/$BUILD_DIR/bin"
JOBS=${JOBS:-$(nproc)}
: "${QT_PREFIX:?QT_PREFIX names the Qt built for Windows}"
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver
FIRST_MC=700
export LC_ALL=C.UTF-8

# 1. Staged, and the installer tried.
"$ROOT/scripts/windows-stage.sh" "$BIN" "$QT_PREFIX" "$ROOT/$BUILD_DIR/stage"
"$ROOT/scripts/windows-installer-check.sh" "$ROOT/$BUILD_DIR/stage"
SETUP=$(ls "$ROOT/$BUILD_DIR/installer"/quellvar-setup-*.exe)

# The Linux side: the fake site and the runner on it, as the walk builds them.
if [ ! -f "$HOST_BUILD_DIR/CMakeCache.txt" ]; then
  cmake -S . -B "$HOST_BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
if ! nice -n 10 cmake --build "$HOST_BUILD_DIR" -j "$JOBS" \
  --target fake_site_on_loopback terminal_runner_on_site >"$BUILD_DIR/host-build.log" 2>&1; then
  cat "$BUILD_DIR/host-build.log" >&2
  exit 1
fi

WORK=$(mktemp -d "$ROOT/$BUILD_DIR/window.XXXXXX")
SHOTS="$ROOT/$BUILD_DIR/screenshots"
mkdir -p "$SHOTS"
MARK="QUELLVAR_WINDOWS_WINDOW=$WORK"
export WINEPREFIX="$ROOT/$BUILD_DIR/window-prefix"
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="
PIDS=()
end_everything() {
  local status=$?
  exec 3>&- 2>/dev/null || true # the fake site ends when its input closes
  "$WINESERVER" -k 2>/dev/null || true
  local pid env
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for env in /proc/[0-9]*/environ; do
    if tr '\0' '\n' <"$env" 2>/dev/null | grep -qxF "$MARK"; then
      pid=${env#/proc/}
      kill -KILL "${pid%/environ}" 2>/dev/null || true
    fi
  done
  if [ "$status" -eq 0 ]; then
    rm -rf "$WORK"
  else
    echo "The window check's files are kept in $WORK" >&2
  fi
}
trap end_everything EXIT

fail() {
  echo "windows window check: $*" >&2
  # For a developer's look at what failed: QUELLVAR_HOLD_ON_FAILURE=SECONDS
  # keeps everything running that long before it is ended.
  sleep "${QUELLVAR_HOLD_ON_FAILURE:-0}"
  exit 1
}
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
# wait_for SECONDS WHAT COMMAND...: runs COMMAND every 0.2 s until it succeeds.
wait_for() {
  local seconds=$1 what=$2 deadline
  shift 2
  deadline=$((SECONDS + seconds))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "$what did not happen within $seconds s"
    sleep 0.2
  done
}

# A display of the check's own.
exec 5>"$WORK/display"
env "$MARK" Xvfb -displayfd 5 -screen 0 1400x900x24 -nolisten tcp >/dev/null 2>&1 &
PIDS+=($!)
exec 5>&-
wait_for 10 "Xvfb's start" test -s "$WORK/display"
export DISPLAY=":$(cat "$WORK/display")"

# The fake site: 40 carriers from FIRST_MC, the third without a record.
mkfifo "$WORK/site.in"
env "$MARK" "$HOST_BUILD_DIR/tests/fake_site_on_loopback" "$FIRST_MC" 40 <"$WORK/site.in" >"$WORK/site.out" &
PIDS+=($!)
exec 3>"$WORK/site.in"
wait_for 10 "the fake site's start" test -s "$WORK/site.out"
read -r SAFER_URL OPEN_DATA_URL <"$WORK/site.out"

# A lead server that notes what it was sent, one JSON body a line.
LEAD_PORT=$(free_port)
env "$MARK" /usr/bin/python3 - "$LEAD_PORT" "$WORK/leads.jsonl" <<'EOF' &
import http.server, sys
class Leads(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        with open(sys.argv[2], "ab") as out:
            out.write(self.path.encode() + b" " + body + b"\n")
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.end_headers()
        self.wfile.write(b'{"ok": true}')
    def log_message(self, *args):
        pass
http.server.HTTPServer(("127.0.0.1", int(sys.argv[1])), Leads).serve_forever()
EOF
PIDS+=($!)

# This machine's ChromeDriver: the remote end the window's Grid field names.
CD_PORT=$(free_port)
env "$MARK" /usr/bin/chromedriver --port="$CD_PORT" --log-path="$WORK/chromedriver.log" >/dev/null 2>&1 &
CHROMEDRIVER_PID=$!
PIDS+=($CHROMEDRIVER_PID)
REMOTE_END="http://127.0.0.1:$CD_PORT"
wait_for 15 "ChromeDriver's start" curl -sf "$REMOTE_END/status" -o /dev/null

# A Wine prefix of the window's own, with a graphics driver this time (the
# tests' prefix has none), made once; Windows 10.
if [ ! -f "$WINEPREFIX/.quellvar-ready" ]; then
  rm -rf "$WINEPREFIX"
  "$WINE" wineboot --init >/dev/null 2>&1 || true
  "$WINESERVER" -w
  touch "$WINEPREFIX/.quellvar-ready"
fi
"$WINE" reg add 'HKCU\Software\Wine' /v Version /d win10 /f >/dev/null 2>&1
"$WINESERVER" -w

# 2. Installed, and its Start-menu entry read: the target and the working
# folder the window is started with.
windows_folder() { "$WINE" cmd /c echo "%$1%" 2>/dev/null | tr -d '\r'; }
unix_path() { "$WINE" winepath -u "$1" 2>/dev/null | tr -d '\r'; }
START_MENU=$(unix_path "$(windows_folder APPDATA)\\Microsoft\\Windows\\Start Menu\\Programs")
"$WINE" "$SETUP" /S || fail "the installer ended with status $?"
"$WINESERVER" -w
ENTRY="$START_MENU/Quellvar FMCSA Scraper.lnk"
[ -f "$ENTRY" ] || fail "no Start-menu entry \"Quellvar FMCSA Scraper\""
read -r TARGET WORKING < <(/usr/bin/python3 - "$ENTRY" <<'EOF'
# A shell link's target (its LinkInfo's local base path) and working folder
# (its string data), as Explorer reads them.
import struct, sys
data = open(sys.argv[1], "rb").read()
flags = struct.unpack_from("<I", data, 0x14)[0]
at = 0x4C
if flags & 0x01:  # HasLinkTargetIDList
    at += 2 + struct.unpack_from("<H", data, at)[0]
target = ""
if flags & 0x02:  # HasLinkInfo
    size, header, _, _, base = struct.unpack_from("<IIIII", data, at)
    end = data.index(b"\0", at + base)
    target = data[at + base:end].decode("mbcs" if sys.platform == "win32" else "latin-1")
    at += size
unicode = flags & 0x80
strings = {}
for bit, name in ((0x04, "name"), (0x08, "relative"), (0x10, "working"), (0x20, "arguments"), (0x40, "icon")):
    if flags & bit:
        count = struct.unpack_from("<H", data, at)[0]
        width = 2 if unicode else 1
        raw = data[at + 2:at + 2 + count * width]
        strings[name] = raw.decode("utf-16-le" if unicode else "latin-1")
        at += 2 + count * width
print(target.replace(" ", "\x01"), strings.get("working", "").replace(" ", "\x01"))
EOF
)
TARGET=${TARGET//$'\x01'/ }
WORKING=${WORKING//$'\x01'/ }
[ -n "$TARGET" ] && [ -n "$WORKING" ] || fail "cannot read the target and working folder of $ENTRY"
INSTALL_DIR=$(dirname "$(unix_path "$TARGET")")
WORK_DIR=$(unix_path "$WORKING")
[ -f "$INSTALL_DIR/quellvar.exe" ] || fail "the entry's target $TARGET is not the installed window"
[ -d "$WORK_DIR" ] || fail "the entry's working folder $WORKING does not exist"
# The program pointed at local sites, beside the installed one.
cp "$BIN/quellvar_on_site.exe" "$INSTALL_DIR/"
echo "Installed; the Start-menu entry starts $TARGET in $WORKING"

WINDOW_PID=""
WINDOW_ID=""
MAP="$WORK/items.txt"
# start_window light|dark: Windows' personalisation setting, then the window
# from the entry's working folder; waits until it shows a view.
start_window() {
  local light=1
  [ "$1" = dark ] && light=0
  "$WINE" reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize' \
    /v AppsUseLightTheme /t REG_DWORD /d "$light" /f >/dev/null 2>&1
  rm -f "$MAP"
  # Mesa's llvmpipe, which draws Wine's OpenGL here, with no threads of its
  # own: with them, a Wine process that ends never gets past their end.
  (cd "$WORK_DIR" && exec env "$MARK" QSG_RHI_BACKEND=opengl LP_NUM_THREADS=0 \
    QUELLVAR_TEST_SAFER_URL="$SAFER_URL" QUELLVAR_TEST_OPEN_DATA_URL="$OPEN_DATA_URL" \
    QUELLVAR_TEST_LEAD_URL="http://127.0.0.1:$LEAD_PORT" \
    QUELLVAR_TEST_CHROME_ARGS="--no-sandbox --disable-background-networking --no-first-run --disable-component-update --disable-sync" \
    QUELLVAR_TEST_ITEM_MAP="$(windows_path "$MAP")" \
    "$WINE" "$INSTALL_DIR/quellvar_on_site.exe") >>"$WORK/window.out" 2>&1 &
  WINDOW_PID=$!
  wait_for 90 "the window's first view" grep -qs '^viewLoader ' "$MAP"
  WINDOW_ID=$(xdotool search --name '^Quellvar - Live FMCSA Scraper$' | head -n 1)
  [ -n "$WINDOW_ID" ] || fail "no window titled \"Quellvar - Live FMCSA Scraper\""
  sleep 1
}
# The named item's "x y width height visible" in the window, from its map.
# The map is replaced whole twice a second; between the two a read may find
# no file, which reads as not there yet.
item() {
  local line="" tries
  for tries in 1 2 3 4 5 6 7 8 9 10; do
    line=$(awk -v name="$1" '$1 == name { print $2, $3, $4, $5, $6; exit }' "$MAP" 2>/dev/null || true)
    [ -n "$line" ] || [ ! -f "$MAP" ] || break
    [ -n "$line" ] && break
    sleep 0.05
  done
  echo "$line"
}
shown() { [ "$(item "$1" | cut -d' ' -f5)" = 1 ]; }
gone() { ! shown "$1"; }
click() {
  local x y w h
  wait_for 30 "$1 showing" shown "$1"
  read -r x y w h _ < <(item "$1") || true
  [ -n "${h:-}" ] || fail "$1 is not in the window's map"
  xdotool mousemove --window "$WINDOW_ID" $((x + w / 2)) $((y + h / 2)) click 1
  sleep 0.3
}
# type_into NAME TEXT: a click into the field, its text selected and typed over.
type_into() {
  click "$1"
  xdotool key ctrl+a
  xdotool type --delay 15 "$2"
  sleep 0.2
}
shoot() {
  sleep 1
  import -window "$WINDOW_ID" "$SHOTS/$1.png"
  echo "Screenshot: $BUILD_DIR/screenshots/$1.png"
}
# As a user closes it: Alt+F4 in the window.
close_window() {
  xdotool key alt+F4
  local deadline=$((SECONDS + 60))
  while kill -0 "$WINDOW_PID" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the window did not end within 60 s of being closed"
    sleep 0.2
  done
}
# fill: the progress bar's filled share in hundredths.
fill() {
  local bar fill_width
  bar=$(item progress_bar | cut -d' ' -f3)
  fill_width=$(item progress_fill | cut -d' ' -f3)
  echo $((${bar:-0} > 0 ? ${fill_width:-0} * 100 / ${bar:-1} : 0))
}
fill_at_least() { [ "$(fill)" -ge "$1" ]; }
# The share of a screenshot's log panel in a colour (in ten-thousandths).
colour_share() {
  local x y w h
  read -r x y w h _ < <(item log_panel) || true
  convert "$SHOTS/$1.png" -crop "${w}x${h}+${x}+${y}" +repage -fuzz 12% -fill black +opaque "$2" \
    -fill white -opaque "$2" -format '%[fx:int(10000*mean)]' info:
}
choose_folder() {
  click browse_button
  local dialog=""
  wait_for 30 "Windows' folder dialog" bash -c 'xdotool search --name "^Select Folder$" >/dev/null'
  dialog=$(xdotool search --name '^Select Folder$' | head -n 1)
  sleep 1
  # Its file-name box, which holds the folder it opened on: emptied, the
  # folder typed, and Enter.
  local geometry
  geometry=$(xdotool getwindowgeometry "$dialog" | sed -n 's/.*Geometry: \([0-9]*\)x\([0-9]*\).*/\1 \2/p')
  read -r dw dh <<<"$geometry"
  xdotool mousemove --window "$dialog" $((dw * 55 / 100)) $((dh - 44)) click 1
  xdotool key End shift+Home BackSpace
  xdotool type --delay 15 "$1"
  xdotool key Return
  wait_for 20 "the folder dialog's close" bash -c '! xdotool search --name "^Select Folder$" >/dev/null'
}

# 3. The sign-up, light.
rm -f "$WORK_DIR/.app_config.json"
start_window light
wait_for 30 "the sign-up view" shown onboardingView
shoot windows-signup-light
type_into name_input "Ada Lovelace"
type_into email_input "Ada@Example.com"
type_into whatsapp_input "+14155550123"
click submit_btn
wait_for 30 "the dashboard after the sign-up" shown dashboardView
grep -q '"onboarded": *true' "$WORK_DIR/.app_config.json" 2>/dev/null ||
  fail "no settings file saying onboarded in the working folder $WORK_DIR"
grep -q '"email": *"ada@example.com"' "$WORK_DIR/.app_config.json" ||
  fail "the settings file holds no lower-cased e-mail: $(cat "$WORK_DIR/.app_config.json")"
grep -q '^/leads/register/ .*"full_name": *"Ada Lovelace"' "$WORK/leads.jsonl" ||
  fail "the lead server got no sign-up: $(cat "$WORK/leads.jsonl" 2>/dev/null)"
shoot windows-dashboard-light

# 4. A run of 10 carriers: the inputs typed, the folder chosen, the Grid set.
OUT="$WORK/out"
mkdir -p "$OUT"
type_into start_mc_input "$FIRST_MC"
type_into count_input 10
choose_folder "$(windows_path "$OUT")"
type_into filename_input leads
click run_options_button
wait_for 20 "the run options" shown grid_input
type_into grid_input "$REMOTE_END"
click run_options_save
wait_for 20 "the run options' close" gone run_options_dialog
started=$SECONDS
click start_btn
wait_for 60 "the progress bar moving" fill_at_least 10
early=$(fill)
wait_for 240 "the run's end" shown run_end_bar
window_time=$((SECONDS - started))
[ "$(fill)" -gt "$early" ] || fail "the progress bar stood at $early/100"
[ -f "$OUT/leads.xlsx" ] || fail "the run wrote no $OUT/leads.xlsx"
shoot windows-dashboard-run-light
green=$(colour_share windows-dashboard-run-light '#66BB6A')
red=$(colour_share windows-dashboard-run-light '#EF5350')
[ "$green" -gt 0 ] && [ "$red" -gt 0 ] ||
  fail "the log shows no green or no red lines (green $green, red $red in 10000)"

# The Linux runner's walk of the same range, for the cells.
mkdir -p "$WORK/linux"
(cd "$WORK/linux" && env "$MARK" QUELLVAR_TEST_SAFER_URL="$SAFER_URL" \
  QUELLVAR_TEST_OPEN_DATA_URL="$OPEN_DATA_URL" QUELLVAR_TEST_DIR="$WORK/linux-browser" \
  "$ROOT/$HOST_BUILD_DIR/tests/terminal_runner_on_site" --start-mc "$FIRST_MC" --count 10 \
  --folder "$WORK/linux" --file leads --grid "$REMOTE_END") >"$WORK/linux.out" 2>&1 ||
  fail "the Linux runner's walk failed: $(tail -n 20 "$WORK/linux.out")"
cells() {
  /usr/bin/python3 "$ROOT/tests/support/xlsx_reader.py" "$1" |
    /usr/bin/python3 -c 'import json, sys; [print(k, "=", json.dumps(v, ensure_ascii=False)) for k, v in sorted(json.load(sys.stdin).items())]'
}
diff <(cells "$WORK/linux/leads.xlsx") <(cells "$OUT/leads.xlsx") >"$WORK/cells.diff" ||
  fail "the window's workbook differs from the Linux runner's:"$'\n'"$(head -n 40 "$WORK/cells.diff")"
echo "The window walked 10 carriers under Wine in ${window_time} s; its workbook has the Linux" \
  "runner's $(cells "$OUT/leads.xlsx" | wc -l) cells; log colours in the panel: green $green," \
  "red $red in 10000"

# 5. Aborted part way: the unfinished-run line. (ABORT first: after a run
# that ended by itself, START waits for it.)
click stop_btn
type_into start_mc_input $((FIRST_MC + 10))
type_into count_input 20
type_into filename_input aborted
click start_btn
wait_for 90 "three numbers of the aborted run" fill_at_least 15
click stop_btn
wait_for 120 "the unfinished-run line" shown resume_line
shoot windows-dashboard-aborted-light
[ -f "$OUT/aborted.xlsx" ] || fail "the aborted run wrote no workbook"

# Closed part way: the workbook written, nothing left running.
type_into start_mc_input $((FIRST_MC + 30))
type_into count_input 10
type_into filename_input closed
click start_btn
wait_for 90 "two numbers of the run to close" fill_at_least 20
close_window
[ -f "$OUT/closed.xlsx" ] || fail "closing the window mid-run wrote no workbook"
records=$(cells "$OUT/closed.xlsx" | grep -c '^A[0-9]* = "MC ' || true)
[ "$records" -ge 1 ] || fail "the workbook written at the close holds no record"
sleep 2
left=$( (pgrep -P "$CHROMEDRIVER_PID" || true) | wc -l)
[ "$left" -eq 0 ] || fail "$left browsers of the closed window are still running"
if pgrep -f 'quellvar_on_site\.exe' >/dev/null; then fail "the window's process is still running"; fi
echo "Aborted: the unfinished-run line shown; closed mid-run: $records records written, nothing left running"

# 6. Dark, from Windows' personalisation setting: the dashboard, then the
# sign-up view once the settings file is gone.
start_window dark
wait_for 30 "the dashboard" shown dashboardView
shoot windows-dashboard-dark
close_window
rm -f "$WORK_DIR/.app_config.json"
start_window dark
wait_for 30 "the sign-up view" shown onboardingView
shoot windows-signup-dark
close_window

# Uninstalled again, the extra program first.
rm -f "$INSTALL_DIR/quellvar_on_site.exe"
rm -rf "${WORK_DIR:?}"/*
"$WINE" "$INSTALL_DIR/uninstall.exe" /S || fail "the uninstaller ended with status $?"
"$WINESERVER" -w
[ ! -e "$INSTALL_DIR" ] || fail "the uninstaller left $(cd "$INSTALL_DIR" && find . | tr '\n' ' ')"
echo "The window under Wine: installed, signed up, walked, aborted, closed and uninstalled cleanly"
