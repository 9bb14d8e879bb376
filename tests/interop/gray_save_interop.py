#!/usr/bin/python3
"""Gray files saved from bitmaps whose palettes do not hold their samples read back in netpbm's
pamtopnm with the same samples, under a maxval that covers them.

Usage: gray_save_interop.py --host GRAY_SAVE_HOST
"""
import argparse
import subprocess
import sys
import tempfile
from pathlib import Path

from interop import Tally, require_outside_readers


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    host = parser.parse_args().host
    require_outside_readers("gray save interop", ["pamtopnm"])
    tally = Tally("gray save interop")
    with tempfile.TemporaryDirectory() as folder:
        saved = subprocess.run([host, folder], capture_output=True, text=True)
        if not tally.check(saved.returncode == 0, f"{host}: exit {saved.returncode} {saved.stderr!r}"):
            return tally.finish()
        for line in saved.stdout.splitlines():
            name, *numbers = line.split()
            maxval, width, height, *samples = [int(n) for n in numbers]
            run = subprocess.run(["pamtopnm", "-plain", str(Path(folder) / name)], capture_output=True)
            if not tally.check(run.returncode == 0, f"{name}: netpbm refuses it: {run.stderr!r}"):
                continue
            magic, *read = run.stdout.split()
            expected = [width, height, maxval, *samples]
            tally.check(magic == b"P2" and [int(n) for n in read] == expected,
                        f"{name}: netpbm reads {run.stdout!r}, expected {expected}")
    return tally.finish()


if __name__ == "__main__":
    sys.exit(main())
