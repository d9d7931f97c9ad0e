#!/usr/bin/env bash
# Two trees' benchmarks in one sitting: bench/logfiles/scale.py, gaps_bench,
# ui_sort_filter_bench and fleet_bench, each run on OLD then NEW, REPEATS
# times over (old, new, old, new ...) so that a busier spell of the machine
# weighs on both. Prints, per benchmark, the median of each figure it reports
# and NEW against OLD (lower is better for every figure but "identical").
#
#   OLD=tree NEW=tree [REPEATS=3] bash bench/compare.sh
#
# Each tree needs its release build (cmake --preset release && cmake --build
# --preset release). The logs scale.py reads are made once by NEW's
# make_logs.py, the same bytes for both trees, in $LOGS; the raw output of
# every run stays in $OUT. Needs python3 and mosquitto (Debian's packages).
set -euo pipefail

: "${OLD:?set OLD to a source tree with build/release}" "${NEW:?set NEW to a source tree with build/release}"
REPEATS=${REPEATS:-3}
SCALE_COUNTS=${SCALE_COUNTS:-"100000 1000000"}
GAPS_SIZES=${GAPS_SIZES:-"10000 100000 1000000"}
FLEET_ARGS=${FLEET_ARGS:-"1000 200 40"}
OUT=${OUT:-$(mktemp -d /tmp/tarnwick-compare.XXXXXX)}
LOGS=${LOGS:-/tmp/tarnwick-compare-logs-$(sha256sum "$NEW/bench/logfiles/make_logs.py" | cut -c1-12)}

for tree in "$OLD" "$NEW"; do
  for b in tarnwick log_scale qapp_floor gaps_bench ui_sort_filter_bench fleet_bench; do
    [[ -x $tree/build/release/bin/$b ]] || { echo "compare.sh: no $tree/build/release/bin/$b" >&2; exit 1; }
  done
done

# The benchmarks' scratch files and settings stay in $OUT, away from the user's and other runs'.
export HOME=$OUT/home XDG_CONFIG_HOME=$OUT/home/config XDG_DATA_HOME=$OUT/home/data QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME" "$LOGS"
# shellcheck disable=SC2086  # the counts are words
python3 "$NEW/bench/logfiles/make_logs.py" "$LOGS" $SCALE_COUNTS >/dev/null

# run NAME TREE COMMAND...: one run, its output in $OUT/NAME.SIDE.N.txt.
run() {
  local name=$1 side=$2 n=$3 tree
  shift 3
  tree=$([[ $side == old ]] && echo "$OLD" || echo "$NEW")
  echo "$(date +%T) $name $side $n" >&2
  (cd "$tree" && "$@") >"$OUT/$name.$side.$n.txt" 2>"$OUT/$name.$side.$n.err" ||
    { echo "compare.sh: $name failed in $tree, see $OUT/$name.$side.$n.err" >&2; exit 1; }
}

start=$(date +%s)
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
echo "output in $OUT" >&2
for n in $(seq "$REPEATS"); do
  for side in old new; do
    # shellcheck disable=SC2086
    TARNWICK_BENCH_DIR=$LOGS run scale "$side" "$n" python3 bench/logfiles/scale.py build/release $SCALE_COUNTS
  done
done
for n in $(seq "$REPEATS"); do
  for side in old new; do
    # shellcheck disable=SC2086
    TARNWICK_BENCH_DIR=$OUT/gaps run gaps "$side" "$n" build/release/bin/gaps_bench $GAPS_SIZES
    rm -rf "$OUT/gaps"  # gigabytes of logs, made again by each tree's own writer
  done
done
for n in $(seq "$REPEATS"); do
  for side in old new; do
    run sort_filter "$side" "$n" build/release/bin/ui_sort_filter_bench --benchmark_format=json
  done
done
for n in $(seq "$REPEATS"); do
  for side in old new; do
    # shellcheck disable=SC2086
    run fleet "$side" "$n" build/release/bin/fleet_bench $FLEET_ARGS
  done
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

python3 - "$OUT" "$REPEATS" "$GAPS_SIZES" <<'EOF'
import json, re, statistics, sys
out, repeats, gaps_sizes = sys.argv[1], int(sys.argv[2]), sys.argv[3].split()

def num(s):
    return float(re.match(r"[-+0-9.e]+", s).group(0))

def scale(text):
    """start-up, floor, and per size the row's figures, named as its header names them."""
    f = {}
    for what in ("start-up", "floor"):
        m = re.search(r"^%s .*: ([0-9.]+) s, peak RSS ([0-9.]+) MiB" % what, text, re.M)
        f[what + " s"], f[what + " peak MiB"] = float(m.group(1)), float(m.group(2))
    names = ["file MiB", "plistlib s", "open s", "save s", "both s", "x plistlib", "us/record", "peak/file",
             "whole s", "whole x plistlib", "whole us/record", "whole peak MiB", "whole peak/file",
             "whole above/file"]
    for line in text.splitlines():
        cells = line.replace("|", " ").split()
        if cells and cells[0].isdigit():
            assert len(cells) == len(names) + 2, "scale.py's row has changed: " + line
            for name, v in zip(names, cells[1:-1]):
                f["%s %s" % (cells[0], name)] = float(v)
            f[cells[0] + " identical"] = cells[-1]
    return f

def gaps(text):
    """Per size asked for and phase: wall ms and max gap ms (the snapshot has no gap)."""
    f, size = {}, -1
    for line in text.splitlines():
        cells = line.split()
        if len(cells) < 3 or not cells[0].isdigit():
            continue
        size += cells[1] == "start-up"
        key = "%s %s" % (gaps_sizes[size], cells[1])
        f[key + " wall ms"] = float(cells[2])
        if len(cells) > 3:
            f[key + " max gap ms"] = float(cells[3])
    return f

def sort_filter(text):
    f = {}
    for b in json.loads(text)["benchmarks"]:
        f["%s %s" % (b["name"], b["time_unit"])] = b["real_time"]
        for k in ("cycle_ms", "events_ms", "paint_ms"):
            if k in b:
                f["%s %s" % (b["name"], k)] = b[k]
    return f

def fleet(text):
    cycles = [l.split() for l in text.splitlines() if re.match(r"\s+\d+\s+\d+", l)]
    m = re.search(r"\(([0-9]+)% of a core\); RSS ([0-9]+) MB now, ([0-9]+) MB at most; "
                  r"worst GUI gap after the first cycle ([0-9.]+) ms", text)
    p = re.search(r"parse ([0-9]+) ns, merge ([0-9]+) ns", text)
    return {"waiting at the last cycle": float(cycles[-1][3]),
            "largest waiting": max(float(c[3]) for c in cycles),
            "messages received": float(re.search(r"received (\d+) messages", text).group(1)),
            "CPU % of a core": float(m.group(1)), "RSS MB at most": float(m.group(3)),
            "worst GUI gap ms": float(m.group(4)),
            "parse ns/observation": float(p.group(1)), "merge ns/observation": float(p.group(2))}

def median(vs):  # of words ("yes", "NO"): each that came up
    return "/".join(sorted(set(vs))) if isinstance(vs[0], str) else statistics.median(vs)

for name, parse, title in [("scale", scale, "bench/logfiles/scale.py"), ("gaps", gaps, "gaps_bench"),
                           ("sort_filter", sort_filter, "ui_sort_filter_bench"), ("fleet", fleet, "fleet_bench")]:
    runs = {side: [parse(open("%s/%s.%s.%d.txt" % (out, name, side, n)).read()) for n in range(1, repeats + 1)]
            for side in ("old", "new")}
    print("\n%s: medians of %d runs each" % (title, repeats))
    width = max(len(k) for k in runs["old"][0])
    print("%-*s %12s %12s %8s" % (width, "", "old", "new", "new/old"))
    for key in runs["old"][0]:
        old, new = (median([r[key] for r in runs[s] if key in r]) for s in ("old", "new"))
        if isinstance(old, str):
            print("%-*s %12s %12s" % (width, key, old, new))
        else:
            print("%-*s %12.4g %12.4g %8s" % (width, key, old, new, "%.2f" % (new / old) if old else "-"))
EOF
seconds=$(( $(date +%s) - start ))
echo
echo "OLD=$OLD NEW=$NEW REPEATS=$REPEATS: $((seconds / 60)) min $((seconds % 60)) s of runs;" \
  "load $load_before before, $load_after after"
