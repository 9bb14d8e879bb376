"""Times pnmhost against the PNM peers, side by side in one run, and prints the tables.

Run it through bench/run.sh, which installs what is missing first. For every image it times
`pnmhost decode --discard` and `pnmhost convert --to` (same variant) next to `cat`, netpbm, Pillow,
ImageMagick and stb_image with hyperfine, takes each command's peak memory from /usr/bin/time -v,
and checks that every result is right before it is counted.
"""
import argparse
import hashlib
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass

from cases import BENCH, CASES, CONVERT, LEVELS, OUT, PYTHON, ROOT, Command, Result, Row, level_tool
from checks import check_result, netpbm_reading, whole_file
from tables import (describe, footnote_lines, kib_to_mib, level_table, machine_lines, memory_table, speed_table,
                    target_lines)

# A command whose single run takes longer than this is not timed: it would blow the run's budget.
SLOW_SECONDS = 120
# The commands of a row take turns, round after round, each running for about ROUND_SECONDS a
# round (once at least, MOST_RUNS_A_ROUND times at most): load that comes and goes on a shared
# machine then falls on every command of the row alike, and short commands, the noisiest, get
# the most runs.
ROUND_SECONDS = 0.3
MOST_RUNS_A_ROUND = 20


@dataclass
class Rounds:
    count: int
    exactly: bool  # the quick run's: one run a round, however short the command


def runs_a_round(seconds, rounds):
    if rounds.exactly:
        return 1
    return max(1, min(MOST_RUNS_A_ROUND, int(ROUND_SECONDS / max(seconds, 1e-6))))


def run_quiet(argv, **kwargs):
    return subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, **kwargs)


def first_run(command, tmpdir):
    """The untimed first run: it warms the caches, proves the command works and gives its peak
    resident memory."""
    report = os.path.join(tmpdir, "time.txt")
    stdout = open(command.stdout, "wb") if command.stdout else subprocess.DEVNULL
    stdin = open(command.stdin, "rb") if command.stdin else subprocess.DEVNULL
    started = time.perf_counter()
    try:
        done = subprocess.run(["/usr/bin/time", "-v", "-o", report] + command.argv, stdin=stdin, stdout=stdout,
                              stderr=subprocess.PIPE, text=True, timeout=SLOW_SECONDS, env=command.environment())
    except subprocess.TimeoutExpired:
        return Result(status="slow", note=f"one run took over {SLOW_SECONDS} s")
    finally:
        if command.stdout:
            stdout.close()
        if command.stdin:
            stdin.close()
    with open(report) as text:
        match = re.search(r"Maximum resident set size \(kbytes\): (\d+)", text.read())
    peak = int(match.group(1)) if match else None
    if done.returncode != 0:
        return Result(status="failed", peak_kib=peak, note=failure_reason(done))
    return Result(peak_kib=peak, first_seconds=time.perf_counter() - started)


def failure_reason(done):
    """The line of a failed command's stderr that says why: the first, or a traceback's last."""
    lines = [line.strip() for line in done.stderr.splitlines() if line.strip()]
    if not lines:
        return f"exit status {done.returncode}"
    return (lines[-1] if lines[0].startswith("Traceback") else lines[0])[:160]


def timed_runs(command, count, tmpdir):
    """The wall times of `count` runs, by hyperfine; None when a run fails. A command that writes
    its standard output to a file or reads its standard input from one goes through sh, whose
    start-up hyperfine measures and takes off."""
    export = os.path.join(tmpdir, "hyperfine.json")
    shell = ["--shell=sh"] if command.redirects else ["-N"]
    argv = ["hyperfine", *shell, "--runs", str(count), "--warmup", "0", "--style", "none",
            "--export-json", export, command.text()]
    if run_quiet(argv, env=command.environment()).returncode != 0:
        return None
    with open(export) as text:
        return json.load(text)["results"][0]["times"]


def netpbm_copy(case, path, plain, stdout=None):
    """netpbm's fastest copy of the file to the same variant, through standard input and output."""
    flags = ["-plain"] if plain else []
    if case.netpbm_copier:
        return Command([case.netpbm_copier, *flags], stdin=path, stdout=stdout, output=stdout)
    return Command(["pamtopnm", *flags, path], stdout=stdout, output=stdout)


def lower_levels(pnmhost):
    """The vector levels below the one pnmhost takes by itself, as its --version names it."""
    done = subprocess.run([pnmhost, "--version"], capture_output=True, text=True)
    found = re.search(r"^vector loops: (\w+)$", done.stdout, re.MULTILINE)
    if done.returncode != 0 or not found or found.group(1) not in LEVELS:
        return []
    return list(LEVELS[:LEVELS.index(found.group(1))])


def at_level(command, level):
    """The command with PNMFILTER_SIMD set, writing its output, if any, beside the other's."""
    output = command.output and f"{command.output}.{level}"
    argv = [output if word == command.output else word for word in command.argv]
    return Command(argv, output=output, env={"PNMFILTER_SIMD": level})


def with_levels(commands, levels):
    """pnmhost's own command, then the same at each lower level: every row at every level."""
    ours = commands["pnmhost"]
    if ours is None:
        return commands
    return {**commands, **{level_tool(level): at_level(ours, level) for level in levels}}


def decode_commands(case, path, pnmhost, stb):
    return {
        "cat": Command(["cat", path]),
        "pnmhost": Command([pnmhost, "decode", "--discard", path]) if pnmhost else None,
        # Its reading of the file, with the least writing netpbm can do: binary, into /dev/null.
        "netpbm": netpbm_copy(case, path, plain=False),
        "Pillow": Command([PYTHON, os.path.join(BENCH, "peers", "pillow_decode.py"), path]),
        "ImageMagick": Command([CONVERT, path, "null:"]),
        # stb_image reads only P5 and P6.
        "stb_image": Command([stb, path]) if case.variant in ("P5", "P6") else None,
    }


def convert_commands(case, path, pnmhost, tmpdir):
    extension = os.path.splitext(case.image)[1]

    def out(tool):
        return os.path.join(tmpdir, tool + extension)

    compress = ["-compress", "none"] if case.plain else []
    # Pillow writes no plain PNM and has no 16-bit colour mode to write from.
    pillow = None if case.plain or case.wide else Command(
        [PYTHON, os.path.join(BENCH, "peers", "pillow_convert.py"), path, out("Pillow")], output=out("Pillow"))
    return {
        # The floor of a convert: one read and one write of every byte.
        "cat": Command(["cp", path, out("cp")], output=out("cp")),
        "pnmhost": Command([pnmhost, "convert", "--to", case.variant, path, out("pnmhost")], output=out("pnmhost"))
        if pnmhost else None,
        "netpbm": netpbm_copy(case, path, case.plain, stdout=out("netpbm")),
        "Pillow": pillow,
        "ImageMagick": Command([CONVERT, path, *compress, out("ImageMagick")], output=out("ImageMagick")),
        "stb_image": None,
    }


def bench_row(case, mode, images, tools, rounds, tmpdir):
    """Every command of a row runs once and is checked, then they are timed in turns."""
    path = os.path.join(images, case.image)
    commands = with_levels(decode_commands(case, path, tools["pnmhost"], tools["stb"]) if mode == "decode"
                           else convert_commands(case, path, tools["pnmhost"], tmpdir), tools["levels"])
    row = Row(case, mode, os.path.getsize(path))
    times = {}
    for tool, command in commands.items():
        if command is None:
            row.results[tool] = (Result(status="not built", note="its build failed: see its log in bench/out")
                                 if tool == "pnmhost" else Result(status="n/a"))
            continue
        row.results[tool] = result = first_run(command, tmpdir)
        if result.status == "ok":
            result.wrong = check_result(tool, command, case, images, tools, tmpdir)
            times[tool] = []
    for _ in range(rounds.count):
        for tool in [t for t in times if row.results[t].status == "ok"]:
            result = row.results[tool]
            got = timed_runs(commands[tool], runs_a_round(result.first_seconds, rounds), tmpdir)
            if got is None:
                result.status, result.note = "failed", "failed under hyperfine"
            times[tool] += got or []
    for tool, command in commands.items():
        if tool in times and row.results[tool].status == "ok":
            row.results[tool].seconds, row.results[tool].runs = statistics.median(times[tool]), len(times[tool])
        if command is not None and command.output and os.path.exists(command.output):
            os.remove(command.output)
        print(f"  {case.label:9} {mode:7} {tool:11} {describe(row.results[tool], row.size)}", flush=True)
    return row


def memory_comparison(pnmhost, images, size, tmpdir):
    """Peak memory of decode --discard on the tall image against the small one: rows must stream."""
    if not pnmhost:
        return "not measurable (pnmhost not built)"
    peaks = {}
    for name in ("tall.pgm", "square.pgm"):
        result = first_run(Command([pnmhost, "decode", "--discard", os.path.join(images, name)]), tmpdir)
        if result.status != "ok" or result.peak_kib is None:
            return f"not measurable (decode --discard {name}: {result.status}{': ' + result.note if result.note else ''})"
        peaks[name] = result.peak_kib
    quarter = size // 4
    growth = (peaks["tall.pgm"] - peaks["square.pgm"]) / 1024
    verdict = "met" if growth <= 2 else "NOT met"
    return (f"decode --discard peaks at {kib_to_mib(peaks['tall.pgm'])} MiB on {quarter} × {quarter * 64} P5 and "
            f"{kib_to_mib(peaks['square.pgm'])} MiB on {quarter} × {quarter} P5: {growth:+.1f} MiB, "
            f"target at most +2 MiB: {verdict}")


def convert_memory_comparison(pnmhost, images, size, tmpdir):
    """Peak memory of convert on the tall P6 against the square one: it holds no whole bitmap, so
    neither the image's size nor its height may show."""
    if not pnmhost:
        return "not measurable (pnmhost not built)"
    peaks = {}
    for name in ("tall.ppm", "photo.ppm"):
        out = os.path.join(tmpdir, "memory-" + name)
        result = first_run(Command([pnmhost, "convert", "--to", "P6", os.path.join(images, name), out]), tmpdir)
        if os.path.exists(out):
            os.remove(out)
        if result.status != "ok" or result.peak_kib is None:
            return f"not measurable (convert {name}: {result.status}{': ' + result.note if result.note else ''})"
        peaks[name] = result.peak_kib
    quarter = size // 4
    square, tall = peaks["photo.ppm"] / 1024, peaks["tall.ppm"] / 1024
    verdict = "met" if square <= 16 and abs(tall - square) <= 2 else "NOT met"
    return (f"convert --to P6 peaks at {square:.1f} MiB on {size} × {size} P6 and {tall:.1f} MiB on "
            f"{quarter} × {quarter * 64} P6: {tall - square:+.1f} MiB, target at most 16 MiB and within "
            f"2 MiB: {verdict}")


# A few bytes whose header claims rows of gigabytes, which every command must refuse at once.
TINY_FILES = {
    "P5 2147483640 × 1 in 6 bytes": b"P5 2147483640 1 255\n\000255\n\000",
    "P1 2000000000 × 1 in 1 byte": b"P1 2000000000 1\n0",
    "P2 700000000 × 1 in 2 bytes": b"P2 700000000 1 255\n1 ",
}
TINY_MEMORY_MIB = 64


def tiny_files_memory(pnmhost, tmpdir):
    """Peak memory of every command on files under 1 KiB whose headers claim huge rows: none may
    cost much more than it holds."""
    if not pnmhost:
        return "not measurable (pnmhost not built)"
    path, out = os.path.join(tmpdir, "tiny.pnm"), os.path.join(tmpdir, "tiny-out.pnm")
    commands = [["info"], ["decode"], ["decode", "--discard"], ["decode", "--raw", out],
                ["convert", "--to", "P5"], ["convert", "--to", "P2"]]
    worst = (0, "")
    for name, data in TINY_FILES.items():
        with open(path, "wb") as file:
            file.write(data)
        for command in commands:
            argv = [pnmhost, *command, path] + ([out] if command[0] == "convert" else [])
            result = first_run(Command(argv), tmpdir)
            if os.path.exists(out):
                os.remove(out)
            if result.peak_kib is None:
                return f"not measurable ({' '.join(command)} on {name}: {result.status})"
            shown = " ".join(word for word in command if word != out)
            worst = max(worst, (result.peak_kib, f"{shown} of {name}"))
    verdict = "met" if worst[0] < TINY_MEMORY_MIB * 1024 else "NOT met"
    return (f"every command on {len(TINY_FILES)} files under 1 KiB that claim rows of gigabytes "
            f"peaks at most {kib_to_mib(worst[0])} MiB ({worst[1]}), target under "
            f"{TINY_MEMORY_MIB} MiB: {verdict}")


def pillow_startup(runs, tmpdir):
    times = timed_runs(Command([PYTHON, os.path.join(BENCH, "peers", "pillow_startup.py")]), runs, tmpdir)
    return None if times is None else statistics.median(times) * 1000


def export_revision(revision):
    """A clean copy of the tree at a revision, without the work in progress around it; None when
    git does not know the revision."""
    found = subprocess.run(["git", "-C", ROOT, "rev-parse", "--short", revision + "^{commit}"],
                           capture_output=True, text=True)
    if found.returncode != 0:
        return None
    commit = found.stdout.strip()
    source = os.path.join(OUT, f"src-{commit}")
    if not os.path.isdir(source):
        os.makedirs(source + ".part", exist_ok=True)
        archive = subprocess.Popen(["git", "-C", ROOT, "archive", commit], stdout=subprocess.PIPE)
        subprocess.run(["tar", "-x", "-C", source + ".part"], stdin=archive.stdout, check=True)
        if archive.wait() != 0:
            sys.exit(f"git archive {commit} failed")
        os.replace(source + ".part", source)
    return commit, source


def build_pnmhost(source, name):
    """Builds pnmhost (Release) in its own folder; None, with the reason printed, when it fails."""
    folder = os.path.join(OUT, name)
    log = folder + ".log"
    with open(log, "w") as out:
        for argv in (["cmake", "-S", source, "-B", folder, "-DCMAKE_BUILD_TYPE=Release", "-DPNMFILTER_TESTS=OFF"],
                     ["cmake", "--build", folder, "--target", "pnmhost", "-j", str(os.cpu_count() or 2)]):
            if subprocess.run(argv, stdout=out, stderr=subprocess.STDOUT).returncode != 0:
                print(f"pnmhost did not build; its log: {os.path.relpath(log)}", file=sys.stderr)
                return None
    return os.path.join(folder, "pnmhost")


def pick_pnmhost(args):
    """The pnmhost to time and how to name it: one given, one built from a clean copy of a revision,
    or one built from the working tree as it is."""
    if args.pnmhost:
        return os.path.abspath(args.pnmhost), f"the given {args.pnmhost}"
    if args.at:
        exported = export_revision(args.at)
        if exported is None:
            sys.exit(f"git knows no revision {args.at}")
        commit, source = exported
        return build_pnmhost(source, f"build-{commit}"), f"{commit} (a clean copy of the commit)"
    tree = subprocess.run(["git", "-C", ROOT, "describe", "--always", "--dirty"], capture_output=True, text=True)
    return build_pnmhost(ROOT, "build"), f"{tree.stdout.strip() or '?'} (the working tree)"


def build_stb():
    binary = os.path.join(OUT, "stb_decode")
    source = os.path.join(BENCH, "peers", "stb_decode.c")
    subprocess.run(["cc", "-O2", "-I/usr/include/stb", "-o", binary, source, "-lm"], check=True)
    return binary


def generator_stamp(size):
    with open(os.path.join(BENCH, "generate.py"), "rb") as source:
        return f"{size} {hash_bytes(source.read())}"


def hash_bytes(data):
    return hashlib.sha256(data).hexdigest()


def ensure_images(size):
    """Makes the images once per size and generator version, checking the plain ones against netpbm:
    the same samples as their binary twins, laid out byte for byte as netpbm's plain writer does."""
    folder = os.path.join(OUT, f"images-{size}")
    stamp = os.path.join(folder, "stamp")
    if os.path.exists(stamp) and open(stamp).read() == generator_stamp(size):
        return folder
    print(f"generating the {size} × {size} images in {os.path.relpath(folder)}", flush=True)
    subprocess.run([PYTHON, os.path.join(BENCH, "generate.py"), folder, "--size", str(size)], check=True)
    for case in CASES:
        if case.plain:
            plain = os.path.join(folder, case.image)
            twin = os.path.join(folder, case.twin)
            rewritten = subprocess.run(["pamtopnm", "-plain", twin], stdout=subprocess.PIPE, check=True).stdout
            with open(plain, "rb") as handle:
                if netpbm_reading(plain) != whole_file(twin) or handle.read() != rewritten:
                    sys.exit(f"generator fault: {case.image} disagrees with netpbm's reading or writing of it")
    with open(stamp, "w") as out:
        out.write(generator_stamp(size))
    return folder


def callgrind_report(pnmhost, images, tmpdir):
    """Instructions executed by pnmhost per image: steadier than time for comparing two versions.
    `info` reads only the header, so it is the start-up that the other two counts include."""
    lines = ["| image | info Ir | decode --discard Ir | convert Ir |", "|---|---|---|---|"]
    for case in CASES:
        path = os.path.join(images, case.image)
        counts = []
        for argv in ([pnmhost, "info", path], [pnmhost, "decode", "--discard", path],
                     [pnmhost, "convert", "--to", case.variant, path, os.path.join(tmpdir, "callgrind.out")]):
            done = run_quiet(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", *argv])
            found = re.search(r"Collected : (\d+)", done.stderr)
            counts.append(f"{int(found.group(1)):,}" if found and done.returncode == 0 else "failed")
        lines.append(f"| {case.label} | " + " | ".join(counts) + " |")
        print(lines[-1], flush=True)
    return lines


def progress_cost(pnmhost, images, size, rounds, tmpdir):
    """The same commands with --no-progress and with --progress, taking turns. The lines of
    --progress go to /dev/null: the meter counts each strip and reads its clock as it does on a
    terminal, where only the drawing differs, four short writes a second. The converts save into
    /dev/null too, which a save can seek in: the meter costs CPU time only, and the writing back
    of a file's pages would hide it in noise."""
    out = os.devnull
    square, tall = os.path.join(images, "photo.ppm"), os.path.join(images, "tall.ppm")
    quarter = size // 4
    jobs = [
        (f"convert --to P3, {size} × {size} P6", ["convert", "--to", "P3", square, out]),
        (f"convert --to P6, {size} × {size} P6", ["convert", "--to", "P6", square, out]),
        (f"convert --to P6, {quarter} × {quarter * 64} P6", ["convert", "--to", "P6", tall, out]),
        (f"decode --discard, {quarter} × {quarter * 64} P6", ["decode", "--discard", tall]),
    ]
    flags = ("--no-progress", "--progress")
    lines = ["| command | --no-progress (ms) | --progress (ms) | --progress ÷ --no-progress |",
             "|---|---|---|---|"]
    for name, words in jobs:
        commands = {flag: Command([pnmhost, words[0], flag, *words[1:]]) for flag in flags}
        first = {flag: first_run(command, tmpdir) for flag, command in commands.items()}
        if any(result.status != "ok" for result in first.values()):
            lines.append(f"| {name} | " + " | ".join(first[flag].status for flag in flags) + " | |")
            continue
        times = {flag: [] for flag in flags}
        for _ in range(rounds.count):
            for flag in flags:
                times[flag] += timed_runs(commands[flag], runs_a_round(first[flag].first_seconds, rounds),
                                          tmpdir) or []
        if not all(times.values()):
            lines.append(f"| {name} | failed under hyperfine | | |")
            continue
        off, on = (statistics.median(times[flag]) * 1000 for flag in flags)
        lines.append(f"| {name} | {off:.1f} ({len(times[flags[0]])} runs) | {on:.1f} ({len(times[flags[1]])} runs)"
                     f" | {on / off:.3f} |")
        print(lines[-1], flush=True)
    return lines


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="smoke run: 512 × 512 images, 3 rounds of one run")
    parser.add_argument("--rounds", type=int,
                        help="rounds of timed runs, the commands of a row taking turns (default 5, quick 3)")
    parser.add_argument("--size", type=int, help="side of the images (default 4096, quick 512)")
    parser.add_argument("--only", help="comma-separated image labels, e.g. P5,P6")
    parser.add_argument("--mode", choices=("decode", "convert", "both"), default="both")
    parser.add_argument("--pnmhost", help="time this pnmhost instead of building one in bench/out/build")
    parser.add_argument("--at", metavar="REV", help="build pnmhost from a clean copy of this commit, not the working tree")
    parser.add_argument("--callgrind", action="store_true",
                        help="count pnmhost's instructions per image instead of timing (512 × 512 unless --size)")
    parser.add_argument("--progress-cost", action="store_true",
                        help="time pnmhost alone with --no-progress and --progress, taking turns")
    args = parser.parse_args()
    args.rounds = Rounds(args.rounds or (3 if args.quick else 5), exactly=args.quick)
    args.size = args.size or (512 if args.quick or args.callgrind else 4096)
    return args


def main():
    args = parse_arguments()
    os.makedirs(OUT, exist_ok=True)
    pnmhost, origin = pick_pnmhost(args)
    images = ensure_images(args.size)
    tmpdir = tempfile.mkdtemp(prefix="run-", dir=OUT)
    try:
        if args.callgrind:
            if not pnmhost:
                sys.exit("pnmhost did not build: nothing to count")
            report(["## Instructions executed by pnmhost (callgrind)", ""] + callgrind_report(pnmhost, images, tmpdir),
                   "callgrind.md")
            return
        if args.progress_cost:
            if not pnmhost:
                sys.exit("pnmhost did not build: nothing to time")
            report(["## The cost of progress", ""] + machine_lines(args, origin) + [""]
                   + progress_cost(pnmhost, images, args.size, args.rounds, tmpdir), "progress.md")
            return
        tools = {"pnmhost": pnmhost, "stb": build_stb(), "levels": lower_levels(pnmhost) if pnmhost else []}
        wanted = set(args.only.split(",")) if args.only else None
        modes = ("decode", "convert") if args.mode == "both" else (args.mode,)
        rows = []
        for case in CASES:
            if wanted is None or case.label in wanted:
                rows += [bench_row(case, mode, images, tools, args.rounds, tmpdir) for mode in modes]
        startup = pillow_startup(10, tmpdir)
        memory = [memory_comparison(pnmhost, images, args.size, tmpdir),
                  tiny_files_memory(pnmhost, tmpdir)]
        if "convert" in modes:
            memory.append(convert_memory_comparison(pnmhost, images, args.size, tmpdir))
        footnotes = {}
        speeds = speed_table(rows, footnotes)
        lines = (["## Results", ""] + machine_lines(args, origin) + ["", "Throughput in MB/s of file bytes (whole process); "
                 "in brackets, how many times as fast pnmhost is as that peer. ✗: not counted, see below.", ""]
                 + speeds + [""] + footnote_lines(footnotes, len(rows))
                 + [f"- Pillow's figures include {startup:.0f} ms of interpreter start-up and Pillow import, "
                    "measured apart (no file)." if startup else "- Pillow's start-up could not be measured."]
                 + ["", "pnmhost at every vector level the CPU has (PNMFILTER_SIMD), MB/s; in brackets, its share of "
                    "the best level's speed:", ""] + level_table(rows, tools["levels"])
                 + ["", "Peak resident memory in MiB (cat: cp for convert):", ""] + memory_table(rows)
                 + ["", "Targets:", ""] + target_lines(rows, memory))
        report(lines, "results.md")
        with open(os.path.join(OUT, "results.json"), "w") as out:
            json.dump([{"image": r.case.label, "mode": r.mode, "bytes": r.size,
                        "results": {t: vars(x) for t, x in r.results.items()}} for r in rows]
                      + [{"pillow_startup_ms": startup, "memory": memory}], out, indent=1)
    finally:
        shutil.rmtree(tmpdir, ignore_errors=True)


def report(lines, name):
    text = "\n".join(lines) + "\n"
    print("\n" + text)
    with open(os.path.join(OUT, name), "w") as out:
        out.write(text)
    print(f"(saved to {os.path.relpath(os.path.join(OUT, name))})")


if __name__ == "__main__":
    main()
