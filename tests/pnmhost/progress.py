#!/usr/bin/env python3
"""pnmhost's progress on stderr. On a terminal (a pseudo-terminal here) the line is redrawn in
place and cleared at the end, before any message, and short work shows nothing; --progress
writes lines into a pipe or a file, no carriage returns, with a last one once every row has
come; --no-progress, and the default when stderr is no terminal, write nothing. The last of
--progress and --no-progress counts. Standard output and OUT are the same bytes in every case.

The meter's delay and step come from PNMHOST_PROGRESS_DELAY_MS and PNMHOST_PROGRESS_STEP_MS
here, so that what a case sees does not hang on how fast the machine is: a step of 0 shows every
few hundred KiB of rows, a delay of an hour keeps any load of these files quiet."""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import threading
import tty
from pathlib import Path
from typing import NamedTuple, Optional

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "interop"))
sys.path.insert(0, str(Path(__file__).resolve().parent))
from fixtures import TALL  # noqa: E402
from interop import Tally  # noqa: E402

SOURCE = TALL["tall.pgm"]  # 2000 by 3000: a step every 131 rows at a step of 0
ROWS = 3000
HEADER = len(b"P5\n2000 3000\n255\n")
CUT = SOURCE[:HEADER + 2000 * 1234 + 77]  # ends inside row 1234

EVERY_STRIP = {"PNMHOST_PROGRESS_DELAY_MS": "0", "PNMHOST_PROGRESS_STEP_MS": "0"}
QUIET_HOUR = {"PNMHOST_PROGRESS_DELAY_MS": "3600000", "PNMHOST_PROGRESS_STEP_MS": "0"}

STEP = rb"pnmhost: rows (\d+) of (\d+) \((\d+)%\), \d+\.\d MB/s, \d+:\d\d left"
LAST = rb"pnmhost: rows 3000 of 3000 \(100%\), \d+\.\d MB/s"


class Case(NamedTuple):
    name: str
    args: list  # the command's words after the program; {in}, {cut} and {out} stand for files
    env: dict  # the meter's knobs
    stderr: str  # where it goes: terminal, pipe or file
    shows: str  # what it shows there: frames (redrawn, then cleared), lines, or nothing
    more: bool = False  # several steps
    exit: int = 0
    message: Optional[str] = None  # the start of the message that follows the progress


CASES = [
    Case(name="decode on a terminal", args=["decode", "{in}"], env=EVERY_STRIP,
         stderr="terminal", shows="frames", more=True),
    Case(name="convert to stdout on a terminal", args=["convert", "--to", "P5", "{in}", "-"],
         env=EVERY_STRIP, stderr="terminal", shows="frames", more=True),
    Case(name="decode --raw to a file on a terminal", args=["decode", "--raw", "{out}", "{in}"],
         env=EVERY_STRIP, stderr="terminal", shows="frames", more=True),
    Case(name="short work on a terminal", args=["decode", "{in}"], env=QUIET_HOUR,
         stderr="terminal", shows="nothing"),
    Case(name="--progress on a terminal has no delay", args=["decode", "--progress", "{in}"],
         env=QUIET_HOUR, stderr="terminal", shows="frames", more=True),
    Case(name="--no-progress on a terminal", args=["convert", "--no-progress", "--to=P2", "{in}"],
         env=EVERY_STRIP, stderr="terminal", shows="nothing"),
    Case(name="--progress then --no-progress", args=["decode", "--progress", "--no-progress",
                                                    "{in}"],
         env=EVERY_STRIP, stderr="terminal", shows="nothing"),
    Case(name="a failed load on a terminal", args=["decode", "{cut}"], env=EVERY_STRIP,
         stderr="terminal", shows="frames", more=True, exit=1,
         message="pnmhost: {cut}: FLT_ERR_FILE_FORMAT (-9)"),
    Case(name="a failed convert on a terminal", args=["convert", "--to=P6", "{cut}", "{out}"],
         env=EVERY_STRIP, stderr="terminal", shows="frames", more=True, exit=1,
         message="pnmhost: {cut}: FLT_ERR_FILE_FORMAT (-9)"),

    Case(name="decode into a pipe", args=["decode", "{in}"], env=EVERY_STRIP, stderr="pipe",
         shows="nothing"),
    Case(name="convert into a file", args=["convert", "--to", "P3", "{in}", "-"],
         env=EVERY_STRIP, stderr="file", shows="nothing"),
    Case(name="--no-progress into a pipe", args=["decode", "--no-progress", "{in}"],
         env=EVERY_STRIP, stderr="pipe", shows="nothing"),
    Case(name="decode --progress into a pipe", args=["decode", "--progress", "{in}"],
         env=EVERY_STRIP, stderr="pipe", shows="lines", more=True),
    Case(name="convert --progress into a file", args=["convert", "--progress", "--to", "P2",
                                                     "{in}", "-"],
         env=EVERY_STRIP, stderr="file", shows="lines", more=True),
    Case(name="convert --progress to OUT", args=["convert", "--to", "P4", "--progress", "{in}",
                                                "{out}"],
         env=EVERY_STRIP, stderr="pipe", shows="lines", more=True),
    Case(name="--no-progress then --progress", args=["decode", "--no-progress", "--progress",
                                                    "--discard", "{in}"],
         env=EVERY_STRIP, stderr="pipe", shows="lines", more=True),
    Case(name="--progress at its own pace", args=["decode", "--progress", "{in}"], env={},
         stderr="pipe", shows="lines"),
    Case(name="a failed load into a pipe", args=["convert", "--progress", "--to=P5", "{cut}",
                                                "{out}"],
         env=EVERY_STRIP, stderr="pipe", shows="lines", more=True, exit=1,
         message="pnmhost: {cut}: FLT_ERR_FILE_FORMAT (-9)"),
]

PROGRESS_OPTIONS = ("--progress", "--no-progress")


def run_on_terminal(command, env):
    """The exit code, stdout and what reached the terminal, byte for byte."""
    master, slave = os.openpty()
    tty.setraw(slave)  # no LF made CR LF on the way: the bytes as pnmhost wrote them
    seen = bytearray()

    def drain():
        while True:
            try:
                chunk = os.read(master, 1 << 16)
            except OSError:  # EIO: every writer has gone
                return
            if not chunk:
                return
            seen.extend(chunk)

    reader = threading.Thread(target=drain)
    reader.start()
    try:
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=slave, env=env)
    finally:
        os.close(slave)
    out, _ = process.communicate(timeout=300)
    reader.join(timeout=60)
    os.close(master)
    return process.returncode, out, bytes(seen)


def run_into(stderr, command, env, folder):
    if stderr == "terminal":
        return run_on_terminal(command, env)
    if stderr == "pipe":
        done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, env=env,
                              timeout=300)
        return done.returncode, done.stdout, done.stderr
    log = folder / "stderr.log"
    with open(log, "wb") as file:
        done = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=file, env=env, timeout=300)
    return done.returncode, done.stdout, log.read_bytes()


def steps_hold(steps):
    """Rows of 3000 that only grow, each with its own percent."""
    rows = [int(step[0]) for step in steps]
    return (all(int(total) == ROWS and int(percent) == int(done) * 100 // ROWS
                for done, total, percent in steps)
            and all(a < b < ROWS for a, b in zip(rows, rows[1:])) and (not rows or rows[0] > 0))


def frames_of(shown):
    """The steps of a line redrawn in place and cleared at its end, and what follows the
    clearing; None when the bytes are not that."""
    found = re.fullmatch(rb"(?P<drawn>(?:\r" + STEP + rb" *)+)\r(?P<blank> +)\r(?P<after>.*)",
                         shown, re.S)
    if found is None:
        return None
    drawn, blank, after = found.group("drawn", "blank", "after")
    frames = drawn.split(b"\r")[1:]
    # The clearing covers the widest frame, and each frame covers the one before it.
    widths = [len(frame) for frame in frames]
    if len(blank) < max(widths) or any(b < a for a, b in zip(widths, widths[1:])):
        return None
    return [re.match(STEP, frame).groups() for frame in frames], after


def lines_of(shown, complete):
    """The steps of one line each, and the lines that follow them; None when the bytes are not
    that. A load that brought every row ends its progress with the last line."""
    if b"\r" in shown:
        return None
    lines = shown.split(b"\n")
    if lines.pop() != b"":
        return None
    steps = []
    while lines and re.fullmatch(STEP, lines[0]):
        steps.append(re.fullmatch(STEP, lines.pop(0)).groups())
    if complete:
        if not lines or not re.fullmatch(LAST, lines[0]):
            return None
        lines.pop(0)
    return steps, b"".join(line + b"\n" for line in lines)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pnmhost", required=True)
    parser.add_argument("--windows", action="store_true",
                        help="a Windows build under Wine: no terminal, and CR LF ends a line")
    arguments = parser.parse_args()
    host = arguments.pnmhost
    tally = Tally("progress")
    check = tally.check

    with tempfile.TemporaryDirectory() as name:
        folder = Path(name)
        source, cut, out = folder / "tall.pgm", folder / "cut.pgm", folder / "out"
        source.write_bytes(SOURCE)
        cut.write_bytes(CUT)
        names = {"{in}": str(source), "{cut}": str(cut), "{out}": str(out)}
        for case in CASES:
            if arguments.windows and case.stderr == "terminal":
                continue
            what = case.name
            words = [names.get(word, word) for word in case.args]
            env = {key: value for key, value in os.environ.items()
                   if not key.startswith("PNMHOST_PROGRESS")}

            # What the command gives without progress: stdout and OUT.
            quiet = [words[0], "--no-progress"] + [w for w in words[1:]
                                                   if w not in PROGRESS_OPTIONS]
            out.unlink(missing_ok=True)
            _, wanted_stdout, _ = run_into("pipe", [host, *quiet], env, folder)
            wanted_out = out.read_bytes() if out.exists() else None

            out.unlink(missing_ok=True)
            code, stdout, shown = run_into(case.stderr, [host, *words],
                                           dict(env, **case.env), folder)
            got_out = out.read_bytes() if out.exists() else None
            if arguments.windows:
                shown = shown.replace(b"\r\n", b"\n")
            check(code == case.exit, f"{what}: exit {code}, {shown[-300:]!r}")
            check(stdout == wanted_stdout and got_out == wanted_out,
                  f"{what}: stdout or OUT differ from a run without progress")

            message = (case.message or "").replace("{cut}", str(cut)).encode()
            if case.shows == "nothing":
                check(shown == b"", f"{what}: stderr {shown[:200]!r}")
                continue
            if case.shows == "frames":
                parsed = frames_of(shown)
            else:
                parsed = lines_of(shown, complete=not message)
            if not check(parsed is not None, f"{what}: stderr is not {case.shows} of "
                                             f"progress: {shown[:300]!r}"):
                continue
            steps, after = parsed
            check(steps_hold(steps), f"{what}: steps {steps}")
            check(not case.more or len(steps) >= 2, f"{what}: {len(steps)} steps")
            # On a terminal a message starts on a line of its own, the progress gone.
            check(after.startswith(message) if message else after == b"",
                  f"{what}: after the progress: {after[:200]!r}")
            check(not message or after.count(b"\n") == 1 and after.endswith(b"\n"),
                  f"{what}: one line after the progress: {after[:200]!r}")
    return tally.finish()


if __name__ == "__main__":
    sys.exit(main())
