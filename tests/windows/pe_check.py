"""What a Windows integrator reads from the shipped binaries, read back with pefile:
--version: each binary's VERSIONINFO, its numbers and texts those of the version macros in
filter/filter.h and the copyright line of LICENSE;
--hardening: each binary can be placed anywhere (DYNAMIC_BASE, with its relocations kept), its
data is not executable (NX_COMPAT), and a 64-bit one takes the whole address space
(HIGH_ENTROPY_VA)."""
import argparse
import re
import sys
from pathlib import Path

import pefile

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "interop"))
from interop import Tally  # noqa: E402

DESCRIPTIONS = {
    "pnmfilter": "PNM filter module",
    "imgkernel": "Stand-in imaging kernel",
    "pnmhost": "Reference host of the PNM filter module",
}


def header_version(header):
    text = header.read_text()
    parts = [re.search(rf"^#define PNMFILTER_VERSION_{part} (\d+)$", text, re.M)
             for part in ("MAJOR", "MINOR", "PATCH")]
    if not all(parts):
        sys.exit(f"{header} defines no complete version")
    return tuple(int(part.group(1)) for part in parts)


def strings_of(pe):
    """The first string table of the resource, as text."""
    for info in getattr(pe, "FileInfo", None) or []:
        for entry in info:
            if entry.Key == b"StringFileInfo":
                for table in entry.StringTable:
                    return {key.decode(): value.decode() for key, value in table.entries.items()}
    return {}


def check_version(tally, path, version, copyright_line):
    pe = pefile.PE(str(path))
    name = path.name
    fixed = getattr(pe, "VS_FIXEDFILEINFO", None)
    if not tally.check(bool(fixed), f"{name} has no VERSIONINFO"):
        return
    fixed = fixed[0]
    numbers = (fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF,
               fixed.FileVersionLS >> 16, fixed.FileVersionLS & 0xFFFF)
    product = (fixed.ProductVersionMS >> 16, fixed.ProductVersionMS & 0xFFFF,
               fixed.ProductVersionLS >> 16, fixed.ProductVersionLS & 0xFFFF)
    tally.check(numbers == version + (0,), f"{name}: FILEVERSION {numbers}, not {version}")
    tally.check(product == version + (0,), f"{name}: PRODUCTVERSION {product}, not {version}")
    is_dll = name.lower().endswith(".dll")
    tally.check(fixed.FileType == (2 if is_dll else 1), f"{name}: FILETYPE {fixed.FileType}")
    dotted = ".".join(map(str, version))
    wanted = {
        "FileVersion": dotted,
        "ProductVersion": dotted,
        "ProductName": "pnmfilter",
        "FileDescription": DESCRIPTIONS.get(path.stem, "?"),
        "InternalName": path.stem,
        "OriginalFilename": name,
        "LegalCopyright": copyright_line,
    }
    strings = strings_of(pe)
    for key, value in wanted.items():
        tally.check(strings.get(key) == value, f"{name}: {key} is {strings.get(key)!r}, not {value!r}")


def check_hardening(tally, path):
    pe = pefile.PE(str(path), fast_load=True)
    flags = pe.OPTIONAL_HEADER.DllCharacteristics
    wide = pe.OPTIONAL_HEADER.Magic == pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS
    name = path.name
    tally.check(flags & 0x0040, f"{name}: no DYNAMIC_BASE")
    tally.check(flags & 0x0100, f"{name}: no NX_COMPAT")
    tally.check(not pe.FILE_HEADER.Characteristics & 0x0001, f"{name}: relocations stripped")
    if wide:
        tally.check(flags & 0x0020, f"{name}: no HIGH_ENTROPY_VA")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--check", choices=("version", "hardening"), required=True)
    parser.add_argument("--header", type=Path, help="filter/filter.h, with the version macros")
    parser.add_argument("--license", type=Path, help="LICENSE, with the copyright line")
    parser.add_argument("binaries", nargs="+", type=Path)
    args = parser.parse_args()
    tally = Tally(f"pe {args.check}")
    if args.check == "version":
        version = header_version(args.header)
        copyright_line = next(line.strip() for line in args.license.read_text().splitlines()
                              if line.startswith("Copyright"))
        for path in args.binaries:
            check_version(tally, path, version, copyright_line)
    else:
        for path in args.binaries:
            check_hardening(tally, path)
    return tally.finish()


if __name__ == "__main__":
    sys.exit(main())
