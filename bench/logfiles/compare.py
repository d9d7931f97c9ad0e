#!/usr/bin/env python3
"""Two builds in turn on the same large logs: open and save in-process and
the whole program's time above start-up, for a change too small to show
between two separate runs of scale.py on this VM's disk.

  python3 bench/logfiles/compare.py BUILD_A BUILD_B [ROUNDS] [COUNT ...]

Each BUILD is a folder with bin/log_scale and bin/tarnwick (a release build,
or links to a build of the code before). ROUNDS (default 7) runs of each,
the order of the two builds turned every round; COUNT defaults to 10000
100000. The logs are scale.py's, in $TARNWICK_BENCH_DIR (default
/tmp/tarnwick-bench-scale), made by make_logs.py when missing. Prints, per
build and size, the medians of log_scale's open_s and save_s (one save per
process, its output removed after each) and of the whole program with
--open and --save against the same without --open, as scale.py runs it.
Run it on cores of its own: taskset -c 8-11 python3 bench/logfiles/compare.py ...
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from scale import whole_program  # noqa: E402


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("build_a", metavar="BUILD_A")
    ap.add_argument("build_b", metavar="BUILD_B")
    ap.add_argument("rounds", nargs="?", type=int, default=7, metavar="ROUNDS")
    ap.add_argument("counts", nargs="*", type=int, metavar="COUNT")
    args = ap.parse_args()
    builds = [args.build_a, args.build_b]
    rounds = args.rounds
    counts = args.counts or [10000, 100000]
    data = os.environ.get("TARNWICK_BENCH_DIR", "/tmp/tarnwick-bench-scale")
    missing = [n for n in counts if not os.path.exists(os.path.join(data, "log_%d.plist" % n))]
    if missing:
        subprocess.run([sys.executable, os.path.join(HERE, "make_logs.py"), data] + [str(n) for n in missing],
                       check=True)
    print("%-32s %8s | %8s %8s | %9s %9s %9s %10s" % (
        "build", "records", "open s", "save s", "start s", "whole s", "above s", "us/record"))
    for n in counts:
        log = os.path.join(data, "log_%d.plist" % n)
        got = {b: {"open": [], "save": [], "start": [], "whole": []} for b in builds}
        scratch = tempfile.mkdtemp(prefix="tarnwick-compare-")
        try:
            out = os.path.join(scratch, "out.plist")
            for r in range(rounds):
                for b in (builds if r % 2 == 0 else builds[::-1]):
                    j = json.loads(subprocess.run([os.path.join(b, "bin", "log_scale"), log, out], check=True,
                                                  capture_output=True, text=True).stdout)
                    os.remove(out)
                    got[b]["open"].append(j["open_s"])
                    got[b]["save"].append(j["save_s"])
                    tarnwick = os.path.join(b, "bin", "tarnwick")
                    got[b]["start"].append(whole_program(tarnwick, scratch, None, out)[0])
                    os.remove(out)
                    got[b]["whole"].append(whole_program(tarnwick, scratch, log, out)[0])
                    os.remove(out)
        finally:
            shutil.rmtree(scratch)
        for b in builds:
            m = {k: statistics.median(v) for k, v in got[b].items()}
            print("%-32s %8d | %8.4f %8.4f | %9.4f %9.4f %9.4f %10.2f" % (
                b[-32:], n, m["open"], m["save"], m["start"], m["whole"], m["whole"] - m["start"],
                (m["whole"] - m["start"]) / n * 1e6))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
