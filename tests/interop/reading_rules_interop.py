#!/usr/bin/env python3
"""The reading rules of pnmhost(1) and filter/filter.h, each on a small file, against netpbm's
pamtopnm and Pillow: where the module reads as they do, the same samples; where the manual says
it reads otherwise, the difference that the manual describes."""
import subprocess
import sys
import tempfile
from pathlib import Path
from typing import NamedTuple, Optional, Union

from interop import Tally, pnmhost_from_arguments, require_outside_readers

REFUSED = "refused"
SAME = "the same samples as pnmhost"
NOT_COMPARED = None  # Pillow maps such a maxval onto its own range


class Rule(NamedTuple):
    """A file, and what each reader makes of it: the samples as `pnmhost decode --raw` writes
    them (one byte a pixel, bilevel 1 white and 0 black), or REFUSED."""
    name: str
    data: bytes
    pnmhost: Union[bytes, str]
    netpbm: Union[bytes, str]
    pillow: Optional[Union[bytes, str]]


FEEP = (b"P1\n# feep\n24 7\n"
        b"000000000000000000000000\n"
        b"011110011110011110011110 # 111111111111111111111111\n"
        b"010000010000010000010010\n"
        b"011100011100011100011110\n"
        b"010000010000010000010000\n"
        b"010000011110011110010000\n"
        b"000000000000000000000000\n")


def feep_samples():
    rows = [row.split(b"#")[0].strip() for row in FEEP.split(b"\n")[3:10]]
    return bytes(1 if pixel == ord("0") else 0 for row in rows for pixel in row)


RULES = [
    # Comments in a P1 raster: from "#" up to the next LF, as netpbm and Pillow read them.
    Rule(name="P1 comment after a row", data=FEEP, pnmhost=feep_samples(), netpbm=SAME,
         pillow=SAME),
    Rule(name="P1 comments between pixels",
         data=b"P1 3 2\n# 11\n0 1#1 1\n1\n#\n1 0 0\n", pnmhost=bytes([1, 0, 0, 0, 1, 1]),
         netpbm=SAME, pillow=SAME),
    Rule(name="P1 ends inside a comment", data=b"P1 3 1\n01 # 1", pnmhost=REFUSED, netpbm=REFUSED,
         pillow=REFUSED),
    # A CR ends no comment, in the raster or the header; netpbm and Pillow end one there.
    Rule(name="P1 comment ended by CR", data=b"P1 2 1\n#\r01\n", pnmhost=REFUSED,
         netpbm=bytes([1, 0]), pillow=bytes([1, 0])),
    Rule(name="header comment ended by CR", data=b"P5\n#c\r2 1 255\n\x01\x02", pnmhost=REFUSED,
         netpbm=bytes([1, 2]), pillow=bytes([1, 2])),
    # Stray bytes in a P1 raster are skipped; netpbm and Pillow refuse them.
    Rule(name="P1 stray bytes", data=b"P1 3 1\n0x1\xff1\x0b\n", pnmhost=bytes([1, 0, 0]),
         netpbm=REFUSED, pillow=REFUSED),
    # Comments in P2 and P3 rasters refuse the row; netpbm and Pillow skip them.
    Rule(name="P2 comment in the raster", data=b"P2 2 1 255\n1 #c\n2\n", pnmhost=REFUSED,
         netpbm=bytes([1, 2]), pillow=bytes([1, 2])),
    Rule(name="P3 comment in the raster", data=b"P3 1 1 255\n1 2 #c\n3\n", pnmhost=REFUSED,
         netpbm=bytes([1, 2, 3]), pillow=bytes([1, 2, 3])),
    # A comment inside a header number joins its digits, and one right after the last number
    # leaves the header open; netpbm ends the number there.
    Rule(name="comment inside a number", data=b"P5 1#c\n2 1 255\n" + bytes(range(1, 13)),
         pnmhost=bytes(range(1, 13)), netpbm=REFUSED, pillow=SAME),
    Rule(name="comment after the last number", data=b"P5 1 1 255#c\n\x07", pnmhost=REFUSED,
         netpbm=bytes([7]), pillow=REFUSED),
    # Samples above maxval: plain byte samples keep their number modulo 256, then clamp; binary
    # and deep samples clamp. netpbm and Pillow's plain reader refuse them.
    Rule(name="P2 samples above maxval wrap then clamp", data=b"P2 4 1 100\n300 356 256 50\n",
         pnmhost=bytes([44, 100, 0, 50]), netpbm=REFUSED, pillow=REFUSED),
    Rule(name="P5 samples above maxval clamp", data=b"P5 3 1 100\n\xc8\x32\x64",
         pnmhost=bytes([100, 50, 100]), netpbm=REFUSED, pillow=NOT_COMPARED),
    Rule(name="P2 deep samples above maxval clamp", data=b"P2 2 1 1000\n5000 500\n",
         pnmhost=bytes([255, 128]), netpbm=REFUSED, pillow=REFUSED),
    Rule(name="P5 deep samples above maxval clamp", data=b"P5 2 1 1000\n\xff\xff\x01\xf4",
         pnmhost=bytes([255, 128]), netpbm=REFUSED, pillow=NOT_COMPARED),
    # maxval 0 loads, every sample 0; no rows, or neither rows nor pixels, load as an empty image.
    Rule(name="P5 maxval 0", data=b"P5 2 1 0\n\x00\x01", pnmhost=bytes([0, 0]), netpbm=REFUSED,
         pillow=REFUSED),
    Rule(name="P3 maxval 0", data=b"P3 1 1 0\n0 1 2\n", pnmhost=bytes([0, 0, 0]), netpbm=REFUSED,
         pillow=REFUSED),
    Rule(name="height 0", data=b"P5 3 0 255\n", pnmhost=b"", netpbm=REFUSED, pillow=REFUSED),
    Rule(name="width 0 and height 0", data=b"P1 0 0\n", pnmhost=b"", netpbm=REFUSED,
         pillow=REFUSED),
    Rule(name="header ends with the file after height 0", data=b"P4 3 0", pnmhost=b"",
         netpbm=REFUSED, pillow=REFUSED),
    # The first image only; pamtopnm converts every image of a stream.
    Rule(name="two images", data=b"P5 1 1 255\n\x07P5 1 1 255\n\x08", pnmhost=bytes([7]),
         netpbm=bytes([7, 8]), pillow=SAME),
    # Separators: TAB, LF, CR, space and 255, and no other byte, before and after every number;
    # netpbm takes no 255 before a number, and ends a number at any byte that is no digit.
    Rule(name="255 separates in the header", data=b"P5\xff2 1 255\n\x01\x02",
         pnmhost=bytes([1, 2]), netpbm=REFUSED, pillow=REFUSED),
    Rule(name="255 separates in the raster", data=b"P2 2 1 255\n\xff1\xff2\xff",
         pnmhost=bytes([1, 2]), netpbm=REFUSED, pillow=REFUSED),
    Rule(name="VT in the header", data=b"P5\x0b2 1 255\n\x01\x02", pnmhost=REFUSED,
         netpbm=REFUSED, pillow=bytes([1, 2])),
    Rule(name="FF in the raster", data=b"P2 2 1 255\n1\x0c2\n", pnmhost=REFUSED,
         netpbm=bytes([1, 2]), pillow=bytes([1, 2])),
    Rule(name="letter ends a header number", data=b"P5 1x1 255\n\x07", pnmhost=REFUSED,
         netpbm=bytes([7]), pillow=REFUSED),
    Rule(name="letter ends a sample", data=b"P2 2 1 255\n1x2x", pnmhost=REFUSED,
         netpbm=bytes([1, 2]), pillow=REFUSED),
]


def samples_of_binary_stream(data):
    """The samples of every image in netpbm's binary output, as pnmhost's --raw gives them; only
    the variants and maxvals of the table (no deep samples) occur."""
    out = bytearray()
    while data.strip():
        fields, offset = [], 2
        kind = data[1] - ord("0")
        while len(fields) < (2 if kind == 4 else 3):
            while data[offset:offset + 1].isspace():
                offset += 1
            start = offset
            while data[offset:offset + 1].isdigit():
                offset += 1
            fields.append(int(data[start:offset]))
        offset += 1
        width, height = fields[0], fields[1]
        if kind == 4:
            row_bytes = (width + 7) // 8
            for y in range(height):
                row = data[offset + y * row_bytes:offset + (y + 1) * row_bytes]
                out += bytes(1 - ((row[x >> 3] >> (7 - (x & 7))) & 1) for x in range(width))
            offset += row_bytes * height
        else:
            count = width * height * (3 if kind == 6 else 1)
            out += data[offset:offset + count]
            offset += count
        data = data[offset:]
    return bytes(out)


def netpbm_reads(path):
    run = subprocess.run(["pamtopnm", str(path)], capture_output=True)
    return samples_of_binary_stream(run.stdout) if run.returncode == 0 else REFUSED


def pillow_reads(path):
    from PIL import Image
    try:
        with Image.open(path) as image:
            image.load()
            if image.mode == "1":
                return bytes(1 if p else 0 for p in image.getdata())
            return image.tobytes()
    except Exception:  # Pillow names a refusal by many exception types
        return REFUSED


def main():
    host = pnmhost_from_arguments()
    require_outside_readers("reading rules interop", ["pamtopnm"])
    tally = Tally("reading rules interop")
    check = tally.check
    with tempfile.TemporaryDirectory() as name:
        folder = Path(name)
        for rule in RULES:
            path = folder / "rule.pnm"
            raw = folder / "rule.raw"
            path.write_bytes(rule.data)
            raw.unlink(missing_ok=True)
            run = subprocess.run([host, "decode", "--raw", str(raw), str(path)],
                                 capture_output=True, text=True)
            if rule.pnmhost == REFUSED:
                refused = run.returncode == 1 and len(run.stderr.splitlines()) == 1
                check(refused and not raw.exists(),
                      f"{rule.name}: pnmhost exit {run.returncode}, {run.stderr.strip()!r}")
            else:
                got = raw.read_bytes() if run.returncode == 0 and raw.exists() else None
                check(got == rule.pnmhost,
                      f"{rule.name}: pnmhost exit {run.returncode} gave {got!r}, not "
                      f"{rule.pnmhost!r} {run.stderr.strip()!r}")
            outside = [("netpbm", rule.netpbm, netpbm_reads)]
            if rule.pillow is not NOT_COMPARED:
                outside.append(("Pillow", rule.pillow, pillow_reads))
            for reader, expected, reads in outside:
                wanted = rule.pnmhost if expected == SAME else expected
                got = reads(path)
                check(got == wanted, f"{rule.name}: {reader} gave {got!r}, not {wanted!r}")
    return tally.finish()


if __name__ == "__main__":
    sys.exit(main())
