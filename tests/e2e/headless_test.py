#!/usr/bin/env python3
"""End-to-end runs of the real binary without a display.

Each test gets its own HOME and XDG folders, so nothing touches the user's
preferences or log. TARNWICK_BIN names the program; TARNWICK_FIXTURES the
recorded captures (tests/data).
"""
import json
import os
import plistlib
import pty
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

    def replay(self, capture, cycles):
        """Runs a recorded capture headless; returns the JSON records it printed."""
        cap = os.path.join(FIXTURES, "pcap", capture)
        self.assertTrue(os.path.exists(cap), "fixture missing: " + cap)
        r = self.e.run("--source", "pcap:" + cap, "--interval", "0.05", "--cycles", str(cycles))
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
            self.assertLessEqual(set(row) - keys, wireless_numbers | wireless_texts)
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
            r = e.run("--source", "sim", "--interval", "0.3", "--cycles", "6")
            self.assertEqual(r.returncode, 0, r.stderr.decode())
            rows = json_lines(r.stdout)
            self.assertTrue(rows)
            for row in rows:
                self.assertEqual((row["latitude"], row["longitude"]), ("N 4807.038086", "E 1131.000000"))
            after = termios.tcgetattr(slave)
            self.assertEqual(after[4], termios.B9600)
        finally:
            stop.set()
            t.join()
            os.close(master)
            os.close(slave)
            e.close()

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
                self.assertEqual(r.returncode, 0, r.stderr.decode())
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

    def test_bad_arguments_exit_2(self):
        r = self.e.run("--cycles", "x")
        self.assertEqual(r.returncode, 2)
        self.assertIn("--cycles", r.stderr.decode())


if __name__ == "__main__":
    unittest.main()
