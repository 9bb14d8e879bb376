#!/usr/bin/env python3
"""pnmhost decode against outside readers: files of every variant, written by netpbm and Pillow,
decode to the same samples as netpbm's pamtopnm and Pillow's tobytes() make of them."""
import hashlib
import random
import re
import struct
import subprocess
import sys
import tempfile
from pathlib import Path
from typing import NamedTuple

from interop import (Failure, NetpbmFile, Tally, pnmhost_from_arguments,
                     require_outside_readers)

NETPBM_TOOLS = ["pamtopnm", "pnmtoplainpnm", "pamdepth", "pgmramp", "pgmnoise", "ppmpat",
                "pbmmake", "pbmtext"]

NETPBM_FILES = [
    NetpbmFile(name="checker.pbm", pipeline="pbmmake -g 37 23"),
    NetpbmFile(name="text.pbm", pipeline="pbmtext -builtin fixed 'pnm 1234'"),
    NetpbmFile(name="ramp.pgm", pipeline="pgmramp -diag 67 29"),
    NetpbmFile(name="noise.pgm", pipeline="pgmnoise -randomseed 7 45 31"),
    NetpbmFile(name="camo.ppm", pipeline="ppmpat -camo -randomseed 3 257 131"),
    NetpbmFile(name="gingham.ppm", pipeline="ppmpat -gingham2 -randomseed 5 30 7"),
    NetpbmFile(name="checker-plain.pbm", pipeline="pbmmake -g 37 23 | pnmtoplainpnm"),
    NetpbmFile(name="wide-plain.pbm", pipeline="pbmmake -g 100 3 | pnmtoplainpnm"),
    NetpbmFile(name="ramp-plain.pgm", pipeline="pgmramp -diag 67 29 | pnmtoplainpnm"),
    NetpbmFile(name="camo-plain.ppm", pipeline="ppmpat -camo -randomseed 3 61 17 | pnmtoplainpnm"),
    NetpbmFile(name="ramp-15.pgm", pipeline="pgmramp -lr 33 5 | pamdepth 15"),
    NetpbmFile(name="camo-100-plain.ppm",
               pipeline="ppmpat -camo -randomseed 4 19 9 | pamdepth 100 | pnmtoplainpnm"),
    NetpbmFile(name="ramp-16bit.pgm", pipeline="pgmramp -diag 67 29 | pamdepth 65535"),
    NetpbmFile(name="camo-16bit.ppm", pipeline="ppmpat -camo -randomseed 3 61 17 | pamdepth 65535"),
    NetpbmFile(name="noise-1000.pgm", pipeline="pgmnoise -maxval 1000 -randomseed 9 23 11"),
    NetpbmFile(name="noise-1000-plain.pgm",
               pipeline="pgmnoise -maxval 1000 -randomseed 9 23 11 | pnmtoplainpnm"),
    NetpbmFile(name="camo-16bit-plain.ppm",
               pipeline="ppmpat -camo -randomseed 3 13 5 | pamdepth 65535 | pnmtoplainpnm"),
]

ERRORS = [
    Failure(name="not-a-pnm.gif",
            data=b"GIF89a\x01\x00\x01\x00", status="FLT_ERR_FILE_FORMAT (-9)"),
    Failure(name="cut-short.ppm",
            data=b"P6 4 4 255\n" + bytes(40), status="FLT_ERR_FILE_FORMAT (-9)"),
    Failure(name="letter-in-raster.pgm",
            data=b"P2 2 2 255\n1 2\n3 x\n", status="FLT_ERR_FILE_FORMAT (-9)"),
    Failure(name="ends-before-height.ppm", data=b"P6\n7 ", status="FLT_ERR_BAD_HEADER (-12)"),
]


class Empty(NamedTuple):
    """A file of no pixels."""
    name: str
    data: bytes
    exit: int


def scale(sample, maxval):
    return (min(sample, maxval) * 255 + maxval // 2) // maxval


def parse_binary_pnm(data):
    """Header fields and raster of a binary PNM file as netpbm writes it (no comments)."""
    match = re.match(rb"P([456])\s+(\d+)\s+(\d+)\s", data)
    kind, width, height = int(match.group(1)), int(match.group(2)), int(match.group(3))
    offset, maxval = match.end(), 1
    if kind != 4:
        match = re.compile(rb"(\d+)\s").match(data, offset)
        maxval, offset = int(match.group(1)), match.end()
    return kind, width, height, maxval, data[offset:]


def samples_from_binary(data):
    """What pnmhost's --raw gives for a file that netpbm decoded to this binary PNM."""
    kind, width, height, maxval, raster = parse_binary_pnm(data)
    if kind == 4:
        row_bytes = (width + 7) // 8
        out = bytearray()
        for y in range(height):
            row = raster[y * row_bytes:(y + 1) * row_bytes]
            # A PBM 1 is black, palette entry 0.
            out += bytes(1 - ((row[x >> 3] >> (7 - (x & 7))) & 1) for x in range(width))
        return bytes(out)
    count = width * height * (3 if kind == 6 else 1)
    if maxval <= 255:
        return raster[:count]
    values = struct.unpack(f">{count}H", raster[:2 * count])
    return bytes(scale(v, maxval) for v in values)


def netpbm_samples(path):
    return samples_from_binary(subprocess.run(["pamtopnm", str(path)], check=True,
                                              capture_output=True).stdout)


def pillow_samples(path, maxval):
    """Pillow's decoding in pnmhost's terms, or None where Pillow rescales differently: it maps
    maxvals other than 255 and 65535 onto its own range, and takes 16-bit colour by its high byte."""
    from PIL import Image
    with Image.open(path) as image:
        image.load()
        if image.mode == "1":
            return bytes(1 if p else 0 for p in image.getdata())
        if maxval == 255 and image.mode in ("L", "RGB"):
            return image.tobytes()
        if maxval == 65535 and image.mode in ("I", "I;16", "I;16B"):
            return bytes(scale(v, 65535) for v in image.getdata())
    return None


def header_numbers(data):
    """Width, height and maxval of a PNM header, comments and all; the maxval is 1 for bilevel files."""
    numbers = [int(n) for n in re.findall(rb"\d+", re.sub(rb"#[^\n]*", b" ", data[2:200]))]
    return numbers[0], numbers[1], 1 if data[1:2] in (b"1", b"4") else numbers[2]


def header_maxval(data):
    return header_numbers(data)[2]


def with_comments_and_crlf(plain):
    """A plain file with comments between the header's numbers and CR LF line ends."""
    magic, width, height, rest = plain.split(maxsplit=3)
    header = magic + b"\n# written by the interop test\n" + width + b" # width\n" + height + b"\n"
    if magic != b"P1":
        maxval, rest = rest.split(maxsplit=1)
        header += b"# maxval follows\n" + maxval + b"\n"
    return (header + rest).replace(b"\n", b"\r\n")


def pillow_files(folder):
    """Files that Pillow writes: binary PBM, PGM (8 and 16 bits) and PPM of random samples."""
    from PIL import Image
    rng = random.Random(11)
    images = {
        "pillow.pbm": Image.frombytes("L", (41, 13), bytes(rng.choice((0, 255)) for _ in range(41 * 13))).convert("1"),
        "pillow.pgm": Image.frombytes("L", (29, 17), bytes(rng.randrange(256) for _ in range(29 * 17))),
        "pillow.ppm": Image.frombytes("RGB", (23, 19), bytes(rng.randrange(256) for _ in range(23 * 19 * 3))),
        "pillow-16bit.pgm": Image.frombytes("I", (31, 7), struct.pack(
            "<217i", *(rng.randrange(65536) for _ in range(31 * 7)))),
    }
    paths = []
    for name, image in images.items():
        path = folder / name
        image.save(path, "PPM")
        paths.append(path)
    return paths


def main():
    host = pnmhost_from_arguments()
    require_outside_readers("decode interop", NETPBM_TOOLS)
    tally = Tally("decode interop")
    check = tally.check

    def decode(path, folder):
        raw = folder / (path.name + ".raw")
        run = subprocess.run([host, "decode", "--raw", str(raw), str(path)], capture_output=True, text=True)
        if run.returncode != 0:
            return None, run
        return raw.read_bytes(), run

    with tempfile.TemporaryDirectory() as name:
        folder = Path(name)
        files = []
        for netpbm_file in NETPBM_FILES:
            path = folder / netpbm_file.name
            path.write_bytes(subprocess.run(netpbm_file.pipeline, shell=True, check=True, capture_output=True).stdout)
            files.append(path)
        for source in [p for p in files if p.name in ("checker-plain.pbm", "ramp-plain.pgm",
                                                      "camo-plain.ppm", "noise-1000-plain.pgm")]:
            path = folder / source.name.replace("-plain", "-commented-crlf")
            path.write_bytes(with_comments_and_crlf(source.read_bytes()))
            files.append(path)
        spaced = folder / "checker-spaced.pbm"
        plain = (folder / "checker-plain.pbm").read_bytes().split(b"\n", 2)
        spaced.write_bytes(plain[0] + b"\n" + plain[1] + b"\n" + b" ".join(bytes([c]) for c in plain[2].replace(b"\n", b"")) + b"\n")
        files.append(spaced)
        files += pillow_files(folder)

        variants = set()
        for path in files:
            data = path.read_bytes()
            variants.add((data[:2].decode(), header_maxval(data) > 255))
            expected = netpbm_samples(path)
            got, run = decode(path, folder)
            if got is None:
                check(False, f"{path.name}: exit {run.returncode}, {run.stderr.strip()}")
                continue
            check(got == expected, f"{path.name}: {len(got)} bytes differ from netpbm's {len(expected)}")
            digest = hashlib.sha256(expected).hexdigest()
            width, height, _ = header_numbers(data)
            line = f"{data[:2].decode()} {width} by {height}, {len(expected)} bytes of samples, sha256 {digest}\n"
            check(run.stdout == line, f"{path.name}: printed {run.stdout!r}")
            # The same digest without --raw, when no samples are written out.
            held = subprocess.run([host, "decode", str(path)], capture_output=True, text=True)
            check(held.returncode == 0 and held.stdout == run.stdout, f"{path.name}: held {held.stdout!r}")
            pillow = pillow_samples(path, header_maxval(data))
            if pillow is not None:
                check(got == pillow, f"{path.name}: differs from Pillow's tobytes()")
        for variant in ["P1", "P2", "P3", "P4", "P5", "P6"]:
            check((variant, False) in variants, f"no {variant} file with maxval 255 or less")
        for variant in ["P2", "P3", "P5", "P6"]:
            check((variant, True) in variants, f"no {variant} file with a maxval above 255")

        # Cut short in its header or its first rows, a file of each variant is refused by both
        # netpbm and pnmhost: the header that ends before its height is no image of no rows.
        firsts = {}
        for path in files:
            firsts.setdefault(path.read_bytes()[:2], path)
        cut = folder / "cut.pnm"
        for path in firsts.values():
            data = path.read_bytes()
            for length in range(min(len(data) - 1, 40) + 1):
                cut.write_bytes(data[:length])
                netpbm = subprocess.run(["pamtopnm", str(cut)], capture_output=True)
                run = subprocess.run([host, "decode", str(cut)], capture_output=True, text=True)
                lines = run.stderr.splitlines()
                check(netpbm.returncode != 0 and run.returncode == 1 and len(lines) == 1,
                      f"{path.name} cut to {length} bytes: netpbm exit {netpbm.returncode}, "
                      f"pnmhost exit {run.returncode}, {lines[:2]}")

        for failure in ERRORS:
            path = folder / failure.name
            path.write_bytes(failure.data)
            run = subprocess.run([host, "decode", "--raw", str(folder / "error.raw"), str(path)],
                                 capture_output=True, text=True)
            lines = run.stderr.splitlines()
            check(run.returncode == 1 and len(lines) == 1 and lines[0].startswith(f"pnmhost: {path}: {failure.status}: "),
                  f"{failure.name}: exit {run.returncode}, stderr {run.stderr!r}")
        run = subprocess.run([host, "decode", str(folder / "missing.pgm")], capture_output=True, text=True)
        check(run.returncode == 1 and "FLT_ERR_FILE_OPEN (-10)" in run.stderr, f"missing file: {run.stderr!r}")
        # The system's reason follows the status's meaning, which has no colon of its own.
        meaning_and_reason = run.stderr.partition("FLT_ERR_FILE_OPEN (-10): ")[2].strip()
        check(": " in meaning_and_reason and not meaning_and_reason.endswith(":"),
              f"missing file without the system's reason: {run.stderr!r}")
        run = subprocess.run([host, "decode", "--raw", str(folder), str(files[0])], capture_output=True, text=True)
        check(run.returncode == 1 and len(run.stderr.splitlines()) == 1, f"raw into a folder: {run.stderr!r}")
        run = subprocess.run([host, "decode", "--discard", str(files[0])], capture_output=True, text=True)
        check(run.returncode == 0 and "bytes of samples" in run.stdout, f"--discard: {run.stdout!r}")
        # Images of no rows decode in every mode without touching pixel memory; rows without
        # pixels are a bad header.
        empty = [Empty(name="empty.pbm", data=b"P1 3 0\n", exit=0),
                 Empty(name="empty.pgm", data=b"P5 0 0 255\n", exit=0),
                 Empty(name="empty.ppm", data=b"P3 4 0 255\n", exit=0),
                 Empty(name="no-pixels.pbm", data=b"P1 0 3\n", exit=1),
                 Empty(name="no-pixels.pgm", data=b"P5 0 3 255\n", exit=1),
                 Empty(name="no-pixels.ppm", data=b"P3 0 3 255\n", exit=1)]
        for case in empty:
            path = folder / case.name
            path.write_bytes(case.data)
            for mode in ([], ["--raw", str(folder / "empty.raw")], ["--discard"]):
                run = subprocess.run([host, "decode", *mode, str(path)], capture_output=True, text=True)
                # fltInfo names the header's fault, fltLoad any header failure a format error.
                said = "FLT_ERR_BAD_HEADER (-12)" in run.stderr or "FLT_ERR_FILE_FORMAT (-9)" in run.stderr
                refused = len(run.stderr.splitlines()) == 1 and said
                check(run.returncode == case.exit and (run.stderr == "" if case.exit == 0 else refused),
                      f"{case.name} {mode}: exit {run.returncode} {run.stderr!r}")
        for args in (["decode", "--raw"], ["decode", "a.pgm", "b.pgm"], ["decode", "--bogus", "a.pgm"],
                     ["decode", "--discard", "--raw", "o", "a.pgm"]):
            run = subprocess.run([host, *args], capture_output=True, text=True)
            check(run.returncode == 2, f"{args}: exit {run.returncode}")

    return tally.finish()


if __name__ == "__main__":
    sys.exit(main())
