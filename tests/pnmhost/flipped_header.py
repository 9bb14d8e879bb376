#!/usr/bin/env python3
"""A header flipped through a shared mapping while pnmhost describes and loads the file, as another
process could at any moment: no write through a mapping need change the file's size or times.
Every run must give one of the two files' own results, or exit 1 with one line and nothing
written; never other bytes, a crash or a sanitizer's report. Which of them a run gets is up to the
timing, and the test takes each of them. Each row flips one byte of the width, so every header
read is one of the two whole headers."""
import argparse
import mmap
import multiprocessing
import subprocess
import sys
import tempfile
from pathlib import Path
from typing import NamedTuple

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "interop"))
from interop import Command, Tally  # noqa: E402


class Flip(NamedTuple):
    name: str
    header: bytes
    offset: int  # of the byte of the width that flips
    values: bytes  # the two values it takes
    raster: int  # the raster's size, enough for the wider header


FLIPS = [
    Flip(name="P5 64 by 16 and 14 by 16", header=b"P5 64 16 255\n", offset=3, values=b"61",
         raster=64 * 16),
    # The narrow file described, the wide one loaded: rows far past the strip the load hands over.
    Flip(name="P5 400004 by 1 and 4 by 1", header=b"P5 400004 1 255\n", offset=3, values=b"40",
         raster=400004),
]

COMMANDS = [
    Command(name="decode --raw", args=lambda i, o: ["decode", "--raw", o, i]),
    Command(name="convert --to P6", args=lambda i, o: ["convert", "--to", "P6", i, o]),
]


def flip(path, offset, values, stop):
    """Writes the two values into the mapped byte by turns until stop is set."""
    with open(path, "r+b") as file, mmap.mmap(file.fileno(), 0) as mapped:
        while not stop.is_set():
            for _ in range(1000):
                mapped[offset] = values[0]
                mapped[offset] = values[1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pnmhost", required=True)
    parser.add_argument("--runs", type=int, default=1000, help="runs of each command on each row of the table")
    arguments = parser.parse_args()
    tally = Tally("flipped header")
    check = tally.check

    def run(args):
        return subprocess.run([arguments.pnmhost, *args], capture_output=True, timeout=120)

    with tempfile.TemporaryDirectory() as name:
        folder = Path(name)
        source, out = folder / "in.pgm", folder / "out"
        for row in FLIPS:
            raster = bytes((i * 7 + i // 13) % 256 for i in range(row.raster))
            for command in COMMANDS:
                what = f"{command.name}, {row.name}"
                # What the command makes of each of the two files left alone.
                results = []
                for value in row.values:
                    header = bytearray(row.header)
                    header[row.offset] = value
                    source.write_bytes(bytes(header) + raster)
                    out.unlink(missing_ok=True)
                    done = run(command.args(str(source), str(out)))
                    check(done.returncode == 0, f"{what}, left alone: exit {done.returncode}")
                    results.append(out.read_bytes() if done.returncode == 0 else None)

                stop = multiprocessing.Event()
                flipper = multiprocessing.Process(
                    target=flip, args=(source, row.offset, row.values, stop))
                flipper.start()
                outcomes = {"first": 0, "second": 0, "refused": 0}
                try:
                    for _ in range(arguments.runs):
                        out.unlink(missing_ok=True)
                        done = run(command.args(str(source), str(out)))
                        lines = done.stderr.decode(errors="replace").splitlines()
                        if done.returncode == 0:
                            got = out.read_bytes()
                            ok = check(got in results, f"{what}: exit 0 with neither file's result")
                            if ok:
                                outcomes["first" if got == results[0] else "second"] += 1
                        else:
                            ok = check(done.returncode == 1 and len(lines) == 1
                                       and lines[0].startswith("pnmhost: ") and not out.exists(),
                                       f"{what}: exit {done.returncode}, out left "
                                       f"{out.exists()}, {lines[:4]}")
                            outcomes["refused"] += ok
                finally:
                    stop.set()
                    flipper.join()
                print(f"{what}: {outcomes}")
    return tally.finish()


if __name__ == "__main__":
    sys.exit(main())
