#!/usr/bin/env python3
"""Inputs that come as streams: standard input from a pipe or a device, and FIFOs and devices given
by name. pnmhost reads what the command needs and stops there, as netpbm does: the magic (a stream
that is not PNM is refused at once), the header for info (and the rest of a number too large, which
the detail quotes), the header and the pixel data up to the image's last sample for a load, plain
variants counted as the module reads them. An endless stream ends the command, and no byte after
the image is read; a named FIFO is opened once. A spool that cannot be written fails with one
line."""
import argparse
import os
import random
import re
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
    Piped(name="a plain file is read to its last sample's separator", data=P2 + TAIL,
          args=["decode", "-"], exit=0, left=TAIL),
    # A comment in a plain PBM raster holds no pixels: the last one is after it.
    Piped(name="a plain bilevel file is read to its last pixel", data=b"P1 2 1\n0 # 1\n1\n" + TAIL,
          args=["decode", "-"], exit=0, left=b"\n" + TAIL),
    Piped(name="a plain file of no rows reads no raster", data=b"P3 5 0 255\n" + TAIL,
          args=["decode", "-"], exit=0, left=TAIL),
    Piped(name="not PNM: two bytes", data=b"GIF89a" + TAIL, args=["convert", "--to", "P5"], exit=1,
          left=b"F89a" + TAIL, line="pnmhost: stdin: FLT_ERR_FILE_FORMAT (-9)"),
    Piped(name="a bad byte ends the header", data=b"P5 8 x 255\n" + bytes(64) + TAIL,
          args=["decode", "-"], exit=1, left=b" 255\n" + bytes(64) + TAIL,
          line="pnmhost: stdin: FLT_ERR_BAD_HEADER (-12)"),
    # The digits after the one too many are read as far as the detail quotes them.
    Piped(name="a number too large is read to its end",
          data=b"P5 8 8 99999999999\n" + P5[11:] + TAIL, args=["info", "-"], exit=1,
          left=P5[11:] + TAIL, line="pnmhost: stdin: FLT_ERR_BAD_HEADER (-12)"),
    Piped(name="a number too large is read as far as it is quoted",
          data=b"P4 1 " + b"9" * 40 + b"\n" + TAIL, args=["info", "-"], exit=1,
          left=b"9" * 5 + b"\n" + TAIL, line="pnmhost: stdin: FLT_ERR_BAD_HEADER (-12)"),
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
    detail: Optional[str] = None  # the end of the one line of a failure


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
    Endless(name="a plain header and endless zeros, which are no samples",
            command="(printf 'P2 8 8 255\\n'; cat /dev/zero) | {pnmhost} decode -", exit=1,
            detail='the sample at row 1, column 1 is not a number: "\\x00"'),
]


class Unending(NamedTuple):
    """A header, then one unit of bytes again and again, written as fast as pnmhost reads."""
    name: str
    header: bytes
    unit: bytes
    image: int  # the bytes of the stream that the image takes, its header included
    args: list  # the command's arguments before the input; {out} stands for OUT


UNENDING = [
    # A plain bilevel image ends with its last pixel character, without the line end after it.
    Unending(name="plain bilevel, stray bytes", header=b"P1\n8 8\n", unit=b"1x\n",
             image=7 + 63 * 3 + 1, args=["decode"]),
    Unending(name="plain bilevel, a comment after every two pixels", header=b"P1 8 8\n",
             unit=b"0 1 # 0101\n", image=7 + 31 * 11 + 3, args=["convert", "--to=P4"]),
    # A plain sample ends with the separator after it.
    Unending(name="plain gray", header=b"P2\n8 8\n255\n", unit=b"1\n", image=11 + 64 * 2,
             args=["convert", "--to=P5"]),
    Unending(name="plain colour", header=b"P3 8 8 255\n", unit=b"7 ", image=11 + 192 * 2,
             args=["decode", "--raw={out}"]),
    Unending(name="plain 16-bit gray", header=b"P2 8 8 65535\n", unit=b"65535\t",
             image=13 + 64 * 6, args=["decode"]),
    Unending(name="raw gray", header=b"P5 8 8 255\n", unit=b"\x00", image=11 + 64,
             args=["decode"]),
    Unending(name="raw bilevel", header=b"P4 13 2\n", unit=b"\xa5", image=8 + 4,
             args=["convert", "--to=P1"]),
    Unending(name="raw 16-bit colour", header=b"P6 2 3 65535\n", unit=b"\x01",
             image=13 + 36, args=["decode", "--raw={out}"]),
]
# A spool past this, which no image above needs, fails rather than fill the disk.
SPOOL_LIMIT = 16 << 20


# Bytes that matter to a reader of PNM, for the mutants.
MUTATIONS = b"0123456789 #\n\t\r\xffx\x00P"


def mutants(count, seed=26):
    """Fixtures with a few bytes changed, put in, cut out or cut off. A "#" in a plain PBM
    raster is tried by the rows above."""
    rng = random.Random(seed)
    sources = list(SOURCES.values())
    for _ in range(count):
        data = bytearray(rng.choice(sources))
        alphabet = MUTATIONS.replace(b"#", b"") if data.startswith(b"P1") else MUTATIONS
        for _ in range(rng.randint(1, 4)):
            at, choice = rng.randrange(len(data) + 1), rng.random()
            if choice < 0.4 and at < len(data):
                data[at] = rng.choice(alphabet)
            elif choice < 0.7:
                data[at:at] = bytes([rng.choice(alphabet)]) * rng.randint(1, 3)
            elif choice < 0.9:
                del data[at:at + rng.randint(1, 3)]
            else:
                del data[at:]
        yield bytes(data)


def piped(host, args, data):
    """The command on data through standard input from a pipe, and what it left in the pipe."""
    read_end, write_end = os.pipe()
    os.write(write_end, data)
    os.close(write_end)
    with os.fdopen(read_end, "rb") as stream:
        done = subprocess.run([host, *args], stdin=stream, capture_output=True, timeout=60)
        return done, stream.read()


def feed_without_end(case, write_end, stop):
    """Writes the header, then whole chunks of units until told to stop; returns a thread whose
    written field counts the bytes written. Each chunk fits the pipe's atomic size, so a write puts
    all of it or blocks."""
    chunk = case.unit * (4096 // len(case.unit))

    def feed():
        os.write(write_end, case.header)
        writer.written = len(case.header)
        while not stop.is_set():
            writer.written += os.write(write_end, chunk)
        os.close(write_end)

    writer = threading.Thread(target=feed)
    writer.start()
    return writer


def read_without_end(host, case, out, fifo, limit):
    """Runs the command on the unending stream, through standard input from a pipe or through the
    named FIFO: its result (None where it did not end within a minute) and the bytes it read of
    the stream. This side holds a read end of its own, so that what pnmhost left stays in the pipe
    to be counted."""
    if fifo is None:
        read_end, write_end = os.pipe()
        stdin, given = read_end, "-"
    else:
        read_end = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        write_end = os.open(fifo, os.O_WRONLY)
        stdin, given = subprocess.DEVNULL, str(fifo)
    stop = threading.Event()
    writer = feed_without_end(case, write_end, stop)
    args = [a.replace("{out}", str(out)) for a in case.args]
    process = subprocess.Popen([host, *args, given], stdin=stdin, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, preexec_fn=limit)
    try:
        stdout, stderr = process.communicate(timeout=60)
        done = subprocess.CompletedProcess(process.args, process.returncode, stdout, stderr)
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate()
        done = None
    stop.set()
    os.set_blocking(read_end, True)
    left = 0
    while more := os.read(read_end, 1 << 16):
        left += len(more)
    writer.join()
    os.close(read_end)
    return done, writer.written - left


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
            done, left = piped(host, [a.replace("{out}", str(out)) for a in case.args], case.data)
            lines = lines_of(done)
            check(done.returncode == case.exit, f"{case.name}: exit {done.returncode}, {lines}")
            check(left == case.left, f"{case.name}: left {left[:40]!r} in the pipe")
            if case.line is not None:
                check(len(lines) == 1 and lines[0].startswith(case.line), f"{case.name}: {lines}")

        # An endless stream converts as a file of the image's bytes does, and pnmhost reads no byte
        # after them.
        fifo = folder / "fifo"
        os.mkfifo(fifo)
        limit = None if arguments.pipes_only else (
            lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (SPOOL_LIMIT, SPOOL_LIMIT)))
        stream_file = folder / "stream"
        for case in UNENDING:
            stream_file.write_bytes((case.header + case.unit * case.image)[:case.image])
            args = [a.replace("{out}", str(out)) for a in case.args]
            expected = subprocess.run([host, *args, str(stream_file)], capture_output=True,
                                      timeout=60)
            wanted = out.read_bytes() if "{out}" in str(case.args) else expected.stdout
            check(expected.returncode == 0,
                  f"{case.name}, the image as a file: {lines_of(expected)}")
            for named in ([None] if arguments.pipes_only else [None, fifo]):
                how = "standard input" if named is None else "a FIFO"
                out.unlink(missing_ok=True)
                done, read = read_without_end(host, case, out, named, limit)
                if not check(done is not None, f"{case.name} through {how}: did not end"):
                    continue
                got = done.stdout
                if "{out}" in str(case.args):
                    got = out.read_bytes() if out.exists() else None
                check(done.returncode == 0 and got == wanted,
                      f"{case.name} through {how}: exit {done.returncode}, {lines_of(done)}")
                check(read == case.image,
                      f"{case.name} through {how}: read {read} bytes, the image takes {case.image}")

        # A stream gives what the file gives, and one that goes on after the image keeps the rest.
        # Only a magic that is none is quoted shorter, as the stream is read no further.
        def said(done, name):
            text = (done.stdout + done.stderr).replace(name, b"IN")
            return done.returncode, re.sub(rb'starts with ".*", not', b"starts with", text)

        path = folder / "mutant.pnm"
        for number, data in enumerate(mutants(150)):
            path.write_bytes(data)
            for args in (["info"], ["decode"]):
                by_name = subprocess.run([host, *args, str(path)], capture_output=True, timeout=60)
                streamed, _ = piped(host, [*args, "-"], data)
                check(said(streamed, b"stdin") == said(by_name, str(path).encode()),
                      f"mutant {number} {data[:40]!r}, {args[0]}: {lines_of(by_name)} by name, "
                      f"{lines_of(streamed)} as a stream")
            if by_name.returncode == 0:
                followed, left = piped(host, ["decode", "-"], data + TAIL)
                check(followed.stdout == by_name.stdout and left.endswith(TAIL),
                      f"mutant {number} {data[:40]!r} with a tail: {lines_of(followed)}, "
                      f"left {left[:40]!r}")

        if arguments.pipes_only:
            return tally.finish()
        for stream in ENDLESS:
            done = subprocess.run(stream.command.format(pnmhost=host, out=out), shell=True,
                                  capture_output=True, timeout=120, preexec_fn=limit)
            lines = lines_of(done)
            check(done.returncode == stream.exit and len(lines) == stream.exit
                  and (stream.detail is None or lines[0].endswith(stream.detail)),
                  f"{stream.name}: exit {done.returncode}, {lines[:3]}")

        # A FIFO by name is opened once, when its writer comes, and read as a stream: each command
        # gets what the file itself gives it.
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
