"""What a Windows integrator reads from the shipped binaries, read back with pefile:
--version: each binary's VERSIONINFO, its numbers and texts those of the version macros in
filter/filter.h and the copyright line of LICENSE;
--hardening: each binary can be placed anywhere (DYNAMIC_BASE, with its relocations kept), its
data is not executable (NX_COMPAT), and a 64-bit one takes the whole address space
(HIGH_ENTROPY_VA);
--minimum: each binary's headers name the oldest Windows it runs on (the DLLs Windows 7, the
programs Windows 8), and it imports nothing that Windows lacks: no DLL that it does not have, no
call from the list of those it gained later;
--protector: each binary carries the stack protector's canary and its failure call, and those
with calls of known sizes (pnmhost.exe) call fortified ones (mingw-w64 fortifies only the string
and memory calls of its headers, which the DLLs make with sizes that only their callers know)."""
import argparse
import re
import subprocess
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


# The oldest Windows each kind of binary runs on, as (major, minor) of its headers.
MINIMUM = {".dll": (6, 1), ".exe": (6, 2)}
# The Windows that first has each DLL the binaries may import; the kernel ships beside them.
DLL_SINCE = {
    "kernel32.dll": (5, 1),
    "advapi32.dll": (5, 1),
    "msvcrt.dll": (5, 1),
    "bcrypt.dll": (6, 0),
    "api-ms-win-core-synch-l1-2-0.dll": (6, 2),
    "imgkernel.dll": (0, 0),
}
# Calls that the C and C++ runtimes or a file API reach for, which came after Windows 7.
CALL_SINCE = {
    name: (6, 2) for name in (
        "WaitOnAddress", "WakeByAddressAll", "WakeByAddressSingle", "CreateFile2", "CopyFile2",
        "GetSystemTimePreciseAsFileTime", "GetCurrentThreadStackLimits", "PrefetchVirtualMemory",
        "GetOverlappedResultEx", "InitializeSynchronizationBarrier", "EnterSynchronizationBarrier",
        "DeleteSynchronizationBarrier", "SetDefaultDllDirectories", "AddDllDirectory",
        "RemoveDllDirectory", "CreateFileMappingFromApp", "MapViewOfFileFromApp")
} | {
    name: (10, 0) for name in (
        "SetThreadDescription", "GetThreadDescription", "VirtualAlloc2", "MapViewOfFile3",
        "GetFileInformationByName", "CreateDirectory2W", "RemoveDirectory2W", "DeleteFile2W")
}


def check_minimum(tally, path):
    pe = pefile.PE(str(path))
    name = path.name
    wanted = MINIMUM[path.suffix.lower()]
    header = pe.OPTIONAL_HEADER
    os_version = (header.MajorOperatingSystemVersion, header.MinorOperatingSystemVersion)
    subsystem = (header.MajorSubsystemVersion, header.MinorSubsystemVersion)
    tally.check(os_version == wanted, f"{name}: operating system version {os_version}, not {wanted}")
    tally.check(subsystem == wanted, f"{name}: subsystem version {subsystem}, not {wanted}")
    entries = getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])
    dlls = sorted({entry.dll.decode().lower() for entry in entries})
    missing = [dll for dll in dlls if DLL_SINCE.get(dll, (99, 0)) > wanted]
    tally.check(not missing, f"{name} imports {missing}, which Windows {wanted} may not have")
    calls = sorted({(call.name or b"").decode() for entry in entries for call in entry.imports})
    later = [call for call in calls if CALL_SINCE.get(call, (0, 0)) > wanted]
    tally.check(not later, f"{name} imports {later}, which came after Windows {wanted}")


FORTIFIED = {"pnmhost.exe"}


def check_protector(tally, path, objdump):
    symbols = subprocess.run([objdump, "-t", str(path)], check=True, capture_output=True,
                             text=True).stdout
    names = set(re.findall(r" _?(__[A-Za-z0-9_]+)$", symbols, re.M))
    name = path.name
    tally.check({"__stack_chk_guard", "__stack_chk_fail"} <= names,
                f"{name}: no stack protector canary")
    if name in FORTIFIED:
        fortified = {n for n in names if re.fullmatch(r"__[a-z]+_chk", n)} - {"__stack_chk"}
        tally.check(fortified, f"{name}: no fortified call")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--check", choices=("version", "hardening", "minimum", "protector"), required=True)
    parser.add_argument("--header", type=Path, help="filter/filter.h, with the version macros")
    parser.add_argument("--license", type=Path, help="LICENSE, with the copyright line")
    parser.add_argument("--objdump", help="the toolchain's objdump, which reads the symbols")
    parser.add_argument("binaries", nargs="+", type=Path)
    args = parser.parse_args()
    tally = Tally(f"pe {args.check}")
    if args.check == "version":
        version = header_version(args.header)
        copyright_line = next(line.strip() for line in args.license.read_text().splitlines()
                              if line.startswith("Copyright"))
        for path in args.binaries:
            check_version(tally, path, version, copyright_line)
    elif args.check == "protector":
        for path in args.binaries:
            check_protector(tally, path, args.objdump)
    else:
        check = check_hardening if args.check == "hardening" else check_minimum
        for path in args.binaries:
            check(tally, path)
    return tally.finish()


if __name__ == "__main__":
    sys.exit(main())
