#!/usr/bin/python3
"""Writes the fuzzers' seed corpora: small valid and malformed files of every PNM variant for
info_load_fuzzer, small bitmaps of every variant for save_roundtrip_fuzzer, and save and load
requests with and without failures for host_requests_fuzzer.

Usage: make_corpus.py OUT_DIR   (writes OUT_DIR/info_load/, OUT_DIR/save_roundtrip/ and
OUT_DIR/host_requests/)
"""
import hashlib
import os
import random
import struct
import sys


def pnm_files():
    rng = random.Random(5)
    raw = lambda n: bytes(rng.randrange(256) for _ in range(n))
    files = {
        # Bilevel.
        "p1-comment": b"P1\n# a comment\n5 2\n0 1 0 1 1\n1 0 1 0 0\n",
        "p1-dense": b"P1 10 2\n01010101011111100000",
        "p1-stray": b"P1 3 1 0x1#2 1",
        "p1-raster-comment": b"P1 24 2\n011110011110011110011110 # 111111111111111111111111\n"
                             b"000000000000000000000000\n",
        "p1-comment-cr": b"P1 3 1\n0#1\r1\n11",
        "p1-ends-in-comment": b"P1 3 1\n01 # 1",
        "p4": b"P4\n10 2\n" + raw(4),
        "p4-crlf": b"P4 9 1\r\n" + raw(2),
        # Gray.
        "p2": b"P2 3 2 255\n0 128 255\n17 0 300\n",
        "p2-maxval-15": b"P2\t4 1\t15\t1 15 16 200 ",
        "p2-maxval-0": b"P2 2 1 0\n0 0\n",
        "p2-deep": b"P2 2 2 65535\n65535 32768\n1 0\n",
        "p5": b"P5\n4 2\n255\n" + raw(8),
        "p5-maxval-100": b"P5 3 1 100\n" + bytes([0, 100, 200]),
        "p5-deep": b"P5 2 1 65535\n" + raw(4),
        # Colour.
        "p3": b"P3 2 1 255\n1 2 3 4 5 6\n",
        "p3-separators": b"P3\r\n1\xff1\r\n255\r\n10\t20\r\n30 ",
        "p6": b"P6 2 2 255\n" + raw(12),
        "p6-deep": b"P6 1 1 1000\n" + raw(6),
        "p6-joined": b"P6 1#c\n2 1 2#x\n55\n" + raw(6),
        # Malformed.
        "magic-only": b"P6",
        "one-byte": b"P",
        "bad-magic": b"P7 1 1 255\n\0",
        "not-pnm": b"GIF89a",
        "sign": b"P5 -1 1 255\n\0",
        "bad-byte": b"P5 2\x802 255\n" + raw(4),
        "nul-in-header": b"P2 2\x001 255\n1 2 ",
        "huge-width": b"P5 4294967295 1 255\n\0",
        "wide-row": b"P6 715827882 1 255\n\0",
        "maxval-65536": b"P5 1 1 65536\n\0",
        "ends-in-comment": b"P5 3 2 #no end",
        "zero-width": b"P4 0 70000\n",
        "cut-row": b"P6 2 2 255\n" + raw(7),
        "letter-in-row": b"P2 2 2 255\n1 2\n3 x\n",
        "unended-sample": b"P2 2 1 255\n1 2",
    }
    return files


def bitmaps():
    """Records as save_roundtrip_fuzzer reads them: variant, width, height, flags, entries, the
    palette's four bytes per entry, then the rows."""
    rng = random.Random(6)
    records = {}
    for variant in range(6):
        depth = (1, 1, 8, 8, 24, 24)[variant]
        for width, height, flags in ((1, 1, 0), (3, 2, 1), (9, 3, 0), (17, 2, 1)):
            row_bytes = ((width * depth + 31) >> 3) & ~3
            palette = b""
            entries = 0
            if depth == 8:
                entries = 255
                flags |= 2  # 256 entries: a full gray ramp
                palette = b"".join(bytes([i, i, i, 0]) for i in range(256))
            rows = bytes(rng.randrange(256) for _ in range(row_bytes * height))
            name = "v%d-%dx%d-%d" % (variant, width, height, flags)
            records[name] = struct.pack("5B", variant, width, height, flags, entries) + palette + rows
        if depth == 8:
            # A dark palette: samples above its largest byte raise the maxval of the file.
            palette = b"".join(bytes([i, i // 2, 0, 255]) for i in range(16))
            records["v%d-dark" % variant] = (struct.pack("5B", variant, 4, 2, 0, 16) + palette +
                                             bytes([0, 7, 15, 200, 0, 0, 0, 0] * 2))
    return records


def requests():
    """Records as host_requests_fuzzer draws them: a save of each variant, then a load, first
    without failures, then with a kernel call failing and with a callback failing."""
    records = {}
    for variant in range(6):
        depth_pick = (0, 0, 1, 1, 2, 2)[variant]
        format_byte = 1 + (0, 1, 2, 3, 4, 5)[variant]  # identifiers 102 to 107
        ramp = bytes([1, 15, 0]) + b"".join(bytes([i * 17] * 3) for i in range(16))
        for name, save_failures, load_failures in (
                ("whole", b"\0\0", b"\0\0"),
                ("kernel-call", b"\x01\x09\0", b"\x02\x05\0"),
                ("callback", b"\0\x01\x02\x01\0\0\0\0", b"\0\x01\x01\x01\0\0\0\x07")):
            save = (bytes([2, 0, format_byte, depth_pick]) + bytes(4) + bytes([1, 2]) +
                    bytes([0, 5, 0, 3]) + ramp + bytes([0x80]) + save_failures)
            load = bytes([1]) + struct.pack(">i", 3) + load_failures
            records["v%d-%s" % (variant, name)] = save + load
    return records


def write(directory, files):
    os.makedirs(directory, exist_ok=True)
    for name, data in files.items():
        digest = hashlib.sha1(data).hexdigest()[:8]
        with open(os.path.join(directory, "%s-%s" % (name, digest)), "wb") as out:
            out.write(data)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    write(os.path.join(out, "info_load"), pnm_files())
    write(os.path.join(out, "save_roundtrip"), bitmaps())
    write(os.path.join(out, "host_requests"), requests())


if __name__ == "__main__":
    main()
