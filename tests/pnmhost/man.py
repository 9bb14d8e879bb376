#!/usr/bin/env python3
"""pnmhost(1): man and groff render the built page without a warning, and the page covers every
command and option that pnmhost's own help lists, each exit status and the version built."""
import argparse
import os
import re
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "interop"))
from interop import Tally  # noqa: E402


def rendered(page, check):
    """The page as man shows it on an 80-column terminal; warnings from man and groff fail."""
    env = dict(os.environ, MANWIDTH="80", MAN_KEEP_FORMATTING="0")
    shown = subprocess.run(["man", "-l", "--warnings", page], capture_output=True, text=True, env=env)
    check(shown.returncode == 0 and shown.stderr == "", f"man -l: exit {shown.returncode} {shown.stderr!r}")
    plain = subprocess.run(["sh", "-c", f"zcat -f '{page}' | groff -man -ww -z"], capture_output=True, text=True)
    check(plain.returncode == 0 and plain.stderr == "", f"groff -ww: {plain.stderr!r}")
    # Bold and underline by overstriking, if any survive, are not part of the words.
    return re.sub(r".\x08", "", shown.stdout)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pnmhost", required=True)
    parser.add_argument("--page", required=True)
    parser.add_argument("--version", required=True)
    arguments = parser.parse_args()
    tally = Tally("pnmhost(1)")
    check = tally.check

    text = rendered(arguments.page, check)
    words = set(re.findall(r"--?[a-z][a-z-]*", text))
    main_help = subprocess.run([arguments.pnmhost, "--help"], capture_output=True, text=True).stdout
    commands = re.findall(r"^  ([a-z]+)  ", main_help, re.M)
    check(sorted(commands) == ["convert", "decode", "info"], f"commands in --help: {commands}")
    for command in [None, *commands]:
        args = [arguments.pnmhost, *([command] if command else []), "--help"]
        options = set(re.findall(r"^  (--[a-z-]+)", subprocess.run(args, capture_output=True, text=True).stdout, re.M))
        check(options and options <= words, f"{command or 'pnmhost'}: options not in the page: {options - words}")
        check(command is None or re.search(rf"^       {command}\b", text, re.M), f"no section for {command}")
    for heading in ("EXIT STATUS", "STANDARD INPUT AND OUTPUT", "MAXVAL AND DEPTH", "READING RULES",
                    "ENVIRONMENT"):
        check(re.search(rf"^{heading}$", text, re.M), f"no {heading} section")
    status = text[text.find("EXIT STATUS"):]
    check(all(re.search(rf"^       {code}\s", status, re.M) for code in "012"), "exit statuses 0, 1 and 2")
    check(f"pnmfilter {arguments.version}" in text, f"version {arguments.version} not in the page")
    return tally.finish()


if __name__ == "__main__":
    sys.exit(main())
