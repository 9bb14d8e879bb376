"""The Markdown tables and the target lines, from one run's results."""
import datetime
import os
import platform
import re
import subprocess

from cases import PEERS


def describe(result, size):
    speed = result.speed(size)
    if speed is None:
        return result.status + (f": {result.note}" if result.note else "")
    text = (f"{speed:8.1f} MB/s  {result.seconds * 1000:8.1f} ms ({result.runs:3} runs)"
            f"  peak {kib_to_mib(result.peak_kib)} MiB")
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
    header = ("| image | mode | MB | cat or cp | pnmhost | pnmhost ÷ cat or cp | netpbm | Pillow | ImageMagick | stb_image "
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
        if row.mode == "convert" and row.case.variant == "P6" and not row.case.wide and cat:
            times = cat / ours
            lines.append(f"- {row.case.label} convert: {times:.2f}× the time of cp, target at most 1.25×: "
                         f"{'met' if times <= 1.25 else 'NOT met'}")
    lines += [f"- memory: {line}" for line in memory]
    return lines


def package_version(name):
    done = subprocess.run(["dpkg-query", "-W", "-f=${Version}", name], capture_output=True, text=True)
    return done.stdout if done.returncode == 0 else "?"


def machine_lines(args, origin):
    model = "?"
    if os.path.exists("/proc/cpuinfo"):
        with open("/proc/cpuinfo") as text:
            found = re.search(r"model name\s*:\s*(.*)", text.read())
            model = found.group(1).strip() if found else model
    peers = ", ".join(f"{name} {package_version(package)}" for name, package in
                      (("netpbm", "netpbm"), ("Pillow", "python3-pil"), ("ImageMagick", "imagemagick-6.q16"),
                       ("stb_image", "libstb-dev")))
    return [f"- date: {datetime.date.today().isoformat()}; {os.cpu_count()} cores ({model}); "
            f"Linux {platform.release()}",
            f"- pnmhost: {origin}; peers: {peers}",
            f"- {args.size} × {args.size} images ({'quick smoke run' if args.quick else 'full run'}), "
            f"after one untimed run, the median of {args.rounds.count} rounds in which the commands of a row take "
            f"turns, {'once each' if args.rounds.exactly else 'each for about 0.3 s (1 to 20 runs)'}"]
