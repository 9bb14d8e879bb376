#!/usr/bin/env python3
"""pnmhost's command line: help and version, usage errors, option forms, the module's override,
and - for standard input and output, checked against netpbm's pamfile and against the same
commands on named files."""
import argparse
import os
import subprocess
import sys
import tempfile
from pathlib import Path
from typing import NamedTuple, Optional

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "interop"))
from interop import Tally  # noqa: E402

SAMPLES = Path(__file__).resolve().parents[2] / "samples"

class Help(NamedTuple):
    args: list
    starts: str  # the first words of stdout


HELP = [
    Help(args=["--help"], starts="usage: pnmhost [OPTION...] COMMAND"),
    Help(args=["-h"], starts="usage: pnmhost [OPTION...] COMMAND"),
    Help(args=["info", "--help"], starts="usage: pnmhost [--module PATH] info"),
    Help(args=["decode", "-h"], starts="usage: pnmhost [--module PATH] decode"),
    Help(args=["convert", "--help"], starts="usage: pnmhost [--module PATH] convert"),
    # --help wins over what else is wrong, and needs no module
    Help(args=["--module=/nowhere.so", "convert", "--to=P9", "--help"],
         starts="usage: pnmhost [--module PATH] convert"),
]


class UsageError(NamedTuple):
    args: list
    words: str  # on the one line
    pointer: str  # the help the line points to


USAGE_ERRORS = [
    UsageError(args=[], words="no command given", pointer="pnmhost --help"),
    UsageError(args=["frob"], words="unknown command 'frob'", pointer="pnmhost --help"),
    UsageError(args=["--frob", "info"], words="unknown option '--frob'", pointer="pnmhost --help"),
    UsageError(args=["--module"], words="option '--module' needs a value", pointer="pnmhost --help"),
    UsageError(args=["info", "--nope", "x.pgm"], words="info: unknown option '--nope'",
               pointer="pnmhost info --help"),
    UsageError(args=["info", "--json=yes", "x.pgm"], words="info: option '--json' takes no value",
               pointer="pnmhost info --help"),
    UsageError(args=["decode", "a.pgm", "b.pgm"], words="decode takes one file",
               pointer="pnmhost decode --help"),
    UsageError(args=["decode", "--raw", "o", "--discard", "a.pgm"], words="exclude each other",
               pointer="pnmhost decode --help"),
    UsageError(args=["decode", "-q", "a.pgm"], words="decode: unknown option '-q'",
               pointer="pnmhost decode --help"),
    UsageError(args=["convert", "a.pgm", "b.pgm"], words="convert: --to is needed",
               pointer="pnmhost convert --help"),
    UsageError(args=["convert", "a.pgm", "b.pgm", "--to"], words="option '--to' needs a value",
               pointer="pnmhost convert --help"),
    UsageError(args=["convert", "--to=P9", "a", "b"], words="no variant 'P9'",
               pointer="pnmhost convert --help"),
    UsageError(args=["convert", "--to", "P5", "a", "b", "c"], words="convert takes IN and OUT",
               pointer="pnmhost convert --help"),
]


class ModuleChoice(NamedTuple):
    args: list
    env: Optional[dict]  # None: this process's own
    exit: int


class ClosedStream(NamedTuple):
    args: list
    redirection: str  # the shell's, closing stdin or stdout


def run(host, args, stdin=b"", env=None):
    return subprocess.run([host, *args], input=stdin, capture_output=True, env=env)


class AskedLevel(NamedTuple):
    asked: Optional[str]  # PNMFILTER_SIMD, None: unset
    level: str  # what --version says, "best": the best the CPU has


ASKED_LEVELS = [
    AskedLevel(asked=None, level="best"),
    AskedLevel(asked="plain", level="plain"),
    AskedLevel(asked="sse41", level="sse41"),
    AskedLevel(asked="avx2", level="avx2"),
    AskedLevel(asked="neon", level="best"),  # no level's name asks for nothing
]
LEVELS = ["plain", "sse41", "avx2"]


def best_level():
    """The best vector level by the CPU's flags, as Linux lists them; None elsewhere."""
    try:
        flags = Path("/proc/cpuinfo").read_text().split("\nflags", 1)[1].split("\n", 1)[0].split()
    except (OSError, IndexError):
        return None
    return "avx2" if "avx2" in flags else "sse41" if "sse4_1" in flags else "plain"


def check_version_levels(host, version, check):
    """--version's second line names the module's vector level: the one asked for, clamped to
    the best the CPU has."""
    best = best_level()
    if best is None:
        return
    for case in ASKED_LEVELS:
        env = {k: v for k, v in os.environ.items() if k != "PNMFILTER_SIMD"}
        if case.asked is not None:
            env["PNMFILTER_SIMD"] = case.asked
        want = best if case.level == "best" else min(case.level, best, key=LEVELS.index)
        result = run(host, ["--version"], env=env)
        expected = f"pnmhost (pnmfilter) {version}\nvector loops: {want}\n"
        check(result.returncode == 0 and result.stdout.decode() == expected,
              f"PNMFILTER_SIMD={case.asked} --version: {result.stdout!r}")


def check_help_and_version(host, version, check):
    for case in HELP:
        result = run(host, case.args)
        out = result.stdout.decode()
        check(result.returncode == 0 and out.startswith(case.starts) and result.stderr == b"",
              f"{case.args}: exit {result.returncode}, stdout {out[:60]!r}, stderr {result.stderr!r}")
    result = run(host, ["--version"])
    first = f"pnmhost (pnmfilter) {version}\n"
    check(result.returncode == 0 and result.stdout.decode().startswith(first),
          f"--version: {result.stdout!r}")
    # Help or a version that cannot be written out has failed, with one line.
    with open("/dev/full", "wb") as full:
        for args in [*(case.args for case in HELP), ["--version"]]:
            result = subprocess.run([host, *args], stdout=full, stderr=subprocess.PIPE)
            lines = result.stderr.decode().splitlines()
            check(result.returncode == 1 and lines == ["pnmhost: cannot write standard output: "
                                                       "No space left on device"],
                  f"{args} > /dev/full: exit {result.returncode}, {lines[:3]}")


def check_usage_errors(host, check):
    for case in USAGE_ERRORS:
        result = run(host, case.args)
        lines = result.stderr.decode().splitlines()
        check(result.returncode == 2 and len(lines) == 1 and case.words in lines[0]
              and lines[0].endswith(f"try '{case.pointer}'") and result.stdout == b"",
              f"{case.args}: exit {result.returncode}, stderr {result.stderr!r}")


def check_option_forms(host, folder, check):
    """--opt=value, options after the operands, -- before a name that starts with a dash."""
    source = SAMPLES / "gradient.pgm"
    expected = run(host, ["decode", str(source)]).stdout
    dashed = folder / "-dashed.pgm"
    dashed.write_bytes(source.read_bytes())
    for args in (["decode", "--", "-dashed.pgm"], ["decode", "./-dashed.pgm"]):
        result = subprocess.run([host, *args], capture_output=True, cwd=folder)
        check(result.returncode == 0 and result.stdout == expected, f"{args}: {result.stderr!r}")
    forms = [["convert", "--to=P2", str(source)], ["convert", str(source), "--to", "P2"],
             ["convert", "--to", "P2", "--", str(source)]]
    outputs = [run(host, [*args, str(folder / f"form{i}.pgm")]) for i, args in enumerate(forms)]
    check(all(r.returncode == 0 for r in outputs), f"option forms: {[r.stderr for r in outputs]}")
    files = {(folder / f"form{i}.pgm").read_bytes() for i in range(len(forms)) if outputs[i].returncode == 0}
    check(len(files) == 1 and next(iter(files)).startswith(b"P2"), "option forms wrote different files")


def check_module_override(host, check):
    """--module beats PNMFILTER_MODULE, which beats the module beside the program."""
    module = Path(host).resolve().parent / "libpnmfilter.so"
    sample = str(SAMPLES / "dither.pbm")
    bad_env = dict(os.environ, PNMFILTER_MODULE="/nowhere/libnothing.so")
    cases = [
        ModuleChoice(args=["--module=/nowhere/libnothing.so", "info", sample], env=None, exit=1),
        ModuleChoice(args=["--module", "/nowhere/libnothing.so", "info", sample], env=None, exit=1),
        ModuleChoice(args=["info", sample], env=bad_env, exit=1),
        ModuleChoice(args=[f"--module={module}", "info", sample], env=bad_env, exit=0),
    ]
    for case in cases:
        result = run(host, case.args, env=case.env)
        named = case.exit == 0 or b"cannot load the module /nowhere/libnothing.so" in result.stderr
        check(result.returncode == case.exit and named,
              f"{case.args}: exit {result.returncode} {result.stderr!r}")


def check_pipes(host, folder, check):
    pattern = (SAMPLES / "pattern.ppm").read_bytes()
    # The whole pipeline of a netpbm user: a plain PPM comes out of stdout.
    pipeline = subprocess.run(f"cat {SAMPLES / 'pattern.ppm'} | {host} convert --to P3 - - | pamfile",
                              shell=True, capture_output=True, text=True)
    check(pipeline.returncode == 0 and pipeline.stdout.startswith("stdin:\tPPM plain, 64 by 48"),
          f"convert pipeline into pamfile: {pipeline.stdout!r} {pipeline.stderr!r}")

    # Standard input, named - or not named, gives what the file gives; a pipe larger than one
    # copy block included.
    big = folder / "big.ppm"
    big.write_bytes(b"P6 300 200 255\n" + bytes(range(256)) * 703 + bytes(32))
    for source in (SAMPLES / "pattern.ppm", SAMPLES / "dither-plain.pbm", big):
        data = source.read_bytes()
        for command in (["decode"], ["info"], ["info", "--json"]):
            named = run(host, [*command, str(source)]).stdout
            named = named.replace(str(source).encode(), b"-" if "--json" in command else b"stdin")
            for form in ([*command, "-"], command):
                piped = run(host, form, stdin=data)
                check(piped.returncode == 0 and piped.stdout == named,
                      f"{form} < {source.name}: {piped.stdout[:80]!r} vs {named[:80]!r} {piped.stderr!r}")

    # Standard input redirected from a file is read from where it stands: from its start, and
    # past bytes that someone read before.
    prefixed = folder / "prefixed"
    prefixed.write_bytes(b"junk before the image\n" + pattern)
    expected = run(host, ["decode", str(SAMPLES / "pattern.ppm")]).stdout
    for source, offset in ((SAMPLES / "pattern.ppm", 0), (prefixed, len(b"junk before the image\n"))):
        with open(source, "rb") as redirected:
            redirected.seek(offset)
            result = subprocess.run([host, "decode", "-"], stdin=redirected, capture_output=True)
        check(result.returncode == 0 and result.stdout == expected,
              f"decode - < {source.name} at {offset}: {result.stdout!r} {result.stderr!r}")

    # Standard output: the same bytes as a named OUT; with no OUT as well.
    out = folder / "out.pgm"
    run(host, ["convert", "--to", "P5", str(SAMPLES / "pattern.ppm"), str(out)])
    for args, stdin in ((["convert", "--to", "P5", str(SAMPLES / "pattern.ppm"), "-"], b""),
                        (["convert", "--to", "P5", str(SAMPLES / "pattern.ppm")], b""),
                        (["convert", "--to", "P5"], pattern)):
        result = run(host, args, stdin=stdin)
        check(result.returncode == 0 and result.stdout == out.read_bytes() and result.stderr == b"",
              f"{args}: {len(result.stdout)} bytes, {result.stderr!r}")

    # decode --raw -: only samples on stdout, the summary on stderr.
    raw = folder / "pattern.raw"
    named = run(host, ["decode", "--raw", str(raw), str(SAMPLES / "pattern.ppm")])
    piped = run(host, ["decode", "--raw", "-", "-"], stdin=pattern)
    check(piped.returncode == 0 and piped.stdout == raw.read_bytes() and piped.stderr == named.stdout,
          f"decode --raw -: {len(piped.stdout)} bytes, stderr {piped.stderr!r}")

    # A failure writes nothing to stdout and names stdin; a full stdout is a failure, not silence.
    failed = run(host, ["convert", "--to", "P6", "-", "-"], stdin=b"GIF89a")
    check(failed.returncode == 1 and failed.stdout == b""
          and failed.stderr.decode().startswith("pnmhost: stdin: FLT_ERR_FILE_FORMAT (-9)"),
          f"failed convert to stdout: {failed.returncode} {failed.stdout[:20]!r} {failed.stderr!r}")
    with open("/dev/full", "wb") as full:
        for args in (["convert", "--to", "P6", "-", "-"], ["decode", "--raw", "-", "-"]):
            result = subprocess.run([host, *args], input=pattern, stdout=full, stderr=subprocess.PIPE)
            lines = result.stderr.decode().splitlines()
            check(result.returncode == 1 and len(lines) == 1 and "stdout" in lines[0].replace("standard output", "stdout"),
                  f"{args} > /dev/full: exit {result.returncode} {result.stderr!r}")


def check_closed_streams(host, check):
    """A closed standard input is no empty file, and output to a closed stdout is lost, not done."""
    gradient = str(SAMPLES / "gradient.pgm")
    cases = [
        ClosedStream(args=["info"], redirection="<&-"),
        ClosedStream(args=["decode", "-"], redirection="<&-"),
        ClosedStream(args=["convert", "--to", "P5", "-", "-"], redirection="<&-"),
        ClosedStream(args=["convert", "--to", "P5", gradient], redirection=">&-"),
        ClosedStream(args=["decode", "--raw", "-", gradient], redirection=">&-"),
        ClosedStream(args=["info", gradient], redirection=">&-"),
    ]
    for case in cases:
        result = subprocess.run(["sh", "-c", f'exec "$0" "$@" {case.redirection}', host, *case.args],
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        lines = result.stderr.decode().splitlines()
        check(result.returncode == 1 and len(lines) == 1 and "Bad file descriptor" in lines[0],
              f"{case.args} {case.redirection}: exit {result.returncode} {result.stderr!r}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pnmhost", required=True)
    parser.add_argument("--version", required=True)
    arguments = parser.parse_args()
    host = str(Path(arguments.pnmhost).resolve())
    tally = Tally("pnmhost command line")
    with tempfile.TemporaryDirectory() as folder:
        check_help_and_version(host, arguments.version, tally.check)
        check_version_levels(host, arguments.version, tally.check)
        check_usage_errors(host, tally.check)
        check_option_forms(host, Path(folder), tally.check)
        check_module_override(host, tally.check)
        check_pipes(host, Path(folder), tally.check)
        check_closed_streams(host, tally.check)
    return tally.finish()


if __name__ == "__main__":
    sys.exit(main())
