"""The Windows ZIP's README.txt, read as a Windows host's developer reads it: plain ASCII with
CRLF line ends, as is the manual page beside it; its list of files is the ZIP's, no more and no
less; the minimum Windows it gives for each binary is what the binary's PE header says; and each
way it gives to build the example host (the lines "$ COMMAND", run from the ZIP's top folder in a
copy of their own) builds a copy_host.exe that copies a file of each depth through the ZIP's DLLs
under the emulator. mingw-w64's gcc on Windows is stood in for by the cross compiler. The MSVC
line is not run (there is no cl here); the files it names must be in the ZIP."""
import argparse
import collections
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

import pefile

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "interop"))
from interop import Tally  # noqa: E402

WINDOWS = {(6, 0): "Windows Vista", (6, 1): "Windows 7", (6, 2): "Windows 8",
           (6, 3): "Windows 8.1", (10, 0): "Windows 10"}

# The ways README.txt must give, each in one block of "$ " lines, found by its first command.
Way = collections.namedtuple("Way", "name first_command")
WAYS = (
    Way("mingw-w64 on Windows", r"gcc "),
    Way("mingw-w64 from Linux", r"{triple}-gcc -std=c11 -I "),
    Way("CMake", r"cmake -S "),
    Way("pkg-config", r"{triple}-gcc .*\$\(.*pkg-config "),
)


def pack(build, work):
    packed = subprocess.run(["cpack", "-G", "ZIP", "--config", str(build / "CPackConfig.cmake"),
                             "-B", str(work / "packages")], capture_output=True, text=True)
    if packed.returncode != 0:
        sys.exit(f"cpack failed:\n{packed.stdout}{packed.stderr}")
    return next(zip for zip in (work / "packages").glob("*.zip")
                if not zip.name.endswith("-debug.zip"))


def unpack(zip_path, work):
    with zipfile.ZipFile(zip_path) as archive:
        names = [name for name in archive.namelist() if not name.endswith("/")]
        archive.extractall(work / "unpacked")
    tops = {name.split("/", 1)[0] for name in names}
    if len(tops) != 1:
        sys.exit(f"{zip_path.name}: not one top folder but {sorted(tops)}")
    top = tops.pop()
    return work / "unpacked" / top, {name.split("/", 1)[1] for name in names}


def check_text(tally, path):
    """Notepad's text: printable ASCII, tabs, and CRLF at the end of every line."""
    data = path.read_bytes()
    tally.check(re.fullmatch(rb"[\t\r\n\x20-\x7e]*", data) is not None,
                f"{path.name}: bytes other than printable ASCII")
    tally.check(data.endswith(b"\r\n") and data.count(b"\n") == data.count(b"\r\n")
                and data.count(b"\r") == data.count(b"\r\n"),
                f"{path.name}: a line that does not end in CRLF")
    return data.decode("ascii", "replace").replace("\r\n", "\n")


def section(text, title):
    """The lines under a heading (the title, then a line of dashes) up to the next heading."""
    found = re.search(rf"^{re.escape(title)}\n-+\n(.*?)(?=^[^\n]+\n-+\n|\Z)", text,
                      re.M | re.S)
    return found.group(1).split("\n") if found else None


def check_files(tally, text, files):
    body = section(text, "Files")
    if not tally.check(body is not None, "README.txt has no Files section"):
        return
    described = {line.replace("\\", "/") for line in body if line and not line.startswith(" ")}
    missing = sorted(described - files)
    undescribed = sorted(files - described)
    tally.check(not missing, f"README.txt describes files the ZIP lacks: {missing}")
    tally.check(not undescribed, f"README.txt does not describe {undescribed}")


def check_minimum(tally, text, top, files):
    body = section(text, "Windows versions") or []
    given = {}
    for line in body:
        found = re.fullmatch(r"    (\S+)\s+(Windows [\d.A-Za-z]+) \(\d+\.\d+\)", line)
        if found:
            given[found.group(1).replace("\\", "/")] = found.group(2)
    binaries = sorted(name for name in files if re.search(r"\.(dll|exe)$", name))
    tally.check(set(given) == set(binaries),
                f"README.txt gives a minimum Windows for {sorted(given)}, not {binaries}")
    for name in binaries:
        header = pefile.PE(str(top / name), fast_load=True).OPTIONAL_HEADER
        wanted = WINDOWS.get((header.MajorOperatingSystemVersion,
                              header.MinorOperatingSystemVersion))
        tally.check(given.get(name) == wanted,
                    f"README.txt: {name} runs on {given.get(name)}, its header says {wanted}")


def check_msvc(tally, text, files):
    lines = [line[6:] for line in text.split("\n") if line.startswith("    > cl ")]
    if "lib/imgkernel.lib" not in files:
        tally.check(not lines, "README.txt gives a cl line, but the ZIP has no imgkernel.lib")
        return
    if not tally.check(len(lines) == 1, "README.txt gives no cl line for lib\\imgkernel.lib"):
        return
    named = {word.replace("\\", "/") for word in re.findall(r"\S+\\[\w\\.]+", lines[0])}
    missing = sorted(name for name in named - {"include/pnmfilter"} if name not in files)
    tally.check("lib/imgkernel.lib" in named and not missing,
                f"README.txt's cl line names files the ZIP lacks: {missing}")


def blocks(text):
    """Each run of consecutive "    $ " lines, as a list of commands."""
    found, current = [], []
    for line in text.split("\n"):
        if line.startswith("    $ "):
            current.append(line[6:])
        elif current:
            found.append(current)
            current = []
    return found + ([current] if current else [])


def run_block(tally, way, commands, top, work, env, args):
    folder = work / re.sub(r"\W+", "-", way.name)
    shutil.copytree(top, folder)
    before = set(folder.rglob("copy_host.exe"))
    built = subprocess.run(["bash", "-euo", "pipefail", "-c", "\n".join(commands)], cwd=folder,
                           env=env, capture_output=True, text=True)
    if not tally.check(built.returncode == 0,
                       f"{way.name}: {commands} failed:\n{built.stdout}{built.stderr}"):
        return
    hosts = sorted(set(folder.rglob("copy_host.exe")) - before)
    if not tally.check(len(hosts) == 1, f"{way.name}: built {hosts}, not one copy_host.exe"):
        return
    for dll in ("imgkernel.dll", "pnmfilter.dll"):
        shutil.copy(folder / "bin" / dll, hosts[0].parent)
    copied = subprocess.run([str(args.source / "tests/install/copy_samples.sh"), str(args.source),
                             *args.emulator, str(hosts[0])], capture_output=True, text=True)
    if tally.check(copied.returncode == 0,
                   f"{way.name}: its copy_host.exe failed:\n{copied.stdout}{copied.stderr}"):
        print(f"{way.name}: {copied.stdout.strip()}")


def check_builds(tally, text, top, work, args):
    triple = re.sub(r"-gcc(-posix|-win32)?$", "", Path(args.cross_gcc).name)
    shims = work / "shims"
    shims.mkdir()
    # mingw-w64's own gcc on Windows is the cross compiler here.
    (shims / "gcc").symlink_to(shutil.which(args.cross_gcc))
    env = dict(os.environ, PATH=f"{shims}{os.pathsep}{os.environ['PATH']}")
    found = blocks(text)
    for way in WAYS:
        pattern = way.first_command.format(triple=re.escape(triple))
        matching = [block for block in found if re.match(pattern, block[0])]
        if tally.check(len(matching) == 1,
                       f"README.txt gives {len(matching)} blocks for {way.name}, not 1"):
            run_block(tally, way, matching[0], top, work, env, args)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", type=Path, help="the Windows build folder, which cpack packs")
    parser.add_argument("--zip", type=Path, help="a ZIP to check instead of packing one")
    parser.add_argument("--source", type=Path, required=True)
    parser.add_argument("--cross-gcc", required=True, help="mingw-w64's gcc for this ZIP")
    parser.add_argument("emulator", nargs="+", help="the command that runs a Windows program")
    args = parser.parse_args()
    tally = Tally("zip readme")
    with tempfile.TemporaryDirectory() as scratch:
        work = Path(scratch)
        zip_path = args.zip.resolve() if args.zip else pack(args.build, work)
        top, files = unpack(zip_path, work)
        if not tally.check("README.txt" in files, "the ZIP has no README.txt at its top"):
            return tally.finish()
        text = check_text(tally, top / "README.txt")
        if tally.check("pnmhost.txt" in files, "the ZIP has no pnmhost.txt at its top"):
            manual = check_text(tally, top / "pnmhost.txt")
            tally.check(manual.lstrip("\n").startswith("PNMHOST(1)") and "\nSYNOPSIS\n" in manual,
                        "pnmhost.txt is not pnmhost's manual page")
        check_files(tally, text, files)
        check_minimum(tally, text, top, files)
        check_msvc(tally, text, files)
        check_builds(tally, text, top, work, args)
    return tally.finish()


if __name__ == "__main__":
    sys.exit(main())
