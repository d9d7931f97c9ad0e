#!/usr/bin/env python3
"""Prints the modules to load, dependencies first, for the names given.

usage: modorder.py MODULES_DIR NAME...

Reads MODULES_DIR/modules.dep (made by depmod) so the order fits this kernel
build; names built into the kernel (modules.builtin) are skipped, and so are names
ending in "?" that this build lacks (fscache went into netfs in 6.x). Exits 1
naming any other module the kernel has neither built in nor as a file.
"""
import argparse
import os
import sys


def key(path_or_name):
    base = os.path.basename(path_or_name).split(".ko")[0]
    return base.replace("-", "_")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("moddir", metavar="MODULES_DIR")
    ap.add_argument("names", nargs="+", metavar="NAME")
    args = ap.parse_args()
    moddir, names = args.moddir, args.names
    deps, path_of = {}, {}
    with open(os.path.join(moddir, "modules.dep")) as f:
        for line in f:
            mod, _, rest = line.partition(":")
            k = key(mod)
            path_of[k] = mod
            deps[k] = [key(d) for d in rest.split()]
    builtin = set()
    try:
        with open(os.path.join(moddir, "modules.builtin")) as f:
            builtin = {key(line.strip()) for line in f if line.strip()}
    except FileNotFoundError:
        pass

    order, seen, missing = [], set(), []

    def visit(k):
        if k in seen:
            return
        seen.add(k)
        # depmod lists the deepest dependency last
        for d in reversed(deps.get(k, [])):
            visit(d)
        order.append(path_of[k])

    for name in names:
        optional = name.endswith("?")
        k = key(name.rstrip("?"))
        if k in path_of:
            visit(k)
        elif k not in builtin and not optional:
            missing.append(name)
    if missing:
        print("modorder: this kernel has no module " + ", ".join(missing), file=sys.stderr)
        return 1
    print("\n".join(order))
    return 0


if __name__ == "__main__":
    sys.exit(main())
