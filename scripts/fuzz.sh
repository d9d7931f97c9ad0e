#!/usr/bin/env bash
# The libFuzzer targets of fuzz/.
#   scripts/fuzz.sh smoke          build, replay fuzz/regressions, run each target for
#                                  its runs in fuzz/coverage-floors.txt from the seeds
#                                  with a fixed seed, all side by side; a target whose
#                                  coverage (edges) ends below its floor fails
#   scripts/fuzz.sh long N [JOBS]  build, replay, run each target for N executions,
#                                  split over JOBS processes (default 1)
# Any crash, leak, timeout or sanitizer report makes the exit status non-zero.
# Environment: FUZZ_BUILD (build folder, default build/fuzz), TARNWICK_FIXTURES
# (recorded data for the seeds, default tests/data).
set -u -o pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD:-$root/build/fuzz}
case $build in /*) ;; *) build=$root/$build ;; esac
fixtures=${TARNWICK_FIXTURES:-$root/tests/data}
targets=(nmea plist_log field_import nl80211 frame elements fleet ieee_registry)
declare -A seedDir=([nmea]=nmea [plist_log]=plist [field_import]=field [nl80211]=nl80211 [frame]=frame [elements]=elements [fleet]=fleet [ieee_registry]=ieee)

usage() {
  sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

# The smoke's runs and floor of each target: "target runs floor" lines.
floors=$root/fuzz/coverage-floors.txt
declare -A smokeRuns floor
while read -r t n f _; do
  [[ -z $t || $t == \#* ]] && continue
  smokeRuns[$t]=$n
  floor[$t]=$f
done < <([[ -f $floors ]] && cat "$floors")

mode=${1:-}
case $mode in
  -h|--help) sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  smoke)
    (($# == 1)) || usage
    runs=
    jobs=1
    for t in "${targets[@]}"; do
      [[ ${smokeRuns[$t]:-} =~ ^[0-9]+$ && ${floor[$t]:-} =~ ^[0-9]+$ ]] ||
        { echo "fuzz.sh: $floors has no runs and floor for $t" >&2; exit 1; }
    done
    ;;
  long)
    (($# <= 3)) || usage
    runs=${2:-}
    jobs=${3:-1}
    [[ $runs =~ ^[0-9]+$ && $jobs =~ ^[1-9][0-9]*$ ]] || usage
    ;;
  *) usage ;;
esac

for tool in clang clang++ cmake ninja; do
  command -v $tool >/dev/null || { echo "fuzz.sh: $tool is missing" >&2; exit 1; }
done

# The preset instruments our code (TARNWICK_FUZZ); only the folder may differ.
echo "== configuring $build"
cmake -S "$root" --preset fuzz -B "$build" >"$build.configure.log" 2>&1 ||
  { cat "$build.configure.log"; echo "fuzz.sh: configure failed" >&2; exit 1; }
echo "== building"
cmake --build "$build" --target "${targets[@]/#/fuzz_}" fuzz_make_seeds ||
  { echo "fuzz.sh: build failed" >&2; exit 1; }

work=$build/fuzz-work
rm -rf "$work"
mkdir -p "$work"
if [[ -d $fixtures ]]; then
  echo "== seeds from $fixtures"
else
  echo "== no recorded data at $fixtures: seeding from the built messages and fuzz/regressions only"
fi
"$build/fuzz/fuzz_make_seeds" "$fixtures" "$work/seeds" || { echo "fuzz.sh: seed maker failed" >&2; exit 1; }

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
common=(-timeout=25 -rss_limit_mb=2048 -print_final_stats=1)

status=0
# Every input that once crashed a target must pass again.
for t in "${targets[@]}"; do
  reg=$root/fuzz/regressions/$t
  [[ -d $reg ]] || continue
  files=("$reg"/*)
  [[ -e ${files[0]} ]] || continue
  if "$build/fuzz/fuzz_$t" "${common[@]}" "${files[@]}" >"$work/replay-$t.log" 2>&1; then
    echo "replay $t: ${#files[@]} inputs pass"
  else
    echo "replay $t: FAILED (see $work/replay-$t.log)"
    tail -40 "$work/replay-$t.log"
    status=1
  fi
done

# The smoke's coverage is the same from run to run only with the same
# addresses (pointers reach the fuzzer's comparison tables) and no corpus
# reloads on a timer. Where address randomization cannot be turned off
# (some containers), the figures may differ by a few edges.
fixed=()
if [[ -z $runs ]]; then
  if setarch "$(uname -m)" -R true 2>/dev/null; then
    fixed=(setarch "$(uname -m)" -R)
  else
    echo "== address randomization stays on here: coverage may differ by a few edges"
  fi
fi

declare -A pid
fuzzStart=$SECONDS
for t in "${targets[@]}"; do
  dir=$work/$t
  mkdir -p "$dir/corpus" "$dir/artifacts"
  src=$work/seeds/${seedDir[$t]}
  [[ -d $src ]] && cp -r "$src/." "$dir/corpus/"
  extra=()
  [[ -d $root/fuzz/regressions/$t ]] && extra+=("$root/fuzz/regressions/$t")
  if [[ -z $runs ]]; then
    # A number of runs from a fixed seed, not a time: the coverage they reach
    # is the same on a slow machine as on a fast one.
    limit=(-runs="${smokeRuns[$t]}" -seed=1 -reload=0)
  else
    limit=(-runs=$(((runs + jobs - 1) / jobs)))
  fi
  par=()
  ((jobs > 1)) && par=(-jobs="$jobs" -workers="$jobs")
  (
    cd "$dir" && "${fixed[@]}" "$build/fuzz/fuzz_$t" "${common[@]}" "${limit[@]}" "${par[@]}" \
      -artifact_prefix="$dir/artifacts/" corpus "${extra[@]}" >"$dir/run.log" 2>&1
  ) &
  pid[$t]=$!
done

for t in "${targets[@]}"; do
  wait "${pid[$t]}"
  rc=$?
  dir=$work/$t
  logs=("$dir/run.log")
  # With jobs the parent's log repeats the workers' final lines: count those of the workers.
  counted=("$dir/run.log")
  ((jobs > 1)) && logs+=("$dir"/fuzz-*.log) && counted=("$dir"/fuzz-*.log)
  execs=0
  for l in "${counted[@]}"; do
    [[ -f $l ]] || continue
    n=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$l" | grep -o '[0-9]*$' | tail -1)
    execs=$((execs + ${n:-0}))
  done
  found=$(ls "$dir/artifacts" 2>/dev/null | wc -l)
  reports=$(cat "${logs[@]}" 2>/dev/null | grep -c -E 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|SUMMARY: ')
  # libFuzzer's last stats line: "#N DONE cov: E ft: F corp: ..." (edges, features).
  last=$(grep -h -E '^#[0-9]+.*(DONE|cov:)' "${counted[@]}" 2>/dev/null | tail -1)
  cov=$(grep -o 'cov: [0-9]*' <<<"$last" | grep -o '[0-9]*$')
  ft=$(grep -o 'ft: [0-9]*' <<<"$last" | grep -o '[0-9]*$')
  if ((rc != 0 || found != 0 || reports != 0)); then
    echo "fuzz $t: FAILED after $execs executions (exit $rc, $found artifacts in $dir/artifacts)"
    grep -h -m5 -E 'ERROR:|runtime error:|SUMMARY:' "${logs[@]}" 2>/dev/null
    status=1
  elif [[ -z $runs ]] && ((${cov:-0} < ${floor[$t]})); then
    echo "fuzz $t: FAILED: coverage ${cov:-none} edges after $execs executions, below the floor ${floor[$t]}" \
      "(fuzz/coverage-floors.txt; ft ${ft:-none}; see $dir/run.log)"
    status=1
  else
    atFloor=
    [[ -z $runs ]] && atFloor=" (floor ${floor[$t]})"
    ((jobs > 1)) && atFloor=" (one worker's)"
    echo "fuzz $t: $execs executions, cov ${cov:-?} edges$atFloor, ft ${ft:-?}," \
      "corpus $(ls "$dir/corpus" | wc -l) inputs, no findings"
  fi
done
echo "== fuzzing took $((SECONDS - fuzzStart)) s, the whole $mode $SECONDS s"
exit $status
