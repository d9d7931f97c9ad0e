#!/usr/bin/env python3
"""A log with one large <data> value, opened and saved by the real program
under a limit on its address space (prlimit --as).

A value costs about its size once: under a limit that leaves it two and a
half times its size above the program's own start, it opens, prints and
saves whole (a reader or writer that held the base64 text, a copy of the
bytes or the JSON hex whole would run out: the old code took five times
the value). Under a limit that leaves the program room but the file not,
the file is refused up front with the reason, the run exits 1, and the
lastlog and the --save file are as they were.

Not under the sanitizers: their shadow memory needs more address space than
any such limit leaves.
"""
import base64
import json
import mmap
import os
import plistlib
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from headless_test import BIN, Env, load_log  # noqa: E402

MIB = 1 << 20
DATA = 160 * MIB
HEADER = (b'<?xml version="1.0" encoding="UTF-8"?>\n'
          b'<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" '
          b'"http://www.apple.com/DTDs/PropertyList-1.0.dtd">\n<plist version="1.0">\n')


def write_big_log(path, blob):
    """One entry holding blob as <data>, its base64 in lines of 76 as plistlib
    and others write it, with a carriage return and a reference among them."""
    text = base64.encodebytes(blob)
    with open(path, "wb") as f:
        f.write(HEADER + b"<array>\n\t<dict>\n\t\t<key>mac</key>\n\t\t<string>02:00:00:00:00:0b</string>\n"
                b"\t\t<key>blob</key>\n\t\t<data>\r\n&#10;" + text + b"</data>\n\t</dict>\n</array>\n</plist>\n")


class LargeData(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.blob = os.urandom(DATA)

    def setUp(self):
        self.e = Env()
        # Few malloc arenas, so that the address space a run takes does not
        # grow with the machine's CPUs.
        self.e.env["MALLOC_ARENA_MAX"] = "2"
        self.big = os.path.join(self.e.tmp.name, "big.plist")
        write_big_log(self.big, self.blob)
        self.small = os.path.join(self.e.tmp.name, "small.plist")
        with open(self.small, "wb") as f:
            plistlib.dump([{"mac": "02:00:00:00:00:01", "ssid": "small"}], f)
        # A lastlog of one entry, as an earlier run left it.
        r = self.run_limited(None, self.small, os.path.join(self.e.tmp.name, "first.plist"))
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        self.assertEqual([x["mac"] for x in load_log(self.e.lastlog)], ["02:00:00:00:00:01"])

    def tearDown(self):
        self.e.close()

    def run_limited(self, limit, log, save, stdout=subprocess.DEVNULL):
        cmd = [BIN, "--headless", "--source", "sim", "--cycles", "0", "--open", log, "--save", save]
        if limit is not None:
            cmd = ["prlimit", "--as=%d" % limit] + cmd
        return subprocess.run(cmd, env=self.e.env, stdout=stdout, stderr=subprocess.PIPE, timeout=240)

    def floor(self):
        """The smallest limit, in steps of 32 MiB, under which the small log
        opens and saves: the program's own start."""
        out = os.path.join(self.e.tmp.name, "floor.plist")
        for mib in range(128, 4096, 32):
            if self.run_limited(mib * MIB, self.small, out).returncode == 0:
                return mib * MIB
        self.fail("the small log never opened under a limit up to 4 GiB")

    def test_opened_printed_and_saved_whole_where_the_value_fits_once(self):
        limit = self.floor() + DATA * 5 // 2
        out = os.path.join(self.e.tmp.name, "out.plist")
        lines = os.path.join(self.e.tmp.name, "lines.json")
        with open(lines, "wb") as f:
            r = self.run_limited(limit, self.big, out, stdout=f)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        self.assertNotIn("out of memory", r.stderr.decode())
        saved = load_log(out)
        self.assertEqual([x["mac"] for x in saved], ["02:00:00:00:00:01", "02:00:00:00:00:0b"])
        self.assertEqual(saved[1]["blob"], self.blob)
        self.assertEqual(load_log(self.e.lastlog)[1]["blob"], self.blob)
        # The last line is the entry, its bytes as hex: compared a piece at a time.
        with open(lines, "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as text:
            head = b'{"mac":"02:00:00:00:00:0b","blob":"'
            at = text.rfind(b"\n" + head) + 1
            self.assertGreater(at, 0, "no JSON line of the entry")
            self.assertEqual(text[at + len(head) + 2 * DATA:], b'"}\n')
            piece = MIB
            for i in range(0, DATA, piece):
                start = at + len(head) + 2 * i
                self.assertEqual(bytes.fromhex(text[start:start + 2 * piece].decode()), self.blob[i:i + piece])
            self.assertTrue(all(json.loads(line) for line in text[:at].splitlines() if line.strip()))

    def test_refused_up_front_where_it_cannot_fit_and_nothing_is_lost(self):
        limit = self.floor() + 96 * MIB  # room for the program, not for the file's 200 MiB
        out = os.path.join(self.e.tmp.name, "out.plist")
        with open(out, "wb") as f:
            f.write(b"an earlier save")
        with open(self.e.lastlog, "rb") as f:
            lastlog = f.read()
        r = self.run_limited(limit, self.big, out)
        err = r.stderr.decode()
        self.assertEqual(r.returncode, 1, err)
        self.assertIn("File read %s failed" % self.big, err)
        self.assertIn("%s: file too large for the memory available" % self.big, err)
        self.assertNotIn("out of memory", err)  # refused before reading, not run out halfway
        with open(out, "rb") as f:
            self.assertEqual(f.read(), b"an earlier save")
        with open(self.e.lastlog, "rb") as f:
            self.assertEqual(f.read(), lastlog)


if __name__ == "__main__":
    unittest.main(verbosity=2)
