"""What the bench runs: the images, the tools, and the records of commands and their results."""
import os
import shlex
from dataclasses import dataclass, field

BENCH = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(BENCH)
OUT = os.path.join(BENCH, "out")
PYTHON = "/usr/bin/python3"  # the interpreter Debian's Pillow is installed for
CONVERT = "/usr/bin/convert"  # ImageMagick itself, not whatever else is first on PATH
PEERS = ("netpbm", "Pillow", "ImageMagick", "stb_image")
# pnmhost's vector levels, lowest first, as PNMFILTER_SIMD and pnmhost --version spell them.
LEVELS = ("plain", "sse41", "avx2")


def level_tool(level):
    """The name of pnmhost's results at a level below the best, which is pnmhost's own column."""
    return f"pnmhost {level}"


@dataclass
class Case:
    label: str
    image: str  # file name in the image folder
    variant: str
    twin: str  # the binary file with the same samples (the image itself when it is binary)

    @property
    def plain(self):
        return self.variant in ("P1", "P2", "P3")

    @property
    def wide(self):
        return self.image == "photo16.ppm"

    @property
    def netpbm_copier(self):
        """netpbm's fastest program for a copy of this variant: ppmtoppm and pgmtopgm, which read
        standard input only, are about twice as fast as pamtopnm on plain files; netpbm has no
        bilevel one."""
        return {"P2": "pgmtopgm", "P3": "ppmtoppm", "P5": "pgmtopgm", "P6": "ppmtoppm"}.get(self.variant)

    @property
    def target_factor(self):
        return 3 if self.plain else 2


CASES = [
    Case("P1", "photo-plain.pbm", "P1", "photo.pbm"),
    Case("P2", "photo-plain.pgm", "P2", "photo.pgm"),
    Case("P3", "photo-plain.ppm", "P3", "photo.ppm"),
    Case("P4", "photo.pbm", "P4", "photo.pbm"),
    Case("P5", "photo.pgm", "P5", "photo.pgm"),
    Case("P6", "photo.ppm", "P6", "photo.ppm"),
    Case("P6 16-bit", "photo16.ppm", "P6", "photo16.ppm"),
]


@dataclass
class Command:
    argv: list
    stdout: str = None  # a file the command writes to its standard output, else /dev/null
    output: str = None  # the file it writes, checked after its first run
    stdin: str = None  # a file the command reads from its standard input
    env: dict = None  # variables set for the command, beyond the bench's own environment

    def environment(self):
        return {**os.environ, **self.env} if self.env else None

    @property
    def redirects(self):
        return bool(self.stdin or self.stdout)

    def text(self):
        line = " ".join(shlex.quote(a) for a in self.argv)
        if self.stdin:
            line += f" < {shlex.quote(self.stdin)}"
        return f"{line} > {shlex.quote(self.stdout)}" if self.stdout else line


@dataclass
class Result:
    status: str = "ok"  # ok, failed, n/a, slow, not built
    seconds: float = None  # the median of `runs` timed runs
    runs: int = None
    first_seconds: float = None  # the untimed first run's, to size the timed rounds
    peak_kib: int = None
    wrong: str = None  # why the result is not counted, when a check failed
    note: str = None

    def speed(self, size):
        return size / self.seconds / 1e6 if self.status == "ok" and self.seconds else None


@dataclass
class Row:
    case: Case
    mode: str  # decode or convert
    size: int
    results: dict = field(default_factory=dict)  # tool name -> Result
