#!/usr/bin/env python3
"""Large logs, in one run: plistlib.load against our open+save, in-process
(log_scale) and as the whole program, on the same files.

  python3 bench/logfiles/scale.py [BUILD] [COUNT ...]

BUILD is a release build folder (default build/release); COUNT defaults to
10000 100000 1000000. The logs are made by make_logs.py, once, in
$TARNWICK_BENCH_DIR (default /tmp/tarnwick-bench-scale). For each size it
prints the file size, plistlib.load's time, ours (open, save, both), the time
per record above start-up, peak memory against the file size, and whether the
saved file is the opened one byte for byte. The whole program runs as

  /usr/bin/time -v BUILD/bin/tarnwick --headless --cycles 0 --source sim --open F --save G

with HOME and the XDG folders in a scratch folder, each run in a fresh one;
its start-up is the same run without --open, its floor a bare QApplication
(BUILD/bin/qapp_floor). The in-process run is the median of three runs. The
whole program runs in pairs, a start-up run and then the run with --open, 11
pairs up to 100k records and 3 above, so that a slower spell of the machine
weighs on both; its time is the median of the runs, its time per record above
start-up the median of the pairs' differences, and its peak RSS above start-up
the same, against the file size. The program adds `firstseen` (the
entry's `date`) to an entry that lacks it, so a log without that key counts as
saved whole when the saved file is the opened one with just those two lines
added to such entries.
"""
import argparse
import filecmp
import json
import os
import plistlib
import re
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def whole_program(binary, root, log, out):
    scratch = tempfile.mkdtemp(dir=root)  # no lastlog or preferences from the run before
    env = dict(os.environ, HOME=scratch, XDG_CONFIG_HOME=os.path.join(scratch, "config"),
               XDG_DATA_HOME=os.path.join(scratch, "data"), QT_QPA_PLATFORM="offscreen",
               PULSE_SERVER="unix:/nonexistent")
    cmd = ["/usr/bin/time", "-v", binary, "--headless", "--cycles", "0", "--source", "sim"]
    cmd += (["--open", log] if log else []) + ["--save", out]
    return timed(cmd, env)


def timed(cmd, env=None):
    """Wall time (time -v counts only hundredths) and peak RSS of cmd."""
    start = time.perf_counter()
    r = subprocess.run(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=True)
    seconds = time.perf_counter() - start
    peak_kb = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", r.stderr).group(1))
    return seconds, peak_kb * 1024


def same_log(opened, saved):
    """True when saved is opened byte for byte, but for a `firstseen` the
    program gave an entry that had none (the two lines before its </dict>)."""
    with open(opened, "rb") as a, open(saved, "rb") as b:
        for line in a:
            got = b.readline()
            if got == line:
                continue
            if got != b"\t\t<key>firstseen</key>\n" or line != b"\t</dict>\n":
                return False
            if not b.readline().startswith(b"\t\t<date>") or b.readline() != line:
                return False
        return not b.read(1)


def median(xs):
    return sorted(xs)[len(xs) // 2]


def plistlib_load(path):
    start = time.perf_counter()
    with open(path, "rb") as f:
        n = len(plistlib.load(f))
    return time.perf_counter() - start, n


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("build", nargs="?", default="build/release", metavar="BUILD")
    ap.add_argument("counts", nargs="*", type=int, metavar="COUNT")
    args = ap.parse_args()
    build = args.build
    counts = args.counts or [10000, 100000, 1000000]
    data = os.environ.get("TARNWICK_BENCH_DIR", "/tmp/tarnwick-bench-scale")
    tarnwick = os.path.join(build, "bin", "tarnwick")
    log_scale = os.path.join(build, "bin", "log_scale")
    missing = [n for n in counts if not os.path.exists(os.path.join(data, "log_%d.plist" % n))]
    if missing:
        subprocess.run([sys.executable, os.path.join(HERE, "make_logs.py"), data] + [str(n) for n in missing],
                       check=True)
    with tempfile.TemporaryDirectory(prefix="tarnwick-scale-") as scratch:
        runs = [whole_program(tarnwick, scratch, None, os.path.join(scratch, "e.plist")) for _ in range(3)]
        base_s, base_rss = median([r[0] for r in runs]), median([r[1] for r in runs])
        print("start-up (no --open): %.3f s, peak RSS %.1f MiB" % (base_s, base_rss / 2**20))
        floor = [timed(["/usr/bin/time", "-v", os.path.join(build, "bin", "qapp_floor")]) for _ in range(3)]
        print("floor (a bare QApplication, offscreen): %.3f s, peak RSS %.1f MiB" % (
            median([f[0] for f in floor]), median([f[1] for f in floor]) / 2**20))
        print("%8s %9s %10s | %8s %8s %8s %7s %10s %9s | %8s %7s %10s %9s %9s %10s | %s" % (
            "records", "file MiB", "plistlib", "open s", "save s", "both s", "x", "us/record", "peak/file",
            "whole s", "x", "us/record", "peak MiB", "peak/file", "above/file", "identical"))
        for n in counts:
            log = os.path.join(data, "log_%d.plist" % n)
            size = os.path.getsize(log)
            py, loaded = plistlib_load(log)
            assert loaded == n
            out = os.path.join(scratch, "in.plist")
            inproc = []
            for _ in range(3):
                inproc.append(json.loads(subprocess.run([log_scale, log, out], check=True, capture_output=True,
                                                        text=True).stdout))
                assert filecmp.cmp(log, out, shallow=False), "log_scale did not save the bytes it opened"
                os.remove(out)
            r = sorted(inproc, key=lambda x: x["open_s"] + x["save_s"])[1]  # the median run
            both = r["open_s"] + r["save_s"]
            above_kb = r["peak_kb"] - r["start_kb"]
            saved = os.path.join(scratch, "g.plist")
            runs, bases, same = [], [], True
            for _ in range(11 if n <= 100000 else 3):
                bases.append(whole_program(tarnwick, scratch, None, os.path.join(scratch, "e.plist")))
                runs.append(whole_program(tarnwick, scratch, log, saved))
                same = same and (filecmp.cmp(log, saved, shallow=False) or same_log(log, saved))
                os.remove(saved)
            whole, peak = median([r[0] for r in runs]), median([r[1] for r in runs])
            above_s = median([r[0] - b[0] for r, b in zip(runs, bases)])
            above_rss = median([r[1] - b[1] for r, b in zip(runs, bases)])
            print("%8d %9.1f %10.3f | %8.3f %8.3f %8.3f %7.1f %10.2f %9.2f | %8.3f %7.1f %10.2f %9.1f %9.2f %10.2f | %s" % (
                n, size / 2**20, py, r["open_s"], r["save_s"], both, py / both, both / n * 1e6,
                above_kb * 1024 / size, whole, py / whole, above_s / n * 1e6, peak / 2**20,
                peak / size, above_rss / size, "yes" if same else "NO"))
            sys.stdout.flush()


if __name__ == "__main__":
    main()
