"""What the pnmhost checks share: the command line, the outside tools they need, and the tally."""
import argparse
import os
import shutil
import sys
from typing import Callable, NamedTuple


class NetpbmFile(NamedTuple):
    name: str
    pipeline: str  # for the shell, writing the file on stdout


class Failure(NamedTuple):
    """A file pnmhost refuses."""
    name: str
    data: bytes
    status: str  # as the one line names it


class Command(NamedTuple):
    """A pnmhost command of a table, by the name its checks print."""
    name: str
    args: Callable[[str, str], list]  # the arguments after the program, given IN and OUT


def pnmhost_from_arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pnmhost", required=True)
    return parser.parse_args().pnmhost


def require_outside_readers(suite, netpbm_tools):
    """Ends the run with the missing tools named: a check without its reference proves nothing."""
    missing = [tool for tool in netpbm_tools if shutil.which(tool) is None]
    try:
        import PIL  # noqa: F401
    except ImportError:
        missing.append("Python's PIL (Debian's python3-pil)")
    if missing:
        sys.exit(f"{suite} needs netpbm and Pillow; missing: " + ", ".join(missing)
                 + " (scripts/install-deps.sh test installs them)")


def preloaded(shim):
    """The environment for a run with shim preloaded, under a sanitizer too."""
    env = dict(os.environ, LD_PRELOAD=shim)
    # A sanitizer's runtime would otherwise insist on coming first in the preload list.
    env["ASAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"),
                                                 "verify_asan_link_order=0"]))
    return env


class Tally:
    def __init__(self, suite):
        self.suite = suite
        self.passed = self.failed = 0

    def check(self, ok, what):
        if ok:
            self.passed += 1
        else:
            self.failed += 1
            print("FAILED:", what)
        return ok

    def finish(self):
        """Prints the closing line and returns the exit code."""
        print(f"{self.suite}: {self.passed} passed, {self.failed} failed")
        return 1 if self.failed else 0
