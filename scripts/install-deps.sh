#!/usr/bin/env bash
# Installs the Debian 12 packages Tarnwick needs to build, run and test.
# Idempotent: only missing packages are installed. Runs as root or through sudo.
set -euo pipefail

PKGS=(
  build-essential cmake ninja-build pkg-config git python3
  qt6-base-dev qt6-base-dev-tools libqt6dbus6 libgl-dev libqt6svg6
  libnl-3-dev libnl-genl-3-dev
  libpcap-dev
  libespeak-ng-dev espeak-ng-data
  libudev-dev
  libsndfile1-dev libpulse-dev
  ieee-data locales
  libgtest-dev libgmock-dev libbenchmark-dev
  libplist-utils libplist-dev
  clang libclang-rt-14-dev
  xvfb xauth x11-apps imagemagick xdotool
  qt6-charts-dev libqt6opengl6-dev
  libgps-dev gpsd gpsd-clients gpsbabel
  libmosquitto-dev mosquitto mosquitto-clients
  libpugixml-dev libxml2-utils tshark
  stress-ng
  qemu-system-x86 hostapd iw busybox-static kmod cpio wireless-regdb
  network-manager wpasupplicant udev dbus-daemon polkitd
)

missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install-deps: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  SUDO=sudo
fi

echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
