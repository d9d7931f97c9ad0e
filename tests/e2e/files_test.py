#!/usr/bin/env python3
"""The files and folders the real program makes, on a fresh HOME under umask 022.

Where someone drove is theirs alone: every folder made is 0700, every file
the program keeps for itself 0600. A file the user named keeps the mode it
had. A lastlog.plist that is a symbolic link stays one. Temporaries of saves
whose writer is gone are removed at the next start or save; those of a
writer that may be alive stay. TARNWICK_BIN names the program.
"""
import os
import plistlib
import socket
import stat
import subprocess
import tempfile
import unittest

BIN = os.environ.get("TARNWICK_BIN", "tarnwick")
MARKER = ".tarnwick-tmp-"


def mode(path):
    return stat.S_IMODE(os.lstat(path).st_mode)


def closed_port():
    """A port on 127.0.0.1 nothing listens on: the publisher spools."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def host_tag():
    """The writer's tag for this boot and pid namespace, as the program makes it."""
    with open("/proc/sys/kernel/random/boot_id", "rb") as f:
        key = f.read(1024) + os.readlink("/proc/self/ns/pid").encode()
    h = 2166136261
    for c in key:
        h = ((h ^ c) * 16777619) & 0xFFFFFFFF
    return "%08x" % h


def writer(pid):
    with open("/proc/%d/stat" % pid) as f:
        start = f.read().rsplit(")", 1)[1].split()[19]
    return "%d-%s-%s" % (pid, start, host_tag())


def gone_writer():
    """The writer tag of a process that has ended."""
    p = subprocess.Popen(["sleep", "60"])
    try:
        return writer(p.pid)
    finally:
        p.kill()
        p.wait()


class Files(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="tarnwick-files-")
        self.home = os.path.join(self.tmp.name, "home")
        os.mkdir(self.home, 0o700)
        # No XDG_* variables: the program makes ~/.config, ~/.local/share and ~/.local/state.
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
        self.env.update(HOME=self.home, QT_QPA_PLATFORM="offscreen", PULSE_SERVER="unix:/nonexistent")
        self.env.pop("DISPLAY", None)
        self.umask = os.umask(0o022)

    def tearDown(self):
        os.umask(self.umask)
        self.tmp.cleanup()

    def path(self, *parts):
        return os.path.join(self.home, *parts)

    def run_tarnwick(self, *args):
        r = subprocess.run([BIN, "--headless", "--source", "sim", "--cycles", "3", "--interval", "0.05", *args],
                           env=self.env, capture_output=True, timeout=120)
        return r

    def run_ok(self, *args):
        r = self.run_tarnwick(*args)
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
        return r

    def save_log_on(self):
        """Turns the save-log preference on in the file the first run made, in place."""
        prefs = self.path(".config", "tarnwick", "preferences.plist")
        with open(prefs, "rb") as f:
            values = plistlib.load(f)
        values["saveLog"] = "YES"
        with open(prefs, "r+b") as f:
            f.truncate()
            plistlib.dump(values, f)

    def assertModes(self, table):
        for rel, want in table:
            with self.subTest(path=rel):
                self.assertTrue(os.path.lexists(self.path(rel)), rel + " was not made")
                self.assertEqual(oct(mode(self.path(rel))), oct(want), rel)

    def test_every_file_and_folder_made_is_private(self):
        os.mkdir(self.path("out"), 0o755)
        with open(self.path("out", "shared.txt"), "w") as f:  # the user's, 0644: replaced, keeps its mode
            f.write("before\n")
        self.run_ok("--cycles", "0")
        self.save_log_on()
        self.run_ok("--save", self.path("out", "new.plist"), "--export", self.path("out", "shared.txt"),
                    "--export", self.path("out", "new.csv"),
                    "--publish", "mqtt://127.0.0.1:%d/site" % closed_port(), "--sensor", "s1")
        table = [
            (".config", 0o700),
            (".config/tarnwick", 0o700),
            (".config/tarnwick/preferences.plist", 0o600),
            (".local", 0o700),
            (".local/share", 0o700),
            (".local/share/tarnwick", 0o700),
            (".local/share/tarnwick/lastlog.plist", 0o600),
            (".local/state", 0o700),
            (".local/state/tarnwick", 0o700),
            (".local/state/tarnwick/spool-s1", 0o700),
            (".local/state/tarnwick/spool-s1/0000000000000001.seg", 0o600),
            ("out", 0o755),
            ("out/new.plist", 0o600),
            ("out/new.csv", 0o600),
            ("out/shared.txt", 0o644),
        ]
        self.assertModes(table)
        self.assertGreater(os.path.getsize(self.path(".local/state/tarnwick/spool-s1/0000000000000001.seg")), 0)
        # Nothing else of ours, and no temporary left.
        made = set()
        for root, dirs, files in os.walk(self.home):
            for name in dirs + files:
                rel = os.path.relpath(os.path.join(root, name), self.home)
                if not rel.startswith(".config/pulse"):  # the sound library's own
                    made.add(rel)
        self.assertEqual(made, {rel for rel, _ in table})

    def test_files_of_an_earlier_version_become_private_and_its_folders_stay(self):
        # What versions before left: folders 0755, files 0644, a log that cannot be read.
        for d in (".config/tarnwick", ".local/share/tarnwick"):
            os.makedirs(self.path(d), 0o755)
        with open(self.path(".config/tarnwick/preferences.plist"), "wb") as f:
            plistlib.dump({"saveLog": "YES"}, f)
        with open(self.path(".local/share/tarnwick/lastlog.plist"), "w") as f:
            f.write("not a log")
        r = self.run_tarnwick()
        self.assertEqual(r.returncode, 1, r.stderr.decode(errors="replace"))  # the log was not restored
        self.assertModes([
            (".config/tarnwick", 0o755),
            (".local/share/tarnwick", 0o755),
            (".config/tarnwick/preferences.plist", 0o600),
            (".local/share/tarnwick/lastlog.plist", 0o600),
            (".local/share/tarnwick/lastlog.plist.bad", 0o600),
        ])

    def test_secrets_others_may_read_are_refused_certificates_are_not(self):
        files = {"credentials": "ann:secret\n", "ca.pem": "", "client.pem": "", "client.key": ""}
        for name, text in files.items():
            with open(self.path(name), "w") as f:
                f.write(text)
            os.chmod(self.path(name), 0o644)
        cases = [
            ("credentials", ["--publish", "mqtt://127.0.0.1:1/site", "--mqtt-credentials", self.path("credentials")]),
            ("client.key", ["--publish", "mqtts://127.0.0.1:1/site", "--mqtt-ca", self.path("ca.pem"),
                            "--mqtt-cert", self.path("client.pem"), "--mqtt-key", self.path("client.key")]),
        ]
        for secret, args in cases:
            with self.subTest(secret=secret):
                r = self.run_tarnwick(*args)
                err = r.stderr.decode(errors="replace")
                self.assertNotEqual(r.returncode, 0, err)
                p = self.path(secret)
                self.assertIn("permissions 0644 for '%s' are too open" % p, err)
                self.assertIn("run chmod 600 '%s'" % p, err)
                self.assertNotIn("pem", err)
        os.chmod(self.path("credentials"), 0o600)
        r = self.run_tarnwick(*cases[0][1])
        self.assertNotIn("too open", r.stderr.decode(errors="replace"))

    def test_a_symlinked_log_stays_a_link_and_its_target_is_written(self):
        os.makedirs(self.path(".config/tarnwick"), 0o700)
        with open(self.path(".config/tarnwick/preferences.plist"), "wb") as f:
            plistlib.dump({"saveLog": "YES"}, f)
        os.makedirs(self.path(".local/share/tarnwick"), 0o700)
        os.mkdir(self.path("synced"), 0o700)
        with open(self.path("synced/drives.plist"), "wb") as f:
            plistlib.dump([], f)
        link = self.path(".local/share/tarnwick/lastlog.plist")
        os.symlink("../../../synced/drives.plist", link)
        self.run_ok()
        self.assertTrue(os.path.islink(link))
        with open(self.path("synced/drives.plist"), "rb") as f:
            self.assertGreater(len(plistlib.load(f)), 0)
        self.assertEqual(os.listdir(self.path("synced")), ["drives.plist"])
        self.assertEqual(os.listdir(self.path(".local/share/tarnwick")), ["lastlog.plist"])

    def test_temporaries_of_gone_writers_go_at_the_next_start_and_save(self):
        os.makedirs(self.path(".config/tarnwick"), 0o700)
        with open(self.path(".config/tarnwick/preferences.plist"), "wb") as f:
            plistlib.dump({"saveLog": "YES"}, f)
        data = self.path(".local/share/tarnwick")
        os.makedirs(data, 0o700)
        os.mkdir(self.path("out"), 0o700)
        gone, alive = gone_writer(), writer(os.getpid())
        # (folder, name, stays): killed saves of lastlog and of a --save FILE.
        cases = []
        for folder, target in ((data, "lastlog.plist"), (self.path("out"), "mine.plist")):
            prefix = "." + target + MARKER
            cases += [
                (folder, prefix + gone + "-abc123", False),  # its writer is gone
                (folder, prefix + alive + "-abc456", True),  # this test, alive: may be saving still
                (folder, prefix + "abc789", True),  # no writer named, less than an hour old
            ]
        for folder, name, _ in cases:
            with open(os.path.join(folder, name), "w") as f:
                f.write("half a save")
        self.run_ok("--save", self.path("out", "mine.plist"))
        for folder, name, stays in cases:
            with self.subTest(name=name):
                self.assertEqual(os.path.exists(os.path.join(folder, name)), stays)
        self.assertTrue(os.path.exists(os.path.join(data, "lastlog.plist")))
        self.assertTrue(os.path.exists(self.path("out", "mine.plist")))


if __name__ == "__main__":
    unittest.main()
