#!/usr/bin/env bash
# The Wi-Fi lab: boots Debian's kernel in QEMU with mac80211_hwsim radios,
# starts a scene of access points (hostapd) and ad-hoc cells, runs a command
# inside, and passes its stdout, stderr and exit status back.
#
#   bash scripts/wifi-lab.sh --scene tests/lab/neighbourhood.scene -- \
#        build/release/bin/tarnwick --headless --cycles 6
#
# The guest sees the host's root read-only (9p), with tmpfs on /run, /var/tmp
# (its TMPDIR) and /root, so it runs this machine's own build, Qt, hostapd and
# iw, from a checkout anywhere, /tmp included.
# Options:
#   --scene FILE     the scene (tests/lab/*.scene); required
#   --share DIR      also make DIR writable in the guest, at the same path (repeatable)
#   --smp N          guest CPUs (default 4)
#   --timeout S      the whole run's deadline in seconds (default 240)
#   --kvm            use KVM instead of TCG (it hung at boot on some machines)
#   --keep           keep the run folder (console log, hostapd logs) and print where
# The kernel, its modules and the initramfs are cached in
# ~/.cache/tarnwick-lab/<kernel version>; nothing is installed on the host's /boot.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

usage() { sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; }
scene="" smp=4 deadline=240 accel="tcg,thread=multi" keep=0 shares=()
while [ $# -gt 0 ]; do
  case "$1" in
    --scene|--share|--smp|--timeout)
      [ $# -ge 2 ] || { echo "wifi-lab: $1 needs a value" >&2; usage >&2; exit 2; } ;;&
    -h|--help) usage; exit 0 ;;
    --scene) scene="$2"; shift 2 ;;
    --share) shares+=("$(realpath "$2")"); shift 2 ;;
    --smp) smp="$2"; shift 2 ;;
    --timeout) deadline="$2"; shift 2 ;;
    --kvm) accel="kvm"; shift ;;
    --keep) keep=1; shift ;;
    --) shift; break ;;
    *) echo "wifi-lab: unknown option '$1'" >&2; usage >&2; exit 2 ;;
  esac
done
[ -n "$scene" ] || { echo "wifi-lab: --scene FILE is required" >&2; exit 2; }
[ -f "$scene" ] || { echo "wifi-lab: no scene file '$scene'" >&2; exit 2; }
[ $# -gt 0 ] || { echo "wifi-lab: no command given after --" >&2; exit 2; }
scene="$(realpath "$scene")"

# One lock for the packages and the cache: parallel runs wait while the first one prepares them.
cache_root="${XDG_CACHE_HOME:-$HOME/.cache}/tarnwick-lab"
mkdir -p "$cache_root"
exec 9>"$cache_root/.lock"
flock -w 600 9 || { echo "wifi-lab: the kernel cache stayed locked for 600 s ($cache_root/.lock)" >&2; exit 3; }
bash "$here/install-deps.sh"
command -v qemu-system-x86_64 >/dev/null || { echo "wifi-lab: qemu-system-x86_64 is not installed" >&2; exit 3; }

# Debian's generic flavour (the cloud one has no hwsim), the newest one apt knows.
newest_kernel() {
  apt-cache search '^linux-image-6\..*-amd64$' | awk '{print $1}' | grep -Ev -- '-(cloud|rt)-' | sort -V | tail -1 || true
}
pkg=$(newest_kernel)
if [ -z "$pkg" ] && [ -z "$(ls "$cache_root" 2>/dev/null)" ] && [ "$(id -u)" -eq 0 ]; then
  apt-get update -qq >/dev/null 2>&1 || true  # a fresh machine may have no package lists yet
  pkg=$(newest_kernel)
fi
if [ -z "$pkg" ]; then
  # No package lists: a cached kernel still does.
  kver=$(ls "$cache_root" 2>/dev/null | sort -V | tail -1 || true)
  [ -n "$kver" ] || { echo "wifi-lab: apt knows no linux-image-6.*-amd64 package (run apt-get update)" >&2; exit 3; }
else
  kver="${pkg#linux-image-}"
fi
cache="$cache_root/$kver"
modules=(virtio virtio_ring virtio_pci rfkill libarc4 cfg80211 mac80211 mac80211_hwsim
         ctr ccm cmac gf128mul ghash-generic gcm netfs 'fscache?' 9pnet 9pnet_virtio 9p)
# The initramfs is remade when what goes into it changes (not on a checkout's newer times).
stamp=$({ cat "$here/lab/init" "$here/lab/modorder.py"; echo "${modules[*]}"; } | sha256sum | cut -c1-16)
if [ ! -f "$cache/initrd.img" ] || [ "$(cat "$cache/stamp" 2>/dev/null)" != "$stamp" ]; then
  echo "wifi-lab: preparing kernel $kver in $cache" >&2
  rm -rf "$cache.tmp" && mkdir -p "$cache.tmp/deb" "$cache.tmp/root"
  (cd "$cache.tmp/deb" && timeout 300 apt-get download "$pkg" >/dev/null 2>&1) ||
    { echo "wifi-lab: apt-get download $pkg failed or took over 300 s" >&2; exit 3; }
  dpkg-deb -x "$cache.tmp"/deb/*.deb "$cache.tmp/x"
  moddir=$(ls -d "$cache.tmp"/x/lib/modules/* "$cache.tmp"/x/usr/lib/modules/* 2>/dev/null | head -1 || true)
  depmod -b "${moddir%/lib/modules/*}" "$(basename "$moddir")"
  r="$cache.tmp/root"
  mkdir -p "$r"/{bin,proc,sys,dev,newroot,lib/modules,lib/firmware}
  cp /bin/busybox "$r/bin/busybox"
  python3 "$here/lab/modorder.py" "$moddir" "${modules[@]}" >"$cache.tmp/order"
  while read -r m; do
    mkdir -p "$r/lib/modules/$(dirname "$m")"
    case "$m" in
      *.xz) xz -dc "$moddir/$m" >"$r/lib/modules/${m%.xz}" ;;
      *.zst) zstd -qdc "$moddir/$m" >"$r/lib/modules/${m%.zst}" ;;
      *.gz) gzip -dc "$moddir/$m" >"$r/lib/modules/${m%.gz}" ;;
      *) cp "$moddir/$m" "$r/lib/modules/$m" ;;
    esac
    echo "$m" | sed -E 's/\.(xz|zst|gz)$//' >>"$r/lib/modules/order"
  done <"$cache.tmp/order"
  # cfg80211 reads the regulatory database from the initramfs, not from the shared root.
  cp -L /lib/firmware/regulatory.db /lib/firmware/regulatory.db.p7s "$r/lib/firmware/"
  cp "$here/lab/init" "$r/init" && chmod 755 "$r/init"
  (cd "$r" && find . | cpio -o -H newc --quiet | gzip -1) >"$cache.tmp/initrd.img"
  cp "$cache.tmp"/x/boot/vmlinuz-* "$cache.tmp/vmlinuz"
  rm -rf "$cache" && mkdir -p "$cache"
  mv "$cache.tmp/vmlinuz" "$cache.tmp/initrd.img" "$cache/"
  echo "$stamp" >"$cache/stamp"
  rm -rf "$cache.tmp"
fi
flock -u 9

radios=$(python3 "$here/lab/guest.py" --radios "$scene") || exit 2
run=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-lab.XXXXXX")
cleanup() { if [ "$keep" = 1 ]; then echo "wifi-lab: run folder kept: $run" >&2; else rm -rf "$run"; fi; }
trap cleanup EXIT
chmod 755 "$run"
echo "$here/lab/guest.py" >"$run/runner"
cp "$scene" "$run/scene"
python3 - "$run/run.json" "$run/scene" "$(dirname "$scene")" "$PWD" "$deadline" "$@" <<'EOF'
import json, sys
path, scene, scenedir, cwd, deadline, *argv = sys.argv[1:]
json.dump({"scene": scene, "scenedir": scenedir, "cwd": cwd, "deadline": int(deadline), "argv": argv},
          open(path, "w"))
EOF
virtfs=(-virtfs "local,path=/,mount_tag=host,security_model=none,readonly=on,multidevs=remap"
        -virtfs "local,path=$run,mount_tag=out,security_model=none")
i=0
for s in "${shares[@]}"; do
  echo "$s" >>"$run/shares"
  virtfs+=(-virtfs "local,path=$s,mount_tag=share$i,security_model=none")
  i=$((i + 1))
done

boot() {
  rc=0
  timeout --kill-after=10 "$deadline" qemu-system-x86_64 -accel "$accel" -m 2048 -smp "$smp" -nographic -no-reboot -nic none \
    -kernel "$cache/vmlinuz" -initrd "$cache/initrd.img" \
    -append "console=ttyS0 panic=-1 quiet loglevel=3 lab.radios=$radios lab.out=$run" \
    "${virtfs[@]}" </dev/null >"$run/console.log" 2>&1 || rc=$?
}
boot
# The guest kernel under TCG with several vCPUs now and then oopses while it
# patches its own code at boot, before any of the scene has run: boot once more.
if [ "$rc" != 124 ] && [ "$rc" != 137 ] && [ ! -f "$run/status" ] && [ ! -f "$run/scene.log" ] &&
   grep -qE 'Oops:|Kernel panic|BUG:' "$run/console.log"; then
  echo "wifi-lab: the guest's kernel died while booting; booting it once more" >&2
  cp "$run/console.log" "$run/console-first-boot.log"
  rm -f "$run/guest-error"
  boot
fi

show_console() { echo "wifi-lab: last lines of the guest's console:" >&2; tail -n 40 "$run/console.log" >&2; }
if [ "$rc" = 124 ] || [ "$rc" = 137 ]; then
  echo "wifi-lab: the guest did not finish within $deadline s" >&2
  show_console
  [ -f "$run/stdout" ] && { echo "wifi-lab: the command's output so far:" >&2; cat "$run/stdout" >&2; }
  exit 124
fi
if [ ! -f "$run/status" ]; then
  echo "wifi-lab: the guest ended without running the command (QEMU exit status $rc)" >&2
  [ -f "$run/guest-error" ] && cat "$run/guest-error" >&2
  show_console
  exit 125
fi
[ -f "$run/scene.log" ] && sed 's/^/lab: /' "$run/scene.log" >&2
cat "$run/stdout"
cat "$run/stderr" >&2
exit "$(cat "$run/status")"
