#!/usr/bin/env python3
"""pnmhost stopped by a signal while it writes OUT, or the spool of standard output: nothing is
left beside OUT or in the temporary folder, OUT is as it was, and the exit status is the
signal's. Each run waits, in a preloaded shim, at its first kernel read or write once the new file
exists, so the signal comes mid-run every time. With O_TMPFILE the new file has no name until
the save succeeds, so even SIGKILL leaves nothing; where it is refused, the named file is there
mid-run and the handler removes it."""
import argparse
import os
import signal
import subprocess
import sys
import tempfile
from pathlib import Path
from typing import Callable, NamedTuple

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "interop"))
from interop import Tally, preloaded  # noqa: E402

OLD = b"an older file that must survive\n"
# Rows enough for the load and the save to take several strips each.
GRAY = b"P5\n300 400\n255\n" + bytes((i * 7) % 256 for i in range(300 * 400))

class Interrupted(NamedTuple):
    name: str
    args: Callable[[str, str], list]  # the arguments after the program, given IN and OUT
    spool: bool  # it writes the spool of standard output, not a file beside OUT


COMMANDS = [
    Interrupted(name="convert", args=lambda i, o: ["convert", "--to", "P3", i, o], spool=False),
    Interrupted(name="decode --raw", args=lambda i, o: ["decode", "--raw", o, i], spool=False),
    Interrupted(name="convert to standard output",
                args=lambda i, o: ["convert", "--to", "P3", i, "-"], spool=True),
]
SIGNALS = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGKILL]


def tmpfile_works(folder):
    try:
        os.close(os.open(folder, os.O_TMPFILE | os.O_WRONLY, 0o600))
        return True
    except OSError:
        return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pnmhost", required=True)
    parser.add_argument("--shim", required=True)
    arguments = parser.parse_args()
    tally = Tally("interrupted")
    check = tally.check
    base = preloaded(arguments.shim)

    with tempfile.TemporaryDirectory() as name:
        top = Path(name)
        unnamed = tmpfile_works(name)
        if not unnamed:
            print(f"O_TMPFILE is refused in {name}: only the named temporary file is tried")
        for command in COMMANDS:
            for refused in (False, True) if unnamed else (True,):
                for sig in SIGNALS:
                    # A named file cannot outlive SIGKILL's end; the spool has no name at all.
                    if sig == signal.SIGKILL and refused and not command.spool:
                        continue
                    what = (f"{command.name}, {sig.name}, "
                            f"{'named temporary file' if refused else 'O_TMPFILE'}")
                    folder, spool = top / "out", top / "spool"
                    for made in (folder, spool):
                        made.mkdir(exist_ok=True)
                        for old in made.iterdir():
                            old.unlink()
                    source, out = folder / "in.pgm", folder / "out"
                    source.write_bytes(GRAY)
                    out.write_bytes(OLD)
                    watched = spool if command.spool else folder
                    ready_read, ready_write = os.pipe()
                    env = dict(base, PAUSE_IN=str(watched), READY_FD=str(ready_write),
                               TMPDIR=str(spool))
                    if refused:
                        env["NO_TMPFILE"] = "1"
                    run = subprocess.Popen([arguments.pnmhost, *command.args(str(source), str(out))],
                                           env=env, pass_fds=(ready_write,),
                                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                    os.close(ready_write)
                    # Blocks until the run waits mid-way; empty if it ended first.
                    paused = os.read(ready_read, 1) == b"x"
                    os.close(ready_read)
                    check(paused, f"{what}: the run never held its new file")
                    if paused:
                        named = sorted(p.name for p in watched.iterdir() if p.name.startswith("."))
                        expected_named = refused and not command.spool
                        check(bool(named) == expected_named,
                              f"{what}: names mid-run {named}, expected {'one' if expected_named else 'none'}")
                        run.send_signal(sig)
                    _, errors = run.communicate(timeout=120)
                    check(run.returncode == -sig, f"{what}: exit {run.returncode}, {errors[:300]!r}")
                    left = sorted(p.name for p in folder.iterdir()) + sorted(p.name for p in spool.iterdir())
                    check(left == ["in.pgm", "out"], f"{what}: left {left}")
                    check(out.read_bytes() == OLD, f"{what}: OUT changed")
    return tally.finish()


if __name__ == "__main__":
    sys.exit(main())
