#!/usr/bin/env bash
# Installs what is missing, builds and runs every test:
#   1. release: the whole tree (program, tests, benchmarks), every suite, and
#      the widget suites a second time on a real X server (Xvfb);
#      then the Wi-Fi lab: the release program in QEMU guests with hwsim
#      radios, one scene per test (scripts/wifi-lab.sh, tests/lab/);
#   2. asan: every suite again under AddressSanitizer + UndefinedBehaviorSanitizer;
#   3. tsan: the thread-using suites under ThreadSanitizer (only those are built);
#   4. the fuzz smoke runs, all targets side by side.
# Each stage builds once and its tests reuse that build. Warnings fail the
# build in all of them (TARNWICK_WERROR, set by the presets).
# --quick runs the debug suite alone, without the tests labelled slow or lab.
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
[ "${1:-}" = "--quick" ] && quick=1

bash scripts/install-deps.sh

jobs=$(nproc)
export CTEST_OUTPUT_ON_FAILURE=1
started=$SECONDS

stage() { echo "== $* ($((SECONDS - started)) s in)" >&2; }

configure() { cmake --preset "$1" >/dev/null; }

if [ "$quick" = 1 ]; then
  stage "debug: configure and build"
  configure debug
  cmake --build --preset debug -j "$jobs"
  stage "debug: tests (the slow ones wait for the full run)"
  # A preset of its own: ctest lets a preset's label filter win over -LE.
  ctest --preset quick -j "$jobs"
  exit 0
fi

stage "release: configure and build everything"
configure release
cmake --build --preset release -j "$jobs"
stage "release: tests, widget suites also under Xvfb"
ctest --preset release -j "$jobs"
# Where QEMU cannot run, these fail and say why; they never skip.
stage "lab: the scenes, side by side"
LAB_SMP=$(( jobs < 4 ? 1 : 2 )) ctest --preset lab -j 5

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
stage "asan: configure and build"
configure asan
cmake --build --preset asan -j "$jobs"
stage "asan: tests (the Xvfb pass ran once already)"
ctest --preset asan -j "$jobs"

# GLib is not built with ThreadSanitizer either: Qt uses its own event dispatcher here.
export QT_NO_GLIB=1
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/sanitizers/tsan.supp"
stage "tsan: configure and build the thread suites"
configure tsan
cmake --build --preset tsan -j "$jobs" --target thread_suites
stage "tsan: tests"
ctest --preset tsan -j "$jobs"

stage "fuzz: smoke runs"
bash scripts/fuzz.sh smoke
stage "all stages passed"
