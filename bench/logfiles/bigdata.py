#!/usr/bin/env python3
"""Peak memory of a log with one large <data> value, opened and saved by the
whole program:

  python3 bench/logfiles/bigdata.py [--mib N] BUILD [BUILD ...]

For each release build folder it runs

  /usr/bin/time -v BUILD/bin/tarnwick --headless --cycles 0 --source sim --open big.plist --save out.plist

with HOME and the XDG folders in a scratch folder (so the quit also writes a
lastlog.plist and the JSON line of the entry goes to /dev/null), three times,
and prints the median peak RSS, the peak above the decoded size, and whether
the saved file holds the same bytes. The file (N MiB of data, default 200) is
made once in $TARNWICK_BENCH_DIR (default /tmp/tarnwick-bench-bigdata).
"""
import argparse
import base64
import os
import plistlib
import re
import statistics
import subprocess
import tempfile

HEADER = (b'<?xml version="1.0" encoding="UTF-8"?>\n'
          b'<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" '
          b'"http://www.apple.com/DTDs/PropertyList-1.0.dtd">\n<plist version="1.0">\n')


def make_log(path, mib):
    if os.path.exists(path):
        return
    chunk = os.urandom(3 << 20)  # a multiple of 3: the pieces encode back to back
    with open(path + ".tmp", "wb") as f:
        f.write(HEADER + b"<array>\n\t<dict>\n\t\t<key>mac</key>\n\t\t<string>00:11:22:33:44:55</string>\n"
                b"\t\t<key>ssid</key>\n\t\t<string>big</string>\n\t\t<key>blob</key>\n\t\t<data>")
        left = mib << 20
        while left > 0:
            piece = chunk[:min(left, len(chunk))]
            f.write(base64.b64encode(piece))
            left -= len(piece)
        f.write(b"</data>\n\t</dict>\n</array>\n</plist>\n")
    os.replace(path + ".tmp", path)


def run(binary, src):
    with tempfile.TemporaryDirectory(prefix="tarnwick-bigdata-") as root:
        env = dict(os.environ, HOME=root, XDG_CONFIG_HOME=os.path.join(root, "config"),
                   XDG_DATA_HOME=os.path.join(root, "data"), QT_QPA_PLATFORM="offscreen")
        env.pop("DISPLAY", None)
        out = os.path.join(root, "out.plist")
        p = subprocess.run(["/usr/bin/time", "-v", binary, "--headless", "--cycles", "0", "--source", "sim", "--open", src,
                            "--save", out], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        err = p.stderr.decode(errors="replace")
        rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", err).group(1)) << 10
        same = False
        if p.returncode == 0 and os.path.exists(out):
            with open(src, "rb") as a, open(out, "rb") as b:
                same = plistlib.load(a)[0]["blob"] == plistlib.load(b)[0]["blob"]
        return p.returncode, rss, same


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mib", type=int, default=200)
    ap.add_argument("builds", nargs="+")
    a = ap.parse_args()
    folder = os.environ.get("TARNWICK_BENCH_DIR", "/tmp/tarnwick-bench-bigdata")
    os.makedirs(folder, exist_ok=True)
    src = os.path.join(folder, "data%d.plist" % a.mib)
    make_log(src, a.mib)
    size = os.path.getsize(src)
    print("file %s: %.0f MiB, %d MiB of data" % (src, size / 2**20, a.mib))
    for build in a.builds:
        runs = [run(os.path.join(build, "bin", "tarnwick"), src) for _ in range(3)]
        rss = statistics.median(r[1] for r in runs)
        print("%-40s exit %s  peak RSS %6.0f MiB  (%.2f x the data)  data kept: %s" % (
            build, ",".join(str(r[0]) for r in runs), rss / 2**20, rss / (a.mib << 20),
            all(r[2] for r in runs)))


if __name__ == "__main__":
    main()
