#!/usr/bin/env python3
"""Do two builds of Tarnwick write the same outputs?

    scripts/same-outputs.py BUILD_A BUILD_B     two build folders, each holding bin/tarnwick
    scripts/same-outputs.py REV_A REV_B         two git revisions, built (release preset, the
                                                tarnwick target only) into a cache folder
    (one of each works too)

Each build runs the real program headless, every run with a fresh HOME and XDG folders,
TZ=UTC, LC_ALL=C.UTF-8, no display and no sound server:

  sim-SEED       --source sim:SEED, fixed --interval and --cycles
  pcap-NAME      --source pcap:FILE for every capture in tests/data/pcap
  open-CASE      --cycles 0 --open the plist that build A saved in CASE (the same file for
                 both builds), then --save and the exports again: the merge path
  import-NAME    --cycles 0 --open the WiGLE CSV and the wi-scan summary in tests/data

and each run --save's a plist and --export's every format --help lists. Not run: a scan
while a file loads, whose order in the log depends on which comes first, by design. Compared: the JSON
lines on stdout, the exit status, every file written (its bytes, then its mode) and the files the run
left in its XDG folders (preferences), and stderr's lines (the messages and alerts), sorted,
as they come from several threads in no fixed order, without their time and pid, the run's
folder as <run>, and without the vendor registry's and the sound server's lines, which come
from workers a short run may quit before. A table says same / DIFFERENT with the first
differing line; the exit status is 1 when anything differs.

What depends on the wall clock, and is normalised before comparing:
  - every record's `date` and `firstseen` (and `bestdate`, which needs a GPS fix and so is
    absent here) are the time the scan heard it; the sim and the captures give no time of
    their own. In runs whose records come from a scan (sim, pcap) these are replaced:
    ISO 8601 `YYYY-MM-DDTHH:MM:SSZ` (JSON lines, plist <date>), `YYYY-MM-DD HH:MM:SS[ UTC]`
    (WiGLE FirstSeen, KML and GPX details), and the wi-scan time column `HH:MM:SS (GMT)`.
    Runs that only open a file (open, import) keep the file's dates, which must match
    exactly.
  - the wi-scan header `# $DateGMT: YYYY-MM-DD` is the day of the export: always normalised.
The sim itself is deterministic (seeded, one step per cycle, no clock), as is the replay
(capture time, 4 s per cycle); neither output depends on --interval. Checked: four of these
comparisons side by side, --interval 0.01, all same. The system's vendor
registry is read on a worker after start-up; the sim's prefixes and the captures' are MA-L
only, which the built-in table already answers, so when it arrives changes nothing here.
A wi-scan export written across midnight would start a second day section: rerun.
"""

import argparse
import difflib
import os
import re
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
DATA = REPO / "tests" / "data"
DEFAULT_FORMATS = ["wiscan", "plist", "wigle", "kml", "gpx"]

ISO = re.compile(rb"\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(?:\.\d+)?Z")
SPACED = re.compile(rb"\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}(?: UTC)?")
WISCAN_TIME = re.compile(rb"\t\d{2}:\d{2}:\d{2} \(GMT\)")
WISCAN_DAY = re.compile(rb"^# \$DateGMT: \d{4}-\d{2}-\d{2}", re.M)
LOG_PREFIX = re.compile(rb"^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d+ tarnwick\[\d+\] ", re.M)
WORKER_LINES = re.compile(rb"^(?:Vendor table: |sound: )")


def normalise(data: bytes, wall: bool) -> bytes:
    data = WISCAN_DAY.sub(b"# $DateGMT: <day>", data)
    if wall:
        data = ISO.sub(b"<date>", data)
        data = SPACED.sub(b"<date>", data)
        data = WISCAN_TIME.sub(b"\t<time> (GMT)", data)
    return data


def fail(msg: str, status: int = 2):
    print(f"same-outputs: {msg}", file=sys.stderr)
    sys.exit(status)


def build_revision(rev: str, cache: Path, jobs: int) -> Path:
    """Builds REV's tarnwick into CACHE/SHA (kept for the next run) and returns the build folder."""
    try:
        sha = subprocess.run(["git", "-C", str(REPO), "rev-parse", "--verify", rev + "^{commit}"],
                             check=True, capture_output=True, text=True).stdout.strip()
    except subprocess.CalledProcessError:
        fail(f"{rev!r} is neither a build folder (with bin/tarnwick) nor a git revision")
    src = cache / sha / "src"
    build = src / "build" / "release"
    if not (build / "bin" / "tarnwick").exists():
        if not src.exists():
            src.mkdir(parents=True)
            archive = subprocess.Popen(["git", "-C", str(REPO), "archive", sha], stdout=subprocess.PIPE)
            subprocess.run(["tar", "-x", "-C", str(src)], stdin=archive.stdout, check=True)
            if archive.wait() != 0:
                shutil.rmtree(src)
                fail(f"git archive {sha} failed")
        print(f"building {rev} ({sha[:10]}) in {build}", file=sys.stderr)
        for cmd in (["cmake", "--preset", "release"],
                    ["cmake", "--build", "--preset", "release", "-j", str(jobs), "--target", "tarnwick"]):
            r = subprocess.run(cmd, cwd=src, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            if r.returncode != 0:
                sys.stderr.write(r.stderr[-4000:])
                fail(f"building {rev} failed: {' '.join(cmd)}", 1)
    return build


def resolve(arg: str, cache: Path, jobs: int) -> Path:
    p = Path(arg)
    if (p / "bin" / "tarnwick").is_file():
        return p.resolve()
    return build_revision(arg, cache, jobs)


def formats_of(binary: Path) -> list:
    """The export formats `--help` lists after --format ("...: wiscan, plist, wigle,\n kml or gpx; ...")."""
    out = subprocess.run([str(binary), "--help"], capture_output=True, text=True,
                         env={**os.environ, "QT_QPA_PLATFORM": "offscreen"}).stdout
    m = re.search(r"--format F[^:]*:([^;]*);", out)
    names = re.split(r"\s*,\s*|\s+or\s+", m.group(1).strip()) if m else []
    return [n for n in names if re.fullmatch(r"[a-z0-9]+", n)] or DEFAULT_FORMATS


class Case:
    def __init__(self, name, args, wall, needs=None):
        self.name, self.args, self.wall, self.needs = name, args, wall, needs


def cases(seeds, cycles, interval):
    common = ["--headless", "--interval", str(interval)]
    out = []
    for s in seeds:
        out.append(Case(f"sim-{s}", common + ["--source", f"sim:{s}", "--cycles", str(cycles)], True))
    captures = sorted(p for p in (DATA / "pcap").iterdir() if p.is_file())
    if not captures:
        fail(f"no captures in {DATA / 'pcap'}", 1)
    for c in captures:
        # Enough cycles to play every capture to its end (4 s of capture time each).
        out.append(Case(f"pcap-{c.stem}", common + ["--source", f"pcap:{c}", "--cycles", "40"], True))
    for c in list(out):
        out.append(Case(f"open-{c.name}", common + ["--source", "sim:1", "--cycles", "0", "--open", "@saved"], False,
                        needs=c.name))
    for f in sorted((DATA / "wigle").glob("*.csv")) + sorted((DATA / "wiscan").glob("*.txt")):
        out.append(Case(f"import-{f.stem}", common + ["--source", "sim:1", "--cycles", "0", "--open", str(f)], False))
    return out


def run_case(binary: Path, case: Case, root: Path, formats, saved_by_a: dict) -> dict:
    d = root / case.name
    home = d / "home"
    for sub in (".config", ".local/share", ".local/state", ".cache", "runtime"):
        (home / sub).mkdir(parents=True, exist_ok=True)
    os.chmod(home / "runtime", 0o700)
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(home),
           "XDG_CONFIG_HOME": str(home / ".config"), "XDG_DATA_HOME": str(home / ".local/share"),
           "XDG_STATE_HOME": str(home / ".local/state"), "XDG_CACHE_HOME": str(home / ".cache"),
           "XDG_RUNTIME_DIR": str(home / "runtime"), "TZ": "UTC", "LC_ALL": "C.UTF-8", "LANG": "C.UTF-8",
           "QT_QPA_PLATFORM": "offscreen", "PULSE_SERVER": "unix:" + str(home / "runtime" / "no-pulse")}
    out = d / "out"
    out.mkdir()
    args = [a if a != "@saved" else str(saved_by_a[case.needs]) for a in case.args]
    args += ["--save", str(out / "saved.plist")]
    for f in formats:
        args += ["--export", str(out / f"export.{f}"), "--format", f]
    try:
        r = subprocess.run([str(binary)] + args, cwd=d, env=env, capture_output=True, timeout=120)
        status, stdout, stderr = r.returncode, r.stdout, r.stderr
    except subprocess.TimeoutExpired as e:
        status, stdout, stderr = "timeout (120 s)", e.stdout or b"", e.stderr or b""
    files = {}
    for base, label in ((out, ""), (home / ".config" / "tarnwick", "config/"),
                        (home / ".local/share" / "tarnwick", "data/"), (home / ".local/state" / "tarnwick", "state/")):
        if base.is_dir():
            for p in sorted(base.rglob("*")):
                if p.is_file():
                    files[label + str(p.relative_to(base))] = p
    return {"status": status, "stdout": stdout, "stderr": stderr, "files": files, "dir": d}


def first_difference(a: bytes, b: bytes) -> str:
    """The first line that differs, both versions, cut to a window around the first differing byte."""
    la, lb = a.split(b"\n"), b.split(b"\n")
    for i, (x, y) in enumerate(zip(la, lb)):
        if x != y:
            col = next((j for j, (p, q) in enumerate(zip(x, y)) if p != q), min(len(x), len(y)))
            return f"line {i + 1}: {window(x, col)} | {window(y, col)}"
    n = min(len(la), len(lb))
    end = lambda lines: "(end)" if len(lines) <= n else window(lines[n], 0)
    return f"line {n + 1}: {end(la)} | {end(lb)}"


def window(line: bytes, col: int, width: int = 60) -> str:
    start = max(0, col - width // 2)
    t = line[start:start + width].decode("utf-8", "backslashreplace")
    return ("…" if start else "") + repr(t) + ("…" if start + width < len(line) else "")


def short(line: bytes, width: int = 200) -> str:
    t = line.decode("utf-8", "backslashreplace")
    return repr(t if len(t) <= width else t[:width] + "…")


def stderr_lines(r: dict) -> list:
    """The run's stderr without the log lines' time and pid, its own folder as <run>, in sorted order."""
    text = LOG_PREFIX.sub(b"", r["stderr"]).replace(str(r["dir"]).encode(), b"<run>")
    return sorted(line for line in set(text.split(b"\n")) if line and not WORKER_LINES.match(line))


def compare(case: Case, ra: dict, rb: dict, modes: bool):
    rows = []  # (what, same, detail)
    rows.append(("exit status", ra["status"] == rb["status"], f"{ra['status']} | {rb['status']}"))
    sa, sb = normalise(ra["stdout"], case.wall), normalise(rb["stdout"], case.wall)
    rows.append(("stdout (JSON lines)", sa == sb, first_difference(sa, sb) if sa != sb else
                 "%d lines" % sa.count(b"\n")))
    for name in sorted(set(ra["files"]) | set(rb["files"])):
        pa, pb = ra["files"].get(name), rb["files"].get(name)
        if pa is None or pb is None:
            rows.append((name, False, f"{'written' if pa else 'missing'} | {'written' if pb else 'missing'}"))
            continue
        ma, mb = oct(pa.stat().st_mode & 0o777), oct(pb.stat().st_mode & 0o777)
        da, db = normalise(pa.read_bytes(), case.wall), normalise(pb.read_bytes(), case.wall)
        if da != db:
            rows.append((name, False, first_difference(da, db)))
        elif modes and ma != mb:
            rows.append((name, False, f"mode {ma} | {mb}"))
        else:
            rows.append((name, True, f"{len(da)} bytes"))
    ea, eb = (stderr_lines(r) for r in (ra, rb))
    if ea == eb:
        rows.append(("stderr", True, ""))
    else:
        lines = [l for l in difflib.unified_diff([short(x, 200) for x in ea], [short(x, 200) for x in eb], "A", "B",
                                                 lineterm="", n=0) if not l.startswith(("---", "+++", "@@"))]
        rows.append(("stderr", False, "sorted lines, - A only, + B only:\n      " + "\n      ".join(lines[:12])))
    return rows


def main():
    p = argparse.ArgumentParser(
        prog="same-outputs.py", description=__doc__.split("\n\n")[0],
        epilog="Each of A and B is a build folder holding bin/tarnwick, or else a git revision, "
               "built once into the cache. Exit status: 0 all same, 1 something differs, 2 bad arguments.",
        formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("a", metavar="A", help="the build (folder or revision) before")
    p.add_argument("b", metavar="B", help="the build (folder or revision) after")
    p.add_argument("--seeds", default="1,2", help="the two (or more) sim seeds, comma-separated (default 1,2)")
    p.add_argument("--cycles", type=int, default=20, help="scan cycles of each sim run (default 20)")
    p.add_argument("--interval", type=float, default=0.05, help="seconds between cycles (default 0.05)")
    p.add_argument("--cache", type=Path,
                   default=Path(os.environ.get("XDG_CACHE_HOME") or Path.home() / ".cache") / "tarnwick-same-outputs",
                   help="where revisions are built (default: $XDG_CACHE_HOME/tarnwick-same-outputs)")
    p.add_argument("-j", "--jobs", type=int, default=6, help="build jobs for a revision (default 6)")
    p.add_argument("--ignore-modes", action="store_true", help="compare the files' bytes only, not their modes")
    p.add_argument("--keep", type=Path, help="write the runs into this (new) folder and keep them")
    o = p.parse_args()
    try:
        seeds = [int(s) for s in o.seeds.split(",") if s.strip()]
    except ValueError:
        p.error(f"--seeds needs whole numbers: {o.seeds}")
    if not seeds or o.cycles < 1 or o.interval <= 0:
        p.error("--seeds needs a seed, --cycles 1 or more, --interval above 0")

    builds = [resolve(o.a, o.cache, o.jobs), resolve(o.b, o.cache, o.jobs)]
    binaries = [b / "bin" / "tarnwick" for b in builds]
    formats = formats_of(binaries[0])
    if formats != formats_of(binaries[1]):
        print(f"note: the builds list different formats: {formats} | {formats_of(binaries[1])}")
        formats = [f for f in formats if f in formats_of(binaries[1])]

    if o.keep:
        o.keep.mkdir(parents=True)
        root = o.keep.resolve()
    else:
        root = Path(tempfile.mkdtemp(prefix="same-outputs-"))
    try:
        all_cases = cases(seeds, o.cycles, o.interval)
        results = [{}, {}]
        saved_by_a = {}
        # First the runs that scan, then those that open what build A saved in them.
        for wave in ([c for c in all_cases if not c.needs], [c for c in all_cases if c.needs]):
            with ThreadPoolExecutor(max_workers=6) as pool:
                futures = {(i, c.name): pool.submit(run_case, binaries[i], c, root / "AB"[i], formats, saved_by_a)
                           for c in wave for i in (0, 1)}
                for (i, name), f in futures.items():
                    results[i][name] = f.result()
            for c in wave:
                saved_by_a[c.name] = results[0][c.name]["files"].get("saved.plist")
            for c in all_cases:
                if c.needs in saved_by_a and saved_by_a[c.needs] is None:
                    fail(f"build A saved no plist in {c.needs} (exit {results[0][c.needs]['status']})", 1)

        print(f"A: {builds[0]}\nB: {builds[1]}\nformats: {', '.join(formats)}; runs in {root}\n")
        width = max(len(c.name) for c in all_cases)
        differ = 0
        for c in all_cases:
            rows = compare(c, results[0][c.name], results[1][c.name], not o.ignore_modes)
            for what, same, detail in rows:
                differ += not same
                verdict = "same" if same else "DIFFERENT"
                print(f"{c.name:<{width}}  {what:<24} {verdict:<9}  {detail if not same else ''}".rstrip())
        print(f"\n{'all same' if not differ else f'{differ} DIFFERENT'}")
        return 1 if differ else 0
    finally:
        if not o.keep:
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
