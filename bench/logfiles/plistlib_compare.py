#!/usr/bin/env python3
"""Times Python's plistlib.load on the same log files that logfiles_bench opens,
in the same run, and prints our time, plistlib's and their ratio.

Run (a Release build gives the meaningful figures):
  cmake -S . -B build/rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNWICK_BENCH=ON
  cmake --build build/rel --target logfiles_bench
  python3 bench/logfiles/plistlib_compare.py build/rel/bin/logfiles_bench
The files are kept in $TARNWICK_BENCH_DIR (default /tmp/tarnwick-bench-logfiles).
"""
import argparse
import json
import os
import plistlib
import subprocess
import time


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("bench", metavar="PATH/TO/logfiles_bench")
    bench = ap.parse_args().bench
    directory = os.environ.get("TARNWICK_BENCH_DIR", "/tmp/tarnwick-bench-logfiles")
    out = subprocess.run([bench, "--benchmark_filter=BM_OpenXmlLog", "--benchmark_format=json"],
                         check=True, capture_output=True, text=True).stdout
    ours = {}
    for b in json.loads(out)["benchmarks"]:
        n = int(b["name"].split("/")[1])
        scale = {"ms": 1e-3, "us": 1e-6, "ns": 1e-9, "s": 1.0}[b["time_unit"]]
        ours[n] = b["real_time"] * scale
    print(f"{'records':>8} {'ours s':>9} {'plistlib s':>11} {'plistlib/ours':>14}")
    for n in sorted(ours):
        path = os.path.join(directory, f"log_{n}.plist")
        best = float("inf")
        for _ in range(3):
            start = time.perf_counter()
            with open(path, "rb") as f:
                plistlib.load(f)
            best = min(best, time.perf_counter() - start)
        print(f"{n:>8} {ours[n]:>9.4f} {best:>11.4f} {best / ours[n]:>14.2f}")


if __name__ == "__main__":
    main()
