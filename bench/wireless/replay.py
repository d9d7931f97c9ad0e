#!/usr/bin/env python3
"""Capture replay against tshark, and against an older build, on the same files.

    python3 bench/wireless/replay.py OLD NEW [--frames 20000,200000,2000000] [--runs 3]

OLD and NEW are build folders holding bin/tarnwick; NEW also bin/replay_bench, which writes
the captures (NETWORKS access points beaconing every 102.4 ms, radiotap, one frame in a
thousand filed a few frames late). For each size, in turn:

  window       `tarnwick --source pcap:FILE --cycles 0` on the offscreen platform, fresh HOME and
               XDG folders: the window built and shown, then the quit; its wall time
  tshark       `tshark -T fields -e wlan.bssid -e radiotap.dbm_antsignal -r FILE`, its time
               and each BSSID's strongest level
  OLD, NEW     the whole program, `tarnwick --headless --source pcap:FILE --interval 0.001
               --cycles 1000000 --save F`, fresh HOME and XDG folders: start-up (until
               "Status: Scanning..."), the first cycle (its first JSON line), the replay's end
               ("Status: Replay finished", then SIGTERM, the normal quit), peak RSS of the
               process (/usr/bin/time's %M); the saved log's BSSIDs and Max Sig against tshark's
  in-process   NEW's `replay_bench play FILE`: the source alone, its thread as fast as it reads

Times are medians of --runs runs (tshark: one run above 1M frames unless --runs-tshark).
"""

import argparse
import os
import plistlib
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path


def tshark(cap):
    t0 = time.monotonic()
    with tempfile.TemporaryFile() as out:
        subprocess.run(["tshark", "-T", "fields", "-e", "wlan.bssid", "-e", "radiotap.dbm_antsignal", "-r", cap],
                       stdout=out, stderr=subprocess.DEVNULL, check=True)
        took = time.monotonic() - t0
        out.seek(0)
        lines = [line.decode() for line in out]
    best = {}
    for line in lines:
        parts = line.split("\t")
        if len(parts) < 2 or not parts[0] or not parts[1]:
            continue
        dbm = max(int(x) for x in parts[1].split(","))
        mac = parts[0].upper()
        best[mac] = max(best.get(mac, -999), dbm)
    return took, best


def fresh_env(scratch):
    home = Path(tempfile.mkdtemp(dir=scratch))
    env = dict(os.environ, HOME=str(home), XDG_CONFIG_HOME=str(home / "config"), XDG_STATE_HOME=str(home / "state"),
               XDG_DATA_HOME=str(home / "data"), XDG_CACHE_HOME=str(home / "cache"),
               XDG_RUNTIME_DIR=str(home / "run"), TZ="UTC", LC_ALL="C.UTF-8", QT_QPA_PLATFORM="offscreen",
               PULSE_SERVER="unix:/nonexistent")
    env.pop("DISPLAY", None)
    (home / "run").mkdir(mode=0o700)
    return home, env


def windowed(build, cap, scratch):
    """The window shown on the offscreen platform, then the quit of --cycles 0: its wall time."""
    home, env = fresh_env(scratch)
    t0 = time.monotonic()
    subprocess.run([str(Path(build) / "bin" / "tarnwick"), "--source", "pcap:" + cap, "--cycles", "0"], env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    took = time.monotonic() - t0
    shutil.rmtree(home)
    return took


def whole_program(build, cap, scratch):
    home, env = fresh_env(scratch)
    saved = home / "saved.plist"
    # Peak RSS by /usr/bin/time: a child's ru_maxrss counts the memory of the process it was
    # started from (this one, vforked) until its exec.
    peak = home / "peak"
    cmd = ["/usr/bin/time", "-f", "%M", "-o", str(peak), str(Path(build) / "bin" / "tarnwick"), "--headless", "--source", "pcap:" + cap, "--interval", "0.001",
           "--cycles", "1000000", "--save", str(saved)]
    marks = {}
    t0 = time.monotonic()
    p = subprocess.Popen(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def read_out():
        for line in p.stdout:
            marks.setdefault("first", time.monotonic() - t0)

    def read_err():
        for line in p.stderr:
            now = time.monotonic() - t0
            if b"Status: Scanning..." in line:
                marks.setdefault("startup", now)
            if b"Status: Replay finished" in line:
                marks.setdefault("finished", now)
                children = Path(f"/proc/{p.pid}/task/{p.pid}/children").read_text().split()
                os.kill(int(children[0]), signal.SIGTERM)  # the program, not time

    threads = [threading.Thread(target=read_out), threading.Thread(target=read_err)]
    for t in threads:
        t.start()
    timer = threading.Timer(600, p.kill)
    timer.start()
    p.wait()
    timer.cancel()
    for t in threads:
        t.join()
    rss = int(peak.read_text().split()[-1]) / 1024
    with open(saved, "rb") as f:
        log = plistlib.load(f)
    shutil.rmtree(home)
    levels = {e["mac"].upper(): e["maxsig"] for e in log}
    return marks, rss, levels


def in_process(build, cap):
    out = subprocess.run([str(Path(build) / "bin" / "replay_bench"), "play", cap], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, check=True).stdout.decode()
    return {k: float(v) for k, v in re.findall(r"(\w+) ([\d.]+)", out)}


def med(xs):
    return statistics.median(xs) if xs else float("nan")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("old")
    ap.add_argument("new")
    ap.add_argument("--frames", default="20000,200000,2000000")
    ap.add_argument("--networks", type=int, default=300)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--runs-tshark", type=int, default=0, help="tshark runs (default: --runs, one above 1M frames)")
    o = ap.parse_args()
    scratch = tempfile.mkdtemp(prefix="replay-bench-")
    rows = []
    try:
        for frames in [int(x) for x in o.frames.split(",")]:
            cap = os.path.join(scratch, f"beacons-{frames}.pcap")
            subprocess.run([str(Path(o.new) / "bin" / "replay_bench"), "make", cap, str(frames), str(o.networks)],
                           check=True, stdout=subprocess.DEVNULL)
            size = os.path.getsize(cap) / 2**20
            n_tshark = o.runs_tshark or (1 if frames > 1_000_000 else o.runs)
            ts = [tshark(cap) for _ in range(n_tshark)]
            t_tshark, best = med([t for t, _ in ts]), ts[0][1]
            want = {mac: dbm + 110 for mac, dbm in best.items()}
            for name, build in (("old", o.old), ("new", o.new)):
                window = med([windowed(build, cap, scratch) for _ in range(o.runs)])
                runs = [whole_program(build, cap, scratch) for _ in range(o.runs)]
                same = all(levels == want for _, _, levels in runs)
                row = {
                    "frames": frames, "file": size, "build": name, "tshark": t_tshark, "window": window,
                    "startup": med([m.get("startup", float("nan")) for m, _, _ in runs]),
                    "first": med([m.get("first", float("nan")) for m, _, _ in runs]),
                    "finished": med([m.get("finished", float("nan")) for m, _, _ in runs]),
                    "rss": med([r for _, r, _ in runs]), "same": same, "bssids": len(runs[0][2]),
                }
                rows.append(row)
                print(row, file=sys.stderr, flush=True)
            ip = [in_process(o.new, cap) for _ in range(o.runs)]
            rows.append({"frames": frames, "file": size, "build": "new, in-process", "tshark": t_tshark,
                         "startup": float("nan"), "first": med([x["first_cycle_ms"] / 1000 for x in ip]),
                         "finished": med([x["total_s"] for x in ip]), "rss": med([x["peak_rss_mib"] for x in ip]),
                         "same": None, "bssids": int(ip[0]["bssids"])})
            print(rows[-1], file=sys.stderr, flush=True)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print("| frames | file | build | window shown | start-up | first cycle | replay finished | peak RSS | tshark | x tshark |"
          " BSSIDs, Max Sig = tshark |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    for r in rows:
        ms = lambda s: "-" if s != s else f"{s * 1000:.0f} ms"
        same = "-" if r["same"] is None else ("yes" if r["same"] else "NO")
        print(f"| {r['frames']:,} | {r['file']:.0f} MiB | {r['build']} | {ms(r.get('window', float('nan')))} |"
              f" {ms(r['startup'])} | {ms(r['first'])} |"
              f" {r['finished']:.2f} s | {r['rss']:.0f} MiB | {r['tshark']:.2f} s |"
              f" {r['tshark'] / r['finished']:.1f} | {r['bssids']}, {same} |")


if __name__ == "__main__":
    main()
