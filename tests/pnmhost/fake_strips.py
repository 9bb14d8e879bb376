#!/usr/bin/env python3
"""pnmhost against a module that hands over strips breaking one rule of the load each (a block
whose size changes or holds part of a row, rows out of order, repeated or past the image, flags
that lie, a strip that is no kernel block, a load that ends early): every one is refused before
its rows are read, on one line with exit 1, and nothing is written; strips that keep the rules
decode."""
import argparse
import hashlib
import subprocess
import sys
import tempfile
from pathlib import Path
from typing import NamedTuple

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "interop"))
from interop import Tally  # noqa: E402

# The fake's image: 8 by 4 gray, row r holding r * 16 + x at column x.
SAMPLES = bytes(r * 16 + x for r in range(4) for x in range(8))
DECODED = f"P5 8 by 4, 32 bytes of samples, sha256 {hashlib.sha256(SAMPLES).hexdigest()}"


class Case(NamedTuple):
    mode: str  # the word the file holds, which picks the fake's strips
    honest: bool = False


CASES = [
    Case(mode="honest", honest=True),
    Case(mode="one-strip", honest=True),
    Case(mode="block-grows"),
    Case(mode="block-shrinks"),
    Case(mode="block-of-part-rows"),
    Case(mode="short-strip-between"),
    Case(mode="no-first-flag"),
    Case(mode="first-flag-again"),
    Case(mode="last-flag-early"),
    Case(mode="no-last-flag"),
    Case(mode="rows-out-of-order"),
    Case(mode="row-again"),
    Case(mode="rows-past-the-end"),
    Case(mode="no-rows"),
    Case(mode="not-a-kernel-block"),
    Case(mode="ends-early"),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pnmhost", required=True)
    parser.add_argument("--module", required=True, help="the fake module")
    arguments = parser.parse_args()
    tally = Tally("fake_strips")
    check = tally.check

    with tempfile.TemporaryDirectory() as name:
        folder = Path(name)
        path, raw = folder / "in.pgm", folder / "raw"
        for case in CASES:
            path.write_bytes(case.mode.encode() + b"\n")
            for command in (["decode"], ["decode", "--discard"], ["decode", "--raw", str(raw)]):
                done = subprocess.run([arguments.pnmhost, f"--module={arguments.module}",
                                       *command, str(path)], capture_output=True, timeout=60)
                said = f"exit {done.returncode}, {done.stdout!r} {done.stderr!r}"
                shown = f"{case.mode}, {' '.join(command[:2])}: {said}"
                if case.honest:
                    summary = DECODED.split(", sha256")[0] if "--discard" in command else DECODED
                    check(done.returncode == 0 and done.stdout.decode().strip() == summary,
                          shown)
                    if "--raw" in command:
                        check(raw.exists() and raw.read_bytes() == SAMPLES, f"{shown}: raw")
                else:
                    lines = done.stderr.decode(errors="replace").splitlines()
                    check(done.returncode == 1 and not done.stdout and len(lines) == 1
                          and lines[0].startswith(f"pnmhost: {path}: FLT_ERR_FILE_FORMAT (-9): ")
                          and not raw.exists(), shown)
                raw.unlink(missing_ok=True)
    return tally.finish()


if __name__ == "__main__":
    sys.exit(main())
