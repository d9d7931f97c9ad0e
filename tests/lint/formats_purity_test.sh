#!/usr/bin/env bash
# The purity rule of scripts/check-layers.sh: src/formats as it is passes;
# a copy of it with one fault planted at a time fails, naming the kind and
# the place; the same words in a comment pass.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
check="$root/scripts/check-layers.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
bad() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

if ! out=$(bash "$check" --formats "$root/src/formats" 2>&1); then
  bad "src/formats is not pure:"$'\n'"$out"
fi

# file to plant in | the line planted | what the check must name (empty: it must pass)
cases=(
  "XmlPull.cpp|static std::jthread planted([] {});|no threads"
  "Plist.h|#include <thread>|no threads"
  "XmlLog.cpp|static void* planted = ::mmap(nullptr, 4096, 3, 0x22, -1, 0);|no memory maps"
  "JsonLines.cpp|#include <sys/mman.h>|no memory maps"
  "PlistReader.cpp|static int planted = ::open(\"x\", 0);|no file descriptors or files"
  "FieldImport.cpp|static long planted(int fd, char* b) { return pread(fd, b, 1, 0); }|no file descriptors or files"
  "WiScanLog.cpp|#include <fcntl.h>|no file descriptors or files"
  "IeeeRegistry.cpp|static const char* planted = \"/proc/meminfo\";|no /proc"
  "Dot11.cpp|// read with ::open() and mmap() on a std::thread, as /proc/meminfo says|"
)
for c in "${cases[@]}"; do
  IFS='|' read -r file line want <<<"$c"
  rm -rf "$work/formats"
  cp -r "$root/src/formats" "$work/formats"
  printf '%s\n' "$line" >>"$work/formats/$file"
  at="$work/formats/$file:$(wc -l <"$work/formats/$file")"
  if out=$(bash "$check" --formats "$work/formats" 2>&1); then
    [ -z "$want" ] || bad "planted in $file, passed: $line"
  elif [ -z "$want" ]; then
    bad "a comment in $file failed the check: $out"
  elif ! grep -qF "$at: formats is pure, $want: $line" <<<"$out"; then
    bad "planted in $file, the check did not name '$want' at $at: $out"
  fi
done

if ((failures)); then
  echo "$failures case(s) failed" >&2
  exit 1
fi
echo "formats purity: each plant found, the comment passed"
