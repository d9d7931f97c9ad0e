#!/usr/bin/env python3
"""Start-up of the whole program, three ways, against a bare QApplication.

  python3 bench/app/startup.py [BUILD] [RUNS]

BUILD is a release build folder (default build/release), RUNS defaults to 21.
Each run is timed from outside (wall time, peak RSS from /usr/bin/time -v):

  fresh     tarnwick --headless --cycles 0 --source sim --save S/G.plist,
            HOME and the XDG folders in a fresh scratch folder S
  again     the same command a second time in the same S (preferences exist)
  windowed  the same without --headless, on the offscreen platform, fresh S
  floor     BUILD/bin/qapp_floor, one turn of a bare QApplication's loop

and the medians are printed. Run it on idle cores (taskset -c N-M python3 ...).
"""
import argparse
import os
import re
import shutil
import subprocess
import tempfile
import time


def timed(cmd, env):
    start = time.perf_counter()
    r = subprocess.run(["/usr/bin/time", "-v"] + cmd, env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, text=True, check=True)
    seconds = time.perf_counter() - start
    peak_kb = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", r.stderr).group(1))
    return seconds, peak_kb / 1024


def scratch_env(scratch):
    return dict(os.environ, HOME=scratch, XDG_CONFIG_HOME=os.path.join(scratch, "c"),
                XDG_DATA_HOME=os.path.join(scratch, "d"), QT_QPA_PLATFORM="offscreen",
                PULSE_SERVER="unix:/nonexistent")


def median(xs):
    return sorted(xs)[len(xs) // 2]


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("build", nargs="?", default="build/release", metavar="BUILD")
    ap.add_argument("runs", nargs="?", type=int, default=21, metavar="RUNS")
    args = ap.parse_args()
    build, runs = args.build, args.runs
    binary = os.path.join(build, "bin", "tarnwick")
    floor = os.path.join(build, "bin", "qapp_floor")
    root = tempfile.mkdtemp(prefix="tarnwick-startup-")
    results = {k: [] for k in ("fresh", "again", "windowed", "floor")}
    try:
        for _ in range(runs):
            s = tempfile.mkdtemp(dir=root)
            env = scratch_env(s)
            cmd = [binary, "--headless", "--cycles", "0", "--source", "sim", "--save", os.path.join(s, "G.plist")]
            results["fresh"].append(timed(cmd, env))
            results["again"].append(timed(cmd, env))
            w = tempfile.mkdtemp(dir=root)
            wcmd = [binary, "--cycles", "0", "--source", "sim", "--save", os.path.join(w, "G.plist")]
            results["windowed"].append(timed(wcmd, scratch_env(w)))
            results["floor"].append(timed([floor], scratch_env(w)))
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print(f"{'run':<9} {'median s':>9} {'min s':>7} {'max s':>7} {'peak MiB':>9}  ({runs} runs)")
    for name, rs in results.items():
        ts = [t for t, _ in rs]
        print(f"{name:<9} {median(ts):9.3f} {min(ts):7.3f} {max(ts):7.3f} {median([m for _, m in rs]):9.1f}")


if __name__ == "__main__":
    main()
