#!/usr/bin/env bash
# CPU time the program takes while it scans and nothing else happens: the
# window under a virtual X server against a headless run, both on the
# simulated source at the default 4 s interval, from /proc/PID/stat.
# Usage: bench/ui/idle_cpu.sh PROGRAM [SECONDS]   (default 24)
set -euo pipefail

# utime + stime of a process, in seconds.
cpu() { awk -v hz="$(getconf CLK_TCK)" '{ printf "%.2f", ($14 + $15) / hz }' "/proc/$1/stat"; }

# Start-up is left out: the count begins 5 s in and lasts $secs seconds.
measure() {
  "$@" >/dev/null 2>&1 &
  local pid=$!
  sleep 5
  local before after
  before=$(cpu "$pid")
  sleep "$secs"
  after=$(cpu "$pid")
  kill -TERM "$pid"
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null || true
  awk -v a="$after" -v b="$before" 'BEGIN { printf "%.2f", a - b }'
}

# Inside the virtual X server: this script again, measuring the window.
if [ "${1:-}" = "--measure" ]; then
  secs=$2
  shift 2
  measure "$@"
  exit 0
fi

usage() { echo "usage: bench/ui/idle_cpu.sh PROGRAM [SECONDS]   (default 24)"; }
case "${1:-}" in
  -h|--help) usage; exit 0 ;;
  "") usage >&2; exit 2 ;;
  -*) echo "idle_cpu.sh: unknown option '$1'" >&2; usage >&2; exit 2 ;;
esac
if [ $# -gt 2 ] || { [ $# = 2 ] && ! [[ $2 =~ ^[1-9][0-9]*$ ]]; }; then
  usage >&2
  exit 2
fi
bin=$1
secs=${2:-24}
command -v xvfb-run >/dev/null || { echo "xvfb-run not installed" >&2; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/config" "$work/data" "$work/run"
chmod 700 "$work/run"
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work/run
export PULSE_SERVER=unix:/nonexistent

gui=$(timeout -k 5 $((secs + 40)) xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" --measure "$secs" "$bin" --source sim)
headless=$(QT_QPA_PLATFORM=offscreen measure "$bin" --headless --source sim)
echo "window:   ${gui} s of CPU in ${secs} s"
echo "headless: ${headless} s of CPU in ${secs} s"
