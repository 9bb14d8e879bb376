"""pnmhost built for Windows against the Linux build, on every bundled sample: the same decode
line (size and SHA-256), and byte for byte the same file from convert to every variant."""
import argparse
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "interop"))
from interop import Tally  # noqa: E402

VARIANTS = ["P1", "P2", "P3", "P4", "P5", "P6"]


def converted(host, sample, variant, target):
    """The bytes convert wrote, or None when it failed."""
    run = subprocess.run([host, "convert", "--to", variant, str(sample), str(target)],
                         capture_output=True)
    return target.read_bytes() if run.returncode == 0 and target.is_file() else None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pnmhost", required=True, help="the Windows build's, run by its emulator")
    parser.add_argument("--linux-pnmhost", required=True)
    parser.add_argument("--samples", required=True)
    args = parser.parse_args()
    if not Path(args.linux_pnmhost).is_file():
        sys.exit(f"the Linux build's pnmhost is missing: {args.linux_pnmhost} "
                 "(cmake --workflow --preset default builds it)")
    hosts = {"windows": args.pnmhost, "linux": args.linux_pnmhost}
    tally = Tally("same as linux")
    samples = sorted(Path(args.samples).glob("*.p[bgp]m"))
    tally.check(len(samples) >= 7, f"bundled samples: {samples}")
    with tempfile.TemporaryDirectory() as folder:
        for sample in samples:
            lines = {name: subprocess.run([host, "decode", str(sample)], capture_output=True)
                     for name, host in hosts.items()}
            tally.check(all(run.returncode == 0 for run in lines.values())
                        and lines["windows"].stdout == lines["linux"].stdout != b"",
                        f"decode {sample.name}: {[run.stdout for run in lines.values()]}")
            for variant in VARIANTS:
                files = {name: converted(host, sample, variant,
                                         Path(folder) / f"{sample.stem}.{variant}.{name}")
                         for name, host in hosts.items()}
                tally.check(files["windows"] is not None and files["windows"] == files["linux"],
                            f"convert {sample.name} --to {variant}: the files differ or failed")
    return tally.finish()


if __name__ == "__main__":
    sys.exit(main())
