#!/usr/bin/env python3
"""End-to-end runs of the real binary in the Wi-Fi lab (scripts/wifi-lab.sh).

    lab_test.py SCENE      runs tests/lab/SCENE.scene and checks what came out

The program runs with its default source (nl80211) on the guest's scanning
radio. The expected values come from the scene's own hostapd settings (the
SSIDs, channels and security hostapd was given) and from the guest's radios,
never from our parser. TARNWICK_BIN names the program, TARNWICK_LAB the lab
script; LAB_SMP the guest's CPUs.

Inside the guest the same file runs the program (--inside): it gives it its
own HOME in a folder shared with the host and notes the radios' addresses
and the program's CPU time there.
"""
import datetime
import json
import os
import plistlib
import resource
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "scripts", "lab"))
from guest import parse_scene  # noqa: E402  the scene format's one reader

# How each scene is run: the user, the cycles and their interval.
RUNS = {
    "neighbourhood": {"user": "root", "cycles": 6, "interval": 2},
    "change": {"user": "root", "cycles": 22, "interval": 2},
    "cached": {"user": "nobody", "cycles": 10, "interval": 2},
    "networkmanager": {"user": "nobody", "cycles": 14, "interval": 2},
    "faults": {"user": "root", "cycles": 18, "interval": 2},
}

# hwsim hears every station at -30 dBm and its survey says -92 dBm of noise.
LEVEL_RANGE = (70, 90)
NOISE = 18


# -- inside the guest -------------------------------------------------------
def inside(work, user, argv):
    home = os.path.join(work, "home")
    env = {"PATH": os.environ["PATH"], "HOME": home, "XDG_CONFIG_HOME": os.path.join(home, "config"),
           "XDG_DATA_HOME": os.path.join(home, "data"), "LANG": "C.UTF-8", "QT_QPA_PLATFORM": "offscreen",
           "PULSE_SERVER": "unix:/nonexistent", "XDG_RUNTIME_DIR": os.path.join(work, "runtime")}
    os.makedirs(os.path.join(home, "config", "tarnwick"), exist_ok=True)
    os.makedirs(os.path.join(home, "data", "tarnwick"), exist_ok=True)
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    with open(os.path.join(home, "config", "tarnwick", "preferences.plist"), "wb") as f:
        plistlib.dump({"saveLog": "YES"}, f)
    radios = {}
    for name in sorted(os.listdir("/sys/class/net")):
        if name.startswith("wlan"):
            with open(f"/sys/class/net/{name}/address") as f:
                radios[name] = f.read().strip().upper()
    if user != "root":
        for d, _, files in os.walk(work):
            for p in [d] + [os.path.join(d, x) for x in files]:
                os.chown(p, 65534, 65534)
        # No capability at all, as a desktop user runs it.
        argv = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--inh-caps=-all",
                "--bounding-set=-all"] + argv
    started = time.time()
    with open(os.path.join(work, "stdout"), "wb") as so, open(os.path.join(work, "stderr"), "wb") as se:
        p = subprocess.Popen(argv, env=env, stdout=so, stderr=se, stdin=subprocess.DEVNULL)
        try:
            rc = p.wait(float(os.environ.get("LAB_RUN_DEADLINE", "150")))
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
            rc = "killed at the deadline"
    ru = resource.getrusage(resource.RUSAGE_CHILDREN)
    with open(os.path.join(work, "info.json"), "w") as f:
        json.dump({"radios": radios, "rc": rc, "cpu": ru.ru_utime + ru.ru_stime, "started": started,
                   "ended": time.time()}, f)
    return 0


# -- what the scene says ----------------------------------------------------
def ssid_of(settings):
    s = dict(settings)
    if "ssid2" in s:
        v = s["ssid2"]
        raw = v[1:-1].encode() if v.startswith('"') else bytes.fromhex(v)
    else:
        raw = s["ssid"].encode()
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError:  # shown as ISO 8859-1, byte for byte
        return raw.decode("latin-1")


def freq_of(channel, band5):
    return 5000 + 5 * channel if band5 else (2484 if channel == 14 else 2407 + 5 * channel)


def channel_of_freq(freq):
    return (freq - 2407) // 5 if freq < 5000 else (freq - 5000) // 5


def security_of(s):
    if "wep_key0" in s:
        return "WEP"
    if not s.get("wpa"):
        return "Open"
    mgmt = set(s.get("wpa_key_mgmt", "WPA-PSK").split())
    names = {frozenset({"WPA-PSK"}): "WPA2", frozenset({"SAE"}): "WPA3",
             frozenset({"WPA-PSK", "SAE"}): "WPA2/WPA3", frozenset({"OWE"}): "OWE",
             frozenset({"WPA-EAP"}): "WPA2-Enterprise"}
    return names[frozenset(mgmt)]


# hostapd's key management names and the suites they put in the RSN element.
AKM = {"WPA-PSK": "PSK", "SAE": "SAE", "OWE": "OWE", "WPA-EAP": "802.1X"}


def width_of(s):
    if s.get("vht_oper_chwidth") == "1":
        return 80
    return 40 if "[HT40" in s.get("ht_capab", "") else 20


def expected(scene, radios):
    """The record each AP and cell should give, keyed by BSSID (None for a cell: its BSSID is random)."""
    want = {}
    for i, ap in enumerate(scene["aps"], 1):
        s = dict(ap["settings"])
        band5 = s.get("hw_mode") == "a"
        channel = int(s["channel"])
        hidden = s.get("ignore_broadcast_ssid", "0") != "0"
        rec = {"ssid": "" if hidden else ssid_of(ap["settings"]), "channel": channel, "network": "Managed",
               "wep": "No" if security_of(s) == "Open" else "Yes"}
        extra = {"security": security_of(s), "band": "5 GHz" if band5 else "2.4 GHz",
                 "freq": freq_of(channel, band5), "width": width_of(s), "hidden": "Yes" if hidden else "No",
                 "generation": ("Wi-Fi 6" if s.get("ieee80211ax") == "1" else "Wi-Fi 5" if s.get("ieee80211ac") == "1"
                                else "Wi-Fi 4" if s.get("ieee80211n") == "1" else None),
                 "country": s.get("country_code") if s.get("ieee80211d") == "1" else None,
                 "local_mac": "Yes"}
        if s.get("wpa"):
            extra["akm"] = {AKM[m] for m in s.get("wpa_key_mgmt", "WPA-PSK").split()}
            extra["pairwise"] = s.get("rsn_pairwise", "CCMP").replace("CCMP", "CCMP-128")
            extra["mfp"] = {"2": "Required", "1": "Capable"}.get(s.get("ieee80211w", "0"), "No")
        want[radios[f"wlan{i}"]] = (ap["name"], rec, extra)
    for cell in scene["ibss"]:
        s = dict(cell["settings"])
        freq = int(s.get("freq", "2412"))
        want[("ibss", cell["name"])] = (cell["name"], {"ssid": s["ssid"], "channel": channel_of_freq(freq),
                                                       "network": "Ad-hoc", "wep": "No"},
                                        {"security": "Open", "freq": freq, "hidden": "No", "width": 20,
                                         "band": "5 GHz" if freq > 5000 else "2.4 GHz"})
    return want


# -- on the host ------------------------------------------------------------
class Failures:
    def __init__(self):
        self.items = []
        self.notes = []

    def check(self, ok, text):
        if not ok:
            self.items.append(text)

    def equal(self, got, want, what):
        self.check(got == want, f"{what}: got {got!r}, want {want!r}")


def run_scene(name):
    run = RUNS[name]
    scene_path = os.path.join(HERE, f"{name}.scene")
    lab = os.environ.get("TARNWICK_LAB", os.path.join(ROOT, "scripts", "wifi-lab.sh"))
    binary = os.path.abspath(os.environ.get("TARNWICK_BIN", os.path.join(ROOT, "build", "release", "bin", "tarnwick")))
    if not os.access(binary, os.X_OK):
        sys.exit(f"lab: no program at {binary} (build the release preset, or set TARNWICK_BIN)")
    work = tempfile.mkdtemp(prefix=f"tarnwick-lab-{name}-")
    os.chmod(work, 0o777)
    deadline = 240
    cmd = ["bash", lab, "--scene", scene_path, "--share", work, "--smp", os.environ.get("LAB_SMP", "2"),
           "--timeout", str(deadline), "--", "/usr/bin/python3", os.path.abspath(__file__), "--inside", work,
           run["user"], "--", binary, "--headless", "--cycles", str(run["cycles"]), "--interval", str(run["interval"])]
    t = time.monotonic()
    try:
        r = subprocess.run(cmd, capture_output=True, timeout=deadline + 60)
    except subprocess.TimeoutExpired:
        sys.exit(f"lab: {name}: the lab did not end within {deadline + 60} s")
    took = time.monotonic() - t
    lab_err = r.stderr.decode(errors="replace")
    info_path = os.path.join(work, "info.json")
    if r.returncode != 0 or not os.path.exists(info_path):
        sys.exit(f"lab: {name}: the lab run failed (exit status {r.returncode}):\n{lab_err}")
    with open(info_path) as f:
        info = json.load(f)
    out = open(os.path.join(work, "stdout"), "rb").read()
    err = open(os.path.join(work, "stderr"), "rb").read().decode(errors="replace")
    rows = [json.loads(x) for x in out.decode("utf-8").splitlines() if x.strip()]
    log_path = os.path.join(work, "home", "data", "tarnwick", "lastlog.plist")
    log = plistlib.load(open(log_path, "rb")) if os.path.exists(log_path) else None
    scene = parse_scene(scene_path)
    f = Failures()
    f.equal(info["rc"], 0, "the program's exit status")
    f.check(log is not None, "no lastlog.plist was saved at quit")
    CHECKS[name](f, scene, info, rows, log or [], err)
    print(f"lab: {name}: {len(rows)} JSON lines, {took:.0f} s in all, program CPU {info['cpu']:.1f} s "
          f"over {info['ended'] - info['started']:.0f} s")
    for n in f.notes:
        print(f"lab: {name}: {n}")
    if f.items:
        print(f"lab: {name}: FAILED (the run's files are in {work})\n  " + "\n  ".join(f.items))
        print("---- program stderr ----\n" + err + "\n---- lab stderr ----\n" + lab_err)
        return 1
    print(f"lab: {name}: passed")
    shutil.rmtree(work, ignore_errors=True)
    return 0


def by_mac(rows, f, what):
    seen = {}
    for row in rows:
        f.check(row["mac"] not in seen, f"{what}: {row['mac']} ({row.get('ssid')!r}) is there twice")
        seen[row["mac"]] = row
    return seen


def check_records(f, want, rows, what):
    """Every AP and cell of the scene once, nothing else, each with the scene's values."""
    got = by_mac(rows, f, what)
    cells = {k: v for k, v in want.items() if isinstance(k, tuple)}
    for mac, (name, rec, extra) in want.items():
        if isinstance(mac, tuple):
            continue
        row = got.pop(mac, None)
        if row is None:
            f.check(False, f"{what}: AP {name} ({mac}, {rec['ssid']!r}) is missing")
            continue
        check_row(f, row, rec, extra, f"{what}: AP {name}")
    for key, (name, rec, extra) in cells.items():
        match = [m for m, row in got.items() if row["network"] == "Ad-hoc" and row["ssid"] == rec["ssid"]]
        f.check(len(match) == 1, f"{what}: ad-hoc cell {name} ({rec['ssid']!r}) found {len(match)} times")
        for m in match:
            check_row(f, got.pop(m), rec, extra, f"{what}: cell {name}")
    f.check(not got, f"{what}: networks the scene does not have: {sorted(got)}")


def check_row(f, row, rec, extra, what):
    for k, v in rec.items():
        f.equal(row.get(k), v, f"{what} {k}")
    lo, hi = LEVEL_RANGE
    f.check(lo <= row.get("signal", -1) <= hi, f"{what} signal {row.get('signal')} outside {LEVEL_RANGE}")
    f.check(row.get("maxsig", -1) >= row.get("signal", 0), f"{what} maxsig below signal")
    f.equal(row.get("noise"), NOISE, f"{what} noise")
    f.equal(row.get("vendor"), "unknown", f"{what} vendor (hwsim's local addresses)")
    f.equal((row.get("latitude"), row.get("longitude")), ("N 0.000000", "E 0.000000"), f"{what} position")
    f.equal(row.get("comments"), "", f"{what} comments")
    for k, v in extra.items():
        if v is None:
            f.check(k not in row, f"{what} {k}: got {row.get(k)!r}, want none")
        elif isinstance(v, set):  # a list whose order is hostapd's, not the scene's
            f.equal(set(str(row.get(k, "")).split(", ")), v, f"{what} {k}")
        else:
            f.equal(row.get(k), v, f"{what} {k}")


def parse_date(text):
    if isinstance(text, datetime.datetime):
        return text.replace(tzinfo=datetime.timezone.utc).timestamp()
    return datetime.datetime.strptime(text, "%Y-%m-%dT%H:%M:%SZ").replace(tzinfo=datetime.timezone.utc).timestamp()


def check_neighbourhood(f, scene, info, rows, log, err):
    want = expected(scene, info["radios"])
    check_records(f, want, rows, "JSON lines")
    check_records(f, want, log, "lastlog.plist")
    f.check("asking the kernel for a fresh scan every cycle" in err, "it did not say it triggers scans itself")
    for row in rows:
        d = parse_date(row["date"])
        f.check(info["started"] - 2 <= d <= info["ended"] + 2, f"{row['mac']} date {row['date']} outside the run")


def steps_of(scene, action, name=None):
    return [t for t, a, n in scene["steps"] if a == action and (name is None or n == name)]


def check_change(f, scene, info, rows, log, err):
    want = expected(scene, info["radios"])
    mac = {n: m for m, (n, _, _) in want.items()}
    got = by_mac(rows, f, "JSON lines")
    logged = by_mac(log, f, "lastlog.plist")
    for name in ("steady", "leaving", "late"):
        f.check(mac[name] in got, f"AP {name} never printed")
        f.check(mac[name] in logged, f"AP {name} not in the saved log")
    if f.items:
        return
    back = steps_of(scene, "start", "leaving")[0]
    late = steps_of(scene, "start", "late")[0]
    # Came back: the same entry (printed once, logged once), its date moved on past the return.
    f.check(parse_date(logged[mac["leaving"]]["date"]) >= info["started"] + back - 1,
            f"AP leaving's date {logged[mac['leaving']]['date']} was not updated when it came back")
    f.check(parse_date(got[mac["late"]]["date"]) >= info["started"] + late - 1, "AP late printed before it started")
    f.check(parse_date(logged[mac["steady"]]["date"]) > parse_date(got[mac["steady"]]["date"]),
            "AP steady's date did not move on")
    # A new network's alert is its sound and speech, which a headless run without audio does not show
    # per network; entering the log once (one JSON line, checked above) is what triggers it.
    f.notes.append("the scan table itself is not printed headless: leaving it within two cycles is not checked here")


def check_cached(f, scene, info, rows, log, err):
    want = expected(scene, info["radios"])
    got = by_mac(rows, f, "JSON lines")
    f.check("showing what the kernel already knows" in err, "it did not say it shows cached results")
    f.check("fresh scan every cycle" not in err, "it claims to trigger scans without a capability")
    for m, (name, rec, _) in want.items():
        f.check(m in got, f"AP {name} ({rec['ssid']!r}), started later and found by iw's scans, was not printed")


def check_networkmanager(f, scene, info, rows, log, err):
    want = expected(scene, info["radios"])
    got = by_mac(rows, f, "JSON lines")
    f.check("asking NetworkManager for one" in err, "it did not say it asks NetworkManager for scans")
    for m, (name, rec, _) in want.items():
        f.check(m in got, f"AP {name} ({rec['ssid']!r}), started later, was not found through NetworkManager")


def check_faults(f, scene, info, rows, log, err):
    want = expected(scene, info["radios"])
    for text in ("nl80211: wlan0 is down", "nl80211: wlan0 is up again", "nl80211: wlan0 has gone"):
        f.check(text in err, f"no '{text}' on stderr")
    logged = by_mac(log, f, "lastlog.plist")
    for m, (name, _, _) in want.items():
        f.check(m in logged, f"AP {name} lost from the saved log")
    wall = info["ended"] - info["started"]
    # An idle run costs a little CPU per cycle; a spinning worker costs a whole core.
    f.check(info["cpu"] < 0.5 * wall, f"the program used {info['cpu']:.1f} s CPU in {wall:.0f} s: spinning?")


CHECKS = {"neighbourhood": check_neighbourhood, "change": check_change, "cached": check_cached,
          "networkmanager": check_networkmanager, "faults": check_faults}


def main():
    if len(sys.argv) >= 5 and sys.argv[1] == "--inside":
        sep = sys.argv.index("--")
        return inside(sys.argv[2], sys.argv[3], sys.argv[sep + 1:])
    if len(sys.argv) != 2 or sys.argv[1] not in RUNS:
        sys.exit(f"usage: lab_test.py {'|'.join(RUNS)}")
    return run_scene(sys.argv[1])


if __name__ == "__main__":
    sys.exit(main())
