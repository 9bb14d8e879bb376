#!/usr/bin/env python3
"""A file replaced between pnmhost's describe and its load (another file renamed over the path, or
written over the file's own bytes, when the describe closes it) gives the old file's result, the
new one's, or exit 1 with one line; never other bytes. A table of replacements, for convert and
for decode --raw."""
import argparse
import itertools
import subprocess
import sys
import tempfile
from pathlib import Path
from typing import NamedTuple

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "interop"))
from interop import Command, Tally, preloaded  # noqa: E402


def ppm(width, height, seed):
    return f"P6\n{width} {height}\n255\n".encode() + bytes(
        (i * 31 + seed) % 256 for i in range(width * height * 3))


def pgm(width, height, seed):
    return f"P5\n{width} {height}\n255\n".encode() + bytes(
        (i * 17 + seed) % 256 for i in range(width * height))


class Replacement(NamedTuple):
    name: str
    old: bytes  # the file described
    new: bytes  # the file renamed over it before the load


REPLACEMENTS = [
    Replacement(name="narrower", old=ppm(4000, 2, 1), new=ppm(4, 2, 2)),
    Replacement(name="wider", old=ppm(4, 2, 1), new=ppm(4000, 2, 2)),
    Replacement(name="shorter", old=ppm(40, 300, 1), new=ppm(40, 3, 2)),
    Replacement(name="taller", old=ppm(40, 3, 1), new=ppm(40, 300, 2)),
    Replacement(name="gray to colour", old=pgm(50, 20, 1), new=ppm(50, 20, 2)),
    Replacement(name="colour to gray", old=ppm(50, 20, 1), new=pgm(50, 20, 2)),
]

COMMANDS = [
    Command(name="convert --to P6", args=lambda i, o: ["convert", "--to", "P6", i, o]),
    Command(name="convert --to P5 --bottom-up",
            args=lambda i, o: ["convert", "--to", "P5", "--bottom-up", i, o]),
    Command(name="decode --raw", args=lambda i, o: ["decode", "--raw", o, i]),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pnmhost", required=True)
    parser.add_argument("--shim", required=True)
    arguments = parser.parse_args()
    tally = Tally("replaced input")
    check = tally.check
    shimmed = preloaded(arguments.shim)

    def run(args, env=None):
        return subprocess.run([arguments.pnmhost, *args], capture_output=True, env=env, timeout=120)

    with tempfile.TemporaryDirectory() as name:
        folder = Path(name)
        for replacement, command, in_place in itertools.product(
                REPLACEMENTS, COMMANDS, (False, True)):
            what = f"{command.name}, {replacement.name}{', in place' if in_place else ''}"
            # What the command makes of each file left alone.
            results = []
            for label, data in (("old", replacement.old), ("new", replacement.new)):
                (folder / label).write_bytes(data)
                done = run(command.args(str(folder / label), str(folder / f"{label}.out")))
                results.append((folder / f"{label}.out").read_bytes() if done.returncode == 0 else None)
            path, incoming, out = folder / "in", folder / "incoming", folder / "out"
            path.write_bytes(replacement.old)
            incoming.write_bytes(replacement.new)
            out.unlink(missing_ok=True)
            env = dict(shimmed, REPLACE_WITH=str(incoming), REPLACE_PATH=str(path))
            if in_place:
                env["REPLACE_IN_PLACE"] = "1"
            done = run(command.args(str(path), str(out)), env=env)
            check(path.read_bytes() == replacement.new and incoming.exists() == in_place,
                  f"{what}: the shim did not replace the file")
            errors = done.stderr.decode(errors="replace").splitlines()
            if done.returncode == 0:
                check(out.read_bytes() in results, f"{what}: exit 0 with neither file's result")
            else:
                # The line says why after the status, and what became of OUT.
                said = errors[0] if len(errors) == 1 else ""
                check(done.returncode == 1 and not out.exists()
                      and said.startswith(f"pnmhost: {path}: FLT_ERR_FILE_FORMAT (-9): ")
                      and "the file changed while it was read" in said,
                      f"{what}: exit {done.returncode}, {errors[:3]}")
    return tally.finish()


if __name__ == "__main__":
    sys.exit(main())
