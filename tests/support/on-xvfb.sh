#!/usr/bin/env bash
# Runs a command on an X server of its own: Xvfb picks a free display itself
# (-displayfd), so runs side by side never race for a number as xvfb-run -a
# does. The server ends with the command; the command's status is the result.
#   on-xvfb.sh [-s "SERVER ARGS"] COMMAND [ARGS...]
set -u
server_args="-screen 0 1280x800x24"
if [ "${1:-}" = "-s" ]; then
  server_args=$2
  shift 2
fi
[ $# -gt 0 ] || { echo "usage: on-xvfb.sh [-s \"SERVER ARGS\"] COMMAND [ARGS...]" >&2; exit 2; }
command -v Xvfb >/dev/null || { echo "on-xvfb.sh: Xvfb is not installed" >&2; exit 1; }

dir=$(mktemp -d "${TMPDIR:-/tmp}/on-xvfb.XXXXXX") || exit 1
mkfifo "$dir/display"
# shellcheck disable=SC2086
Xvfb -displayfd 3 -nolisten tcp $server_args 3>"$dir/display" >"$dir/server.log" 2>&1 &
server=$!
cleanup() {
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

display=
if ! read -r -t 30 display <"$dir/display" || [ -z "$display" ]; then
  echo "on-xvfb.sh: Xvfb gave no display within 30 s; it said:" >&2
  cat "$dir/server.log" >&2
  exit 1
fi
DISPLAY=:$display "$@"
