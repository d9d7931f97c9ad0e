#!/usr/bin/env python3
"""The lab guest's scene runner (PID 1 after the initramfs hands over).

    guest.py RUN_FOLDER       in the guest: set up the scene, run the command
    guest.py --radios SCENE   on the host: how many hwsim radios the scene needs

A scene file is a list of blocks; indented lines belong to the block above:

    ap NAME [later]          an access point on a radio of its own; "later":
        KEY=VALUE            not started until a step starts it. The lines are
                             hostapd settings, given to hostapd as they are
                             but for @scenedir@: the scene file's folder.
    ibss NAME                an ad-hoc cell: ssid=, freq= (MHz)
    networkmanager           udev, a system bus, polkit and NetworkManager
                             (managing the scanner only)
    at SECONDS ACTION [NAME] a step, timed from the command's start:
                             start NAME, stop NAME, down, up, remove, scan
    every SECONDS scan       another program (iw) scans on the scanner radio

The scanner is wlan0, always in station mode; the command finds it as the
first station interface. Each AP or cell gets the next radio.
"""
import argparse
import json
import os
import shlex
import subprocess
import sys
import threading
import time


def parse_scene(path):
    scene = {"aps": [], "ibss": [], "steps": [], "every": [], "networkmanager": False}
    block = None
    with open(path, encoding="utf-8") as f:
        for n, raw in enumerate(f, 1):
            line = raw.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            where = f"{path}:{n}"
            if line[0] in " \t":
                if block is None or "=" not in line:
                    raise SystemExit(f"{where}: a KEY=VALUE line belongs under an ap or ibss block")
                k, _, v = line.strip().partition("=")
                block["settings"].append((k, v))
                continue
            words = line.split()
            kind = words[0]
            block = None
            if kind in ("ap", "ibss") and len(words) >= 2:
                block = {"name": words[1], "later": "later" in words[2:], "settings": []}
                scene["aps" if kind == "ap" else "ibss"].append(block)
            elif kind == "networkmanager":
                scene["networkmanager"] = True
            elif kind == "at" and len(words) in (3, 4):
                scene["steps"].append((float(words[1]), words[2], words[3] if len(words) == 4 else None))
            elif kind == "every" and len(words) == 3 and words[2] == "scan":
                scene["every"].append(float(words[1]))
            else:
                raise SystemExit(f"{where}: cannot read '{line}'")
    names = [b["name"] for b in scene["aps"] + scene["ibss"]]
    for _, action, name in scene["steps"]:
        if action in ("start", "stop") and name not in names:
            raise SystemExit(f"{path}: a step names '{name}', which the scene does not have")
        if action not in ("start", "stop", "down", "up", "remove", "scan"):
            raise SystemExit(f"{path}: unknown step '{action}'")
    return scene


def genl_request(sock, family, cmd, attrs):
    """One generic netlink request and its first reply's payload; raises on an error reply."""
    import struct
    body = b""
    for t, v in attrs:
        a = struct.pack("HH", 4 + len(v), t) + v
        body += a + b"\0" * (-len(a) % 4)
    msg = struct.pack("BBH", cmd, 1, 0) + body
    sock.send(struct.pack("IHHII", 16 + len(msg), family, 0x5, 1, 0) + msg)  # REQUEST|ACK
    data = sock.recv(65536)
    length, kind = struct.unpack_from("IH", data)
    if kind == 2:  # NLMSG_ERROR
        err = struct.unpack_from("i", data, 16)[0]
        if err:
            raise OSError(-err, os.strerror(-err))
        return b""
    return data[20:length]


def hwsim_del_radio(phy):
    import socket
    import struct
    s = socket.socket(socket.AF_NETLINK, socket.SOCK_RAW, 16)  # NETLINK_GENERIC
    s.settimeout(5)
    s.bind((0, 0))
    reply = genl_request(s, 0x10, 3, [(2, b"MAC80211_HWSIM\0")])  # CTRL_CMD_GETFAMILY by name
    family = None
    i = 0
    while i + 4 <= len(reply):
        alen, t = struct.unpack_from("HH", reply, i)
        if t == 1:  # CTRL_ATTR_FAMILY_ID
            family = struct.unpack_from("H", reply, i + 4)[0]
        i += (alen + 3) & ~3
    if family is None:
        raise RuntimeError("no MAC80211_HWSIM netlink family")
    genl_request(s, family, 5, [(17, phy.encode() + b"\0")])  # HWSIM_CMD_DEL_RADIO, HWSIM_ATTR_RADIO_NAME
    s.close()


def radios_needed(scene):
    return 1 + len(scene["aps"]) + len(scene["ibss"])


class Runner:
    def __init__(self, out):
        self.out = out
        with open(os.path.join(out, "run.json")) as f:
            self.run = json.load(f)
        self.scene = parse_scene(self.run["scene"])
        self.started = time.monotonic()
        self.log_file = open(os.path.join(out, "scene.log"), "a", buffering=1)
        self.work = "/run/lab"
        os.makedirs(self.work, exist_ok=True)
        self.procs = {}
        self.t0 = None

    def log(self, text):
        t = time.monotonic() - (self.t0 if self.t0 is not None else self.started)
        self.log_file.write(f"{t:6.1f} s {text}\n")

    def sh(self, *argv, check=True, timeout=20):
        r = subprocess.run(argv, capture_output=True, text=True, timeout=timeout)
        if check and r.returncode != 0:
            raise RuntimeError(f"{' '.join(argv)} failed: {r.stderr.strip() or r.stdout.strip()}")
        return r

    def left(self):
        return self.run["deadline"] - 15 - (time.monotonic() - self.started)

    # -- the radios ------------------------------------------------------
    def radio_of(self, name):
        for i, b in enumerate(self.scene["aps"] + self.scene["ibss"], 1):
            if b["name"] == name:
                return f"wlan{i}"
        raise KeyError(name)

    def wait_for(self, what, test, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if test():
                return
            time.sleep(0.2)
        raise RuntimeError(f"{what} did not happen within {seconds} s")

    def start_ap(self, ap):
        iface = self.radio_of(ap["name"])
        conf = os.path.join(self.work, f"{ap['name']}.conf")
        log = os.path.join(self.out, f"hostapd-{ap['name']}.log")
        with open(conf, "w") as f:
            f.write(f"interface={iface}\ndriver=nl80211\nctrl_interface=/run/hostapd\n")
            for k, v in ap["settings"]:
                f.write(f"{k}={v.replace('@scenedir@', self.run['scenedir'])}\n")
        if os.path.exists(log):
            os.unlink(log)
        # -B prints AP-ENABLED after detaching, so the log file is where it shows.
        p = subprocess.Popen(["hostapd", "-t", "-f", log, conf], stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs[ap["name"]] = (p, log)
        self.log(f"started AP {ap['name']} on {iface}")

    def wait_ap(self, name, seconds=40):
        p, log = self.procs[name]

        def enabled():
            if p.poll() is not None:
                tail = open(log, errors="replace").read()[-600:] if os.path.exists(log) else ""
                raise RuntimeError(f"hostapd for {name} exited ({p.returncode}): {tail}")
            return os.path.exists(log) and "AP-ENABLED" in open(log, errors="replace").read()
        self.wait_for(f"AP-ENABLED for {name}", enabled, seconds)
        self.log(f"AP {name} enabled")

    def stop_ap(self, name):
        p, _ = self.procs.pop(name)
        p.terminate()
        try:
            p.wait(10)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait(5)
        self.log(f"stopped AP {name}")

    def join_ibss(self, cell):
        iface = self.radio_of(cell["name"])
        s = dict(cell["settings"])
        self.sh("iw", "dev", iface, "set", "type", "ibss")
        self.sh("ip", "link", "set", iface, "up")
        self.sh("iw", "dev", iface, "ibss", "join", s["ssid"], s.get("freq", "2412"))

    def wait_ibss(self, cell):
        # A lone station first looks for the cell to join, then founds it and beacons.
        iface = self.radio_of(cell["name"])
        self.wait_for(f"ad-hoc cell {cell['name']} beaconing",
                      lambda: "Joined IBSS" in self.sh("iw", "dev", iface, "link", check=False).stdout, 30)
        self.log(f"joined ad-hoc cell {cell['name']} on {iface}")

    # -- NetworkManager --------------------------------------------------
    def start_networkmanager(self):
        for d in ("/var/lib/NetworkManager", "/etc/NetworkManager/conf.d", "/etc/polkit-1/rules.d",
                  "/var/lib/dbus", "/var/log"):
            self.sh("mount", "-t", "tmpfs", "tmpfs", d)
        others = ",".join(f"interface-name:{self.radio_of(b['name'])}"
                          for b in self.scene["aps"] + self.scene["ibss"])
        with open("/etc/NetworkManager/conf.d/lab.conf", "w") as f:
            f.write(f"[keyfile]\nunmanaged-devices={others}\n[device]\nwifi.scan-rand-mac-address=no\n")
        with open("/etc/polkit-1/rules.d/50-lab.rules", "w") as f:
            f.write('polkit.addRule(function(action, subject) {\n'
                    '  if (action.id == "org.freedesktop.NetworkManager.wifi.scan" && subject.user == "nobody")\n'
                    '    return polkit.Result.YES;\n});\n')
        os.makedirs("/run/dbus", exist_ok=True)
        self.sh("dbus-uuidgen", "--ensure")
        env = dict(os.environ)
        self.spawn("udevd", ["/lib/systemd/systemd-udevd"])
        time.sleep(1)
        self.sh("udevadm", "trigger", "--action=add", timeout=30)
        self.sh("udevadm", "settle", "--timeout=20", check=False, timeout=30)
        self.spawn("dbus", ["dbus-daemon", "--system", "--nofork", "--nopidfile"])
        self.wait_for("the system bus", lambda: os.path.exists("/run/dbus/system_bus_socket"), 20)
        self.spawn("polkitd", ["/usr/lib/polkit-1/polkitd", "--no-debug"])
        self.spawn("wpa_supplicant", ["wpa_supplicant", "-u"])
        self.spawn("NetworkManager", ["NetworkManager", "--no-daemon", "--debug"], env=env)

        def managed():
            r = self.sh("nmcli", "-t", "-f", "DEVICE,STATE", "device", check=False)
            return "wlan0:disconnected" in r.stdout or "wlan0:unavailable" in r.stdout
        self.wait_for("NetworkManager managing wlan0", managed, 60)
        self.log("NetworkManager manages wlan0")

    def spawn(self, name, argv, env=None):
        log = open(os.path.join(self.out, f"{name}.log"), "w")
        self.procs[name] = (subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=log,
                                             stderr=subprocess.STDOUT, env=env), log.name)

    # -- steps -----------------------------------------------------------
    def step(self, action, name):
        if action == "start":
            ap = next(b for b in self.scene["aps"] if b["name"] == name)
            self.start_ap(ap)
            self.wait_ap(name)
        elif action == "stop":
            self.stop_ap(name)
        elif action in ("down", "up"):
            self.sh("ip", "link", "set", "wlan0", action)
            self.log(f"wlan0 {action}")
        elif action == "remove":
            phy = open("/sys/class/net/wlan0/phy80211/name").read().strip()
            self.remove_radio(phy)
            self.log(f"removed radio {phy} (wlan0)")
        elif action == "scan":
            r = self.sh("iw", "dev", "wlan0", "scan", "trigger", check=False)
            self.log("iw scan trigger: " + (r.stderr.strip() or "ok"))

    def remove_radio(self, phy):
        path = f"/sys/class/ieee80211/{phy}/remove"
        if os.path.exists(path):
            with open(path, "w") as f:
                f.write("1\n")
        else:  # not in every kernel: hwsim's own netlink command does it
            hwsim_del_radio(phy)

    def timeline(self, stop):
        events = sorted(self.scene["steps"])
        for period in self.scene["every"]:
            t = period
            while t < self.run["deadline"]:
                events.append((t, "scan", None))
                t += period
        events.sort(key=lambda e: e[0])
        for at, action, name in events:
            if stop.wait(max(0.0, self.t0 + at - time.monotonic())):
                return
            try:
                self.step(action, name)
            except Exception as e:  # the command's checks show what went missing
                self.log(f"step '{action} {name or ''}' failed: {e}")

    # -- the run ---------------------------------------------------------
    def main(self):
        status = 125
        try:
            self.sh("ip", "link", "set", "lo", "up")
            self.sh("ip", "link", "set", "wlan0", "up")
            for ap in self.scene["aps"]:
                if not ap["later"]:
                    self.start_ap(ap)
            for cell in self.scene["ibss"]:
                self.join_ibss(cell)
            for ap in self.scene["aps"]:
                if not ap["later"]:
                    self.wait_ap(ap["name"])
            for cell in self.scene["ibss"]:
                self.wait_ibss(cell)
            if self.scene["networkmanager"]:
                self.start_networkmanager()
            status = self.run_command()
        except Exception as e:
            self.log(f"scene failed: {e}")
            with open(os.path.join(self.out, "guest-error"), "a") as f:
                f.write(f"lab: scene failed: {e}\n")
            return
        finally:
            for name in list(self.procs):
                p, _ = self.procs.pop(name)
                if p.poll() is None:
                    p.terminate()
        with open(os.path.join(self.out, "status.tmp"), "w") as f:
            f.write(f"{status}\n")
        os.rename(os.path.join(self.out, "status.tmp"), os.path.join(self.out, "status"))

    def run_command(self):
        env = {"PATH": "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", "HOME": "/root",
               "LANG": "C.UTF-8", "QT_QPA_PLATFORM": "offscreen", "XDG_RUNTIME_DIR": "/run/user/0", "TMPDIR": "/var/tmp",
               "LAB_SCANNER": "wlan0"}
        os.makedirs("/run/user/0", mode=0o700, exist_ok=True)
        stop = threading.Event()
        with open(os.path.join(self.out, "stdout"), "wb") as so, open(os.path.join(self.out, "stderr"), "wb") as se:
            self.t0 = time.monotonic()
            self.log("command: " + shlex.join(self.run["argv"]))
            p = subprocess.Popen(self.run["argv"], cwd=self.run["cwd"], env=env, stdin=subprocess.DEVNULL,
                                 stdout=so, stderr=se)
            steps = threading.Thread(target=self.timeline, args=(stop,), daemon=True)
            steps.start()
            try:
                rc = p.wait(max(5, self.left()))
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
                se.write(b"\nlab: the command did not finish before the run's deadline and was killed\n")
                rc = 124
            stop.set()
            steps.join(20)
        self.log(f"command exited with {rc}")
        return rc if rc >= 0 else 128 - rc


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("out", nargs="?", metavar="RUN_FOLDER")
    ap.add_argument("--radios", metavar="SCENE")
    args = ap.parse_args()
    if (args.out is None) == (args.radios is None):
        ap.error("give either RUN_FOLDER or --radios SCENE")
    if args.radios is not None:
        print(radios_needed(parse_scene(args.radios)))
        return 0
    out = args.out
    os.environ["PATH"] = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
    try:
        Runner(out).main()
    except BaseException:
        import traceback
        with open(os.path.join(out, "guest-error"), "a") as f:
            f.write("lab: runner failed: " + traceback.format_exc())
    finally:
        os.sync()
        with open("/proc/sysrq-trigger", "w") as f:
            f.write("b")
    return 0


if __name__ == "__main__":
    sys.exit(main())
