#!/usr/bin/env python3
"""End-to-end runs of the real binary without a display.

Each test gets its own HOME and XDG folders, so nothing touches the user's
preferences or log. TARNWICK_BIN names the program; TARNWICK_FIXTURES the
recorded captures (tests/data).
"""
import csv
import errno
import io
import json
import os
import plistlib
import pty
import resource
import shutil
import signal
import subprocess
import tempfile
import termios
import threading
import time
import unittest

BIN = os.environ.get("TARNWICK_BIN", "tarnwick")
FIXTURES = os.environ.get("TARNWICK_FIXTURES", "")


class Env:
    def __init__(self, save_log=True, prefs=None):
        self.tmp = tempfile.TemporaryDirectory(prefix="tarnwick-e2e-")
        root = self.tmp.name
        self.env = dict(os.environ)
        self.env.update(HOME=root, XDG_CONFIG_HOME=os.path.join(root, "config"),
                        XDG_DATA_HOME=os.path.join(root, "data"), QT_QPA_PLATFORM="offscreen",
                        PULSE_SERVER="unix:/nonexistent")
        self.env.pop("DISPLAY", None)
        prefs_dir = os.path.join(root, "config", "tarnwick")
        os.makedirs(prefs_dir)
        with open(os.path.join(prefs_dir, "preferences.plist"), "wb") as f:
            plistlib.dump(dict({"saveLog": "YES" if save_log else "NO"}, **(prefs or {})), f)
        self.lastlog = os.path.join(root, "data", "tarnwick", "lastlog.plist")

    def run(self, *args, timeout=60):
        return subprocess.run([BIN, "--headless", *args], env=self.env, capture_output=True,
                              timeout=timeout)

    def start(self, *args, deadline=60):
        # stderr goes to a file: only stdout is read while the program runs.
        self.stderr = open(os.path.join(self.tmp.name, "stderr.txt"), "w+b")
        p = subprocess.Popen([BIN, "--headless", *args], env=self.env, stdout=subprocess.PIPE,
                             stderr=self.stderr)
        # A blocking read of a hung program ends at the deadline: the kill
        # closes its stdout, and the test fails on what it did not get.
        self.watchdog = threading.Timer(deadline, p.kill)
        self.watchdog.daemon = True
        self.watchdog.start()
        return p

    def stderr_text(self):
        self.stderr.seek(0)
        return self.stderr.read().decode(errors="replace")

    def close(self):
        if getattr(self, "watchdog", None):
            self.watchdog.cancel()
        if getattr(self, "stderr", None):
            self.stderr.close()
        self.tmp.cleanup()


def json_lines(stdout):
    return [json.loads(line) for line in stdout.decode("utf-8").splitlines() if line.strip()]


def load_log(path):
    with open(path, "rb") as f:
        return plistlib.load(f)


class Headless(unittest.TestCase):
    def setUp(self):
        self.e = Env()

    def tearDown(self):
        self.e.close()

    def replay(self, capture, cycles, *more):
        """Runs a recorded capture headless; returns the JSON records it printed."""
        cap = os.path.join(FIXTURES, "pcap", capture)
        self.assertTrue(os.path.exists(cap), "fixture missing: " + cap)
        r = self.e.run("--source", "pcap:" + cap, "--interval", "0.05", "--cycles", str(cycles), *more)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        return json_lines(r.stdout)

    def test_sim_cycles_print_json_and_save_the_log(self):
        r = self.e.run("--source", "sim", "--interval", "0.2", "--cycles", "20")
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        rows = json_lines(r.stdout)
        self.assertGreater(len(rows), 5)
        keys = {"signal", "maxsig", "noise", "network", "channel", "mac", "date", "wep", "vendor",
                "ssid", "latitude", "longitude", "comments"}
        wireless_numbers = {"freq", "center_freq", "width", "stations", "utilisation"}
        wireless_texts = {"security", "akm", "pairwise", "group", "wpa_akm", "wpa_pairwise", "mfp", "band",
                          "generation", "wps", "wps_state", "hidden", "country", "local_mac"}
        for row in rows:
            self.assertLessEqual(keys, set(row))
            # A new network also has its first-seen date (and no best position: no GPS here).
            self.assertIn("firstseen", row)
            self.assertLessEqual(set(row) - keys - {"firstseen"}, wireless_numbers | wireless_texts)
            for k in set(row) & wireless_numbers:
                self.assertIsInstance(row[k], int, k)
            for k in set(row) & wireless_texts:
                self.assertIsInstance(row[k], str, k)
                self.assertNotEqual(row[k], "", k)
            self.assertIsInstance(row["signal"], int)
            self.assertRegex(row["date"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
            self.assertIn(row["network"], ("Managed", "Ad-hoc"))
        # The awkward names come through intact.
        # The mix of today's networks, on all three bands.
        self.assertLessEqual({"Open", "WPA2", "WPA3"}, {row.get("security") for row in rows})
        self.assertLessEqual({"2.4 GHz", "5 GHz", "6 GHz"}, {row.get("band") for row in rows})
        names = {row["ssid"] for row in rows}
        self.assertIn("<b>bold</b>", names)
        self.assertIn("line\nfeed", names)
        self.assertIn("", names)
        log = load_log(self.e.lastlog)
        self.assertEqual(sorted(x["mac"] for x in log), sorted(x["mac"] for x in rows))
        # The wireless keys round-trip: the saved log holds what the JSON lines told, typed alike.
        saved = {x["mac"]: x for x in log}
        for row in rows:
            for k in set(row) & (wireless_numbers | wireless_texts):
                self.assertEqual(saved[row["mac"]].get(k), row[k], k)
        self.assertEqual(len({x["mac"] for x in rows}), len(rows))

    def test_sigterm_mid_run_saves_the_log(self):
        p = self.e.start("--source", "sim", "--interval", "0.1")
        first = p.stdout.readline()  # a network entered the log
        self.assertTrue(first, "no network was printed within the deadline: " + self.e.stderr_text())
        time.sleep(0.5)
        p.send_signal(signal.SIGTERM)
        # Read through the buffered reader: readline may already hold later
        # lines, which communicate() would skip.
        out = p.stdout.read()
        p.stdout.close()
        self.assertEqual(p.wait(timeout=30), 0, self.e.stderr_text())
        macs = {json.loads(first)["mac"]} | {x["mac"] for x in json_lines(out)}
        self.assertEqual({x["mac"] for x in load_log(self.e.lastlog)}, macs)

    def test_save_off_writes_no_lastlog(self):
        e = Env(save_log=False)
        try:
            r = e.run("--source", "sim", "--interval", "0.1", "--cycles", "3")
            self.assertEqual(r.returncode, 0, r.stderr.decode())
            self.assertFalse(os.path.exists(e.lastlog))
        finally:
            e.close()

    def test_restore_open_save_and_export(self):
        r = self.e.run("--source", "sim:3", "--interval", "0.1", "--cycles", "5")
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        first = load_log(self.e.lastlog)
        out = os.path.join(self.e.tmp.name, "copy.plist")
        txt = os.path.join(self.e.tmp.name, "export.txt")
        other = os.path.join(self.e.tmp.name, "other.plist")
        with open(other, "wb") as f:
            plistlib.dump([{"mac": "02:00:00:00:00:01", "ssid": "opened", "maxsig": 1}], f)
        r = self.e.run("--source", "sim:3", "--cycles", "0", "--open", other, "--save", out,
                       "--export", txt)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        saved = load_log(out)
        self.assertEqual([x["mac"] for x in saved], [x["mac"] for x in first] + ["02:00:00:00:00:01"])
        # The quit came before the merges were done: both files were merged first, and said so.
        err = r.stderr.decode()
        for text in ("Restoring networks\u2026", "Restoring {:,} networks\u2026".format(len(first)),
                     "Opening 1 network\u2026"):
            self.assertIn(text, err)
        with open(txt, encoding="utf-8") as f:
            lines = f.read().splitlines()
        self.assertEqual(len(lines), 4 + len(saved))

    def test_no_card_exits_1_with_the_alert(self):
        if any(os.path.exists(f"/sys/class/net/{n}/phy80211") for n in os.listdir("/sys/class/net")):
            self.skipTest("this machine has a Wi-Fi card")
        r = self.e.run()
        self.assertEqual(r.returncode, 1)
        err = r.stderr.decode()
        self.assertIn("Error opening airport", err)
        self.assertIn("No airport card detected.", err)
        self.assertFalse(os.path.exists(self.e.lastlog))
        # Why, and how to go on.
        self.assertIn("--source sim", err)

    def test_version_and_the_export_creator_line_agree(self):
        r = subprocess.run([BIN, "--version"], capture_output=True, timeout=30)
        self.assertEqual(r.returncode, 0)
        version = r.stdout.decode().strip().split(" ", 1)[1]
        out = os.path.join(self.e.tmp.name, "v.txt")
        r = self.e.run("--source", "sim", "--cycles", "1", "--interval", "0.1", "--export", out)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(out, encoding="utf-8") as f:
            self.assertEqual(f.readline(), f"# $Creator: Tarnwick {version}\n")

    def test_capture_replay_lists_its_access_points(self):
        rows = {x["mac"]: x for x in self.replay("aircrack-ng_wep.shared.key.authentication.cap", 10)}
        self.assertIn("00:14:6C:7E:40:80", rows)
        teddy = rows["00:14:6C:7E:40:80"]
        self.assertEqual((teddy["ssid"], teddy["wep"], teddy["channel"], teddy["network"]),
                         ("teddy", "Yes", 9, "Managed"))
        # Privacy without an RSN or WPA element, no HT: a legacy WEP network.
        self.assertEqual((teddy["security"], teddy["band"], teddy["freq"], teddy["width"]),
                         ("WEP", "2.4 GHz", 2452, 20))
        self.assertNotIn("generation", teddy)

    def test_gps_on_a_pty_positions_the_records_and_the_line_is_restored(self):
        master, slave = pty.openpty()
        path = os.ttyname(slave)
        attrs = termios.tcgetattr(slave)
        attrs[4] = attrs[5] = termios.B9600
        termios.tcsetattr(slave, termios.TCSANOW, attrs)
        e = Env(prefs={"useGPS": "YES", "gpsDevice": path})
        stop = threading.Event()

        def feed():
            line = b"$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n"
            while not stop.is_set():
                try:
                    os.write(master, b"$GPRMC,1,A,9999.000,S,09999.000,W*00\r\n" + line)
                except OSError:
                    return
                time.sleep(0.1)

        t = threading.Thread(target=feed, daemon=True)
        t.start()
        try:
            out = {f: os.path.join(e.tmp.name, "run." + f) for f in ("kml", "gpx", "csv", "txt")}
            exports = [a for f in ("kml", "csv", "txt") for a in ("--export", out[f])]
            r = e.run("--source", "sim", "--interval", "0.3", "--cycles", "6", *exports,
                      "--export", os.path.join(e.tmp.name, "run.gpx"), "--format", "gpx")
            self.assertEqual(r.returncode, 0, r.stderr.decode())
            rows = json_lines(r.stdout)
            self.assertTrue(rows)
            # The first cycle comes at once, maybe before the first fix: a network it
            # enters is printed without a position; later cycles give the log the fix.
            for row in rows:
                self.assertIn((row["latitude"], row["longitude"]),
                              [("N 4807.038000", "E 1131.000000"), ("N 0.000000", "E 0.000000")])
            after = termios.tcgetattr(slave)
            self.assertEqual(after[4], termios.B9600)
            # Those heard only then have no position in the log, and no place on a map.
            placed = {x["mac"] for x in load_log(e.lastlog) if x.get("bestlatitude", "N 0.000000") != "N 0.000000"}
            self.assertTrue(placed)
            self.check_exports(out, rows, placed)
        finally:
            stop.set()
            t.join()
            os.close(master)
            os.close(slave)
            e.close()

    def check_exports(self, out, rows, placed=None):
        """The four exports of a run whose networks were heard at one fix (placed: those
        with a position, when not all)."""
        placed = {x["mac"] for x in rows} if placed is None else placed
        lat, lon = 48 + 7.038 / 60, 11 + 31 / 60
        for fmt in ("kml", "gpx"):
            r = subprocess.run(["gpsbabel", "-i", fmt, "-f", out[fmt], "-o", "unicsv", "-F", "-"],
                               capture_output=True, timeout=60)
            self.assertEqual(r.returncode, 0, r.stderr.decode())
            points = list(csv.DictReader(io.StringIO(r.stdout.decode())))
            self.assertEqual(len(points), len(placed), fmt)
            for p in points:
                self.assertAlmostEqual(float(p["Latitude"]), lat, delta=1e-6)
                self.assertAlmostEqual(float(p["Longitude"]), lon, delta=1e-6)
        with open(out["csv"], newline="", encoding="utf-8") as f:
            table = list(csv.reader(f))
        self.assertTrue(table[0][0] == "WigleWifi-1.6")
        self.assertEqual(table[1], "MAC,SSID,AuthMode,FirstSeen,Channel,Frequency,RSSI,CurrentLatitude,"
                                   "CurrentLongitude,AltitudeMeters,AccuracyMeters,RCOIs,MfgrId,Type".split(","))
        self.assertEqual(sorted(x[0] for x in table[2:]), sorted(x["mac"].lower() for x in rows))
        with open(out["txt"], "rb") as f:
            self.assertEqual(len(f.read().splitlines()), 4 + len(rows))
        # Each opens into an empty log with the same networks, at the same place.
        for fmt in ("csv", "txt"):
            e = Env(save_log=False)
            try:
                saved = os.path.join(e.tmp.name, "back.plist")
                r = e.run("--source", "sim", "--cycles", "0", "--open", out[fmt], "--save", saved)
                self.assertEqual(r.returncode, 0, r.stderr.decode())
                with open(saved, "rb") as f:
                    back = plistlib.load(f)
                self.assertEqual(sorted(x["mac"] for x in back), sorted(x["mac"] for x in rows), fmt)
                # The summary and the CSV keep where a network was first heard.
                first_at_fix = {x["mac"] for x in rows if x["latitude"] != "N 0.000000"}
                for x in back:
                    if x["mac"] in first_at_fix:
                        self.assertEqual((x["bestlatitude"], x["bestlongitude"]), ("N 4807.038000", "E 1131.000000"))
                    self.assertIn("firstseen", x)
            finally:
                e.close()

    def test_a_captures_wigle_csv_has_each_network_with_its_decoded_security(self):
        out = os.path.join(self.e.tmp.name, "capture.CSV")
        rows = self.replay("pypacker_packets_prism.pcap", 60, "--export", out)
        with open(out, newline="", encoding="utf-8") as f:
            table = list(csv.DictReader(f.readlines()[1:]))
        self.assertEqual(sorted(r["MAC"] for r in table), sorted(x["mac"].lower() for x in rows))
        auth = {r["MAC"]: (r["SSID"], r["AuthMode"], r["Channel"], r["Frequency"]) for r in table}
        # As tshark decodes the capture's RSN and WPA elements.
        self.assertEqual(auth["60:33:4b:e8:0a:49"], ("Lovepoint", "[WPA2-PSK-CCMP][ESS]", "1", "2412"))
        self.assertEqual(auth["00:24:fe:44:f2:04"], ("ZEMS", "[WPA-PSK-CCMP][WPA2-PSK-CCMP][ESS]", "1", "2412"))
        self.assertEqual(auth["00:15:fa:b3:14:a0"], ("Pegasus", "[ESS]", "11", "2462"))

    def test_prism_capture_replay_lists_every_beaconing_network(self):
        rows = {x["mac"]: (x["ssid"], x["channel"], x["wep"], x["network"])
                for x in self.replay("pypacker_packets_prism.pcap", 60)}
        # BSSID, SSID, channel and privacy as tshark decodes the capture.
        want = {
            "60:33:4B:E8:0A:49": ("Lovepoint", 1, "Yes", "Managed"),
            "00:24:FE:44:F2:04": ("ZEMS", 1, "Yes", "Managed"),
            "00:0B:6B:30:5B:77": ("SPP-AP", 4, "Yes", "Managed"),
            "00:21:29:93:C6:55": ("SMART Showroom", 9, "Yes", "Managed"),
            "00:15:FA:B3:14:A0": ("Pegasus", 11, "No", "Managed"),
            "00:15:FA:B3:15:60": ("Pegasus", 11, "No", "Managed"),
            "00:15:FA:B3:15:C0": ("Pegasus", 11, "No", "Managed"),
            "00:15:0C:D6:C3:F6": ("De-Mail", 11, "Yes", "Managed"),
        }
        self.assertEqual(rows, want)
        # Security and band as tshark decodes the elements (wlan.rsn.akms.type, wlan.wfa.ie.wpa.version).
        log = {x["mac"]: (x.get("security"), x.get("band")) for x in load_log(self.e.lastlog)}
        security = {"60:33:4B:E8:0A:49": "WPA2", "00:24:FE:44:F2:04": "WPA/WPA2", "00:0B:6B:30:5B:77": "WPA/WPA2",
                    "00:21:29:93:C6:55": "WPA/WPA2", "00:15:FA:B3:14:A0": "Open", "00:15:FA:B3:15:60": "Open",
                    "00:15:FA:B3:15:C0": "Open", "00:15:0C:D6:C3:F6": "WPA2"}
        self.assertEqual(log, {mac: (s, "2.4 GHz") for mac, s in security.items()})

    def bad_logs(self):
        """(what, path, memory figure or None) for files Open and the restore must refuse."""
        root = self.e.tmp.name
        huge = os.path.join(root, "huge.plist")
        with open(huge, "wb") as f:
            f.write(plistlib.dumps([{"mac": "02:00:00:00:00:09"}])[:-len(b"</array>\n</plist>\n")])
        os.truncate(huge, 600 << 20)  # sparse, over any size a log once could not pass
        cut = os.path.join(root, "cut.plist")
        with open(cut, "wb") as f:
            f.write(plistlib.dumps([{"mac": "02:00:00:00:00:0%d" % i} for i in range(5)])[:150])
        return [("too large for memory", huge, str(100 << 20)), ("damaged", cut, None)]

    def test_unreadable_lastlog_is_kept_aside_and_never_overwritten(self):
        for n, (what, bad, memory) in enumerate(self.bad_logs()):
            with self.subTest(what):
                os.makedirs(os.path.dirname(self.e.lastlog), exist_ok=True)
                os.replace(bad, self.e.lastlog)
                size = os.path.getsize(self.e.lastlog)
                env = dict(self.e.env)
                if memory:
                    env["TARNWICK_MEMAVAILABLE_BYTES"] = memory
                r = subprocess.run([BIN, "--headless", "--source", "sim", "--interval", "0.1", "--cycles", "3"],
                                   env=env, capture_output=True, timeout=60)
                # The run goes on, and its status says the log it had was not restored.
                self.assertEqual(r.returncode, 1, r.stderr.decode())
                aside = self.e.lastlog + (".bad" if n == 0 else ".bad.%d" % n)
                err = r.stderr.decode()
                self.assertIn("Saved log not restored", err)
                self.assertIn(aside, err)
                self.assertEqual(os.path.getsize(aside), size)
                self.assertEqual({x["mac"] for x in load_log(self.e.lastlog)},
                                 {x["mac"] for x in json_lines(r.stdout)})
        self.assertEqual(os.path.getsize(self.e.lastlog + ".bad"), 600 << 20)

    def test_failed_open_exits_1_and_leaves_the_outputs_and_the_log(self):
        r = self.e.run("--source", "sim:3", "--interval", "0.1", "--cycles", "3")
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        with open(self.e.lastlog, "rb") as f:
            lastlog = f.read()
        out = os.path.join(self.e.tmp.name, "out.plist")
        txt = os.path.join(self.e.tmp.name, "export.txt")
        with open(out, "wb") as f:
            f.write(b"an earlier save")
        for what, bad, memory in self.bad_logs():
            with self.subTest(what):
                env = dict(self.e.env)
                if memory:
                    env["TARNWICK_MEMAVAILABLE_BYTES"] = memory
                r = subprocess.run([BIN, "--headless", "--source", "sim:3", "--cycles", "0", "--open", bad,
                                    "--save", out, "--export", txt], env=env, capture_output=True, timeout=60)
                self.assertEqual(r.returncode, 1, r.stderr.decode())
                self.assertIn("File read %s failed" % bad, r.stderr.decode())
                with open(out, "rb") as f:
                    self.assertEqual(f.read(), b"an earlier save")
                self.assertFalse(os.path.exists(txt))
                with open(self.e.lastlog, "rb") as f:
                    self.assertEqual(f.read(), lastlog)

    def test_a_file_opened_in_part_exits_1_and_keeps_what_it_took(self):
        bad = os.path.join(self.e.tmp.name, "part.csv")
        with open(bad, "w") as f:
            f.write("WigleWifi-1.4,appRelease=2.26\n"
                    "MAC,SSID,AuthMode,FirstSeen,Channel,RSSI,CurrentLatitude,CurrentLongitude,AltitudeMeters,"
                    "AccuracyMeters,Type\n"
                    "02:00:00:00:00:01,kept,[WPA2-PSK-CCMP][ESS],2019-03-02 10:15:01,6,-61,42.3,13.3,702.0,4.0,WIFI\n"
                    "02:00:00:00:00:02,%s,[ESS],2019-03-02 10:15:02,6,-61,42.3,13.3,702.0,4.0,WIFI\n" % ("x" * 33))
        out = os.path.join(self.e.tmp.name, "part.plist")
        r = self.e.run("--source", "sim:3", "--cycles", "0", "--open", bad, "--save", out)
        self.assertEqual(r.returncode, 1, r.stderr.decode())
        self.assertIn("part.csv line 4: the SSID is longer than 32 bytes", r.stderr.decode())
        self.assertEqual([x["mac"] for x in load_log(out)], ["02:00:00:00:00:01"])

    def test_bad_arguments_exit_2(self):
        r = self.e.run("--cycles", "x")
        self.assertEqual(r.returncode, 2)
        self.assertIn("--cycles", r.stderr.decode())


class WriteFailures(unittest.TestCase):
    """A file asked for that cannot be written: named on stderr with the
    system's reason, the other files written all the same, exit status 1."""

    def setUp(self):
        self.e = Env()
        root = self.e.tmp.name
        self.plain_file = os.path.join(root, "a-file")
        with open(self.plain_file, "w") as f:
            f.write("not a folder")
        self.missing = os.path.join(root, "no such folder")
        self.out = os.path.join(root, "out")
        os.makedirs(self.out)

    def tearDown(self):
        self.e.close()

    def outputs(self):
        # What every run asks for: a save and an export of each format.
        o = self.out
        return {"save": os.path.join(o, "saved.plist"), "txt": os.path.join(o, "run.txt"),
                "csv": os.path.join(o, "run.csv"), "kml": os.path.join(o, "run.kml"),
                "gpx": os.path.join(o, "run.gpx"), "plist": os.path.join(o, "copy.plist")}

    def args(self, out):
        a = ["--save", out["save"]]
        for k in ("txt", "csv", "kml", "plist"):
            a += ["--export", out[k]]
        return a + ["--export", out["gpx"], "--format", "gpx"]

    def check_written(self, path):
        self.assertTrue(os.path.exists(path), path)
        with open(path, "rb") as f:
            data = f.read()
        if path.endswith(".plist"):
            self.assertTrue(plistlib.loads(data), path)
        else:
            self.assertGreater(len(data), 0, path)

    def test_each_failed_write_is_named_and_the_others_are_written(self):
        enoent, enotdir = os.strerror(errno.ENOENT), os.strerror(errno.ENOTDIR)
        cases = [  # what fails, where it goes instead, the reason
            ("save", os.path.join(self.missing, "saved.plist"), enoent),
            ("save", os.path.join(self.plain_file, "saved.plist"), enotdir),
            ("txt", os.path.join(self.missing, "run.txt"), enoent),
            ("csv", os.path.join(self.plain_file, "run.csv"), enotdir),
            ("kml", os.path.join(self.missing, "run.kml"), enoent),
            ("gpx", os.path.join(self.plain_file, "run.gpx"), enotdir),
            ("plist", os.path.join(self.missing, "copy.plist"), enoent),
        ]
        for what, bad, reason in cases:
            with self.subTest(what=what, reason=reason):
                shutil.rmtree(self.out)
                os.makedirs(self.out)
                out = self.outputs()
                out[what] = bad
                r = self.e.run("--source", "sim:3", "--interval", "0.05", "--cycles", "2", *self.args(out))
                err = r.stderr.decode()
                self.assertEqual(r.returncode, 1, err)
                told = [l for l in err.splitlines() if bad in l]
                self.assertEqual(len(told), 1, err)  # one line, naming the file and the reason
                self.assertIn("could not be written to %s (%s)" % (bad, reason), told[0])
                self.assertEqual(err.count("write array failed"), 1 if bad.endswith(".plist") else 0, err)
                for k, path in out.items():
                    if k != what:
                        self.check_written(path)
                self.check_written(self.e.lastlog)
                self.assertFalse(os.path.exists(self.missing))

    def test_a_failed_save_after_an_open_exits_1_so_the_source_is_kept(self):
        # `--open a --save b && rm a` must not remove a.
        a = os.path.join(self.out, "a.plist")
        with open(a, "wb") as f:
            plistlib.dump([{"mac": "02:00:00:00:00:01", "SSID": "kept"}], f)
        bad = os.path.join(self.missing, "b.plist")
        r = self.e.run("--source", "sim", "--cycles", "0", "--open", a, "--save", bad)
        self.assertEqual(r.returncode, 1, r.stderr.decode())
        self.assertIn("could not be written to %s (%s)" % (bad, os.strerror(errno.ENOENT)), r.stderr.decode())

    def test_a_quit_save_of_the_log_that_fails_exits_1_after_the_others(self):
        env = dict(self.e.env, XDG_DATA_HOME=self.plain_file)  # the log's folder lies under a file
        out = self.outputs()
        r = subprocess.run([BIN, "--headless", "--source", "sim:3", "--interval", "0.05", "--cycles", "2",
                            *self.args(out)], env=env, capture_output=True, timeout=60)
        err = r.stderr.decode()
        self.assertEqual(r.returncode, 1, err)
        lastlog = os.path.join(self.plain_file, "tarnwick", "lastlog.plist")
        self.assertIn("could not be written to %s (%s)" % (lastlog, os.strerror(errno.ENOTDIR)), err)
        self.assertEqual(err.count("write array failed"), 1, err)
        for path in out.values():
            self.check_written(path)

    def test_a_write_cut_short_tells_the_systems_reason(self):
        # A file size limit fails the write itself part-way, as a full disk
        # does: the large property lists fail, the smaller exports fit.
        src = os.path.join(self.out, "big.plist")
        with open(src, "wb") as f:
            plistlib.dump([{"mac": "02:00:00:%02x:%02x:%02x" % (i >> 16, (i >> 8) & 255, i & 255),
                            "SSID": "net %d" % i, "signal": 40, "maxsig": 50, "channel": 6, "wep": "No",
                            "network": "Managed", "comments": ""} for i in range(3000)], f)
        limit = os.path.getsize(src) // 3
        saved, txt, csv_ = (os.path.join(self.out, n) for n in ("saved.plist", "run.txt", "run.csv"))

        def limited():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # kept across exec: the write fails with EFBIG
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
        r = subprocess.run([BIN, "--headless", "--source", "sim", "--cycles", "0", "--open", src, "--save", saved,
                            "--export", txt, "--export", csv_], env=self.e.env, capture_output=True, timeout=60,
                           preexec_fn=limited)
        err = r.stderr.decode()
        self.assertEqual(r.returncode, 1, err)
        for path in (saved, self.e.lastlog):
            self.assertIn("could not be written to %s (%s)" % (path, os.strerror(errno.EFBIG)), err)
            self.assertFalse(os.path.exists(path), path)
        self.assertEqual(err.count("write array failed"), 2, err)
        for path in (txt, csv_):
            self.assertLess(os.path.getsize(path), limit, path)
            self.check_written(path)
        self.assertEqual(sorted(os.listdir(self.out)), ["big.plist", "run.csv", "run.txt"])  # no temporary left

    def test_every_failure_of_one_run_is_told(self):
        out = {k: os.path.join(self.missing, os.path.basename(p)) for k, p in self.outputs().items()}
        r = self.e.run("--source", "sim", "--interval", "0.05", "--cycles", "1", *self.args(out))
        err = r.stderr.decode()
        self.assertEqual(r.returncode, 1, err)
        for path in out.values():
            self.assertIn("could not be written to %s (%s)" % (path, os.strerror(errno.ENOENT)), err)
        self.assertEqual(err.count("write array failed"), 2, err)
        self.check_written(self.e.lastlog)


if __name__ == "__main__":
    unittest.main()
