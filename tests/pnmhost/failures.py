#!/usr/bin/env python3
"""pnmhost when a load or a save fails half-way, or its output cannot be written: exit 1, one line
on stderr naming the file, no temporary file left, an existing output unchanged, and no hang (each
run has a timeout). Then the same file as input and output, for decode --raw too."""
import argparse
import os
import resource
import subprocess
import sys
import tempfile
from pathlib import Path
from typing import Callable, NamedTuple, Optional

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "interop"))
sys.path.insert(0, str(Path(__file__).resolve().parent))
from fixtures import SOURCES, TALL  # noqa: E402
from interop import Tally  # noqa: E402

TALL_GRAY = TALL["tall.pgm"]
OLD = b"an older file that must survive\n"


def file_size_limit(size):
    """For the child: writes past size bytes fail with EFBIG (pnmhost ignores SIGXFSZ)."""
    return lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))


def memory_limit(size):
    return lambda: resource.setrlimit(resource.RLIMIT_AS, (size, size))


class Case(NamedTuple):
    name: str
    data: bytes  # the input's
    args: Callable[[str, str], list]  # the command, given IN and OUT
    limit: Optional[Callable[[], None]]  # set in the child
    blamed: str  # the file the error names: "in" or "out"
    status: Optional[str]  # that it names; None: any status, or the system's reason


CASES = [
    Case(name="load fails at a middle row", data=TALL_GRAY[:len(TALL_GRAY) // 2],
         args=lambda i, o: ["convert", "--to", "P6", i, o], limit=None, blamed="in",
         status="FLT_ERR_FILE_FORMAT (-9)"),
    Case(name="load fails at a middle row, bottom-up", data=TALL_GRAY[:len(TALL_GRAY) // 2],
         args=lambda i, o: ["convert", "--to", "P4", "--bottom-up", i, o], limit=None,
         blamed="in", status="FLT_ERR_FILE_FORMAT (-9)"),
    Case(name="save fails at a middle row", data=TALL_GRAY,
         args=lambda i, o: ["convert", "--to", "P6", i, o], limit=file_size_limit(1 << 20),
         blamed="out", status="FLT_ERR_FILE_WRITE (-5)"),
    Case(name="save fails at a middle row, plain", data=TALL_GRAY,
         args=lambda i, o: ["convert", "--to", "P2", i, o], limit=file_size_limit(1 << 20),
         blamed="out", status="FLT_ERR_FILE_WRITE (-5)"),
    Case(name="save fails at a middle row, gray", data=TALL_GRAY,
         args=lambda i, o: ["convert", "--to", "P5", i, o], limit=file_size_limit(1 << 20),
         blamed="out", status="FLT_ERR_FILE_WRITE (-5)"),
    # The same bytes as the input: the last ones are written out only at the close.
    Case(name="save cut in its last bytes", data=TALL_GRAY,
         args=lambda i, o: ["convert", "--to", "P5", i, o],
         limit=file_size_limit(len(TALL_GRAY) - 100), blamed="out",
         status="FLT_ERR_FILE_WRITE (-5)"),
    Case(name="raw output past a file-size limit", data=TALL_GRAY,
         args=lambda i, o: ["decode", "--raw", o, i], limit=file_size_limit(1 << 20),
         blamed="out", status=None),
    Case(name="load fails, raw output", data=TALL_GRAY[:len(TALL_GRAY) // 2],
         args=lambda i, o: ["decode", "--raw", o, i], limit=None, blamed="in",
         status="FLT_ERR_FILE_FORMAT (-9)"),
]

# A bilevel row of 2^31 - 8 pixels, in a sparse file of 256 MiB that holds it (one too short for
# the row is refused before anything is allocated): the module's row fits under the limit, its
# raw row of a byte a pixel does not.
HUGE_ROW = b"P4 2147483640 1\n"
HUGE_ROW_BYTES = 2147483640 // 8


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pnmhost", required=True)
    parser.add_argument("--no-memory-limit", action="store_true",
                        help="a sanitizer's shadow memory does not fit under an address-space limit")
    parser.add_argument("--no-small-file-limit", action="store_true",
                        help="ThreadSanitizer writes 512 KiB of its own before main, which a smaller "
                             "file-size limit stops with SIGXFSZ")
    arguments = parser.parse_args()
    tally = Tally("failures")
    check = tally.check

    def run(args, limit=None):
        return subprocess.run([arguments.pnmhost, *args], capture_output=True, timeout=120,
                              preexec_fn=limit)

    def one_line(done, start):
        lines = done.stderr.decode(errors="replace").splitlines()
        return done.returncode == 1 and len(lines) == 1 and lines[0].startswith(start), \
            f"exit {done.returncode}, {lines[:3]}"

    with tempfile.TemporaryDirectory() as name:
        folder = Path(name)
        source, out = folder / "in.pgm", folder / "out"
        for case in CASES:
            source.write_bytes(case.data)
            for existing in (True, False):
                what = f"{case.name}, {'over an existing file' if existing else 'new file'}"
                if existing:
                    out.write_bytes(OLD)
                else:
                    out.unlink(missing_ok=True)
                done = run(case.args(str(source), str(out)), case.limit)
                named = {"in": source, "out": out}[case.blamed]
                ok, said = one_line(done, f"pnmhost: {named}: " + (case.status or ""))
                check(ok, f"{what}: {said}")
                check(out.read_bytes() == OLD if existing else not out.exists(),
                      f"{what}: the output is not as it was")
                left = sorted(p.name for p in folder.iterdir() if p.name.startswith("."))
                check(not left, f"{what}: left {left}")

        # A device is written in place; a full one fails the save.
        source.write_bytes(TALL_GRAY)
        ok, said = one_line(run(["convert", "--to", "P5", str(source), "/dev/full"]),
                            "pnmhost: /dev/full: FLT_ERR_")
        check(ok, f"convert to /dev/full: {said}")
        # A save smaller than the kernel's buffer reaches the device only at the close.
        source.write_bytes(SOURCES["gray.P5.pgm"])
        ok, said = one_line(run(["convert", "--to", "P5", str(source), "/dev/full"]),
                            "pnmhost: /dev/full: FLT_ERR_FILE_WRITE (-5)")
        check(ok, f"small convert to /dev/full: {said}")
        source.write_bytes(TALL_GRAY)
        done = subprocess.run(f"'{arguments.pnmhost}' info '{source}' > /dev/full", shell=True,
                              capture_output=True, timeout=60)
        ok, said = one_line(done, "pnmhost: cannot write standard output: ")
        check(ok, f"info > /dev/full: {said}")
        # Standard output past a file-size limit fails the same way, with the system's reason.
        if not arguments.no_small_file_limit:
            with open(folder / "limited.txt", "wb") as limited:
                done = subprocess.run([arguments.pnmhost, "info", str(source)], stdout=limited,
                                      stderr=subprocess.PIPE, timeout=60,
                                      preexec_fn=file_size_limit(0))
            ok, said = one_line(done, "pnmhost: cannot write standard output: File too large")
            check(ok, f"info past a file-size limit: {said}")

        # Control characters in a name are escaped: the error stays one line.
        ok, said = one_line(run(["convert", "--to", "P5", str(folder / "no\nsuch"), str(out)]),
                            f"pnmhost: {folder}/no\\x0asuch: FLT_ERR_FILE_OPEN (-10)")
        check(ok, f"a name with a newline: {said}")

        if not arguments.no_memory_limit:
            source.write_bytes(HUGE_ROW)
            os.truncate(source, len(HUGE_ROW) + HUGE_ROW_BYTES)
            ok, said = one_line(run(["decode", "--raw", str(out), str(source)], memory_limit(1500 << 20)),
                                f"pnmhost: {source}: FLT_ERR_NO_MEMORY (-1)")
            check(ok, f"decode --raw of a 2^31-sample row under a memory limit: {said}")

        source.write_bytes(TALL_GRAY)
        # A link given as OUT stays a link, to the converted file.
        target, link = folder / "target.pgm", folder / "link.pgm"
        target.write_bytes(OLD)
        link.symlink_to(target.name)
        direct = folder / "direct.pgm"
        check(run(["convert", "--to", "P5", str(source), str(direct)]).returncode == 0, "convert")
        done = run(["convert", "--to", "P5", str(source), str(link)])
        check(done.returncode == 0 and link.is_symlink() and target.read_bytes() == direct.read_bytes(),
              f"convert onto a link: exit {done.returncode}, link kept {link.is_symlink()}")

        # The output may be the input: it is replaced only once the new file is complete.
        expected = folder / "expected.raw"
        check(run(["decode", "--raw", str(expected), str(source)]).returncode == 0, "decode --raw")
        done = run(["decode", "--raw", str(source), str(source)])
        check(done.returncode == 0 and source.read_bytes() == expected.read_bytes(),
              f"decode --raw onto its input: exit {done.returncode}, {done.stderr[:200]!r}")
    return tally.finish()


if __name__ == "__main__":
    sys.exit(main())
