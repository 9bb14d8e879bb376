#!/usr/bin/env python3
"""pnmhost when an allocation fails: a preloaded shim fails the N-th allocation from main's start
(malloc, calloc, realloc, the aligned ones, operator new; in either thread), for every N up to
the run's last allocation; once only, and then with every later allocation failing too. Each run
must either exit 1 with one line on stderr and nothing on stdout, OUT as it was, or, where the
failure was absorbed (the C library's stdio buffers, the kernel's read-ahead), give exactly what
the run without a failure gives. Never a signal, never a sanitizer's report, never anything left
beside OUT or in the temporary folder. OUT exists before every other run and is new in the rest."""
import argparse
import subprocess
import sys
import tempfile
from pathlib import Path
from typing import Callable, NamedTuple

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "interop"))
from interop import Tally, preloaded  # noqa: E402

OLD = b"an older file that must survive\n"
# Far more than any of these runs allocates: a sweep that does not end here has lost its mark.
MOST_ALLOCATIONS = 20000


class Swept(NamedTuple):
    name: str
    sample: str  # under samples/
    args: Callable[[str, str], list]  # the arguments after the program, given IN and OUT
    stdin: bool = False  # IN comes on standard input, as -
    # pnmhost, or the example host in C: no handler in its frames, an exception that leaves the
    # module or the kernel ends the run, where pnmhost's would catch it. Its OUT is written in
    # place, so a failure may leave it in any state.
    c_host: bool = False


SWEPT = [
    Swept(name="info", sample="gradient.pgm", args=lambda i, o: ["info", i]),
    Swept(name="decode", sample="gradient.pgm", args=lambda i, o: ["decode", i]),
    Swept(name="decode --raw", sample="pattern.ppm", args=lambda i, o: ["decode", "--raw", o, i]),
    Swept(name="convert P3 to P5", sample="pattern-plain.ppm",
          args=lambda i, o: ["convert", "--to", "P5", i, o]),
    Swept(name="convert P6 to P1", sample="pattern.ppm",
          args=lambda i, o: ["convert", "--to", "P1", i, o]),
    Swept(name="convert P1 from standard input to P4", sample="dither-plain.pbm",
          args=lambda i, o: ["convert", "--to", "P4", i, o], stdin=True),
    Swept(name="convert P5 to P2 on standard output", sample="gradient.pgm",
          args=lambda i, o: ["convert", "--to", "P2", i, "-"]),
    Swept(name="C host, P6 to P3", sample="pattern.ppm", args=lambda i, o: [i, o, "P3"],
          c_host=True),
    Swept(name="C host, P2 to P5", sample="gradient-plain.pgm", args=lambda i, o: [i, o, "P5"],
          c_host=True),
    Swept(name="C host, P4 to P1", sample="dither.pbm", args=lambda i, o: [i, o, "P1"],
          c_host=True),
]


class Run(NamedTuple):
    code: int
    stdout: bytes
    stderr: bytes
    out: object  # OUT's bytes, or None where there is none
    beside: list  # what else the folders hold
    injected: bool  # the shim failed an allocation


class Folders:
    """The input, OUT and the temporary folder of each run, laid anew for it."""

    def __init__(self, top, arguments):
        self.work, self.spool, self.mark = top / "work", top / "spool", top / "mark"
        self.work.mkdir()
        self.spool.mkdir()
        self.source, self.out = self.work / "in", self.work / "out"
        self.arguments = arguments
        self.shimmed = preloaded(arguments.shim)

    def run(self, swept, failing, onward, existing):
        for left in (*self.work.iterdir(), *self.spool.iterdir()):
            left.unlink()
        self.mark.unlink(missing_ok=True)
        self.source.write_bytes((Path(self.arguments.samples) / swept.sample).read_bytes())
        if existing:
            self.out.write_bytes(OLD)
        env = dict(self.shimmed, FAIL_ALLOCATION=str(failing), FAIL_ALLOCATION_MARK=str(self.mark),
                   TMPDIR=str(self.spool))
        if onward:
            env["FAIL_ALLOCATION_ON"] = "1"
        if swept.c_host:
            env["PNMFILTER_MODULE"] = self.arguments.module
        program = self.arguments.c_host if swept.c_host else self.arguments.pnmhost
        given = "-" if swept.stdin else str(self.source)
        with open(self.source, "rb") as stdin:
            done = subprocess.run([program, *swept.args(given, str(self.out))],
                                  env=env, stdin=stdin if swept.stdin else subprocess.DEVNULL,
                                  capture_output=True, timeout=60)
        beside = sorted(p.name for p in self.work.iterdir() if p not in (self.source, self.out))
        beside += sorted(f"spool/{p.name}" for p in self.spool.iterdir())
        return Run(code=done.returncode, stdout=done.stdout, stderr=done.stderr,
                   out=self.out.read_bytes() if self.out.exists() else None, beside=beside,
                   injected=self.mark.exists())


def sweep(folders, swept, onward, check):
    """Every allocation of swept failing in turn; onward: every later one fails as well."""
    how = "fails, and every later one" if onward else "fails"
    normal = folders.run(swept, 0, onward, False)
    if not check(normal.code == 0 and not normal.injected and normal.stderr == b"",
                 f"{swept.name} without a failure: exit {normal.code}, {normal.stderr[:300]!r}"):
        return
    failures = 0
    for failing in range(1, MOST_ALLOCATIONS):
        existing = failing % 2 == 1
        what = f"{swept.name}, allocation {failing} {how}, OUT {'existing' if existing else 'new'}"
        got = folders.run(swept, failing, onward, existing)
        kept = OLD if existing else None
        # What the run without a failure leaves in OUT's place: a command that writes none
        # leaves it as it was.
        written = kept if normal.out is None else normal.out
        if not got.injected:
            check(got == normal._replace(out=written),
                  f"{swept.name} past its last allocation ({failing}): exit {got.code}")
            break
        lines = got.stderr.decode(errors="replace").splitlines()
        if got.code == 1:
            failures += 1
            said = "copy_host: " if swept.c_host else "pnmhost: "
            ok = len(lines) == 1 and lines[0].startswith(said) and got.stdout == b"" and \
                (swept.c_host or got.out == kept)
        else:
            # Absorbed: exactly the run without a failure.
            ok = got.code == 0 and got.stdout == normal.stdout and \
                got.stderr == normal.stderr and got.out == written
        check(ok, f"{what}: exit {got.code}, {lines[:3] if lines else 'no line'}, stdout "
              f"{got.stdout[:80]!r}, OUT {'as it was' if got.out == kept else 'changed'}")
        check(not got.beside, f"{what}: left {got.beside}")
    else:
        check(False, f"{swept.name}: more than {MOST_ALLOCATIONS} allocations")
    print(f"{swept.name}, {'each allocation on' if onward else 'one allocation'} failing: "
          f"{failing - 1} allocations, {failures} of them fail the run")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pnmhost", required=True)
    parser.add_argument("--shim", required=True)
    parser.add_argument("--samples", required=True)
    parser.add_argument("--c-host", required=True, help="examples/copy_host.c, built")
    parser.add_argument("--module", required=True, help="the module, for the C host")
    arguments = parser.parse_args()
    tally = Tally("failed allocations")
    with tempfile.TemporaryDirectory() as name:
        folders = Folders(Path(name), arguments)
        for onward in (False, True):
            for swept in SWEPT:
                sweep(folders, swept, onward, tally.check)
    return tally.finish()


if __name__ == "__main__":
    sys.exit(main())
