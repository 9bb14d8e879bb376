#!/usr/bin/env python3
"""What a replaced OUT keeps, for convert and decode --raw, with and without --sync: its owner and
group (where the run may give them, so as root), its mode without the set-ID bits; a symbolic
link stays and the file it names is written, existing or not, as a shell redirect would; a loop
fails with one line; names of 248 to 255 bytes work. Where OUT may not be written, one line and
nothing written: a file the caller could not open for writing (root may), a link planted by
another user in a sticky shared folder, followed only as the kernel's protected-links rule would
follow it whatever this machine's setting. OUT's folder swapped for a link mid-run (a preload
shim holds the run there) still gets the file. Then OUTs that cannot be seeked: convert fails
with one line that says so."""
import argparse
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import threading
from pathlib import Path
from typing import Callable, NamedTuple, Optional

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "interop"))
from interop import Command, Tally, preloaded  # noqa: E402

SOURCE = b"P5\n7 5\n255\n" + bytes(range(0, 35 * 7, 7))
OLD = b"an older file\n"
ROOT = os.geteuid() == 0
OTHER = 65534  # another user, and its group


def old_file(path, mode=0o644, owner=None):
    path.write_bytes(OLD)
    if owner is not None:
        os.chown(path, *owner)
    os.chmod(path, mode)


def shared_folder(path, owner, mode=0o1777):
    """A folder such as /tmp, owned by owner's uid."""
    path.mkdir()
    os.chown(path, owner, owner)
    os.chmod(path, mode)
    return path


def planted(link, to, owner):
    """A symbolic link that owner's uid made."""
    link.symlink_to(to)
    os.lchown(link, owner, owner)
    return link


def tree(folder):
    return sorted(str(p.relative_to(folder)) for p in folder.rglob("*"))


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
    kept: tuple = ()  # paths in the folder that must still hold the old bytes, written or not
    root: bool = False  # only a run as root can set it up
    user: Optional[int] = None  # the uid and gid that run pnmhost, else the caller's


CASES = [
    Case(name="a new file takes what the umask leaves", setup=lambda f: f / "new",
         written=lambda f: f / "new", mode=0o644),
    Case(name="the mode stays", setup=lambda f: (old_file(f / "o", 0o640), f / "o")[1],
         written=lambda f: f / "o", mode=0o640),
    Case(name="root replaces a read-only OUT, whose mode stays", root=True,
         setup=lambda f: (old_file(f / "o", 0o444), f / "o")[1], written=lambda f: f / "o",
         mode=0o444),
    Case(name="a read-only OUT is refused to its owner", root=True, user=OTHER,
         setup=lambda f: (old_file(f / "o", 0o444, (OTHER, OTHER)), f / "o")[1],
         fails="Permission denied", kept=("o",)),
    Case(name="another user's OUT that the caller may not write is refused", root=True,
         user=OTHER, setup=lambda f: (old_file(f / "o", 0o644), f / "o")[1],
         fails="Permission denied", kept=("o",)),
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
    Case(name="a link another user planted in a sticky shared folder is refused", root=True,
         setup=lambda f: (old_file(f / "t", 0o600),
                          planted(shared_folder(f / "S", 0) / "l", f / "t", OTHER))[-1],
         fails="followed only when you or the folder's owner own it", kept=("t",)),
    Case(name="a link another user planted in a chain through a sticky shared folder is refused",
         root=True,
         setup=lambda f: (old_file(f / "t", 0o600),
                          planted(shared_folder(f / "S", 0) / "l2", f / "t", OTHER),
                          (f / "l1").symlink_to("S/l2"), f / "l1")[-1],
         fails="followed only when you or the folder's owner own it", kept=("t",)),
    Case(name="the caller's own link in a sticky shared folder is followed", root=True,
         setup=lambda f: (old_file(f / "t", 0o600),
                          planted(shared_folder(f / "S", OTHER) / "l", f / "t", 0))[-1],
         written=lambda f: f / "t", links=("S/l",), mode=0o600),
    Case(name="the folder owner's link in a sticky shared folder is followed", root=True,
         setup=lambda f: (old_file(f / "t", 0o600),
                          planted(shared_folder(f / "S", OTHER) / "l", f / "t", OTHER))[-1],
         written=lambda f: f / "t", links=("S/l",), mode=0o600),
    Case(name="another user's link in a sticky folder not everyone may write is followed",
         root=True,
         setup=lambda f: (old_file(f / "t", 0o600),
                          planted(shared_folder(f / "S", 0, 0o1775) / "l", f / "t", OTHER))[-1],
         written=lambda f: f / "t", links=("S/l",), mode=0o600),
    Case(name="another user's link in a shared folder that is not sticky is followed", root=True,
         setup=lambda f: (old_file(f / "t", 0o600),
                          planted(shared_folder(f / "S", 0, 0o777) / "l", f / "t", OTHER))[-1],
         written=lambda f: f / "t", links=("S/l",), mode=0o600),
    Case(name="a hard-linked OUT is replaced, the other name keeps the old bytes",
         setup=lambda f: (old_file(f / "o", 0o640), os.link(f / "o", f / "h"), f / "o")[-1],
         written=lambda f: f / "o", mode=0o640, kept=("h",)),
    Case(name="a name of 248 bytes", setup=lambda f: f / ("n" * 248),
         written=lambda f: f / ("n" * 248), mode=0o644),
    Case(name="a name of 255 bytes, replaced",
         setup=lambda f: (old_file(f / ("é" * 127 + "x"), 0o600), f / ("é" * 127 + "x"))[-1],
         written=lambda f: f / ("é" * 127 + "x"), mode=0o600),
]

# Under Wine, with --windows: a read-only OUT is refused even to root, as Windows refuses it to an
# administrator; a link (POSIX's, which Wine follows) writes the file it names and stays. Modes
# and owners are POSIX's alone.
WINDOWS_CASES = [
    Case(name="a read-only OUT is refused, even to root",
         setup=lambda f: (old_file(f / "o", 0o444), f / "o")[1], fails="denied", kept=("o",)),
    Case(name="a link writes the file it names",
         setup=lambda f: (old_file(f / "t"), (f / "l").symlink_to("t"), f / "l")[-1],
         written=lambda f: f / "t", links=("l",)),
]

COMMANDS = [
    Command(name="convert", args=lambda i, o: ["convert", "--to", "P2", i, o]),
    Command(name="decode --raw", args=lambda i, o: ["decode", "--raw", o, i]),
    Command(name="convert --sync", args=lambda i, o: ["convert", "--sync", "--to", "P2", i, o]),
    Command(name="decode --raw --sync", args=lambda i, o: ["decode", "--sync", "--raw", o, i]),
]
# Each command with --sync writes the bytes that it writes without.
SYNCED = {"convert --sync": "convert", "decode --raw --sync": "decode --raw"}


class Swap(NamedTuple):
    """OUT's folder renamed away mid-run and a link to another folder put in its place."""
    name: str
    command: Command
    named: bool  # O_TMPFILE is refused, so the new file has a name from the start


SWAPS = [Swap(name=f"{command.name}{', named temporary file' if named else ''}",
              command=command, named=named)
         for command in COMMANDS[:2] for named in (False, True)]


def as_user(uid):
    """For preexec_fn: the umask the rows expect, and uid's ids when given."""
    def start():
        os.umask(0o022)
        if uid is not None:
            os.setgroups([])
            os.setgid(uid)
            os.setuid(uid)
    return start


def reachable_copy(pnmhost, top):
    """pnmhost with the libraries beside it, copied into top/bin, which another user may enter:
    the build folder may lie in one they may not (a clone in root's home)."""
    built = Path(pnmhost).parent
    copy = top / "bin"
    copy.mkdir(mode=0o755)
    for name in [Path(pnmhost).name] + sorted(p.name for p in built.glob("lib*.so*")):
        shutil.copy2(built / name, copy / name, follow_symlinks=False)
    return str(copy / Path(pnmhost).name)


def swapped_mid_run(swap, arguments, source, case, check):
    """Runs swap's command into case/out/o, held mid-way while case/out is renamed to case/moved
    and a link to case/elsewhere takes its name: the new bytes must reach the folder opened at the
    start, and nothing the link names."""
    what = f"folder swapped mid-run, {swap.name}"
    subprocess.run(["rm", "-rf", str(case)], check=True)
    folder, moved, elsewhere = case / "out", case / "moved", case / "elsewhere"
    for made in (folder, elsewhere):
        made.mkdir(parents=True)
        old_file(made / "o")
    ready_read, ready_write = os.pipe()
    resume_read, resume_write = os.pipe()
    env = dict(preloaded(arguments.shim), PAUSE_IN=str(folder), READY_FD=str(ready_write),
               RESUME_FD=str(resume_read))
    if swap.named:
        env["NO_TMPFILE"] = "1"
    held = subprocess.Popen([arguments.pnmhost, *swap.command.args(str(source), str(folder / "o"))],
                            env=env, pass_fds=(ready_write, resume_read),
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    os.close(ready_write)
    os.close(resume_read)
    # Blocks until the run waits mid-way; empty if it ended first.
    paused = os.read(ready_read, 1) == b"x"
    os.close(ready_read)
    check(paused, f"{what}: the run never held its new file")
    if paused:
        folder.rename(moved)
        folder.symlink_to(elsewhere.name)
        os.write(resume_write, b"x")
    os.close(resume_write)
    _, errors = held.communicate(timeout=60)
    if not paused:
        return
    check(held.returncode == 0, f"{what}: exit {held.returncode}, {errors[:300]!r}")
    expected = source.parent / f"expected {swap.command.name}"
    check((moved / "o").read_bytes() == expected.read_bytes(),
          f"{what}: the folder opened at the start does not hold the new bytes")
    check(tree(elsewhere) == ["o"] and (elsewhere / "o").read_bytes() == OLD,
          f"{what}: the folder the link names changed: {tree(elsewhere)}")
    check(tree(moved) == ["o"], f"{what}: left {tree(moved)}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pnmhost", required=True)
    parser.add_argument("--shim", help="pause_mid_run, which holds a run mid-way (POSIX)")
    parser.add_argument("--windows", action="store_true", help="pnmhost is a Windows program")
    arguments = parser.parse_args()
    if not arguments.windows and arguments.shim is None:
        parser.error("--shim is needed")
    tally = Tally("replaced output")
    check = tally.check

    other_users_pnmhost = None

    def run(args, user=None, **more):
        program = arguments.pnmhost if user is None else other_users_pnmhost
        return subprocess.run([program, *args], capture_output=True, timeout=60,
                              preexec_fn=as_user(user), **more)

    def one_line(done, containing):
        lines = done.stderr.decode(errors="replace").splitlines()
        return done.returncode == 1 and len(lines) == 1 and containing in lines[0], \
            f"exit {done.returncode}, {lines[:3]}"

    with tempfile.TemporaryDirectory() as name:
        top = Path(name)
        # Rows run as another user reach the source and their folder.
        os.chmod(top, 0o755)
        if not arguments.windows:
            other_users_pnmhost = reachable_copy(arguments.pnmhost, top)
        source = top / "in.pgm"
        source.write_bytes(SOURCE)
        for command in COMMANDS:
            expected = top / f"expected {command.name}"
            made = run(command.args(str(source), str(expected))).returncode == 0
            check(made, f"{command.name} into a new file")
            if not made:
                continue
            if command.name in SYNCED:
                unsynced = top / f"expected {SYNCED[command.name]}"
                check(expected.read_bytes() == unsynced.read_bytes(),
                      f"{command.name}: other bytes than without --sync")
            for case in WINDOWS_CASES if arguments.windows else CASES:
                what = f"{command.name}: {case.name}"
                if case.root and not ROOT:
                    print(f"skipped, not root: {what}")
                    continue
                folder = top / "case"
                subprocess.run(["rm", "-rf", str(folder)], check=True)
                folder.mkdir()
                if case.user is not None:
                    os.chmod(folder, 0o777)
                out = case.setup(folder)
                before = tree(folder)
                done = run(command.args(str(source), str(out)), case.user)
                if case.fails is not None:
                    ok, said = one_line(done, case.fails)
                    check(ok, f"{what}: {said}")
                    check(tree(folder) == before, f"{what}: the folder changed")
                    for path in case.kept:
                        check((folder / path).read_bytes() == OLD, f"{what}: {path} changed")
                    continue
                check(done.returncode == 0, f"{what}: exit {done.returncode}, {done.stderr[:300]!r}")
                written = case.written(folder)
                check(written.exists() and written.read_bytes() == expected.read_bytes(),
                      f"{what}: {written.name} does not hold the new bytes")
                for link in case.links:
                    check((folder / link).is_symlink(), f"{what}: {link} is no longer a link")
                for path in case.kept:
                    check((folder / path).read_bytes() == OLD, f"{what}: {path} changed")
                if written.exists() and case.mode is not None:
                    check(mode_of(written) == case.mode,
                          f"{what}: mode {oct(mode_of(written))}, expected {oct(case.mode)}")
                    if case.owner is not None:
                        status = os.stat(written)
                        check((status.st_uid, status.st_gid) == case.owner,
                              f"{what}: owner {status.st_uid}:{status.st_gid}")
                left = [p for p in tree(folder) if Path(p).name.startswith(".")]
                check(not left, f"{what}: left {left}")

        if arguments.windows:
            return tally.finish()
        for swap in SWAPS:
            swapped_mid_run(swap, arguments, source, top / "case", check)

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
