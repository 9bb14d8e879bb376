#!/usr/bin/env python3
"""Times gdk-pixbuf loading the bench images through pnmfilter's loader and through gdk-pixbuf's
own PNM loader, side by side in one run: a small C program times gdk_pixbuf_new_from_file with
each loaders cache, and /usr/bin/time -v takes its peak memory. The two loaders take turns, a set
of runs each, so that a change in the machine's load falls on both.

Usage: pixbuf.py [--size N] [--runs N] [--rounds N] [--loader PATH]
       (default: 4096, 5 runs in each of 3 rounds, build/'s loader)
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile

from cases import BENCH, CASES, OUT, ROOT
from run import ensure_images

SYSTEM_LOADERS = subprocess.run(["pkg-config", "--variable=gdk_pixbuf_moduledir", "gdk-pixbuf-2.0"],
                                capture_output=True, text=True).stdout.strip()
# Beside the folder of the version's loaders: gdk-pixbuf-2.0/gdk-pixbuf-query-loaders.
QUERY_LOADERS = os.path.join(os.path.dirname(os.path.dirname(SYSTEM_LOADERS)), "gdk-pixbuf-query-loaders")
# The targets: gdk-pixbuf's loader time over pnmfilter's.
TARGETS = {"P1": 8, "P2": 8, "P3": 8, "P4": 1, "P5": 2, "P6": 2, "P6 16-bit": 2}
# What the loader may take beyond the pixbuf itself.
MEMORY_SLACK_MIB = 4


def build_program():
    binary = os.path.join(OUT, "pixbuf_load")
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "gdk-pixbuf-2.0"], capture_output=True,
                           text=True, check=True).stdout.split()
    subprocess.run(["cc", "-O2", "-o", binary, os.path.join(BENCH, "peers", "pixbuf_load.c")] + flags,
                   check=True)
    return binary


def write_cache(loader, path):
    with open(path, "w") as out:
        subprocess.run([QUERY_LOADERS, loader], stdout=out, stderr=subprocess.DEVNULL,
                       check=True)
    return path


def measured(program, cache, runs, image):
    """The milliseconds of each run but the first, the peak memory in KiB, the pixbuf's bytes and
    the format."""
    done = subprocess.run(["/usr/bin/time", "-f", "%M", program, str(runs), image], capture_output=True,
                          text=True, env=dict(os.environ, GDK_PIXBUF_MODULE_FILE=cache))
    if done.returncode != 0:
        sys.exit(f"{image}: {done.stderr.strip()}")
    lines = done.stdout.splitlines()
    times = [float(line) for line in lines if not line.startswith(("bytes", "format"))]
    pixbuf_bytes = int(next(line for line in lines if line.startswith("bytes")).split()[1])
    format_name = next(line for line in lines if line.startswith("format"))[len("format "):]
    peak_kib = int(done.stderr.strip().splitlines()[-1])
    return times[1:] or times, peak_kib, pixbuf_bytes, format_name


def side_by_side(program, ours, theirs, runs, rounds, image):
    """Both loaders' median milliseconds over the rounds, our peak KiB, the pixbuf's bytes and
    both formats."""
    our_times, their_times, peak_kib = [], [], 0
    for _ in range(rounds):
        times, peak, pixbuf_bytes, our_format = measured(program, ours, runs + 1, image)
        our_times += times
        peak_kib = max(peak_kib, peak)
        times, _, _, their_format = measured(program, theirs, runs + 1, image)
        their_times += times
    return (statistics.median(our_times), statistics.median(their_times), peak_kib, pixbuf_bytes,
            our_format, their_format)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--size", type=int, default=4096)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--loader", default=os.path.join(ROOT, "build", "libpixbufloader-pnmfilter.so"))
    args = parser.parse_args()
    images = ensure_images(args.size)
    program = build_program()
    with tempfile.TemporaryDirectory() as tmp:
        ours = write_cache(os.path.abspath(args.loader), os.path.join(tmp, "pnmfilter.cache"))
        theirs = write_cache(os.path.join(SYSTEM_LOADERS, "libpixbufloader-pnm.so"),
                             os.path.join(tmp, "gdk-pixbuf.cache"))
        tiny = os.path.join(tmp, "tiny.ppm")
        with open(tiny, "wb") as out:
            out.write(b"P6 1 1 255\n\0\0\0")
        baseline_kib = measured(program, ours, 1, tiny)[1]
        print(f"gdk_pixbuf_new_from_file, {args.size} × {args.size}, median of {args.rounds} × "
              f"{args.runs} runs, the loaders in turn (the first of each set of runs left out)\n")
        print("| image | pnmfilter's loader ms | gdk-pixbuf's loader ms | ratio | target | "
              "pixbuf MiB | loader's own peak MiB beyond the pixbuf |")
        print("|---|---:|---:|---:|---:|---:|---:|")
        failed = []
        for case in CASES:
            image = os.path.join(images, case.image)
            our_ms, their_ms, our_peak, pixbuf_bytes, our_format, their_format = side_by_side(
                program, ours, theirs, args.runs, args.rounds, image)
            if "pnmfilter" not in our_format or "pnmfilter" in their_format:
                sys.exit(f"{case.label}: the caches did not pick the loaders ({our_format}, {their_format})")
            ratio = their_ms / our_ms
            # One load at a time, so the peak holds one pixbuf; the process's own share is the
            # peak of a 1 × 1 load.
            own_mib = (our_peak - baseline_kib) / 1024 - pixbuf_bytes / 2**20
            target = TARGETS[case.label]
            print(f"| {case.label} | {our_ms:.1f} | {their_ms:.1f} | {ratio:.1f}× | ≥ {target}× | "
                  f"{pixbuf_bytes / 2**20:.1f} | {own_mib:.1f} |")
            if ratio < target or own_mib > MEMORY_SLACK_MIB:
                failed.append(case.label)
        print(f"\ntargets missed: {', '.join(failed) if failed else 'none'}")
        return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
