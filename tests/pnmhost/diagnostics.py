#!/usr/bin/env python3
"""What pnmhost finds in a file the module refuses: for each hostile or cut file, the exact words
after the status, on the one line of info, decode and convert, as --json's detail, and the same
for the file through standard input and a FIFO, where pnmhost reads its own copy."""
import argparse
import json
import os
import resource
import subprocess
import sys
import tempfile
import threading
from pathlib import Path
from typing import NamedTuple, Optional

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "interop"))
from interop import Tally  # noqa: E402

HOSTILE = Path(__file__).resolve().parent.parent / "hostile"
DOES_NOT_FIT = "do not fit the host's 32-bit words"
ONLY_DIGITS = "a header holds only digits, separators and comments"


def hostile(name):
    return (HOSTILE / name).read_bytes()


class Case(NamedTuple):
    name: str
    data: bytes
    status: str  # the status as the line names it
    detail: str
    loads: bool = False  # the header is good: info succeeds, the load fails on the rows
    streamed: Optional[str] = None  # the detail for a stream, where its copy holds less of the file


CASES = [
    Case(name="empty", data=b"", status="FLT_ERR_FILE_READ (-7)", detail="the file is empty"),
    Case(name="one byte", data=b"P", status="FLT_ERR_FILE_READ (-7)",
         detail="the file holds only 1 byte"),
    # A stream that is no PNM is read no further than its magic.
    Case(name="a GIF", data=b"GIF89a\x01\x00\x01\x00", status="FLT_ERR_FILE_FORMAT (-9)",
         detail='the file starts with "GIF8", not with P1 to P6',
         streamed='the file starts with "GI", not with P1 to P6'),
    Case(name="PAM", data=b"P7\nWIDTH 1\n", status="FLT_ERR_FILE_FORMAT (-9)",
         detail='the file starts with "P7\\x0aW", not with P1 to P6',
         streamed='the file starts with "P7", not with P1 to P6'),
    Case(name="NUL in the width", data=hostile("nul-in-header.pnm"),
         status="FLT_ERR_BAD_HEADER (-12)",
         detail=f'"\\x00" at offset 4, in the width: {ONLY_DIGITS}'),
    Case(name="a sign before the width", data=b"P2 -3 2 255\n1 2 3\n",
         status="FLT_ERR_BAD_HEADER (-12)",
         detail=f'"-" at offset 3, before the width: {ONLY_DIGITS}'),
    Case(name="a quote before the maxval", data=b'P5 1 1 "255"\n\x00',
         status="FLT_ERR_BAD_HEADER (-12)",
         detail=f'"\\"" at offset 7, before the maxval: {ONLY_DIGITS}'),
    Case(name="ends after the magic", data=hostile("ends-after-magic.pnm"),
         status="FLT_ERR_BAD_HEADER (-12)", detail="the file ends before its width"),
    Case(name="ends after the width", data=hostile("ends-after-width.pnm"),
         status="FLT_ERR_BAD_HEADER (-12)", detail="the file ends before its height"),
    Case(name="ends in a comment", data=hostile("ends-in-comment-before-height.pnm"),
         status="FLT_ERR_BAD_HEADER (-12)",
         detail="the file ends in a comment before its height"),
    Case(name="maxval 70000", data=b"P5 3 2 70000\n", status="FLT_ERR_BAD_HEADER (-12)",
         detail="maxval 70000 is above 65535"),
    Case(name="width past 32 bits", data=hostile("number-past-32-bits.pnm"),
         status="FLT_ERR_BAD_HEADER (-12)", detail="width 4294967296 is above 2147483647"),
    # The number as the file has it, up to a length that keeps the line short; a stream's copy
    # holds as much of it.
    Case(name="a height of 40 digits", data=b"P4 1 " + b"9" * 40 + b"\n",
         status="FLT_ERR_BAD_HEADER (-12)",
         detail="height " + "9" * 24 + "... is above 2147483647"),
    Case(name="a maxval of 11 digits", data=b"P5\n8 8\n99999999999\n",
         status="FLT_ERR_BAD_HEADER (-12)", detail="maxval 99999999999 is above 65535"),
    Case(name="a maxval of 24 digits", data=b"P2 1 1 " + b"7" * 24 + b" 1\n",
         status="FLT_ERR_BAD_HEADER (-12)", detail="maxval " + "7" * 24 + " is above 65535"),
    Case(name="width 0 with rows", data=hostile("zero-width-tallest.pnm"),
         status="FLT_ERR_BAD_HEADER (-12)",
         detail="width 0 with height 2147483647: a row needs at least one pixel"),
    Case(name="a colour image past 32 bits", data=b"P6 1000 1000000 255\n",
         status="FLT_ERR_BAD_HEADER (-12)", detail=f"1000 by 1000000 by 3 bytes {DOES_NOT_FIT}"),
    Case(name="a gray image past 32 bits in padded rows", data=hostile("image-past-int32.pnm"),
         status="FLT_ERR_BAD_HEADER (-12)",
         detail=f"46341 by 46341 bytes, in rows padded to 46344, {DOES_NOT_FIT}"),
    Case(name="a bilevel image past 32 bits", data=b"P4 2147483647 9\n",
         status="FLT_ERR_BAD_HEADER (-12)", detail=f"9 rows of 268435456 bytes {DOES_NOT_FIT}"),
    Case(name="a padded row past 32 bits", data=hostile("row-past-int32.pnm"),
         status="FLT_ERR_BAD_HEADER (-12)",
         detail="a row of 715827882 by 3 bytes, padded to 2147483648, does not fit the host's "
                "32-bit words"),
    Case(name="a plain colour row past 32 bits", data=b"P3 715827883 1 255\n",
         status="FLT_ERR_BAD_HEADER (-12)",
         detail="a row of 715827883 by 3 bytes, padded to 2147483652, does not fit the host's "
                "32-bit words"),
    Case(name="a 16-bit row of the file past 32 bits", data=b"P6 400000000 1 65535\n",
         status="FLT_ERR_BAD_HEADER (-12)",
         detail="a row of 400000000 by 3 by 2 bytes in the file does not fit the host's 32-bit "
                "words"),
    Case(name="a gray raster cut short", data=b"P5 300 200 255\n" + bytes(985), loads=True,
         status="FLT_ERR_FILE_FORMAT (-9)",
         detail="the raster needs 60000 bytes; the file ends after 985"),
    Case(name="a bilevel raster cut short", data=b"P4\n21 5\n" + bytes(3), loads=True,
         status="FLT_ERR_FILE_FORMAT (-9)",
         detail="the raster needs 15 bytes; the file ends after 3"),
    Case(name="a 16-bit colour raster cut short", data=b"P6 2 2 65535\n" + bytes(23),
         loads=True, status="FLT_ERR_FILE_FORMAT (-9)",
         detail="the raster needs 24 bytes; the file ends after 23"),
    Case(name="a header that ends the file in a comment", data=hostile("ends-in-comment.pnm"),
         loads=True, status="FLT_ERR_FILE_FORMAT (-9)",
         detail="the raster needs 6 bytes; the file ends after 0"),
    Case(name="a letter among plain samples", data=b"P2 3 2 255\n1 2 3\n4 x 6\n", loads=True,
         status="FLT_ERR_FILE_FORMAT (-9)",
         detail='the sample at row 2, column 2 is not a number: "x"'),
    Case(name="a letter inside a plain sample", data=b"P2 3 1 255\n1 23y 3\n", loads=True,
         status="FLT_ERR_FILE_FORMAT (-9)",
         detail='the sample at row 1, column 2 is not a number: "y"'),
    Case(name="a sign before a colour sample", data=b"P3 2 1 255\n1 2 3 4 5 -6\n", loads=True,
         status="FLT_ERR_FILE_FORMAT (-9)",
         detail='the blue sample at row 1, column 2 is not a number: "-"'),
    Case(name="a comment among the samples", data=b"P2 2 1 255\n1 # two\n2\n", loads=True,
         status="FLT_ERR_FILE_FORMAT (-9)",
         detail='the sample at row 1, column 2 is not a number: "#"'),
    Case(name="a high byte among the samples", data=b"P3 1 2 255\n1 2 3\n4 \xe9 6\n", loads=True,
         status="FLT_ERR_FILE_FORMAT (-9)",
         detail='the green sample at row 2, column 1 is not a number: "\\xe9"'),
    Case(name="plain colour cut in a row", data=b"P3 2 2 255\n1 2 3 4 5 6\n7 8", loads=True,
         status="FLT_ERR_FILE_FORMAT (-9)",
         detail="the file ends at row 2, column 1; the image has 2 rows"),
    Case(name="the last sample without a separator", data=b"P2 2 1 255\n1 2", loads=True,
         status="FLT_ERR_FILE_FORMAT (-9)",
         detail="the file ends right after the last sample, which needs a separator after it"),
    Case(name="a 16-bit plain sample past 32 bits", data=hostile("sample-past-32-bits.pnm"),
         loads=True, status="FLT_ERR_FILE_FORMAT (-9)",
         detail="the sample at row 1, column 1 is past 32 bits"),
    # Only "0" and "1" are pixels: the "x" is skipped, and the file ends one pixel on.
    Case(name="plain bilevel cut short", data=b"P1 3 2\n0 1 1\n1x", loads=True,
         status="FLT_ERR_FILE_FORMAT (-9)",
         detail="the file ends at row 2, column 2; the image has 2 rows"),
    # A comment in the raster holds no pixels.
    Case(name="plain bilevel cut short after a comment", data=b"P1 3 2\n0 1 1\n# 0\n", loads=True,
         status="FLT_ERR_FILE_FORMAT (-9)",
         detail="the file ends at row 2, column 1; the image has 2 rows"),
]

# A few bytes whose header claims rows of gigabytes: refused as cut rows, each command under an
# address space of 64 MiB.
TINY = [
    Case(name="a binary row of 2 GiB in 1 byte", data=hostile("row-too-big-for-the-kernel.pnm"),
         loads=True, status="FLT_ERR_FILE_FORMAT (-9)",
         detail="the raster needs 2147483640 bytes; the file ends after 1"),
    Case(name="a plain bilevel row of 2e9 pixels in 1 byte",
         data=hostile("ascii-row-too-big-for-the-kernel.pnm"), loads=True,
         status="FLT_ERR_FILE_FORMAT (-9)",
         detail="the file ends at row 1, column 2; the image has 1 row"),
    Case(name="a plain gray row of 7e8 samples in 2 bytes",
         data=hostile("ascii-samples-past-the-file.pnm"), loads=True,
         status="FLT_ERR_FILE_FORMAT (-9)",
         detail="the file ends at row 1, column 2; the image has 1 row"),
]
TINY_ADDRESS_SPACE = 64 << 20
TINY_COMMANDS = [["decode"], ["decode", "--discard"], ["decode", "--raw=RAW"],
                 ["convert", "--to=P5"], ["convert", "--to=P2"]]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pnmhost", required=True)
    parser.add_argument("--pipes-only", action="store_true", help="no FIFOs (Windows)")
    parser.add_argument("--no-memory-limit", action="store_true",
                        help="no address-space limit (a sanitizer's shadow memory, Windows)")
    arguments = parser.parse_args()
    tally = Tally("diagnostics")
    check = tally.check

    def run(args, data=None, limit=None):
        return subprocess.run([arguments.pnmhost, *args], input=data, capture_output=True,
                              timeout=300, preexec_fn=limit)

    def failure_line(done, shown, case, detail, after=""):
        """The one line of a failure: the name, the status, its meaning, then the detail."""
        lines = done.stderr.decode(errors="replace").splitlines()
        line = lines[0] if len(lines) == 1 else ""
        start, end = f"pnmhost: {shown}: {case.status}: ", f": {detail}{after}"
        ok = (done.returncode == 1 and line.startswith(start) and line.endswith(end)
              and len(line) > len(start) + len(end))
        return ok, f"exit {done.returncode}, {lines[:3]}"

    with tempfile.TemporaryDirectory() as name:
        folder = Path(name)
        path, out = folder / "in.pnm", folder / "out.pnm"
        for case in CASES:
            path.write_bytes(case.data)
            streamed = case.streamed or case.detail
            for command in (["decode"], ["convert", "--to", "P6"]):
                after = f"; nothing written to {out}" if command[0] == "convert" else ""
                done = run([*command, str(path)] + ([str(out)] if after else []))
                ok, said = failure_line(done, path, case, case.detail, after)
                check(ok and not out.exists(), f"{case.name}, {command[0]}: {said}")
                after = "; nothing written to stdout" if after else ""
                ok, said = failure_line(run([*command, "-"], case.data), "stdin", case, streamed,
                                        after)
                check(ok, f"{case.name}, {command[0]} from stdin: {said}")

            done = run(["info", "--json", str(path)])
            if case.loads:
                fields = json.loads(done.stdout)
                check(done.returncode == 0 and "detail" not in fields,
                      f"{case.name}, info of a good header: {done.stdout!r} {done.stderr!r}")
                continue
            fields = json.loads(done.stdout) if done.stdout else {}
            named = f"{fields.get('name')} ({fields.get('status')})"
            text = done.stderr.decode(errors="replace").strip()
            check(done.returncode == 1 and named == case.status
                  and fields.get("detail") == case.detail
                  and text.endswith(f": {fields.get('error')}: {case.detail}"),
                  f"{case.name}, info --json: {done.stdout!r} {text!r}")

        # Through a FIFO by name the copy is pnmhost's own, as for standard input.
        if not arguments.pipes_only:
            fifo = folder / "fifo"
            os.mkfifo(fifo)
            for case in CASES:
                def feed(data=case.data):
                    try:
                        with open(fifo, "wb") as writer:
                            writer.write(data)
                    except BrokenPipeError:
                        pass  # pnmhost read only as far as it needed
                writer = threading.Thread(target=feed, daemon=True)
                writer.start()
                ok, said = failure_line(run(["decode", str(fifo)]), fifo, case,
                                        case.streamed or case.detail)
                writer.join(timeout=60)
                check(ok and not writer.is_alive(), f"{case.name}, decode of a FIFO: {said}")

        # Where nothing more is found, the line is as it was and the detail is null.
        missing = folder / "missing.pgm"
        done = run(["info", "--json", str(missing)])
        fields = json.loads(done.stdout)
        check(done.returncode == 1 and fields.get("name") == "FLT_ERR_FILE_OPEN"
              and "detail" in fields and fields["detail"] is None,
              f"a missing file: {done.stdout!r}")

        # A raster of 1 GiB cut by one byte, under half that in address space: the diagnosis holds
        # no raster, and the load holds a row at a time.
        huge = folder / "huge.pgm"
        header = b"P5 32768 32768 255\n"
        with open(huge, "wb") as file:
            file.write(header)
            file.truncate(len(header) + (1 << 30) - 1)
        limit = None if arguments.no_memory_limit else (
            lambda: resource.setrlimit(resource.RLIMIT_AS, (512 << 20, 512 << 20)))
        case = Case(name="huge", data=b"", status="FLT_ERR_FILE_FORMAT (-9)", detail="")
        ok, said = failure_line(run(["decode", "--discard", str(huge)], limit=limit), huge, case,
                                "the raster needs 1073741824 bytes; the file ends after "
                                "1073741823")
        check(ok, f"a 1 GiB raster one byte short: {said}")

        small = None if arguments.no_memory_limit else (
            lambda: resource.setrlimit(resource.RLIMIT_AS,
                                       (TINY_ADDRESS_SPACE, TINY_ADDRESS_SPACE)))
        raw = folder / "raw"
        for case in TINY:
            path.write_bytes(case.data)
            for command in TINY_COMMANDS:
                command = [word.replace("RAW", str(raw)) for word in command]
                converting = command[0] == "convert"
                after = f"; nothing written to {out}" if converting else ""
                done = run([*command, str(path)] + ([str(out)] if converting else []),
                           limit=small)
                ok, said = failure_line(done, path, case, case.detail, after)
                check(ok and not out.exists() and not raw.exists(),
                      f"{case.name}, {' '.join(command)} in 64 MiB: {said}")
                after = "; nothing written to stdout" if converting else ""
                done = run([*command, "-"] + (["-"] if converting else []), case.data,
                           limit=small)
                ok, said = failure_line(done, "stdin", case, case.detail, after)
                check(ok and not raw.exists(),
                      f"{case.name}, {' '.join(command)} from stdin in 64 MiB: {said}")
    return tally.finish()


if __name__ == "__main__":
    sys.exit(main())
