#!/usr/bin/env python3
"""A log written by plistlib in Tarnwick's shape, opened and saved by the real
program, comes back byte for byte once each entry has the first-seen date an
Open gives a log written before there was one (its `date`).

  roundtrip_test.py COUNT

TARNWICK_BIN names the program; the log comes from bench/logfiles/make_logs.py.
"""
import os
import plistlib
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
MAKE_LOGS = os.path.join(HERE, "..", "..", "bench", "logfiles", "make_logs.py")
BIN = os.environ.get("TARNWICK_BIN", "tarnwick")


def main():
    count = int(sys.argv[1])
    with tempfile.TemporaryDirectory(prefix="tarnwick-roundtrip-") as root:
        subprocess.run([sys.executable, MAKE_LOGS, root, str(count)], check=True, stdout=subprocess.DEVNULL)
        original = os.path.join(root, "log_%d.plist" % count)
        saved = os.path.join(root, "saved.plist")
        env = dict(os.environ, HOME=root, XDG_CONFIG_HOME=os.path.join(root, "config"),
                   XDG_DATA_HOME=os.path.join(root, "data"), QT_QPA_PLATFORM="offscreen",
                   PULSE_SERVER="unix:/nonexistent")
        r = subprocess.run([BIN, "--headless", "--cycles", "0", "--source", "sim", "--open", original,
                            "--save", saved], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                           timeout=1200)
        if r.returncode != 0:
            sys.exit("tarnwick exited %d: %s" % (r.returncode, r.stderr.decode(errors="replace")[-2000:]))
        with open(original, "rb") as f:
            entries = plistlib.load(f)
        for e in entries:
            e["firstseen"] = e["date"]
        want = plistlib.dumps(entries, sort_keys=False)
        with open(saved, "rb") as f:
            got = f.read()
        if got != want:
            at = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b), min(len(got), len(want)))
            sys.exit("the saved log differs from the one opened, plus first-seen dates (%d and %d bytes, first "
                     "difference at byte %d: %r)" % (len(got), len(want), at, got[max(0, at - 80):at + 80]))
        print("%d records, %d bytes: identical" % (count, os.path.getsize(saved)))


if __name__ == "__main__":
    main()
