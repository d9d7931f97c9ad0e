#!/usr/bin/env python3
"""Writes property-list logs in exactly the shape Tarnwick saves them, with
Python's plistlib: one dict per network, the thirteen keys in Tarnwick's
order, values of a wardrive (a few hundred vendors, repeated and unique
names, positions that change every cycle of about 20 networks).

  python3 bench/logfiles/make_logs.py DIR [COUNT ...]

writes DIR/log_COUNT.plist for each COUNT (default 10000 100000 1000000).
The same COUNT always gives the same bytes. Opening such a file and saving it
again in Tarnwick gives the file back byte for byte.
"""
import argparse
import datetime
import os
import plistlib
import random
import zlib

VENDORS = [
    "unknown", "Apple, Inc.", "Cisco Systems, Inc", "NETGEAR", "TP-LINK TECHNOLOGIES CO.,LTD.",
    "AVM Audiovisuelles Marketing und Computersysteme GmbH", "Hon Hai Precision Ind. Co.,Ltd.",
    "Huawei Technologies Co.,Ltd", "ASUSTek COMPUTER INC.", "D-Link International", "Ubiquiti Inc",
    "Sagemcom Broadband SAS", "ARRIS Group, Inc.", "Technicolor CH USA Inc.", "zte corporation",
    "Belkin International Inc.", "Linksys", "Ruckus Wireless", "Aruba, a Hewlett Packard Enterprise Company",
    "Intel Corporate", "Samsung Electronics Co.,Ltd", "Xiaomi Communications Co Ltd", "Murata Manufacturing Co., Ltd.",
    "Espressif Inc.", "Sercomm Corporation.", "Zyxel Communications Corporation", "MikroTik",
    "Compal Broadband Networks, Inc.", "Vantiva USA LLC", "Google, Inc.",
]
# Names many networks share, and patterns for the rest.
COMMON = ["eduroam", "linksys", "xfinitywifi", "FRITZ!Box 7590", "default", "Telekom_FON", "", "BTWifi-with-FON",
          "Free Wi-Fi", "Vodafone Hotspot"]
PATTERNS = ["NETGEAR{:02d}", "HomeNet-{:04X}", "TP-Link_{:04X}", "Caf\u00e9 & Bar <{}>", "FRITZ!Box 7530 {}",
            "\u65e5\u672c-{}", "DIRECT-{:02x}-HP OfficeJet", "Vodafone-{:06X}", "iPhone von {}", "UPC{:07d}"]
COMMENTS = ["", "", "", "", "", "", "", "", "corner shop", "seen twice, open & weak"]
START = datetime.datetime(2023, 4, 1, 9, 0, 0)


def records(count):
    rng = random.Random(count)
    position = None
    for i in range(count):
        if i % 20 == 0:  # one scan cycle: the car moved
            lat = 4807.038086 + rng.random() * 30
            lon = 1131.000000 + rng.random() * 28  # minutes stay below 60, as a receiver writes them
            position = ("N %.6f" % lat, "E %.6f" % lon) if i % 200 else ("N 0.000000", "E 0.000000")
            seconds = i // 20 * 4
        vendor = VENDORS[min(int(rng.paretovariate(1.2)) - 1, len(VENDORS) - 1)]
        oui = (zlib.crc32(vendor.encode()) & 0xFFFFFF) if vendor != "unknown" else 0x001122
        low = (i * 2654435761) & 0xFFFFFF
        mac = "%02X:%02X:%02X:%02X:%02X:%02X" % (oui >> 16, (oui >> 8) & 255, oui & 255,
                                                 low >> 16, (low >> 8) & 255, low & 255)
        if rng.random() < 0.3:
            ssid = rng.choice(COMMON)
        else:
            ssid = rng.choice(PATTERNS).format(rng.randrange(1 << 24) % (10 ** 7))
        signal = rng.randrange(5, 80)
        last = START + datetime.timedelta(seconds=seconds + rng.randrange(0, 3 * 3600))
        yield {
            "signal": signal,
            "maxsig": signal + rng.randrange(0, 20),
            "noise": rng.choice([0, 0, 10, 12, 15]),
            "network": "Managed" if rng.random() < 0.93 else "Ad-hoc",
            "channel": rng.choice([1, 6, 11, 1, 6, 11, 3, 36, 44, 100, 149]),
            "mac": mac,
            "date": last,
            "wep": "Yes" if rng.random() < 0.7 else "No",
            "vendor": vendor,
            "ssid": ssid,
            "latitude": position[0],
            "longitude": position[1],
            "comments": rng.choice(COMMENTS),
        }


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("directory", metavar="DIR")
    ap.add_argument("counts", nargs="*", type=int, metavar="COUNT")
    args = ap.parse_args()
    directory = args.directory
    counts = args.counts or [10000, 100000, 1000000]
    os.makedirs(directory, exist_ok=True)
    for n in counts:
        path = os.path.join(directory, "log_%d.plist" % n)
        with open(path + ".tmp", "wb") as f:
            plistlib.dump(list(records(n)), f, sort_keys=False)
        os.replace(path + ".tmp", path)
        print("%s: %d records, %d bytes" % (path, n, os.path.getsize(path)))


if __name__ == "__main__":
    main()
