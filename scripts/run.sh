#!/usr/bin/env bash
# Installs what is missing, builds Tarnwick and starts it. Arguments go to the
# program; without --source it scans the Wi-Fi card, or, on a machine that
# has none, shows the simulated neighbourhood (--source sim).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
# A user's build never fails on a warning; the developer presets and CI keep -Werror.
cmake --preset release -DTARNWICK_WERROR=OFF >/dev/null
cmake --build --preset release -j "$(nproc)" --target tarnwick

args=("$@")
has_source=0
headless=0
for a in "$@"; do
  case "$a" in
    --source|--source=*) has_source=1 ;;
    --headless) headless=1 ;;
  esac
done
# Over SSH or on a server the window has nowhere to show: the headless demo
# prints what it hears instead. A QT_QPA_PLATFORM set by hand is left to Qt.
if [ "$headless" = 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run: no display (DISPLAY and WAYLAND_DISPLAY are unset); starting the headless demo instead (--headless)" >&2
  args=(--headless "${args[@]}")
fi
if [ "$has_source" = 0 ] && ! ls /sys/class/net/*/phy80211 >/dev/null 2>&1; then
  echo "run: no Wi-Fi card found; starting the simulated neighbourhood (--source sim)" >&2
  args=(--source sim "${args[@]}")
fi
exec build/release/bin/tarnwick "${args[@]}"
