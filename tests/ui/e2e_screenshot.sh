#!/usr/bin/env bash
# Starts the program on the simulated source under a virtual X server, lets
# it scan twice, photographs the screen and checks that the window drew
# something. Usage: e2e_screenshot.sh PROGRAM OUTPUT.png
set -euo pipefail

bin=$1
out=$2
for tool in Xvfb import convert xdotool; do
  command -v "$tool" >/dev/null || { echo "skip: $tool not installed" >&2; exit 77; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A home of its own: no preferences, toolbar or lastlog.plist of the user's.
mkdir -p "$work/home" "$work/config" "$work/data" "$work/run"
chmod 700 "$work/run"
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work/run
unset QT_QPA_PLATFORM
rm -f "$out"

# Each picture is taken once what it shows is on the screen, not after a
# span: polled with a deadline that fits a loaded 2-core machine.
# The runs below source these (their shells are started afresh: no exported functions pass on).
cat >"$work/helpers.sh" <<'SH'
# shows WINDOW FILE MIN [convert options]: a picture of WINDOW ("root" for
# the screen) has at least MIN colours where the options crop it.
shows() {
  # import waits on, not fails, for a window that is not there yet.
  [ "$1" = root ] || xdotool search --name "^$1\$" >/dev/null 2>&1 || return 1
  timeout 30 import -window "$1" "$2" 2>/dev/null || return 1
  local n
  n=$(convert "$2" "${@:4}" -format "%k" info: 2>/dev/null) || return 1
  [ "$n" -ge "$3" ]
}
# until_shown SECONDS shows-arguments...: false at the deadline.
until_shown() {
  local end=$((SECONDS + $1))
  shift
  until shows "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.2
  done
}
# quits PID: the program ends within 30 s of SIGTERM.
quits() {
  kill -TERM "$1"
  for _ in $(seq 300); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
  return 1
}
SH

# Every step has a deadline: the whole run gets three minutes, the program
# half a minute to quit after SIGTERM.
timeout -k 5 180 bash "$(dirname "$0")/../support/on-xvfb.sh" bash -c '
  . "$3/helpers.sh"
  "$1" --source sim --interval 0.5 >"$3/stdout.log" 2>"$3/stderr.log" &
  pid=$!
  # The window up, with rows in its log table (the lower left).
  if ! until_shown 60 Tarnwick "$3/probe.png" 16 -gravity southwest -crop 60%x30%+0+20 +repage; then
    echo "no window with rows in its log table within 60 s" >&2; exit 1
  fi
  if ! kill -0 "$pid" 2>/dev/null; then echo "program ended early" >&2; exit 1; fi
  import -window root "$2"
  import -window Tarnwick "${2%.png}-window.png" || true
  # The drawer at a wide size, showing the first log row.
  wid=$(xdotool search --name "^Tarnwick\$" | head -1)
  if [ -n "$wid" ]; then
    xdotool windowsize "$wid" 1260 760 windowfocus --sync "$wid" key ctrl+d
    sleep 0.5
    xdotool mousemove --window "$wid" 90 372 click 1
    # Widened by dragging its edge, as a user does.
    xdotool mousemove --window "$wid" 1063 420 sleep 0.3 mousedown 1 sleep 0.2
    for x in 1040 1000 950 900 850 800 760; do xdotool mousemove --window "$wid" "$x" 420 sleep 0.05; done
    xdotool mouseup 1
    # The drawer drawn wide: its right-hand strip holds the details text.
    until_shown 60 root "${2%.png}-drawer.png" 8 -crop 300x500+960+120 +repage || true
  fi
  if ! quits "$pid"; then echo "program did not quit on SIGTERM" >&2; kill -KILL "$pid"; exit 1; fi
  wait "$pid" || true
' _ "$bin" "$out" "$work" || { cat "$work/stderr.log" >&2 || true; exit 1; }

fail() {
  echo "$1" >&2
  cat "$work/stderr.log" >&2 || true
  exit 1
}
[ -s "$out" ] || fail "no screenshot written"
# A blank screen has one colour; a window with toolbar icons and filled
# tables has many.
colours=$(convert "$out" -format "%k" info:)
echo "screenshot $out: $colours colours"
[ "$colours" -ge 32 ] || fail "screenshot looks blank"

# The lower left of the window is the log table: white when it has no rows,
# text in many shades when it has.
win="${out%.png}-window.png"
[ -s "$win" ] || fail "no window named Tarnwick to photograph"
band=$(convert "$win" -gravity southwest -crop 60%x30%+0+20 +repage -format "%k" info:)
echo "log table band of $win: $band colours"
[ "$band" -ge 16 ] || fail "the log table shows no rows"

# The drawer, opened wide: its right-hand strip holds the details' text.
drawer="${out%.png}-drawer.png"
[ -s "$drawer" ] || fail "no picture of the drawer"
strip=$(convert "$drawer" -crop 300x500+960+120 +repage -format "%k" info:)
echo "drawer strip of $drawer: $strip colours"
[ "$strip" -ge 8 ] || fail "the drawer shows nothing"

# An alert: an Open of a file that is no log, at 144 dpi, where texts must not be cut.
printf 'not a log' >"$work/notalog.plist"
alert="${out%.png}-alert.png"
timeout -k 5 180 bash "$(dirname "$0")/../support/on-xvfb.sh" bash -c '
  . "$3/helpers.sh"
  QT_SCALE_FACTOR=1.5 "$1" --source sim --interval 0.5 --open "$3/notalog.plist" >/dev/null 2>"$3/stderr2.log" &
  pid=$!
  # The alert up (a window of its own) before it is photographed.
  end=$((SECONDS + 60))
  until [ "$(xdotool search --onlyvisible --name . 2>/dev/null | wc -l)" -ge 2 ]; do
    if [ "$SECONDS" -ge "$end" ]; then echo "no alert window within 60 s" >&2; break; fi
    sleep 0.2
  done
  import -window root "$2"
  quits "$pid" || kill -KILL "$pid" 2>/dev/null || true
' _ "$bin" "$alert" "$work" || fail "the alert run failed"
[ -s "$alert" ] || fail "no picture of the alert"
grep -q "Error opening log" "$work/stderr2.log" && fail "the alert went to stderr instead of the screen"
echo "alert picture: $alert"

# A second run with the graphs dock shown and a filter on (the toggles are
# kept in the preferences): the signal graph, a channel graph and the count.
graphs="${out%.png}-graphs.png"
rm -f "$graphs"
mkdir -p "$work/config/tarnwick"
python3 - "$work/config/tarnwick/preferences.plist" <<'PY'
import plistlib, sys
with open(sys.argv[1], "wb") as f:
    plistlib.dump({"Graphs Shown": True, "Graph Minutes": 5, "Filter Bar Shown": True,
                   "Filter Security": 1 | 4, "Filter Bands": 0, "Log Table Sort": "maxsig descending"}, f)
PY
timeout -k 5 180 bash "$(dirname "$0")/../support/on-xvfb.sh" bash -c '
  . "$3/helpers.sh"
  "$1" --source sim --interval 0.5 >"$3/stdout.log" 2>"$3/stderr.log" &
  pid=$!
  # The graphs drawn: the window in many colours.
  until_shown 60 Tarnwick "$2" 64 || echo "the graphs did not draw within 60 s" >&2
  if ! kill -0 "$pid" 2>/dev/null; then echo "program ended early" >&2; exit 1; fi
  if ! quits "$pid"; then echo "program did not quit on SIGTERM" >&2; kill -KILL "$pid"; exit 1; fi
  wait "$pid" || true
' _ "$bin" "$graphs" "$work" || { cat "$work/stderr.log" >&2 || true; exit 1; }
[ -s "$graphs" ] || fail "no screenshot of the graphs written"
colours=$(convert "$graphs" -format "%k" info:)
echo "graphs screenshot $graphs: $colours colours"
[ "$colours" -ge 64 ] || fail "the graphs screenshot looks blank"
