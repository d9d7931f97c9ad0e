#!/usr/bin/env python3
"""A fleet on one machine: sensors publishing through a real Mosquitto on
127.0.0.1, with passwords and TLS, and a collector merging them.

Each test makes its broker: a free loopback port, a config, a password file
(mosquitto_passwd) and certificates (openssl), all in a temporary folder.
Every process started is killed at the end, whatever happened; every wait
has a deadline. TARNWICK_BIN names the program. FLEET_TESTS=outage runs the
broker outage case alone (it takes over half a minute).
"""
import datetime
import json
import os
import plistlib
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

BIN = os.environ.get("TARNWICK_BIN", "tarnwick")
USER, PASSWORD = "sensor", "s3cret pass:word"


# The limit fits a loaded 2-core machine; a wait that holds returns at once.
def wait_for(what, pred, limit=30.0, step=0.05):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if pred():
            return
        time.sleep(step)
    raise AssertionError("timed out after %.0f s waiting for %s" % (limit, what))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run(cmd, **kw):
    subprocess.run(cmd, check=True, capture_output=True, timeout=60, **kw)


class Fleet:
    """A broker and the programs of one test, all stopped by close()."""

    def __init__(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="tarnwick-fleet-")
        self.dir = self.tmp.name
        self.procs = []
        self.port = free_port()
        self.broker = None
        self.make_certs()
        self.pwfile = self.path("passwd")
        run(["mosquitto_passwd", "-c", "-b", self.pwfile, USER, PASSWORD])
        os.makedirs(self.path("persist"))
        with open(self.path("mosquitto.conf"), "w") as f:
            f.write("\n".join([
                "per_listener_settings false",
                "allow_anonymous false",
                "password_file " + self.pwfile,
                # Sessions and their queued messages outlive a broker restart.
                "persistence true",
                "persistence_location " + self.path("persist") + "/",
                "max_queued_messages 100000",
                "listener %d 127.0.0.1" % self.port,
                "cafile " + self.path("ca.pem"),
                "certfile " + self.path("server.pem"),
                "keyfile " + self.path("server.key"),
                *(["user root"] if os.geteuid() == 0 else []),
                ""]))
        self.start_broker()
        with open(self.path("credentials"), "w") as f:
            f.write("%s:%s\n" % (USER, PASSWORD))
        os.chmod(self.path("credentials"), 0o600)

    def path(self, *p):
        return os.path.join(self.dir, *p)

    def make_certs(self):
        ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
        for ca in ("ca", "otherca"):
            run(["openssl", "req", "-x509", *ec, "-keyout", self.path(ca + ".key"), "-out",
                 self.path(ca + ".pem"), "-days", "2", "-subj", "/CN=tarnwick test " + ca])
        run(["openssl", "req", *ec, "-keyout", self.path("server.key"), "-out", self.path("server.csr"),
             "-subj", "/CN=127.0.0.1"])
        with open(self.path("san.ext"), "w") as f:
            f.write("subjectAltName=IP:127.0.0.1,DNS:localhost,DNS:127.0.0.1\n")
        run(["openssl", "x509", "-req", "-in", self.path("server.csr"), "-CA", self.path("ca.pem"), "-CAkey",
             self.path("ca.key"), "-CAcreateserial", "-out", self.path("server.pem"), "-days", "2",
             "-extfile", self.path("san.ext")])

    def start_broker(self):
        self.broker_log = open(self.path("mosquitto.log"), "ab")
        self.broker = subprocess.Popen(["mosquitto", "-c", self.path("mosquitto.conf")], stdout=self.broker_log,
                                       stderr=subprocess.STDOUT)
        self.broker_log.close()
        self.procs.append(self.broker)

        def listening():
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=0.2).close()
                return True
            except OSError:
                return False
        wait_for("mosquitto listening on port %d" % self.port, listening)

    def stop_broker(self):
        self.broker.send_signal(signal.SIGTERM)  # saves the sessions
        self.broker.wait(timeout=10)

    def env(self, name, password=None):
        root = self.path("home-" + name)
        env = dict(os.environ)
        env.update(HOME=root, XDG_CONFIG_HOME=os.path.join(root, "config"), XDG_DATA_HOME=os.path.join(root, "data"),
                   XDG_STATE_HOME=os.path.join(root, "state"), QT_QPA_PLATFORM="offscreen",
                   PULSE_SERVER="unix:/nonexistent")
        env.pop("DISPLAY", None)
        env.pop("TARNWICK_MQTT_PASSWORD", None)
        if password is not None:
            env["TARNWICK_MQTT_PASSWORD"] = password
        prefs = os.path.join(root, "config", "tarnwick")
        os.makedirs(prefs, exist_ok=True)
        with open(os.path.join(prefs, "preferences.plist"), "wb") as f:
            plistlib.dump({"saveLog": "NO"}, f)
        return env

    def url(self, topic):
        return "mqtts://%s@127.0.0.1:%d/%s" % (USER, self.port, topic)

    def start(self, name, *args, password=None, ca="ca.pem", credentials=True):
        """The program, headless, as NAME; stdout and stderr to files."""
        out = open(self.path(name + ".out"), "wb")
        err = open(self.path(name + ".err"), "wb")
        cmd = [BIN, "--headless", "--mqtt-ca", self.path(ca), *args]
        if credentials:
            cmd += ["--mqtt-credentials", self.path("credentials")]
        p = subprocess.Popen(cmd, env=self.env(name, password), stdout=out, stderr=err)
        out.close(), err.close()
        p.name = name
        self.procs.append(p)
        return p

    def sensor(self, name, seed, cycles, interval="0.3", **kw):
        return self.start(name, "--source", "sim:%d" % seed, "--publish", self.url("site"), "--sensor", name,
                          "--interval", interval, "--cycles", str(cycles), "--save", self.path(name + ".plist"), **kw)

    def collector(self, *args):
        return self.start("collector", "--source", self.url("site/#"), "--interval", "0.3",
                          "--save", self.path("collector.plist"), *args)

    def text(self, name, ext="err"):
        with open(self.path(name + "." + ext), "rb") as f:
            return f.read().decode(errors="replace")

    def printed(self, name):
        return [json.loads(x) for x in self.text(name, "out").splitlines() if x.strip()]

    def spool(self, name):
        """The bytes a sensor's spool holds on disk: its segments, and an earlier version's file."""
        folder = self.path("home-" + name, "state", "tarnwick", "spool-%s" % name)
        files = [os.path.join(folder, x) for x in os.listdir(folder)] if os.path.isdir(folder) else []
        files = [x for x in files + [folder + ".bin"] if os.path.isfile(x)]
        return sum(os.path.getsize(x) for x in files)

    def finish(self, p, limit=30):
        """Waits for P to end by itself; fails, killing it, after the limit."""
        try:
            return p.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            p.kill()
            raise AssertionError("%s did not end within %d s:\n%s" % (p.name, limit, self.text(p.name)[-3000:]))

    def quit(self, p):
        p.send_signal(signal.SIGTERM)
        return self.finish(p)

    def pub(self, topic, payload=None, file=None):
        cmd = ["mosquitto_pub", "-h", "127.0.0.1", "-p", str(self.port), "--cafile", self.path("ca.pem"),
               "-u", USER, "-P", PASSWORD, "-q", "1", "-t", topic]
        cmd += ["-f", file] if file else ["-m", payload]
        run(cmd)

    def close(self):
        for p in self.procs:
            if p.poll() is None:
                p.kill()
                p.wait(timeout=10)
        self.tmp.cleanup()


def load(path):
    with open(path, "rb") as f:
        return {x["mac"]: x for x in plistlib.load(f)}


def message(sensor, macs, time_=1766115600.0, level=50, where=None):
    nets = [{"signal": level, "maxsig": level, "noise": 15, "network": "Managed", "channel": 6, "mac": m,
             "date": "2026-12-19T03:40:00Z", "wep": "No", "vendor": "unknown", "ssid": "x", "latitude": "N 0",
             "longitude": "E 0", "comments": ""} for m in macs]
    m = {"tarnwick": 1, "sensor": sensor, "time": time_, "fix": where is not None, "networks": nets}
    if where:
        m["latitude"], m["longitude"] = where
    return json.dumps(m)


@unittest.skipIf(os.environ.get("FLEET_TESTS") == "outage", "outage case alone")
class FleetTest(unittest.TestCase):
    def setUp(self):
        self.f = Fleet()

    def tearDown(self):
        self.f.close()

    def test_three_sensors_give_one_log(self):
        f = self.f
        c = f.collector()
        wait_for("the collector connected", lambda: "Collecting from" in f.text("collector") and
                 ": connected" in f.text("collector"))
        sensors = [f.sensor("s%d" % i, seed=i, cycles=8) for i in (1, 2, 3)]
        for s in sensors:
            self.assertEqual(f.finish(s, 60), 0, f.text(s.name))
        logs = {s.name: load(f.path(s.name + ".plist")) for s in sensors}
        union = set().union(*logs.values())
        # One network three sensors hear, with clocks far off: the strongest
        # names it, with its own time and place; the log's date is ours.
        shared = "00:0C:41:AA:AA:AA"
        before = time.time()
        for name, level, when in (("x1", 40, 1e9), ("x2", 70, 1e9 + 60), ("x3", 55, 1e9 + 120)):
            f.pub("site/" + name, message(name, [shared], when, level, ("N 52.%d" % level, "E 4.%d" % level)))
        union.add(shared)
        wait_for("the collector printed all %d networks" % len(union),
                 lambda: {x["mac"] for x in f.printed("collector")} >= union)
        self.assertEqual(f.quit(c), 0, f.text("collector"))
        merged = load(f.path("collector.plist"))
        self.assertEqual(set(merged), union)
        x = merged.pop(shared)
        union.remove(shared)
        self.assertEqual((x["sensor"], x["maxsig"], x["sensorlatitude"], x["sensorlongitude"]),
                         ("x2", 70, "N 52.70", "E 4.70"))
        utc = lambda d: d.replace(tzinfo=datetime.timezone.utc).timestamp()  # plistlib's dates are naive UTC
        self.assertEqual(utc(x["sensortime"]), 1e9 + 60)
        self.assertGreaterEqual(utc(x["date"]), int(before))
        for mac, entry in merged.items():
            heard = {n: log[mac] for n, log in logs.items() if mac in log}
            best = max(x["maxsig"] for x in heard.values())
            self.assertEqual(entry["maxsig"], best, mac)
            self.assertIn(entry["sensor"], [n for n, x in heard.items() if x["maxsig"] == best], mac)
            some = next(iter(heard.values()))
            for k in ("ssid", "channel", "wep", "vendor", "network"):
                self.assertEqual(entry[k], some[k], (mac, k))
            self.assertIsInstance(entry["sensortime"], type(some["date"]))
        for s in sensors:
            self.assertEqual(f.spool(s.name), 0, s.name)

    def test_wrong_password_and_wrong_ca_spool_with_a_clear_status(self):
        # A broker that refuses the sensor fails the run; one it cannot trust
        # is as a broker away: the spool keeps the messages for the next run.
        f = self.f
        cases = [("badpass", dict(password="wrong"), "refused the user name or password", 1),
                 ("badca", dict(ca="otherca.pem"), "TLS", 0)]
        for name, kw, says, status in cases:
            s = f.sensor(name, seed=4, cycles=4, interval="0.2", **kw)
            self.assertEqual(f.finish(s, 60), status, f.text(name))
            err = f.text(name)
            self.assertIn(says, err, name)
            if status:
                self.assertRegex(err, r"Publishing to 127\.0\.0\.1:\d+ failed: the broker refused the user name or "
                                 r"password", name)
            self.assertRegex(err, r"Status: Publishing to 127\.0\.0\.1:\d+: spooling \(\d+ messages?\): ", name)
            self.assertGreater(f.spool(name), 0, name)

    def test_a_fifo_in_the_spools_place_is_refused_at_start(self):
        f = self.f
        state = f.path("home-fifo", "state", "tarnwick")
        os.makedirs(state)
        os.mkfifo(os.path.join(state, "spool-fifo.bin"))
        s = f.sensor("fifo", seed=4, cycles=2)
        self.assertEqual(f.finish(s, 30), 2, f.text("fifo"))
        self.assertIn("spool-fifo.bin is a FIFO", f.text("fifo"))

    def test_a_collector_the_broker_refuses_exits_1_when_its_cycles_end(self):
        f = self.f
        c = f.start("collector", "--source", f.url("site/#"), "--interval", "0.1", "--cycles", "3",
                    password="wrong")
        self.assertEqual(f.finish(c, 60), 1, f.text("collector"))
        err = f.text("collector")
        self.assertRegex(err, r"Status: Collecting from 127\.0\.0\.1:\d+: not connected: the broker refused the "
                              r"user name or password")
        self.assertRegex(err, r"Collecting from mqtts://127\.0\.0\.1:\d+/site/# failed: the broker refused the "
                              r"user name or password")
        # Taken, the same collector ends well.
        c = f.start("collector", "--source", f.url("site/#"), "--interval", "0.1", "--cycles", "3")
        self.assertEqual(f.finish(c, 60), 0, f.text("collector"))
        self.assertNotIn("failed", f.text("collector"))

    def test_bad_messages_are_dropped_and_counted(self):
        f = self.f
        c = f.collector()
        wait_for("the collector connected", lambda: ": connected" in f.text("collector"))
        big = f.path("big.json")
        with open(big, "w") as fh:
            fh.write(message("big", ["00:0C:41:00:00:01"]).replace('"fix"', '"pad":"%s","fix"' % ("x" * (1 << 20))))
        many = f.path("many.json")
        with open(many, "w") as fh:
            fh.write(message("many", ["00:0C:41:%02X:%02X:01" % (i >> 8, i & 255) for i in range(10001)]))
        bad = [("site/junk", "not json at all", None),
               ("site/big", None, big),
               ("site/many", None, many),
               ("site/deep", '{"tarnwick":1,"sensor":"deep","time":1,"networks":[{"mac":"00:0C:41:00:00:02",'
                             '"x":' + "[" * 50 + "]" * 50 + "}]}", None),
               ("site/markup", message("<b>x</b>", ["00:0C:41:00:00:03"]), None),
               ("site/someone", message("else", ["00:0C:41:00:00:04"]), None),
               ("site/lower", message("lower", ["00:0c:41:00:00:05"]), None)]
        # Values no network can have: each drops its message, as the malformed ones above.
        for n, (k, v) in enumerate([("channel", -5), ("freq", -1), ("width", 10 ** 18), ("stations", -2 ** 31),
                                    ("ssid", "x" * 5000), ("ssid", "x" * 33), ("utilisation", 101),
                                    ("stations", 65536)]):
            m = json.loads(message("odd%d" % n, ["00:0C:41:00:01:%02X" % n]))
            m["networks"][0][k] = v
            bad.append(("site/odd%d" % n, json.dumps(m), None))
        bad.append(("site/far", message("far", ["00:0C:41:00:02:01"], where=("N 99999.0<b>", "E 1131.0")), None))
        self.assertEqual(len(bad), 16, "the log names the count at 1-10 and then at powers of two")
        for topic, payload, file in bad:
            f.pub(topic, payload, file)
        f.pub("site/good", message("good", ["00:0C:41:00:00:09"]))
        wait_for("the good message merged", lambda: any(x["mac"] == "00:0C:41:00:00:09"
                                                         for x in f.printed("collector")))
        self.assertIsNone(c.poll(), "the collector ended")
        err = f.text("collector")
        self.assertIn("message dropped (%d so far)" % len(bad), err)
        self.assertEqual([x["mac"] for x in f.printed("collector")], ["00:0C:41:00:00:09"])
        self.assertEqual(f.quit(c), 0, err)


@unittest.skipUnless(os.environ.get("FLEET_TESTS") == "outage", "FLEET_TESTS=outage runs it")
class OutageTest(unittest.TestCase):
    def setUp(self):
        self.f = Fleet()

    def tearDown(self):
        self.f.close()

    def test_broker_away_20_s_loses_nothing_and_the_spool_empties_in_order(self):
        f = self.f
        c = f.collector()
        wait_for("the collector connected", lambda: ": connected" in f.text("collector"))
        # A watcher with a session of its own sees every message the broker passes, in order.
        watch_out = open(f.path("watch.out"), "wb")
        watch = subprocess.Popen(["mosquitto_sub", "-h", "127.0.0.1", "-p", str(f.port), "--cafile",
                                  f.path("ca.pem"), "-u", USER, "-P", PASSWORD, "-q", "1", "-c", "-i", "watch",
                                  "-t", "site/#", "-v"], stdout=watch_out, stderr=subprocess.STDOUT)
        watch.name = "watch"
        f.procs.append(watch)
        # 45 s at 0.3 s: the sensor outlives the outage by far more than the
        # test's own steps around it take on a loaded machine.
        cycles = 150
        s = f.sensor("s1", seed=7, cycles=cycles)
        wait_for("a few cycles through", lambda: f.text("watch", "out").count("\n") >= 5)
        f.stop_broker()
        wait_for("the sensor spooling", lambda: "spooling (" in f.text("s1") and f.spool("s1") > 0)
        time.sleep(20)
        self.assertGreater(f.spool("s1"), 0)
        self.assertIsNone(s.poll(), "the sensor ended while the broker was away: " + f.text("s1")[-2000:])
        f.start_broker()
        # mosquitto_sub may have ended with its broker; it comes back for its session.
        if watch.poll() is not None:
            watch = subprocess.Popen(watch.args, stdout=watch_out, stderr=subprocess.STDOUT)
            watch.name = "watch"
            f.procs.append(watch)
        self.assertEqual(f.finish(s, 90), 0, f.text("s1"))
        self.assertEqual(f.spool("s1"), 0)
        log = load(f.path("s1.plist"))
        wait_for("the collector printed all %d networks" % len(log),
                 lambda: {x["mac"] for x in f.printed("collector")} >= set(log), 30)

        def times():
            return [json.loads(line.split(" ", 1)[1])["time"] for line in f.text("watch", "out").splitlines()
                    if line.startswith("site/s1 ")]
        wait_for("the watcher got all %d cycles" % cycles, lambda: len(set(times())) >= cycles, 30)
        watch_out.close()
        t = times()
        self.assertEqual(len(set(t)), cycles)
        self.assertEqual(t, sorted(t), "messages out of order")
        self.assertEqual(f.quit(c), 0, f.text("collector"))
        merged = load(f.path("collector.plist"))
        self.assertEqual(set(merged), set(log))
        for mac, entry in log.items():
            self.assertEqual(merged[mac]["maxsig"], entry["maxsig"], mac)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
