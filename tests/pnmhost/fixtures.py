"""Small images in every variant, made from formulas so that the tests need no binary files: odd
widths (bilevel rows that end inside a byte), maxvals below 255, and 16-bit samples."""


def _pixels(width, height, channels, maxval, seed):
    return [[[(x * 37 + y * 71 + c * 113 + seed * 29 + x * y * 7) % (maxval + 1)
              for c in range(channels)] for x in range(width)] for y in range(height)]


def _plain(magic, width, height, maxval, rows):
    head = f"{magic}\n{width} {height}\n" + ("" if maxval is None else f"{maxval}\n")
    lines = [" ".join(str(v) for px in row for v in px) for row in rows]
    return (head + "\n".join(lines) + "\n").encode()


def _binary(magic, width, height, maxval, rows):
    head = f"{magic}\n{width} {height}\n{maxval}\n".encode()
    size = 2 if maxval > 255 else 1
    return head + b"".join(v.to_bytes(size, "big") for row in rows for px in row for v in px)


def _bits(width, height, seed):
    return [[[1 if (x * 3 + y * 5 + seed + x * y) % 7 < 3 else 0] for x in range(width)]
            for y in range(height)]


def _p4(width, height, rows):
    out = bytearray(f"P4\n{width} {height}\n".encode())
    for row in rows:
        bits = [px[0] for px in row] + [0] * (-width % 8)
        out += bytes(int("".join(map(str, bits[i:i + 8])), 2) for i in range(0, len(bits), 8))
    return bytes(out)


# name: file bytes
SOURCES = {
    "bits.pbm": _plain("P1", 13, 7, None, _bits(13, 7, 1)),
    "bits.P4.pbm": _p4(21, 5, _bits(21, 5, 2)),
    "gray-15.pgm": _plain("P2", 11, 5, 15, _pixels(11, 5, 1, 15, 3)),
    "gray.P5.pgm": _binary("P5", 9, 6, 255, _pixels(9, 6, 1, 255, 4)),
    "gray-1000.P5.pgm": _binary("P5", 7, 4, 1000, _pixels(7, 4, 1, 1000, 5)),
    "colour-100.ppm": _plain("P3", 7, 6, 100, _pixels(7, 6, 3, 100, 6)),
    "colour.P6.ppm": _binary("P6", 10, 5, 255, _pixels(10, 5, 3, 255, 7)),
    "colour-65535.P6.ppm": _binary("P6", 6, 3, 65535, _pixels(6, 3, 3, 65535, 8)),
}


def _tall_gray(width, height):
    ramp = bytes((x * 7) % 256 for x in range(width + 256))
    rows = (ramp[(y * 13) % 256:(y * 13) % 256 + width] for y in range(height))
    return f"P5\n{width} {height}\n255\n".encode() + b"".join(rows)


# Taller than the host keeps in flight at once, for the binary targets only.
TALL = {"tall.pgm": _tall_gray(2000, 3000)}
