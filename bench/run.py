"""Times pnmhost against the PNM peers, side by side in one run, and prints the tables.

Run it through bench/run.sh, which installs what is missing first. For every image it times
`pnmhost decode --discard` and `pnmhost convert --to` (same variant) next to `cat`, netpbm, Pillow,
ImageMagick and stb_image with hyperfine, takes each command's peak memory from /usr/bin/time -v,
and checks that every result is right before it is counted.
"""
import argparse
import array
import datetime
import functools
import hashlib
import json
import os
import platform
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
from dataclasses import dataclass, field

BENCH = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(BENCH)
OUT = os.path.join(BENCH, "out")
PYTHON = "/usr/bin/python3"  # the interpreter Debian's Pillow is installed for
CONVERT = "/usr/bin/convert"  # ImageMagick itself, not whatever else is first on PATH
PEERS = ("netpbm", "Pillow", "ImageMagick", "stb_image")
# A command whose single run takes longer than this is not timed: it would blow the run's budget.
SLOW_SECONDS = 120


@dataclass
class Case:
    label: str
    image: str  # file name in the image folder
    variant: str
    twin: str  # the binary file with the same samples (the image itself when it is binary)

    @property
    def plain(self):
        return self.variant in ("P1", "P2", "P3")

    @property
    def wide(self):
        return self.image == "photo16.ppm"

    @property
    def target_factor(self):
        return 3 if self.plain else 2


CASES = [
    Case("P1", "photo-plain.pbm", "P1", "photo.pbm"),
    Case("P2", "photo-plain.pgm", "P2", "photo.pgm"),
    Case("P3", "photo-plain.ppm", "P3", "photo.ppm"),
    Case("P4", "photo.pbm", "P4", "photo.pbm"),
    Case("P5", "photo.pgm", "P5", "photo.pgm"),
    Case("P6", "photo.ppm", "P6", "photo.ppm"),
    Case("P6 16-bit", "photo16.ppm", "P6", "photo16.ppm"),
]


@dataclass
class Command:
    argv: list
    stdout: str = None  # a file the command writes to its standard output, else /dev/null
    output: str = None  # the file it writes, checked after its first run

    def text(self):
        line = " ".join(shlex.quote(a) for a in self.argv)
        return f"{line} > {shlex.quote(self.stdout)}" if self.stdout else line


@dataclass
class Result:
    status: str = "ok"  # ok, failed, n/a, slow, not built
    seconds: float = None
    peak_kib: int = None
    wrong: str = None  # why the result is not counted, when a check failed
    note: str = None

    def speed(self, size):
        return size / self.seconds / 1e6 if self.status == "ok" and self.seconds else None


@dataclass
class Row:
    case: Case
    mode: str  # decode or convert
    size: int
    results: dict = field(default_factory=dict)  # tool name -> Result


def run_quiet(argv, **kwargs):
    return subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, **kwargs)


def first_run(command, tmpdir):
    """The untimed first run: it warms the caches, proves the command works and gives its peak
    resident memory."""
    report = os.path.join(tmpdir, "time.txt")
    stdout = open(command.stdout, "wb") if command.stdout else subprocess.DEVNULL
    try:
        done = subprocess.run(["/usr/bin/time", "-v", "-o", report] + command.argv, stdout=stdout,
                              stderr=subprocess.PIPE, text=True, timeout=SLOW_SECONDS)
    except subprocess.TimeoutExpired:
        return Result(status="slow", note=f"one run took over {SLOW_SECONDS} s")
    finally:
        if command.stdout:
            stdout.close()
    with open(report) as text:
        match = re.search(r"Maximum resident set size \(kbytes\): (\d+)", text.read())
    peak = int(match.group(1)) if match else None
    if done.returncode != 0:
        return Result(status="failed", peak_kib=peak, note=failure_reason(done))
    return Result(peak_kib=peak)


def failure_reason(done):
    """The line of a failed command's stderr that says why: the first, or a traceback's last."""
    lines = [line.strip() for line in done.stderr.splitlines() if line.strip()]
    if not lines:
        return f"exit status {done.returncode}"
    return (lines[-1] if lines[0].startswith("Traceback") else lines[0])[:160]


def timed_runs(command, runs, tmpdir):
    """The median wall time of `runs` runs, by hyperfine. A command that writes its standard output
    to a file goes through sh, whose start-up hyperfine measures and takes off."""
    export = os.path.join(tmpdir, "hyperfine.json")
    shell = ["--shell=sh"] if command.stdout else ["-N"]
    argv = ["hyperfine", *shell, "--runs", str(runs), "--warmup", "0", "--style", "none",
            "--export-json", export, command.text()]
    done = run_quiet(argv)
    if done.returncode != 0:
        return None
    with open(export) as text:
        return statistics.median(json.load(text)["results"][0]["times"])


def measure(command, runs, tmpdir, check):
    """A command's first run, the check of what it produced, then its timed runs."""
    result = first_run(command, tmpdir)
    if result.status == "ok":
        result.wrong = check()
        result.seconds = timed_runs(command, runs, tmpdir)
        if result.seconds is None:
            result.status, result.note = "failed", "failed under hyperfine"
    if command.output and os.path.exists(command.output):
        os.remove(command.output)
    return result


def image_body(path):
    """The samples of a binary file the generator wrote (its header is three or four tokens)."""
    data = whole_file(path)
    tokens = 3 if data[:2] == b"P4" else 4
    position = 0
    for _ in range(tokens):
        while data[position : position + 1].isspace():
            position += 1
        while not data[position : position + 1].isspace():
            position += 1
    return data[position + 1 :]


BITS_AS_INDICES = [bytes(1 - (b >> (7 - i) & 1) for i in range(8)) for b in range(256)]


def expected_raw(case, images):
    """What `pnmhost decode --raw` must write: one byte per pixel for bilevel (0 black, 1 white),
    the samples for gray and colour. None for 16-bit, whose raw layout is not fixed."""
    if case.wide:
        return None
    body = image_body(os.path.join(images, case.twin))
    if case.variant in ("P1", "P4"):
        return b"".join(map(BITS_AS_INDICES.__getitem__, body))
    return body


def expected_sum(case, images):
    body = image_body(os.path.join(images, case.twin))
    if not case.wide:
        return sum(body)
    words = array.array("H", body)
    if sys.byteorder == "little":
        words.byteswap()
    return sum(words)


def netpbm_samples(path):
    done = subprocess.run(["pamtopnm", path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return done.stdout if done.returncode == 0 else None


def same_file_magic(path, case):
    with open(path, "rb") as handle:
        head = handle.read(32)
    if head[:2] != case.variant.encode():
        return f"wrote {head[:2].decode(errors='replace')}, not {case.variant}"
    if case.wide and b"65535" not in head:
        return "wrote 8-bit samples"
    return None


def check_output(command, case, images):
    """A re-encoded file must be the same variant and hold the same samples, as netpbm reads them."""
    wrong = same_file_magic(command.output, case)
    if wrong is None and netpbm_samples(command.output) != netpbm_samples(os.path.join(images, case.twin)):
        wrong = "its samples differ from the input's"
    return wrong


def check_pnmhost_decode(pnmhost, case, images, tmpdir):
    expected = expected_raw(case, images)
    if expected is None:
        return None
    raw = os.path.join(tmpdir, "pnmhost.raw")
    done = run_quiet([pnmhost, "decode", "--raw", raw, os.path.join(images, case.image)])
    if done.returncode != 0:
        return "decode --raw failed"
    with open(raw, "rb") as handle:
        same = handle.read() == expected
    os.remove(raw)
    return None if same else "decode --raw gives other samples than the file's"


def check_stb(stb, case, images):
    done = subprocess.run([stb, "--sum", os.path.join(images, case.image)], capture_output=True, text=True)
    if done.returncode != 0:
        return "failed with --sum"
    if int(done.stdout) != expected_sum(case, images):
        return "its samples are not the file's (byte-swapped 16-bit samples, for one)"
    return None


def check_pillow(case, images):
    from PIL import Image

    with Image.open(os.path.join(images, case.image)) as image:
        if case.wide:
            return None if image.mode.startswith("I;16") else f"it decodes to 8-bit samples (mode {image.mode})"
        decoded = image.tobytes()
    body = image_body(os.path.join(images, case.twin))
    if case.variant in ("P1", "P4"):
        body = bytes(b ^ 0xFF for b in body)  # Pillow's bilevel bytes have 1 for white
    return None if decoded == body else "its samples are not the file's"


def decode_commands(case, path, pnmhost, stb):
    return {
        "cat": Command(["cat", path]),
        "pnmhost": Command([pnmhost, "decode", "--discard", path]) if pnmhost else None,
        "netpbm": Command(["pamtopnm", path]),
        "Pillow": Command([PYTHON, os.path.join(BENCH, "peers", "pillow_decode.py"), path]),
        "ImageMagick": Command([CONVERT, path, "null:"]),
        # stb_image reads only P5 and P6.
        "stb_image": Command([stb, path]) if case.variant in ("P5", "P6") else None,
    }


def convert_commands(case, path, pnmhost, tmpdir):
    extension = os.path.splitext(case.image)[1]

    def out(tool):
        return os.path.join(tmpdir, tool + extension)

    plain = ["-plain"] if case.plain else []
    compress = ["-compress", "none"] if case.plain else []
    # Pillow writes no plain PNM and has no 16-bit colour mode to write from.
    pillow = None if case.plain or case.wide else Command(
        [PYTHON, os.path.join(BENCH, "peers", "pillow_convert.py"), path, out("Pillow")], output=out("Pillow"))
    return {
        "cat": Command(["cat", path]),
        "pnmhost": Command([pnmhost, "convert", "--to", case.variant, path, out("pnmhost")], output=out("pnmhost"))
        if pnmhost else None,
        "netpbm": Command(["pamtopnm", *plain, path], stdout=out("netpbm"), output=out("netpbm")),
        "Pillow": pillow,
        "ImageMagick": Command([CONVERT, path, *compress, out("ImageMagick")], output=out("ImageMagick")),
        "stb_image": None,
    }


def check_result(tool, command, case, images, tools, tmpdir):
    """The check of a command that ran, beyond its exit status; None when it passes. netpbm's reading
    of the images was checked when they were made; ImageMagick's decode leaves nothing to check."""
    if command.output:
        return check_output(command, case, images)
    if tool == "pnmhost":
        return check_pnmhost_decode(tools["pnmhost"], case, images, tmpdir)
    if tool == "stb_image":
        return check_stb(tools["stb"], case, images)
    if tool == "Pillow":
        return check_pillow(case, images)
    return None


def bench_row(case, mode, images, tools, runs, tmpdir):
    path = os.path.join(images, case.image)
    commands = (decode_commands(case, path, tools["pnmhost"], tools["stb"]) if mode == "decode"
                else convert_commands(case, path, tools["pnmhost"], tmpdir))
    row = Row(case, mode, os.path.getsize(path))
    for tool, command in commands.items():
        if command is None:
            row.results[tool] = Result(status="not built" if tool == "pnmhost" else "n/a")
            continue
        check = functools.partial(check_result, tool, command, case, images, tools, tmpdir)
        result = measure(command, runs, tmpdir, check)
        row.results[tool] = result
        print(f"  {case.label:9} {mode:7} {tool:11} {describe(result, row.size)}", flush=True)
    return row


def describe(result, size):
    speed = result.speed(size)
    if speed is None:
        return result.status + (f": {result.note}" if result.note else "")
    text = f"{speed:8.1f} MB/s  {result.seconds * 1000:8.1f} ms  peak {kib_to_mib(result.peak_kib)} MiB"
    return text + (f"  WRONG: {result.wrong}" if result.wrong else "")


def kib_to_mib(kib):
    return "?" if kib is None else f"{kib / 1024:.1f}"


def fastest_peer(row):
    speeds = [(row.results[p].speed(row.size), p) for p in PEERS if not row.results[p].wrong]
    speeds = [s for s in speeds if s[0] is not None]
    return max(speeds) if speeds else (None, None)


def speed_cell(row, tool, footnotes):
    result = row.results[tool]
    speed = result.speed(row.size)
    where = f"{row.case.label} {row.mode}"
    if speed is None:
        if result.note:
            footnotes.setdefault(f"{tool} {result.status}: {result.note}", []).append(where)
        return result.status
    text = f"{speed:.0f}"
    if result.wrong:
        footnotes.setdefault(f"{tool} not counted: {result.wrong}", []).append(where)
        text += " ✗"
    ours = row.results["pnmhost"].speed(row.size)
    if tool in PEERS and ours is not None:
        text += f" ({ours / speed:.2f}×)"
    return text


def footnote_lines(footnotes, row_count):
    """One line per reason, naming the rows it applies to."""
    return [f"- {note} ({'every row' if len(where) == row_count else ', '.join(where)})"
            for note, where in footnotes.items()]


def speed_table(rows, footnotes):
    header = ("| image | mode | MB | cat | pnmhost | pnmhost ÷ cat | netpbm | Pillow | ImageMagick | stb_image "
              "| fastest peer | pnmhost ÷ fastest (target) |")
    lines = [header, "|" + "---|" * 12]
    for row in rows:
        ours = row.results["pnmhost"].speed(row.size)
        cat = row.results["cat"].speed(row.size)
        best, best_tool = fastest_peer(row)
        versus_best = f"{ours / best:.2f}× ({row.case.target_factor}×)" if ours and best else "—"
        cells = [row.case.label, row.mode, f"{row.size / 1e6:.3g}", speed_cell(row, "cat", footnotes),
                 speed_cell(row, "pnmhost", footnotes), f"{ours / cat:.2f}" if ours and cat else "—",
                 *(speed_cell(row, peer, footnotes) for peer in PEERS),
                 f"{best_tool} {best:.0f}" if best else "—", versus_best]
        lines.append("| " + " | ".join(cells) + " |")
    return lines


def memory_table(rows):
    tools = ("pnmhost", "cat") + PEERS
    lines = ["| image | mode | " + " | ".join(tools) + " |", "|" + "---|" * (len(tools) + 2)]
    for row in rows:
        cells = []
        for tool in tools:
            result = row.results[tool]
            cells.append(kib_to_mib(result.peak_kib) if result.peak_kib is not None else result.status)
        lines.append(f"| {row.case.label} | {row.mode} | " + " | ".join(cells) + " |")
    return lines


def target_lines(rows, memory):
    """Each target, met or not, from this run's figures only."""
    lines = []
    for row in rows:
        ours = row.results["pnmhost"].speed(row.size)
        best, best_tool = fastest_peer(row)
        if ours is None or best is None:
            lines.append(f"- {row.case.label} {row.mode}: not measurable (pnmhost {row.results['pnmhost'].status})")
            continue
        factor = ours / best
        verdict = "met" if factor >= row.case.target_factor else "NOT met"
        if row.results["pnmhost"].wrong:
            verdict = f"NOT met, pnmhost's result is wrong ({row.results['pnmhost'].wrong})"
        lines.append(f"- {row.case.label} {row.mode}: {factor:.2f}× the fastest peer ({best_tool}), "
                     f"target {row.case.target_factor}×: {verdict}")
        cat = row.results["cat"].speed(row.size)
        if row.mode == "decode" and row.case.variant in ("P5", "P6") and not row.case.wide and cat:
            share = ours / cat
            lines.append(f"- {row.case.label} decode: {share:.0%} of cat, target 25%: "
                         f"{'met' if share >= 0.25 else 'NOT met'}")
    lines.append(f"- memory: {memory}")
    return lines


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


def pillow_startup(runs, tmpdir):
    seconds = timed_runs(Command([PYTHON, os.path.join(BENCH, "peers", "pillow_startup.py")]), runs, tmpdir)
    return None if seconds is None else seconds * 1000


def package_version(name):
    done = subprocess.run(["dpkg-query", "-W", "-f=${Version}", name], capture_output=True, text=True)
    return done.stdout if done.returncode == 0 else "?"


def machine_lines(args):
    model = "?"
    if os.path.exists("/proc/cpuinfo"):
        with open("/proc/cpuinfo") as text:
            found = re.search(r"model name\s*:\s*(.*)", text.read())
            model = found.group(1).strip() if found else model
    commit = subprocess.run(["git", "-C", ROOT, "describe", "--always", "--dirty"], capture_output=True, text=True)
    peers = ", ".join(f"{name} {package_version(package)}" for name, package in
                      (("netpbm", "netpbm"), ("Pillow", "python3-pil"), ("ImageMagick", "imagemagick-6.q16"),
                       ("stb_image", "libstb-dev")))
    return [f"- date: {datetime.date.today().isoformat()}; {os.cpu_count()} cores ({model}); "
            f"Linux {platform.release()}",
            f"- pnmhost at {commit.stdout.strip() or '?'}; peers: {peers}",
            f"- {args.size} × {args.size} images ({'quick smoke run' if args.quick else 'full run'}), "
            f"median of {args.runs} runs after one untimed run"]


def build_pnmhost():
    """Builds pnmhost (Release) in its own folder; None, with the reason printed, when it fails."""
    folder = os.path.join(OUT, "build")
    log = os.path.join(OUT, "build.log")
    with open(log, "w") as out:
        for argv in (["cmake", "-S", ROOT, "-B", folder, "-DCMAKE_BUILD_TYPE=Release", "-DPNMFILTER_TESTS=OFF"],
                     ["cmake", "--build", folder, "--target", "pnmhost", "-j", str(os.cpu_count() or 2)]):
            if subprocess.run(argv, stdout=out, stderr=subprocess.STDOUT).returncode != 0:
                print(f"pnmhost did not build; its log: {os.path.relpath(log)}", file=sys.stderr)
                return None
    return os.path.join(folder, "pnmhost")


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
                if netpbm_samples(plain) != whole_file(twin) or handle.read() != rewritten:
                    sys.exit(f"generator fault: {case.image} disagrees with netpbm's reading or writing of it")
    with open(stamp, "w") as out:
        out.write(generator_stamp(size))
    return folder


def whole_file(path):
    with open(path, "rb") as handle:
        return handle.read()


def callgrind_report(pnmhost, images, tmpdir):
    """Instructions executed by pnmhost per image: steadier than time for comparing two versions."""
    lines = ["| image | decode --discard Ir | convert Ir |", "|---|---|---|"]
    for case in CASES:
        path = os.path.join(images, case.image)
        counts = []
        for argv in ([pnmhost, "decode", "--discard", path],
                     [pnmhost, "convert", "--to", case.variant, path, os.path.join(tmpdir, "callgrind.out")]):
            done = run_quiet(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", *argv])
            found = re.search(r"Collected : (\d+)", done.stderr)
            counts.append(f"{int(found.group(1)):,}" if found and done.returncode == 0 else "failed")
        lines.append(f"| {case.label} | {counts[0]} | {counts[1]} |")
        print(lines[-1], flush=True)
    return lines


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="smoke run: 512 × 512 images, 3 runs")
    parser.add_argument("--runs", type=int, help="timed runs per command (default 5, quick 3)")
    parser.add_argument("--size", type=int, help="side of the images (default 4096, quick 512)")
    parser.add_argument("--only", help="comma-separated image labels, e.g. P5,P6")
    parser.add_argument("--mode", choices=("decode", "convert", "both"), default="both")
    parser.add_argument("--pnmhost", help="time this pnmhost instead of building one in bench/out/build")
    parser.add_argument("--callgrind", action="store_true",
                        help="count pnmhost's instructions per image instead of timing (512 × 512 unless --size)")
    args = parser.parse_args()
    args.runs = args.runs or (3 if args.quick else 5)
    args.size = args.size or (512 if args.quick or args.callgrind else 4096)
    return args


def main():
    args = parse_arguments()
    os.makedirs(OUT, exist_ok=True)
    pnmhost = os.path.abspath(args.pnmhost) if args.pnmhost else build_pnmhost()
    images = ensure_images(args.size)
    tmpdir = tempfile.mkdtemp(prefix="run-", dir=OUT)
    try:
        if args.callgrind:
            if not pnmhost:
                sys.exit("pnmhost did not build: nothing to count")
            report(["## Instructions executed by pnmhost (callgrind)", ""] + callgrind_report(pnmhost, images, tmpdir),
                   "callgrind.md")
            return
        tools = {"pnmhost": pnmhost, "stb": build_stb()}
        wanted = set(args.only.split(",")) if args.only else None
        modes = ("decode", "convert") if args.mode == "both" else (args.mode,)
        rows = []
        for case in CASES:
            if wanted is None or case.label in wanted:
                rows += [bench_row(case, mode, images, tools, args.runs, tmpdir) for mode in modes]
        startup = pillow_startup(args.runs, tmpdir)
        memory = memory_comparison(pnmhost, images, args.size, tmpdir)
        footnotes = {}
        speeds = speed_table(rows, footnotes)
        lines = (["## Results", ""] + machine_lines(args) + ["", "Throughput in MB/s of file bytes (whole process); "
                 "in brackets, how many times as fast pnmhost is as that peer. ✗: not counted, see below.", ""]
                 + speeds + [""] + footnote_lines(footnotes, len(rows))
                 + [f"- Pillow's figures include {startup:.0f} ms of interpreter start-up and Pillow import, "
                    "measured apart (no file)." if startup else "- Pillow's start-up could not be measured."]
                 + ["", "Peak resident memory in MiB:", ""] + memory_table(rows)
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
