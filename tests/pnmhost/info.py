#!/usr/bin/env python3
"""pnmhost info: its JSON fields for a small file of each variant, its line of text against
netpbm's pamfile, an object for every file including those that fail, file names that JSON must
escape, and the one-line error."""
import json
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path
from typing import NamedTuple

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "interop"))
from interop import Failure, Tally, pnmhost_from_arguments, require_outside_readers  # noqa: E402

SAMPLES = Path(__file__).resolve().parents[2] / "samples"

class Fields(NamedTuple):
    name: str
    data: bytes
    fields: dict  # what --json must give, by name


CASES = [
    Fields(name="p5.pgm", data=b"P5\n8 8\n255\n" + bytes(64),
           fields=dict(format=105, variant="P5", width=8, height=8, bitsPerPixel=8, imageSize=64,
                       pageNumber=1, totalPages=1, orientation=0, colorOrder=0, maxval=255)),
    Fields(name="p6.ppm", data=b"P6 5 3 255\n" + bytes(45),
           fields=dict(format=107, variant="P6", width=5, height=3, bitsPerPixel=24, imageSize=48,
                       maxval=255)),
    Fields(name="p1.pbm", data=b"P1\n# comment\n10 2\n" + b"0" * 20,
           fields=dict(format=102, variant="P1", width=10, height=2, bitsPerPixel=1, imageSize=8,
                       maxval=1)),
    Fields(name="p4.pbm", data=b"P4 33 2\n" + bytes(10),
           fields=dict(format=103, variant="P4", width=33, height=2, bitsPerPixel=1, imageSize=16,
                       maxval=1)),
    Fields(name="p2.pgm", data=b"P2 3 1 65535\n1 2 3\n",
           fields=dict(format=104, variant="P2", width=3, height=1, bitsPerPixel=8, imageSize=4,
                       maxval=65535)),
    Fields(name="p3.ppm", data=b"P3 1 1 255\n1 2 3\n",
           fields=dict(format=106, variant="P3", width=1, height=1, bitsPerPixel=24, imageSize=4,
                       maxval=255)),
    # The maxval is read as the module reads the header: a comment inside a number joins its
    # digits, and a header that ends before its maxval has maxval 0.
    Fields(name="joined.ppm", data=b"P6 1 1 2#5\n55\n" + bytes(3),
           fields=dict(variant="P6", width=1, maxval=255)),
    Fields(name="cr-lf.pgm", data=b"P5\r\n2\t1\xff\xff 7\r\n" + bytes(2),
           fields=dict(variant="P5", width=2, maxval=7)),
    Fields(name="no-maxval.pgm", data=b"P2 4 4", fields=dict(variant="P2", width=4, height=4, maxval=0)),
]

# Names that JSON has to escape, or that are not UTF-8 at all: each byte sequence that is not
# UTF-8 stands as U+FFFD, as Python's decoder with errors="replace" makes it.
HOSTILE_NAMES = [
    b'quo"te.pgm', b"back\\slash.pgm", b"new\nline.pgm", b"tab\tand\rcr.pgm", b"\x01\x1f\x7f.pgm",
    "café-日本.pgm".encode(), b"\xf0\x9f\x98\x80.pgm", b"latin1-\xe9.pgm", b"overlong-\xc0\xaf.pgm",
    b"surrogate-\xed\xa0\x80.pgm", b"past-max-\xf4\x90\x80\x80.pgm", b"cut-\xe2\x82.pgm",
    b"ends-cut-\xf0\x9f",
]

FAILURES = [
    Failure(name="not.gif", data=b"GIF89a", status="FLT_ERR_FILE_FORMAT (-9)"),
    Failure(name="bad.pgm", data=b"P5 8 x 255\n", status="FLT_ERR_BAD_HEADER (-12)"),
    Failure(name="short.pgm", data=b"P", status="FLT_ERR_FILE_READ (-7)"),
    Failure(name="magic-only.ppm", data=b"P6", status="FLT_ERR_BAD_HEADER (-12)"),
    Failure(name="ends-before-height.ppm", data=b"P6\n7 ", status="FLT_ERR_BAD_HEADER (-12)"),
    Failure(name="huge.pgm", data=b"P5 65536 65536 255\n", status="FLT_ERR_BAD_HEADER (-12)"),
]


def run(host, *args, **kwargs):
    return subprocess.run([host, "info", *args], capture_output=True, **kwargs)


def json_lines(stdout):
    """The objects of --json output: strict UTF-8, one object per line, no raw control bytes."""
    text = stdout.decode("utf-8")
    raw = re.search(r"[\x00-\x09\x0b-\x1f\x7f]", text)
    assert not raw, f"raw control byte in {text[max(raw.start() - 40, 0):raw.end() + 10]!r}"
    return [json.loads(line) for line in text.splitlines()]


def netpbm_words(text):
    """(family, plain or raw, width, height, maxval) of a pamfile line or a pnmhost info line."""
    match = re.search(r"(P[BGP]M) (plain|raw)\b.*?(\d+) by (\d+)(?:.*?maxval (\d+))?", text)
    return match.groups() if match else None


def check_fields(host, folder, check):
    files = []
    for case in CASES:
        path = folder / case.name
        path.write_bytes(case.data)
        files.append(path)
        result = run(host, "--json", str(path))
        check(result.returncode == 0, f"{case.name}: exit {result.returncode} {result.stderr}")
        if result.returncode == 0:
            fields = json_lines(result.stdout)[0]
            expected = dict(case.fields, file=str(path))
            wrong = {k: (fields.get(k), v) for k, v in expected.items() if fields.get(k) != v}
            check(not wrong, f"{case.name}: {wrong}")

    # Several files: one object per file, in order.
    result = run(host, "--json", *map(str, files))
    variants = [fields["variant"] for fields in json_lines(result.stdout)]
    check(variants == [case.data[:2].decode() for case in CASES], f"several files: {variants}")


def check_text_against_pamfile(host, check):
    for path in sorted(SAMPLES.glob("*.p?m")):
        ours = run(host, str(path), text=True)
        theirs = subprocess.run(["pamfile", str(path)], capture_output=True, text=True)
        lines = ours.stdout.splitlines()
        check(ours.returncode == 0 and len(lines) == 1 and lines[0].startswith(f"{path}: ")
              and netpbm_words(lines[0]) == netpbm_words(theirs.stdout) is not None,
              f"{path.name}: {ours.stdout!r} against pamfile's {theirs.stdout!r}")


def check_every_file_has_an_object(host, folder, check):
    good = folder / "a.pgm"
    good.write_bytes(CASES[0].data)
    for failure in FAILURES:
        (folder / failure.name).write_bytes(failure.data)
    names = [str(good), str(folder / "missing.pgm"), *(str(folder / f.name) for f in FAILURES)]
    result = run(host, "--json", *names)
    objects = json_lines(result.stdout)
    check(result.returncode == 1 and [o.get("file") for o in objects] == names,
          f"--json with failures: exit {result.returncode}, {objects}")
    expected = [("FLT_ERR_FILE_OPEN (-10)", "missing.pgm"), *((f.status, f.name) for f in FAILURES)]
    for fields, (status, name) in zip(objects[1:], expected):
        named = f"{fields.get('name')} ({fields.get('status')})"
        check(named == status and fields.get("error") and "width" not in fields,
              f"{name}: {fields}")
    check(len(result.stderr.decode().splitlines()) == len(names) - 1, f"stderr: {result.stderr!r}")


def check_hostile_names(host, folder, check):
    data = CASES[0].data
    for name in HOSTILE_NAMES:
        path = Path(os.fsdecode(folder.as_posix().encode() + b"/" + name))
        path.write_bytes(data)
    paths = [folder.as_posix().encode() + b"/" + name for name in HOSTILE_NAMES]
    missing = folder.as_posix().encode() + b'/missing-"\x1b[31m\xff.pgm'
    result = subprocess.run([host, "info", "--json", *paths, missing], capture_output=True)
    try:
        objects = json_lines(result.stdout)
    except (AssertionError, UnicodeDecodeError, json.JSONDecodeError) as error:
        check(False, f"hostile names: {error}")
        return
    check(len(objects) == len(paths) + 1, f"hostile names: {len(objects)} objects")
    for path, fields in zip([*paths, missing], objects):
        want = path.decode("utf-8", "replace")
        check(fields.get("file") == want, f"{path!r}: file {fields.get('file')!r}, not {want!r}")
    # In text as well, one line per file: a name cannot break its line.
    result = subprocess.run([host, "info", *paths], capture_output=True)
    check(result.returncode == 0 and len(result.stdout.splitlines()) == len(paths),
          f"hostile names as text: {result.stdout!r}")


def check_errors(host, folder, check):
    for failure in FAILURES:
        path = folder / failure.name
        path.write_bytes(failure.data)
        result = run(host, str(path), text=True)
        lines = result.stderr.splitlines()
        check(result.returncode == 1 and len(lines) == 1
              and lines[0].startswith(f"pnmhost: {path}: {failure.status}: ") and result.stdout == "",
              f"{failure.name}: exit {result.returncode}, stderr {result.stderr!r}")

    result = run(host, str(folder / "missing.pgm"), text=True)
    check(result.returncode == 1 and "FLT_ERR_FILE_OPEN (-10)" in result.stderr,
          f"missing file: {result.stderr!r}")
    # No file is standard input, here empty.
    result = run(host, input="", text=True)
    check(result.returncode == 1 and result.stderr.startswith("pnmhost: stdin: FLT_ERR_FILE_READ (-7)"),
          f"no file, empty stdin: exit {result.returncode} {result.stderr!r}")
    result = subprocess.run([host, "--module", str(folder / "nothing.so"), "info", str(SAMPLES / "dither.pbm")],
                            capture_output=True, text=True)
    check(result.returncode == 1 and "cannot load the module" in result.stderr, f"bad module: {result.stderr!r}")


def main():
    host = pnmhost_from_arguments()
    require_outside_readers("pnmhost info", ["pamfile"])
    tally = Tally("pnmhost info")
    with tempfile.TemporaryDirectory() as name:
        folder = Path(name)
        check_fields(host, folder, tally.check)
        check_text_against_pamfile(host, tally.check)
        check_every_file_has_an_object(host, folder, tally.check)
        check_hostile_names(host, folder, tally.check)
        check_errors(host, folder, tally.check)
    return tally.finish()


if __name__ == "__main__":
    sys.exit(main())
