"""Writes the benchmark images: photo-like (smooth gradients plus seeded noise) in every PNM variant.

The same size and seed give the same bytes on every machine: the noise comes from Python's
Mersenne Twister, whose byte stream is fixed, and the plain files are laid out as netpbm's plain
writer lays them out. Pure Python without numpy: rows are added as big integers, one byte (or
one 16-bit word) per lane, with every lane kept small enough that no carry crosses into the next.

Usage: generate.py OUTDIR [--size N]   (default 4096)
"""
import argparse
import math
import os
import random
import sys

SEED = 20240611

# An 8-bit sample is gradient (two parts of at most 100 each) plus noise (at most 55): at most 255.
GRADIENT_8 = 100
NOISE_8 = bytes(b * 56 // 256 for b in range(256))
# A 16-bit sample: two gradient parts of at most 25984 plus noise whose high byte is at most 52,
# so at most 65535.
GRADIENT_16 = 25984
NOISE_HIGH_16 = bytes(b * 53 // 256 for b in range(256))

# netpbm's plain writer puts this many samples on a line (maxval 255), and 70 bits on a P1 line.
PLAIN_SAMPLES_PER_LINE = {1: 26, 3: 24}
PLAIN_BITS_PER_LINE = 70

# Ordered dithering turns the gray image into a bilevel one with texture everywhere, as a scan has.
BAYER_4 = ((0, 8, 2, 10), (12, 4, 14, 6), (3, 11, 1, 9), (15, 7, 13, 5))
SAMPLE_TEXT = [b"%d " % v for v in range(256)]
SAMPLE_TEXT_END_OF_LINE = [b"%d \n" % v for v in range(256)]


def shapes(size):
    """The images as (file name, variant, width, height, maxval)."""
    quarter = size // 4
    return [
        ("photo-plain.pbm", "P1", size, size, 1),
        ("photo-plain.pgm", "P2", size, size, 255),
        ("photo-plain.ppm", "P3", size, size, 255),
        ("photo.pbm", "P4", size, size, 1),
        ("photo.pgm", "P5", size, size, 255),
        ("photo.ppm", "P6", size, size, 255),
        # Half the side, as the reference figures were taken at: 25 MB at the full size.
        ("photo16.ppm", "P6", size // 2, size // 2, 65535),
        # The memory comparisons: tall images whose rows must stream, and a small one.
        ("tall.pgm", "P5", quarter, quarter * 64, 255),
        ("tall.ppm", "P6", quarter, quarter * 64, 255),
        ("square.pgm", "P5", quarter, quarter, 255),
    ]


def curves(length, scale):
    """Three smooth curves over 0..length-1, each from 0 to scale."""
    last = max(length - 1, 1)
    rising = [round(scale * i / last) for i in range(length)]
    falling = rising[::-1]
    wave = [round(scale * (0.5 + 0.5 * math.sin(2 * math.pi * i / last))) for i in range(length)]
    return rising, falling, wave


class PhotoRows:
    """Rows of samples: channel c is a curve across plus a curve down, plus noise."""

    def __init__(self, width, height, channels, wide, seed):
        self.width, self.channels, self.wide = width, channels, wide
        self.lane = 2 if wide else 1
        scale = GRADIENT_16 if wide else GRADIENT_8
        across = curves(width, scale)
        self.down = curves(height, scale)
        # Channel c takes curve c across and curve c+1 down, so each channel runs another way.
        lanes = [across[c][x] for x in range(width) for c in range(channels)]
        self.across = self._pack(lanes)
        self.random = random.Random(seed)

    def _pack(self, lanes):
        return int.from_bytes(b"".join(v.to_bytes(self.lane, "big") for v in lanes), "big")

    def row(self, y):
        count = self.width * self.channels
        noise = bytearray(self.random.randbytes(count * self.lane))
        if self.wide:
            noise[0::2] = noise[0::2].translate(NOISE_HIGH_16)
        else:
            noise = noise.translate(NOISE_8)
        down = [self.down[(c + 1) % 3][y] for c in range(self.channels)]
        total = self.across + self._pack(down * self.width) + int.from_bytes(noise, "big")
        return total.to_bytes(count * self.lane, "big")


def plain_sample_row(samples, per_line):
    """One row as netpbm's plain writer writes it: 'N ' per sample, a newline after every
    per_line samples of the row and one at its end (so a full last line leaves an empty one)."""
    pieces = list(map(SAMPLE_TEXT.__getitem__, samples))
    pieces[per_line - 1 :: per_line] = map(SAMPLE_TEXT_END_OF_LINE.__getitem__, samples[per_line - 1 :: per_line])
    pieces.append(b"\n")
    return b"".join(pieces)


def dither_tables():
    """For each Bayer cell, gray sample -> b'1' (black) or b'0' (white)."""
    return [[bytes(b"01"[v < (t + 0.5) * 16] for v in range(256)) for t in row] for row in BAYER_4]


def bilevel_row(gray, y, tables):
    """A row of b'0'/b'1' characters, 1 for black as PBM has it."""
    bits = bytearray(len(gray))
    for k, table in enumerate(tables[y % 4]):
        bits[k::4] = gray[k::4].translate(table)
    return bytes(bits)


def packed_bits(bits):
    padded = bits + b"0" * (-len(bits) % 8)
    return int(padded, 2).to_bytes(len(padded) // 8, "big") if padded else b""


def plain_bit_row(bits):
    return b"\n".join(bits[i : i + PLAIN_BITS_PER_LINE] for i in range(0, len(bits), PLAIN_BITS_PER_LINE)) + b"\n"


def write_image(path, variant, width, height, maxval, seed):
    channels = 3 if variant in ("P3", "P6") else 1
    rows = PhotoRows(width, height, channels, maxval > 255, seed)
    tables = dither_tables()
    header = b"%s\n%d %d\n" % (variant.encode(), width, height)
    if variant not in ("P1", "P4"):
        header += b"%d\n" % maxval
    temporary = path + ".part"
    with open(temporary, "wb") as out:
        out.write(header)
        for y in range(height):
            samples = rows.row(y)
            if variant in ("P5", "P6"):
                out.write(samples)
            elif variant in ("P2", "P3"):
                out.write(plain_sample_row(samples, PLAIN_SAMPLES_PER_LINE[channels]))
            else:
                bits = bilevel_row(samples, y, tables)
                out.write(plain_bit_row(bits) if variant == "P1" else packed_bits(bits))
    os.replace(temporary, path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("outdir")
    parser.add_argument("--size", type=int, default=4096, help="side of the square images (a multiple of 8)")
    args = parser.parse_args()
    if args.size < 16 or args.size % 8:
        sys.exit("generate.py: --size must be a multiple of 8, at least 16")
    os.makedirs(args.outdir, exist_ok=True)
    for name, variant, width, height, maxval in shapes(args.size):
        # A plain file and its binary twin hold the same samples: they share a seed.
        twin = name.replace("-plain", "")
        seed = SEED + sum(twin.encode()) * 7919 + width
        write_image(os.path.join(args.outdir, name), variant, width, height, maxval, seed)
        print(f"{name}: {variant} {width} x {height}, maxval {maxval}", flush=True)


if __name__ == "__main__":
    main()
