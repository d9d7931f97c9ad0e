#!/usr/bin/env python3
"""The window without a display: one line naming --headless and exit status 1,
never Qt's abort and its core. TARNWICK_BIN names the program."""
import os
import subprocess
import tempfile
import unittest

BIN = os.environ.get("TARNWICK_BIN", "tarnwick")
if os.sep in BIN:
    BIN = os.path.abspath(BIN)
LINE = "tarnwick: the window needs a display and none could be reached; --headless runs without one"


def free_display():
    # A display number no X server here listens on.
    for n in range(4242, 4342):
        if not os.path.exists("/tmp/.X11-unix/X%d" % n) and not os.path.exists("/tmp/.X%d-lock" % n):
            return ":%d" % n
    raise unittest.SkipTest("no free display number")


class NoDisplay(unittest.TestCase):
    def run_window(self, **env_vars):
        with tempfile.TemporaryDirectory(prefix="tarnwick-display-") as home:
            env = dict(os.environ)
            for var in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
                env.pop(var, None)
            env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
                       XDG_DATA_HOME=os.path.join(home, "data"), **env_vars)
            return subprocess.run([BIN, "--source", "sim", "--interval", "0.2", "--cycles", "1"], env=env, capture_output=True,
                                  timeout=60, cwd=home)

    def test_says_so_in_one_line_and_exits_1(self):
        cases = [
            ("nothing set", {}),
            ("a display nobody answers", {"DISPLAY": free_display()}),
            ("Qt told to use X alone", {"QT_QPA_PLATFORM": "xcb"}),
        ]
        for what, env_vars in cases:
            with self.subTest(what):
                p = self.run_window(**env_vars)
                err = p.stderr.decode(errors="replace")
                self.assertEqual(p.returncode, 1, "exit status %d; stderr: %s" % (p.returncode, err))
                lines = [l for l in err.splitlines() if l.strip() and not l.startswith("QStandardPaths:")]
                self.assertEqual(lines, [LINE])

    def test_a_platform_without_a_display_still_starts(self):
        # offscreen draws nowhere: the check leaves it to Qt, and the counted run ends.
        p = self.run_window(QT_QPA_PLATFORM="offscreen")
        self.assertNotIn(LINE, p.stderr.decode(errors="replace"))
        self.assertEqual(p.returncode, 0, p.stderr.decode(errors="replace"))


if __name__ == "__main__":
    unittest.main()
