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

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "interop"))
from interop import Tally, preloaded  # noqa: E402


def ppm(width, height, seed):
    return f"P6\n{width} {height}\n255\n".encode() + bytes(
        (i * 31 + seed) % 256 for i in range(width * height * 3))


def pgm(width, height, seed):
    return f"P5\n{width} {height}\n255\n".encode() + bytes(
        (i * 17 + seed) % 256 for i in range(width * height))


# name, the file described, the file renamed over it before the load
REPLACEMENTS = [
    ("narrower", ppm(4000, 2, 1), ppm(4, 2, 2)),
    ("wider", ppm(4, 2, 1), ppm(4000, 2, 2)),
    ("shorter", ppm(40, 300, 1), ppm(40, 3, 2)),
    ("taller", ppm(40, 3, 1), ppm(40, 300, 2)),
    ("gray to colour", pgm(50, 20, 1), ppm(50, 20, 2)),
    ("colour to gray", ppm(50, 20, 1), pgm(50, 20, 2)),
]

# name, the command's arguments after the program, given IN and OUT
COMMANDS = [
    ("convert --to P6", lambda i, o: ["convert", "--to", "P6", i, o]),
    ("convert --to P5 --bottom-up", lambda i, o: ["convert", "--to", "P5", "--bottom-up", i, o]),
    ("decode --raw", lambda i, o: ["decode", "--raw", o, i]),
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
        for (replacement, old, new), (command, args), in_place in itertools.product(
                REPLACEMENTS, COMMANDS, (False, True)):
            if True:
                what = f"{command}, {replacement}{', in place' if in_place else ''}"
                # What the command makes of each file left alone.
                results = []
                for label, data in (("old", old), ("new", new)):
                    (folder / label).write_bytes(data)
                    done = run(args(str(folder / label), str(folder / f"{label}.out")))
                    results.append((folder / f"{label}.out").read_bytes() if done.returncode == 0 else None)
                path, incoming, out = folder / "in", folder / "incoming", folder / "out"
                path.write_bytes(old)
                incoming.write_bytes(new)
                out.unlink(missing_ok=True)
                env = dict(shimmed, REPLACE_WITH=str(incoming), REPLACE_PATH=str(path))
                if in_place:
                    env["REPLACE_IN_PLACE"] = "1"
                done = run(args(str(path), str(out)), env=env)
                check(path.read_bytes() == new and incoming.exists() == in_place,
                      f"{what}: the shim did not replace the file")
                errors = done.stderr.decode(errors="replace").splitlines()
                if done.returncode == 0:
                    check(out.read_bytes() in results, f"{what}: exit 0 with neither file's result")
                else:
                    check(done.returncode == 1 and len(errors) == 1 and not out.exists(),
                          f"{what}: exit {done.returncode}, {errors[:3]}")
    return tally.finish()


if __name__ == "__main__":
    sys.exit(main())
