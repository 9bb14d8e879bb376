#!/usr/bin/env python3
"""pnmhost run from a folder where someone has put files named after every library it needs: the
loader must never look there, so each command works as it does anywhere else."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "interop"))
from interop import Tally, pnmhost_from_arguments  # noqa: E402

SAMPLE = Path(__file__).resolve().parents[2] / "samples" / "gradient.pgm"
COMMANDS = [["--version"], ["info", str(SAMPLE)], ["decode", "--discard", str(SAMPLE)]]


def needed_libraries(program):
    """The sonames program and the libraries in its own folder ask for."""
    names = set()
    for binary in [program, *Path(program).parent.glob("lib*.so*")]:
        dynamic = subprocess.run(["readelf", "-d", str(binary)], capture_output=True, text=True)
        names.update(re.findall(r"\(NEEDED\).*\[(.+)\]", dynamic.stdout))
    return names


def main():
    pnmhost = os.path.abspath(pnmhost_from_arguments())
    tally = Tally("planted_libraries")
    names = needed_libraries(pnmhost)
    tally.check("libstdc++.so.6" in names, f"pnmhost's libraries read from readelf: {sorted(names)}")
    with tempfile.TemporaryDirectory() as planted:
        # Not a library: a loader that opens one fails with "file too short".
        for name in names | {"libpnmfilter.so", "libpnmfilter.so.0"}:
            Path(planted, name).write_bytes(b"not a library\n")
        for command in COMMANDS:
            done = subprocess.run([pnmhost, *command], cwd=planted, capture_output=True, text=True)
            tally.check(done.returncode == 0 and "error while loading" not in done.stderr,
                        f"{' '.join(command)} from a folder of planted libraries: exit "
                        f"{done.returncode}, {done.stderr.strip()!r}")
    return tally.finish()


if __name__ == "__main__":
    if shutil.which("readelf") is None:
        sys.exit("planted_libraries needs readelf (binutils)")
    sys.exit(main())
