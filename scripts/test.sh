#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the debug suite, the
# whole suite again under AddressSanitizer + UndefinedBehaviorSanitizer, the
# thread-using suites under ThreadSanitizer, and the fuzz smoke runs.
# --quick runs the debug suite alone.
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
[ "${1:-}" = "--quick" ] && quick=1

bash scripts/install-deps.sh

jobs=$(nproc)
export CTEST_OUTPUT_ON_FAILURE=1

run_suite() {
  local preset=$1
  echo "== $preset: configure and build" >&2
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== $preset: tests" >&2
  ctest --preset "$preset" -j "$jobs"
}

run_suite debug
if [ "$quick" = 1 ]; then exit 0; fi

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
run_suite asan

export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/sanitizers/tsan.supp"
run_suite tsan

if [ -x scripts/fuzz.sh ]; then
  bash scripts/fuzz.sh smoke
fi
