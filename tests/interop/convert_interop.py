#!/usr/bin/env python3
"""pnmhost convert against outside readers: every variant it writes is read by netpbm (pamfile,
pamtopnm) and by Pillow with the samples of the source after the host's depth conversion; round
trips between variants of the same depth keep the samples; --bottom-up writes the same file."""
import re
import subprocess
import sys
import tempfile
from pathlib import Path

from interop import NetpbmFile, Tally, pnmhost_from_arguments, require_outside_readers

NETPBM_TOOLS = ["pamfile", "pamtopnm", "pamdepth", "pgmramp", "pgmnoise", "ppmpat", "ppmmake",
                "pbmmake"]

SOURCES = [
    NetpbmFile(name="checker.pbm", pipeline="pbmmake -g 37 23"),
    NetpbmFile(name="column.pbm", pipeline="pbmmake -g 1 5"),
    NetpbmFile(name="ramp.pgm", pipeline="pgmramp -diag 67 29"),
    NetpbmFile(name="noise.pgm", pipeline="pgmnoise -randomseed 7 45 31"),
    NetpbmFile(name="column.pgm", pipeline="pgmramp -tb 1 9"),
    NetpbmFile(name="ramp-15.pgm", pipeline="pgmramp -lr 33 5 | pamdepth 15"),
    NetpbmFile(name="camo.ppm", pipeline="ppmpat -camo -randomseed 3 61 17"),
    NetpbmFile(name="gingham.ppm", pipeline="ppmpat -gingham2 -randomseed 5 30 7"),
    NetpbmFile(name="dark.ppm", pipeline="ppmpat -camo -randomseed 4 19 9 | pamdepth 100"),
    NetpbmFile(name="black.ppm", pipeline="ppmmake black 5 3"),
    NetpbmFile(name="pixel.ppm", pipeline="ppmmake rgb:0a/c8/03 1 1"),
]

VARIANTS = ["P1", "P2", "P3", "P4", "P5", "P6"]
DEPTH = {"P1": 1, "P4": 1, "P2": 8, "P5": 8, "P3": 24, "P6": 24}
PAMFILE_KIND = {"P1": "PBM plain", "P4": "PBM raw", "P2": "PGM plain", "P5": "PGM raw",
                "P3": "PPM plain", "P6": "PPM raw"}


class Image:
    """Samples in the host's terms: bilevel pixels are palette indices (0 black, 1 white), gray
    pixels are levels, colour pixels are (R, G, B); maxval is that of the file's header."""

    def __init__(self, depth, width, height, maxval, pixels):
        self.depth, self.width, self.height, self.maxval, self.pixels = depth, width, height, maxval, pixels

    def __eq__(self, other):
        return isinstance(other, Image) and (self.depth, self.width, self.height, self.maxval, self.pixels) == \
            (other.depth, other.width, other.height, other.maxval, other.pixels)

    def __repr__(self):
        return f"<{self.depth} bits, {self.width} by {self.height}, maxval {self.maxval}>"


def netpbm_image(path):
    """The file as netpbm decodes it, through pamtopnm's plain output; None when netpbm refuses it."""
    run = subprocess.run(["pamtopnm", "-plain", str(path)], capture_output=True)
    if run.returncode != 0:
        return None
    magic, rest = run.stdout[:2], run.stdout[2:]
    if magic == b"P1":
        width, height, raster = rest.split(maxsplit=2)
        width, height = int(width), int(height)
        # A PBM 1 is black, palette index 0.
        bits = [1 - int(chr(c)) for c in raster if c in b"01"]
        return Image(1, width, height, 1, bits)
    numbers = [int(n) for n in rest.split()]
    width, height, maxval, samples = numbers[0], numbers[1], numbers[2], numbers[3:]
    if magic == b"P2":
        return Image(8, width, height, maxval, samples)
    return Image(24, width, height, maxval, [tuple(samples[i:i + 3]) for i in range(0, len(samples), 3)])


def netpbm_p4_raster(path):
    """The raster of the P4 file that netpbm writes for the same image."""
    own = subprocess.run(["pamtopnm", str(path)], capture_output=True).stdout
    header = re.match(rb"P4\s+\d+\s+\d+\s", own)
    return own[header.end():] if header else None


def luma(rgb):
    r, g, b = rgb
    return (299 * r + 587 * g + 114 * b + 500) // 1000


def expected_image(source, depth):
    """What pnmhost convert should write for a source as netpbm read it. Gray levels are palette
    indices of a gray ramp, unscaled, as loading makes them; bilevel index 1 is white."""
    if source.depth == 1:
        colours = [(255,) * 3 if p else (0,) * 3 for p in source.pixels]
    elif source.depth == 8:
        colours = [(p,) * 3 for p in source.pixels]
    else:
        colours = source.pixels
    if depth == source.depth:
        pixels, maxval = source.pixels, source.maxval
    elif depth == 1:
        pixels, maxval = [1 if luma(c) >= 128 else 0 for c in colours], 1
    elif depth == 8:
        # A new gray palette runs from 0 to 255.
        pixels, maxval = [luma(c) for c in colours], 255
    else:
        pixels, maxval = colours, None
    if depth == 24:
        # The colour maxval is the largest sample; a header never says 0.
        maxval = max(1, max((max(c) for c in pixels), default=0))
    return Image(depth, source.width, source.height, maxval, pixels)


def pamfile_says(path, variant, image):
    """pamfile's one-line description matches the variant, size and maxval."""
    run = subprocess.run(["pamfile", str(path)], capture_output=True, text=True)
    if run.returncode != 0:
        return False, run.stderr.strip()
    line = run.stdout.strip()
    ok = PAMFILE_KIND[variant] in line and f"{image.width} by {image.height}" in line
    if DEPTH[variant] != 1:
        ok = ok and re.search(rf"maxval {image.maxval}\b", line) is not None
    return ok, line


def pillow_matches(path, image):
    """Pillow reads the file to the same samples; it scales maxvals other than 255 to 255."""
    from PIL import Image as PillowImage
    with PillowImage.open(path) as picture:
        picture.load()
        size_ok = picture.size == (image.width, image.height)
        if image.depth == 1:
            return size_ok and picture.mode == "1" and \
                [1 if p else 0 for p in picture.getdata()] == image.pixels
        expected = image.pixels
        if image.maxval != 255:
            def scaled(v):
                return round(v / image.maxval * 255)
            expected = [scaled(p) for p in expected] if image.depth == 8 else \
                [tuple(scaled(v) for v in p) for p in expected]
        mode = "L" if image.depth == 8 else "RGB"
        return size_ok and picture.mode == mode and list(picture.getdata()) == expected


def main():
    host = pnmhost_from_arguments()
    require_outside_readers("convert interop", NETPBM_TOOLS)
    tally = Tally("convert interop")
    check = tally.check

    def convert(variant, source, target, *options):
        run = subprocess.run([host, "convert", "--to", variant, *options, str(source), str(target)],
                             capture_output=True, text=True)
        check(run.returncode == 0 and run.stderr == "",
              f"convert --to {variant} {' '.join(options)} {source.name}: exit {run.returncode}, {run.stderr.strip()}")
        return run.returncode == 0

    with tempfile.TemporaryDirectory() as name:
        folder = Path(name)
        for netpbm_file in SOURCES:
            source = folder / netpbm_file.name
            source.write_bytes(subprocess.run(netpbm_file.pipeline, shell=True, check=True, capture_output=True).stdout)
            original = netpbm_image(source)
            written = {}
            for variant in VARIANTS:
                out = folder / f"{source.stem}.{variant}"
                if not convert(variant, source, out):
                    continue
                written[variant] = out
                expected = expected_image(original, DEPTH[variant])
                what = f"{netpbm_file.name} -> {variant}"
                ok, line = pamfile_says(out, variant, expected)
                check(ok, f"{what}: pamfile says {line!r}, expected {expected}")
                got = netpbm_image(out)
                check(got == expected, f"{what}: netpbm reads {got}, expected {expected}")
                if variant == "P4":
                    raster = netpbm_p4_raster(out)
                    check(raster is not None and out.read_bytes().endswith(raster),
                          f"{what}: the raster, padding bits and all, differs from netpbm's")
                try:
                    check(pillow_matches(out, expected), f"{what}: Pillow reads other samples")
                except Exception as error:  # Pillow refuses the file
                    check(False, f"{what}: Pillow: {error}")

                upside = folder / f"{source.stem}.bottom-up.{variant}"
                if convert(variant, source, upside, "--bottom-up"):
                    check(upside.read_bytes() == out.read_bytes(), f"{what}: --bottom-up writes another file")

            # Between variants of one depth the samples stay, and so does every byte.
            for first in written:
                for second in written:
                    if DEPTH[first] != DEPTH[second]:
                        continue
                    again = folder / f"{source.stem}.{first}.{second}"
                    if convert(second, written[first], again):
                        samples = netpbm_image(again)
                        check(samples is not None and samples == netpbm_image(written[first]),
                              f"{netpbm_file.name}: {first} -> {second} changes the samples")
                        check(again.read_bytes() == written[second].read_bytes(),
                              f"{netpbm_file.name}: {first} -> {second} differs from the direct {second}")

        # Failures name the file and the status on one line.
        not_pnm = folder / "not-a-pnm.gif"
        not_pnm.write_bytes(b"GIF89a\x01\x00\x01\x00")
        run = subprocess.run([host, "convert", "--to", "P5", str(not_pnm), str(folder / "x.pgm")],
                             capture_output=True, text=True)
        lines = run.stderr.splitlines()
        check(run.returncode == 1 and len(lines) == 1 and
              lines[0].startswith(f"pnmhost: {not_pnm}: FLT_ERR_FILE_FORMAT (-9): "),
              f"not a PNM file: exit {run.returncode}, stderr {run.stderr!r}")
        nowhere = folder / "missing-folder" / "out.pgm"
        run = subprocess.run([host, "convert", "--to", "P5", str(folder / "ramp.pgm"), str(nowhere)],
                             capture_output=True, text=True)
        check(run.returncode == 1 and run.stderr.startswith(f"pnmhost: {nowhere}: FLT_ERR_FILE_OPEN (-10): "),
              f"unwritable output: exit {run.returncode}, stderr {run.stderr!r}")
        for args in (["--to", "P7", "a", "b"], ["a", "b"], ["--to", "P5", "a", "b", "c"], ["--to"],
                     ["--to", "P5", "--sideways", "a", "b"]):
            run = subprocess.run([host, "convert", *args], capture_output=True, text=True)
            check(run.returncode == 2, f"convert {' '.join(args)}: exit {run.returncode}")

    return tally.finish()


if __name__ == "__main__":
    sys.exit(main())
