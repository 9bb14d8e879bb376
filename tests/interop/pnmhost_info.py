#!/usr/bin/env python3
"""pnmhost info: its JSON fields for a small file of each variant, and its one-line error."""
import json
import subprocess
import sys
import tempfile
from pathlib import Path

from interop import Tally, pnmhost_from_arguments

CASES = [
    # name, bytes, expected fields
    ("p5.pgm", b"P5\n8 8\n255\n" + bytes(64),
     dict(format=105, variant="P5", width=8, height=8, bitsPerPixel=8, imageSize=64,
          pageNumber=1, totalPages=1, orientation=0, colorOrder=0)),
    ("p6.ppm", b"P6 5 3 255\n" + bytes(45),
     dict(format=107, variant="P6", width=5, height=3, bitsPerPixel=24, imageSize=48)),
    ("p1.pbm", b"P1\n# comment\n10 2\n" + b"0" * 20,
     dict(format=102, variant="P1", width=10, height=2, bitsPerPixel=1, imageSize=8)),
    ("p4.pbm", b"P4 33 2\n" + bytes(10),
     dict(format=103, variant="P4", width=33, height=2, bitsPerPixel=1, imageSize=16)),
    ("p2.pgm", b"P2 3 1 65535\n1 2 3\n",
     dict(format=104, variant="P2", width=3, height=1, bitsPerPixel=8, imageSize=4)),
    ("p3.ppm", b"P3 1 1 255\n1 2 3\n",
     dict(format=106, variant="P3", width=1, height=1, bitsPerPixel=24, imageSize=4)),
]

FAILURES = [
    ("not.gif", b"GIF89a", "FLT_ERR_FILE_FORMAT (-9)"),
    ("bad.pgm", b"P5 8 x 255\n", "FLT_ERR_BAD_HEADER (-12)"),
    ("short.pgm", b"P", "FLT_ERR_FILE_READ (-7)"),
    ("huge.pgm", b"P5 65536 65536 255\n", "FLT_ERR_BAD_HEADER (-12)"),
]


def main():
    host = pnmhost_from_arguments()
    tally = Tally("pnmhost info")
    check = tally.check

    with tempfile.TemporaryDirectory() as folder:
        files = []
        for name, data, expected in CASES:
            path = Path(folder) / name
            path.write_bytes(data)
            files.append(path)
            run = subprocess.run([host, "info", "--json", str(path)], capture_output=True, text=True)
            check(run.returncode == 0, f"{name}: exit {run.returncode} {run.stderr}")
            if run.returncode == 0:
                fields = json.loads(run.stdout)
                wrong = {k: (fields.get(k), v) for k, v in expected.items() if fields.get(k) != v}
                check(not wrong, f"{name}: {wrong}")

        # Several files: one object per file, in order.
        run = subprocess.run([host, "info", "--json", *map(str, files)], capture_output=True, text=True)
        variants = [json.loads(line)["variant"] for line in run.stdout.splitlines()]
        check(variants == ["P5", "P6", "P1", "P4", "P2", "P3"], f"several files: {variants}")

        for name, data, status in FAILURES:
            path = Path(folder) / name
            path.write_bytes(data)
            run = subprocess.run([host, "info", str(path)], capture_output=True, text=True)
            lines = run.stderr.splitlines()
            check(run.returncode == 1 and len(lines) == 1 and lines[0].startswith(f"pnmhost: {path}: {status}: "),
                  f"{name}: exit {run.returncode}, stderr {run.stderr!r}")

        run = subprocess.run([host, "info", str(Path(folder) / "missing.pgm")], capture_output=True, text=True)
        check(run.returncode == 1 and "FLT_ERR_FILE_OPEN (-10)" in run.stderr, f"missing file: {run.stderr!r}")
        run = subprocess.run([host, "info"], capture_output=True, text=True)
        check(run.returncode == 2, f"no file: exit {run.returncode}")
        run = subprocess.run([host, "--module", str(Path(folder) / "nothing.so"), "info", str(files[0])],
                             capture_output=True, text=True)
        check(run.returncode == 1 and "cannot load the module" in run.stderr, f"bad module: {run.stderr!r}")

    return tally.finish()


if __name__ == "__main__":
    sys.exit(main())
