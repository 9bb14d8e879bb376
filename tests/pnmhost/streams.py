#!/usr/bin/env python3
"""Inputs that come as streams: standard input from a pipe or a device, and FIFOs and devices given
by name. pnmhost reads what the command needs and stops there, as netpbm does: the magic (a stream
that is not PNM is refused at once), the header for info, the header and the pixel data for a load
of a binary variant, and an ASCII one to its end. An endless stream ends the command; a named FIFO
is opened once. A spool that cannot be written fails with one line."""
import argparse
import os
import resource
import subprocess
import sys
import tempfile
import threading
from pathlib import Path
from typing import NamedTuple, Optional

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "interop"))
sys.path.insert(0, str(Path(__file__).resolve().parent))
from fixtures import SOURCES, TALL  # noqa: E402
from interop import Tally  # noqa: E402

TAIL = b"what follows the image\n"
P5 = b"P5\n8 8\n255\n" + bytes(range(64))
P6_DEEP = b"P6 2 3 65535\n" + bytes(range(36))
P4 = b"P4 13 2\n" + bytes([0xA5, 0x5A, 0x0F, 0xF0])
P2 = b"P2 2 2 255\n1 2\n3 4\n"


class Piped(NamedTuple):
    name: str
    data: bytes  # the stream's
    args: list  # the command's arguments after the program; {out} stands for OUT
    exit: int
    left: bytes  # what is left in the pipe after pnmhost
    line: Optional[str] = None  # the start of the one line of a failure


PIPED = [
    Piped(name="info reads the header", data=P5 + TAIL, args=["info", "-"], exit=0,
          left=P5[11:] + TAIL),
    Piped(name="info reads a 16-bit header", data=P6_DEEP + TAIL, args=["info"], exit=0,
          left=P6_DEEP[13:] + TAIL),
    Piped(name="decode reads header and raster", data=P5 + TAIL, args=["decode", "-"], exit=0,
          left=TAIL),
    Piped(name="decode --raw, 16-bit samples", data=P6_DEEP + TAIL,
          args=["decode", "--raw", "{out}", "-"], exit=0, left=TAIL),
    Piped(name="convert, bilevel rows", data=P4 + TAIL, args=["convert", "--to", "P1", "-", "{out}"],
          exit=0, left=TAIL),
    Piped(name="an ASCII file is read to its end", data=P2 + TAIL, args=["decode", "-"], exit=0,
          left=b""),
    Piped(name="not PNM: two bytes", data=b"GIF89a" + TAIL, args=["convert", "--to", "P5"], exit=1,
          left=b"F89a" + TAIL, line="pnmhost: stdin: FLT_ERR_FILE_FORMAT (-9)"),
    Piped(name="a bad byte ends the header", data=b"P5 8 x 255\n" + bytes(64) + TAIL,
          args=["decode", "-"], exit=1, left=b" 255\n" + bytes(64) + TAIL,
          line="pnmhost: stdin: FLT_ERR_BAD_HEADER (-12)"),
    Piped(name="a refused size reads no raster", data=b"P5 65536 65536 255\n" + bytes(64) + TAIL,
          args=["decode", "-"], exit=1, left=bytes(64) + TAIL,
          line="pnmhost: stdin: FLT_ERR_BAD_HEADER (-12)"),
    Piped(name="a header cut before its height", data=b"P6\n7 ", args=["info"], exit=1, left=b"",
          line="pnmhost: stdin: FLT_ERR_BAD_HEADER (-12)"),
    Piped(name="a raster cut short", data=b"P6 4 4 255\n" + bytes(40), args=["decode", "-"], exit=1,
          left=b"", line="pnmhost: stdin: FLT_ERR_FILE_FORMAT (-9)"),
]


class Endless(NamedTuple):
    """A stream without an end."""
    name: str
    command: str  # for the shell, with {pnmhost} and {out}
    exit: int


ENDLESS = [
    Endless(name="convert of a binary header and endless zeros",
            command="(printf 'P5\\n8 8\\n255\\n'; cat /dev/zero) | {pnmhost} convert --to=P3 - {out}",
            exit=0),
    Endless(name="decode --raw of a binary header and endless zeros",
            command="(printf 'P6 5 5 255\\n'; cat /dev/zero) | {pnmhost} decode --raw={out} -", exit=0),
    Endless(name="info of zeros", command="{pnmhost} info < /dev/zero", exit=1),
    Endless(name="a header that never ends", command="(printf 'P5 8 #'; cat /dev/zero) | {pnmhost} info",
            exit=1),
    Endless(name="a device by name", command="{pnmhost} decode /dev/zero", exit=1),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pnmhost", required=True)
    parser.add_argument("--pipes-only", action="store_true",
                        help="only standard input from a pipe: for a Windows build under Wine")
    arguments = parser.parse_args()
    host = arguments.pnmhost
    tally = Tally("streams")
    check = tally.check

    def lines_of(done):
        return done.stderr.decode(errors="replace").splitlines()

    with tempfile.TemporaryDirectory() as name:
        folder = Path(name)
        out = folder / "out"
        for case in PIPED:
            read_end, write_end = os.pipe()
            os.write(write_end, case.data)
            os.close(write_end)
            args = [a.replace("{out}", str(out)) for a in case.args]
            with os.fdopen(read_end, "rb") as stream:
                done = subprocess.run([host, *args], stdin=stream, capture_output=True, timeout=60)
                left = stream.read()
            lines = lines_of(done)
            check(done.returncode == case.exit, f"{case.name}: exit {done.returncode}, {lines}")
            check(left == case.left, f"{case.name}: left {left[:40]!r} in the pipe")
            if case.line is not None:
                check(len(lines) == 1 and lines[0].startswith(case.line), f"{case.name}: {lines}")

        if arguments.pipes_only:
            return tally.finish()
        for stream in ENDLESS:
            done = subprocess.run(stream.command.format(pnmhost=host, out=out), shell=True,
                                  capture_output=True, timeout=120)
            lines = lines_of(done)
            check(done.returncode == stream.exit and len(lines) == stream.exit,
                  f"{stream.name}: exit {done.returncode}, {lines[:3]}")

        # A FIFO by name is opened once, when its writer comes, and read as a stream: each command
        # gets what the file itself gives it.
        fifo = folder / "fifo"
        os.mkfifo(fifo)
        for source, data in [*SOURCES.items(), ("tall.pgm", TALL["tall.pgm"])]:
            path = folder / source
            path.write_bytes(data)
            for args in (["info"], ["decode"], ["convert", "--to", "P6"]):
                with_out = [str(out)] if args[0] == "convert" else []
                expected = subprocess.run([host, *args, str(path), *with_out], capture_output=True)
                wanted = out.read_bytes() if with_out else expected.stdout

                def feed():
                    try:
                        with open(fifo, "wb") as writer:
                            writer.write(data)
                    except BrokenPipeError:
                        pass  # info stops after the header

                writer = threading.Thread(target=feed)
                writer.start()
                done = subprocess.run([host, *args, str(fifo), *with_out], capture_output=True,
                                      timeout=60)
                writer.join(timeout=60)
                got = out.read_bytes() if with_out else done.stdout.replace(str(fifo).encode(),
                                                                            str(path).encode())
                check(done.returncode == 0 and expected.returncode == 0 and got == wanted,
                      f"{args[0]} of {source} through a FIFO: exit {done.returncode}, "
                      f"{lines_of(done)[:2]}")

        # A device by name is no file of the module's, which would open it a second time.
        done = subprocess.run([host, "info", "/dev/null"], capture_output=True, timeout=60)
        check(done.returncode == 1 and lines_of(done) and
              lines_of(done)[0].startswith("pnmhost: /dev/null: FLT_ERR_FILE_READ (-7)"),
              f"info /dev/null: exit {done.returncode}, {lines_of(done)}")

        # A spool that cannot be written: one line, with the system's reason.
        limit = 1 << 20
        done = subprocess.run([host, "decode", "-"], input=TALL["tall.pgm"], capture_output=True,
                              timeout=60,
                              preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_FSIZE,
                                                                    (limit, limit)))
        check(done.returncode == 1
              and lines_of(done) == ["pnmhost: cannot spool standard input: File too large"],
              f"a spool past a file-size limit: exit {done.returncode}, {lines_of(done)}")
    return tally.finish()


if __name__ == "__main__":
    sys.exit(main())
