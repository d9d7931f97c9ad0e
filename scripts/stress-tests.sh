#!/usr/bin/env bash
# Runs the release suites (the `release` test preset: everything but the lab)
# under conditions a quiet developer machine never shows, several times each,
# and prints a Markdown table of every test's result in every run. A test
# whose result changes between runs depends on the machine, not on the code.
# Exits 0 only if every test passed in every run.
#
# A developer tool; CI does not run it.
set -euo pipefail
cd "$(dirname "$0")/.."

ALL_CONDITIONS="one-core,busy,double-j"

usage() {
  cat <<EOF
usage: scripts/stress-tests.sh [options]

Builds the release preset if needed, then runs its test suites under each
condition, RUNS times, and prints a Markdown table (test x run) and the tests
whose result was not the same every time. Exit status 0 when every test
passed in every run, 1 when any failed or differed, 2 on a usage error.

conditions:
  one-core   ctest -j 1 pinned to one CPU (taskset -c FIRST-CPU)
  busy       ctest -j CORES with a CPU hog on every core (stress-ng, nice 0)
  double-j   ctest -j 2*CORES
  (CORES = nproc, the CPUs this script may use)

options:
  -c, --conditions LIST  comma-separated conditions (default: $ALL_CONDITIONS)
  -n, --runs N           runs of each condition (default: 3; also --repeat N)
  -R REGEX               only tests whose name matches (passed to ctest -R)
  -E REGEX               leave out tests whose name matches (ctest -E)
  --timeout S            ctest's deadline for a test without its own TIMEOUT
                         (default: 300; the suites set their own)
  --run-deadline S       deadline for one whole ctest run; past it the run is
                         stopped and its unfinished tests count as failed
                         (default: 3600)
  -o, --out DIR          where the JUnit files, logs and table go
                         (default: build/release/stress/DATE)
  --no-build             use the existing build as it is
  -h, --help             this text

example: scripts/stress-tests.sh -R 'gps_|fleet_' -n 2 -c one-core,busy
EOF
}

die_usage() { echo "stress-tests: $*" >&2; usage >&2; exit 2; }

conditions=$ALL_CONDITIONS
runs=3
regex=""
exclude=""
test_timeout=300
run_deadline=3600
out=""
build=1

need_arg() { [ $# -ge 2 ] || die_usage "$1 needs a value"; }
while [ $# -gt 0 ]; do
  case "$1" in
    -h|--help) usage; exit 0 ;;
    -c|--conditions) need_arg "$@"; conditions=$2; shift 2 ;;
    --conditions=*) conditions=${1#*=}; shift ;;
    -n|--runs|--repeat) need_arg "$@"; runs=$2; shift 2 ;;
    --runs=*|--repeat=*) runs=${1#*=}; shift ;;
    -R) need_arg "$@"; regex=$2; shift 2 ;;
    -E) need_arg "$@"; exclude=$2; shift 2 ;;
    --timeout) need_arg "$@"; test_timeout=$2; shift 2 ;;
    --timeout=*) test_timeout=${1#*=}; shift ;;
    --run-deadline) need_arg "$@"; run_deadline=$2; shift 2 ;;
    --run-deadline=*) run_deadline=${1#*=}; shift ;;
    -o|--out) need_arg "$@"; out=$2; shift 2 ;;
    --out=*) out=${1#*=}; shift ;;
    --no-build) build=0; shift ;;
    *) die_usage "unknown option: $1" ;;
  esac
done

is_count() { [[ $1 =~ ^[1-9][0-9]*$ ]]; }
is_count "$runs" || die_usage "--runs wants a positive whole number, not '$runs'"
is_count "$test_timeout" || die_usage "--timeout wants seconds, not '$test_timeout'"
is_count "$run_deadline" || die_usage "--run-deadline wants seconds, not '$run_deadline'"
IFS=, read -r -a chosen <<<"$conditions"
[ ${#chosen[@]} -gt 0 ] || die_usage "no condition chosen"
for c in "${chosen[@]}"; do
  case "$c" in one-core|busy|double-j) ;; *) die_usage "unknown condition: '$c'" ;; esac
done
for tool in ctest cmake python3 taskset timeout; do
  command -v "$tool" >/dev/null || { echo "stress-tests: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

cores=$(nproc)
# The first CPU this process may run on, which is not always CPU 0.
first_cpu=$(taskset -cp $$ | sed 's/.*: *//; s/[-,].*//')
[ -n "$out" ] || out="build/release/stress/$(date -u +%Y%m%dT%H%M%SZ)"
mkdir -p "$out"
out=$(cd "$out" && pwd)

# Every hog and ctest run this script starts; all are stopped on any way out.
hogs=()
ctest_pid=""
stop_hogs() {
  local p
  for p in "${hogs[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  for p in "${hogs[@]}"; do wait "$p" 2>/dev/null || true; done
  hogs=()
}
cleanup() {
  if [ -n "$ctest_pid" ]; then
    # timeout passes the signal on to ctest and the tests it started.
    kill -TERM "$ctest_pid" 2>/dev/null || true
    wait "$ctest_pid" 2>/dev/null || true
    ctest_pid=""
  fi
  stop_hogs
}
trap cleanup EXIT
trap 'echo "stress-tests: interrupted, hogs stopped" >&2; exit 130' INT
trap 'echo "stress-tests: terminated, hogs stopped" >&2; exit 143' TERM HUP

# One CPU hog per core at nice 0. Each ends by itself at the run's deadline
# too, so none outlives this script even if it is killed with SIGKILL.
start_hogs() {
  local life=$(( run_deadline + 60 )) i
  if command -v stress-ng >/dev/null; then
    nice -n 0 stress-ng --cpu "$cores" --timeout "${life}s" --quiet &
    hogs+=("$!")
  else
    echo "stress-tests: stress-ng is missing, using shell loops" >&2
    for ((i = 0; i < cores; i++)); do
      nice -n 0 timeout "$life" bash -c 'while :; do :; done' &
      hogs+=("$!")
    done
  fi
}

if [ "$build" = 1 ]; then
  echo "== build: release preset" >&2
  [ -f build/release/CMakeCache.txt ] || cmake --preset release >/dev/null
  cmake --build --preset release -j "$cores"
fi
[ -f build/release/CTestTestfile.cmake ] || { echo "stress-tests: no release build in build/release" >&2; exit 1; }

filter=()
[ -n "$regex" ] && filter+=(-R "$regex")
[ -n "$exclude" ] && filter+=(-E "$exclude")
listed=$(ctest --preset release -N "${filter[@]}" | sed -n 's/^ *Test *#[0-9]*: *//p')
if [ -z "$listed" ]; then
  echo "stress-tests: no test matches${regex:+ -R '$regex'}${exclude:+ -E '$exclude'}" >&2
  exit 2
fi

export CTEST_OUTPUT_ON_FAILURE=1
labels=()
for c in "${chosen[@]}"; do
  for ((r = 1; r <= runs; r++)); do
    label="$c #$r"
    tag="$c-$r"
    labels+=("$label")
    case "$c" in
      one-core) pin=(taskset -c "$first_cpu"); jobs=1 ;;
      busy)     pin=(); jobs=$cores; start_hogs ;;
      double-j) pin=(); jobs=$(( 2 * cores )) ;;
    esac
    echo "== $label: ctest -j $jobs${pin:+ (${pin[*]})}$([ "$c" = busy ] && echo ", $cores hogs")" >&2
    started=$SECONDS
    set +e
    timeout --kill-after=30 "$run_deadline" "${pin[@]}" \
      ctest --preset release -j "$jobs" --timeout "$test_timeout" "${filter[@]}" \
        --output-junit "$out/$tag.xml" </dev/null >"$out/$tag.log" 2>&1 &
    ctest_pid=$!
    wait "$ctest_pid"
    rc=$?
    set -e
    ctest_pid=""
    [ "$c" = busy ] && stop_hogs
    if [ "$rc" = 124 ] || [ "$rc" = 137 ]; then
      echo "   stopped at the run deadline ($run_deadline s); log: $out/$tag.log" >&2
      echo "deadline" >"$out/$tag.deadline"
    fi
    summary=$(grep -E 'tests passed|tests failed' "$out/$tag.log" | tail -1 || true)
    echo "   ${summary:-no summary (ctest exit $rc)}, $((SECONDS - started)) s" >&2
  done
done

# The selection's names, so that a test a stopped run never reached still has a row.
printf '%s\n' "$listed" >"$out/tests.txt"
printf '%s\n' "${labels[@]}" >"$out/runs.txt"

set +e
python3 - "$out" <<'EOF' | tee "$out/table.md"
import os, re, sys, xml.etree.ElementTree as ET

out = sys.argv[1]
names = [l.strip() for l in open(os.path.join(out, "tests.txt")) if l.strip()]
runs = [l.rstrip("\n") for l in open(os.path.join(out, "runs.txt")) if l.strip()]

def tag(label):
    c, n = label.split(" #")
    return f"{c}-{n}"

# ctest's log tells a timeout from a failure, which its JUnit file does not,
# and still has the tests that finished when a run was stopped.
LOG_LINE = re.compile(r"Test +#\d+: (\S+) \.*\s*(\*\*\*)?(Passed|Failed|Timeout|Skipped|Not Run|Exception)")
# A failed suite's output follows its result line: the GoogleTest cases that failed.
CASE_LINE = re.compile(r"^\[  FAILED  \] ([\w/.]+)( \(\d+ ms\))?$")
def from_log(path, cases):
    cells = {}
    if os.path.exists(path):
        test = None
        for line in open(path, errors="replace"):
            m = LOG_LINE.search(line)
            if m:
                test = m.group(1)
                cells[test] = {"Passed": "pass", "Skipped": "skip", "Not Run": "skip",
                               "Timeout": "TIMEOUT"}.get(m.group(3), "FAIL")
                continue
            c = CASE_LINE.match(line.rstrip("\n"))
            if c and test and cells.get(test) != "pass":
                cases.setdefault(test, set()).add(c.group(1))
    return cells

def from_junit(path):
    cells = {}
    if not os.path.exists(path):
        return cells
    try:
        for case in ET.parse(path).getroot().iter("testcase"):
            status = case.get("status", "")
            if status == "run" and case.find("failure") is None:
                cells[case.get("name")] = "pass"
            elif status in ("disabled", "notrun") or case.find("skipped") is not None:
                cells[case.get("name")] = "skip"
            else:
                cells[case.get("name")] = "FAIL"
    except ET.ParseError as e:
        print(f"stress-tests: {path}: unreadable JUnit file ({e})", file=sys.stderr)
    return cells

results, failedCases = {}, {}
for label in runs:
    t = tag(label)
    failedCases[label] = {}
    logged = from_log(os.path.join(out, t + ".log"), failedCases[label])
    cells = from_junit(os.path.join(out, t + ".xml"))
    for n, c in logged.items():
        if c == "TIMEOUT" or n not in cells:
            cells[n] = c
    # A run stopped at its deadline never finished the rest.
    stopped = os.path.exists(os.path.join(out, t + ".deadline"))
    for n in names:
        cells.setdefault(n, "STOPPED" if stopped else "none")
    results[label] = cells

rows = sorted(set(names) | {n for c in results.values() for n in c})
def short(label):
    return label.replace("one-core", "1cpu").replace("double-j", "2j")
print("| test | " + " | ".join(short(r) for r in runs) + " |")
print("|---|" + "---|" * len(runs))
differ, failed = [], []
for n in rows:
    cells = [results[r].get(n, "none") for r in runs]
    print(f"| {n} | " + " | ".join(cells) + " |")
    if len(set(cells)) > 1:
        differ.append((n, cells))
    elif cells and cells[0] != "pass":
        failed.append((n, cells[0]))

def which(test):
    """The failed cases of a suite, with how many runs each failed in."""
    count = {}
    for r in runs:
        for case in failedCases[r].get(test, ()):
            count[case] = count.get(case, 0) + 1
    if not count:
        return ""
    return " (" + ", ".join(f"{c} {k}/{len(runs)}" for c, k in sorted(count.items())) + ")"

print()
print(f"{len(rows)} tests, {len(runs)} runs ({', '.join(runs)}).")
if differ:
    print()
    print("Not the same every time:")
    for n, cells in differ:
        bad = [f"{r}: {c}" for r, c in zip(runs, cells) if c != "pass"]
        print(f"- {n}: " + "; ".join(bad) + which(n))
if failed:
    print()
    print("The same failure in every run:")
    for n, c in failed:
        print(f"- {n}: {c}" + which(n))
if not differ and not failed:
    print("Every test passed in every run.")
sys.exit(1 if differ or failed else 0)
EOF
status=${PIPESTATUS[0]}
set -e
echo "JUnit files, logs and the table (table.md): $out" >&2
exit "$status"
