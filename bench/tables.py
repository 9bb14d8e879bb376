"""The Markdown tables and the target lines, from one run's results."""
import datetime
import os
import platform
import re
import subprocess

from cases import LEVELS, PEERS, level_tool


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


def level_table(rows, lower):
    """pnmhost's speed at each lower level next to its own, the best level's."""
    best = LEVELS[len(lower)] if len(lower) < len(LEVELS) else "?"
    lines = ["| image | mode | " + " | ".join([*lower, f"{best} (pnmhost)"]) + " |",
             "|" + "---|" * (len(lower) + 3)]
    for row in rows:
        ours = row.results["pnmhost"].speed(row.size)
        cells = []
        for level in lower:
            result = row.results.get(level_tool(level))
            speed = result.speed(row.size) if result else None
            if speed is None:
                cells.append(result.status if result else "—")
                continue
            cells.append(f"{speed:.0f}" + (f" ({speed / ours:.2f})" if ours else "") + (" ✗" if result.wrong else ""))
        cells.append(f"{ours:.0f}" if ours else row.results["pnmhost"].status)
        lines.append(f"| {row.case.label} | {row.mode} | " + " | ".join(cells) + " |")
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


# The targets against netpbm's fastest program for the job (a ratio of speeds, at least) and against
# the floors: the share of cat's speed for a decode, at least, and of cp's time for a convert, at most.
NETPBM_TARGETS = {("P1", "decode"): 18, ("P2", "decode"): 15, ("P3", "decode"): 18, ("P3", "convert"): 15,
                  ("P5", "convert"): 3, ("P6", "convert"): 3, ("P6 16-bit", "decode"): 4.5,
                  ("P6 16-bit", "convert"): 3}
CAT_SHARE_TARGETS = {("P5", "decode"): 0.92, ("P6", "decode"): 0.95}
CP_TIME_TARGETS = {("P6", "convert"): 1.15}


def verdict(met, row):
    if row.results["pnmhost"].wrong:
        return f"NOT met, pnmhost's result is wrong ({row.results['pnmhost'].wrong})"
    return "met" if met else "NOT met"


def floor_lines(row, ours):
    key = (row.case.label, row.mode)
    cat = row.results["cat"].speed(row.size)
    if not cat:
        return []
    lines = []
    if key in CAT_SHARE_TARGETS:
        share, target = ours / cat, CAT_SHARE_TARGETS[key]
        lines.append(f"- {row.case.label} decode: {share:.2f} of cat's speed, target at least {target}: "
                     f"{verdict(share >= target, row)}")
    if key in CP_TIME_TARGETS:
        times, target = cat / ours, CP_TIME_TARGETS[key]
        lines.append(f"- {row.case.label} convert: {times:.2f}× the time of cp, target at most {target}×: "
                     f"{verdict(times <= target, row)}")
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
        lines.append(f"- {row.case.label} {row.mode}: {factor:.2f}× the fastest peer ({best_tool}), "
                     f"target {row.case.target_factor}×: {verdict(factor >= row.case.target_factor, row)}")
        netpbm = row.results["netpbm"].speed(row.size)
        target = NETPBM_TARGETS.get((row.case.label, row.mode))
        if target and netpbm and not row.results["netpbm"].wrong:
            lines.append(f"- {row.case.label} {row.mode}: {ours / netpbm:.2f}× netpbm, target at least {target}×: "
                         f"{verdict(ours / netpbm >= target, row)}")
        lines += floor_lines(row, ours)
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
