#!/usr/bin/env python3
"""What a replaced OUT keeps, for convert and decode --raw: its owner and group (where the run may
give them, so as root), its mode without the set-ID bits; a symbolic link stays and the file it
names is written, existing or not, as a shell redirect would; a loop fails with one line; names
of 248 to 255 bytes work. Then OUTs that cannot be seeked: convert fails with one line that says
so."""
import argparse
import os
import stat
import subprocess
import sys
import tempfile
import threading
from pathlib import Path
from typing import Callable, NamedTuple, Optional

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "interop"))
from interop import Command, Tally  # noqa: E402

SOURCE = b"P5\n7 5\n255\n" + bytes(range(0, 35 * 7, 7))
OLD = b"an older file\n"
ROOT = os.geteuid() == 0


def old_file(path, mode=0o644, owner=None):
    path.write_bytes(OLD)
    if owner is not None:
        os.chown(path, *owner)
    os.chmod(path, mode)


def mode_of(path):
    return stat.S_IMODE(os.stat(path).st_mode)


class Case(NamedTuple):
    name: str
    setup: Callable[[Path], Path]  # makes what is there before, in the folder; returns OUT
    written: Optional[Callable[[Path], Path]] = None  # the file that must hold the new bytes
    mode: Optional[int] = None
    owner: Optional[tuple] = None  # (uid, gid)
    links: tuple = ()  # paths in the folder that must still be links
    fails: Optional[str] = None  # what the one line says instead
    root: bool = False  # only a run as root can set it up


CASES = [
    Case(name="a new file takes what the umask leaves", setup=lambda f: f / "new",
         written=lambda f: f / "new", mode=0o644),
    Case(name="the mode stays", setup=lambda f: (old_file(f / "o", 0o640), f / "o")[1],
         written=lambda f: f / "o", mode=0o640),
    Case(name="a read-only mode stays", setup=lambda f: (old_file(f / "o", 0o444), f / "o")[1],
         written=lambda f: f / "o", mode=0o444),
    Case(name="set-user-ID is dropped", setup=lambda f: (old_file(f / "o", 0o4755), f / "o")[1],
         written=lambda f: f / "o", mode=0o755),
    Case(name="set-group-ID is dropped", setup=lambda f: (old_file(f / "o", 0o2750), f / "o")[1],
         written=lambda f: f / "o", mode=0o750),
    Case(name="another owner and group stay", root=True,
         setup=lambda f: (old_file(f / "o", 0o600, (65534, 65534)), f / "o")[1],
         written=lambda f: f / "o", mode=0o600, owner=(65534, 65534)),
    Case(name="a dangling link makes the file it names",
         setup=lambda f: ((f / "d").symlink_to("missing"), f / "d")[1],
         written=lambda f: f / "missing", links=("d",), mode=0o644),
    Case(name="a chain of relative links, through a folder",
         setup=lambda f: ((f / "sub").mkdir(), (f / "sub" / "l2").symlink_to("../t"),
                          (f / "l1").symlink_to("sub/l2"), old_file(f / "t", 0o600), f / "l1")[-1],
         written=lambda f: f / "t", links=("l1", "sub/l2"), mode=0o600),
    Case(name="a dangling link to a missing folder fails as a redirect would",
         setup=lambda f: ((f / "d").symlink_to("nowhere/x"), f / "d")[1],
         fails="No such file or directory"),
    Case(name="a link loop fails",
         setup=lambda f: ((f / "a").symlink_to("b"), (f / "b").symlink_to("a"), f / "a")[-1],
         fails="Too many levels of symbolic links"),
    Case(name="a name of 248 bytes", setup=lambda f: f / ("n" * 248),
         written=lambda f: f / ("n" * 248), mode=0o644),
    Case(name="a name of 255 bytes, replaced",
         setup=lambda f: (old_file(f / ("é" * 127 + "x"), 0o600), f / ("é" * 127 + "x"))[-1],
         written=lambda f: f / ("é" * 127 + "x"), mode=0o600),
]

COMMANDS = [
    Command(name="convert", args=lambda i, o: ["convert", "--to", "P2", i, o]),
    Command(name="decode --raw", args=lambda i, o: ["decode", "--raw", o, i]),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pnmhost", required=True)
    arguments = parser.parse_args()
    tally = Tally("replaced output")
    check = tally.check

    def run(args, **more):
        return subprocess.run([arguments.pnmhost, *args], capture_output=True, timeout=60,
                              preexec_fn=lambda: os.umask(0o022), **more)

    def one_line(done, containing):
        lines = done.stderr.decode(errors="replace").splitlines()
        return done.returncode == 1 and len(lines) == 1 and containing in lines[0], \
            f"exit {done.returncode}, {lines[:3]}"

    with tempfile.TemporaryDirectory() as name:
        top = Path(name)
        source = top / "in.pgm"
        source.write_bytes(SOURCE)
        for command in COMMANDS:
            expected = top / f"expected {command.name}"
            check(run(command.args(str(source), str(expected))).returncode == 0,
                  f"{command.name} into a new file")
            for case in CASES:
                what = f"{command.name}: {case.name}"
                if case.root and not ROOT:
                    print(f"skipped, not root: {what}")
                    continue
                folder = top / "case"
                subprocess.run(["rm", "-rf", str(folder)], check=True)
                folder.mkdir()
                out = case.setup(folder)
                before = sorted(os.listdir(folder))
                done = run(command.args(str(source), str(out)))
                if case.fails is not None:
                    ok, said = one_line(done, case.fails)
                    check(ok, f"{what}: {said}")
                    check(sorted(os.listdir(folder)) == before, f"{what}: the folder changed")
                    continue
                check(done.returncode == 0, f"{what}: exit {done.returncode}, {done.stderr[:300]!r}")
                written = case.written(folder)
                check(written.exists() and written.read_bytes() == expected.read_bytes(),
                      f"{what}: {written.name} does not hold the new bytes")
                for link in case.links:
                    check((folder / link).is_symlink(), f"{what}: {link} is no longer a link")
                if written.exists():
                    check(mode_of(written) == case.mode,
                          f"{what}: mode {oct(mode_of(written))}, expected {oct(case.mode)}")
                    if case.owner is not None:
                        status = os.stat(written)
                        check((status.st_uid, status.st_gid) == case.owner,
                              f"{what}: owner {status.st_uid}:{status.st_gid}")
                left = [p for p in os.listdir(folder) if p.startswith(".")]
                check(not left, f"{what}: left {left}")

        # A save seeks back to its header: a pipe, given by name or as /dev/stdout, cannot take it.
        fifo = top / "fifo"
        os.mkfifo(fifo)
        drained = []
        reader = threading.Thread(target=lambda: drained.append(fifo.read_bytes()))
        reader.start()
        done = run(["convert", "--to", "P2", str(source), str(fifo)])
        reader.join(timeout=60)
        ok, said = one_line(done, f"{fifo} cannot be seeked")
        check(ok and not reader.is_alive(), f"convert into a FIFO: {said}")
        done = subprocess.run(f"'{arguments.pnmhost}' convert --to P2 '{source}' /dev/stdout | cat",
                              shell=True, capture_output=True, timeout=60)
        lines = done.stderr.decode(errors="replace").splitlines()
        check(len(lines) == 1 and "/dev/stdout cannot be seeked" in lines[0],
              f"convert into /dev/stdout, a pipe: {lines[:3]}")
    return tally.finish()


if __name__ == "__main__":
    sys.exit(main())
