#!/usr/bin/env python3
"""A log written by plistlib in Tarnwick's shape, opened and saved by the real
program, comes back byte for byte.

  roundtrip_test.py COUNT

TARNWICK_BIN names the program; the log comes from bench/logfiles/make_logs.py.
"""
import filecmp
import os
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
        if not filecmp.cmp(original, saved, shallow=False):
            sys.exit("the saved log differs from the one opened (%d and %d bytes)"
                     % (os.path.getsize(original), os.path.getsize(saved)))
        print("%d records, %d bytes: identical" % (count, os.path.getsize(saved)))


if __name__ == "__main__":
    main()
