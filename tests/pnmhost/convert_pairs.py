#!/usr/bin/env python3
"""pnmhost convert, streaming, writes for every source and target variant the very bytes that the
host wrote when it held the whole image (the digests below), with and without --bottom-up; and
converting a file onto itself leaves the converted file, as decode --raw onto its input leaves
its samples. The room a binary copy sets aside for its rows ends within the file."""
import hashlib
import os
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "interop"))
sys.path.insert(0, str(Path(__file__).resolve().parent))
from fixtures import SOURCES, TALL  # noqa: E402
from interop import Tally, pnmhost_from_arguments  # noqa: E402

# (source, target): SHA-256 of the file that the whole-image host wrote
EXPECTED = {
    ("bits.pbm", "P1"): "b904b4c671d52cf209dd73fc71da795b860d60c257bc6cf9d7a40ff6aa498e2b",
    ("bits.pbm", "P2"): "bb8525fe698bad8ed62a63c4ef06e0421f2981090d5fc5e6dfae9fbaf6099e49",
    ("bits.pbm", "P3"): "8792453058b6fc469e6138ead9a1841ac3b907381f62ed8f1415b9269f188e93",
    ("bits.pbm", "P4"): "ee1ba9efd9182da7583006282f1b4488b1643b74192fac2c862c4a57c9150e4a",
    ("bits.pbm", "P5"): "84b80ff8c961fed71f66628a4e538ba56921ff6adc40693c4a8f7ae97773c693",
    ("bits.pbm", "P6"): "d8b1c8777f40cd03bd9a36963e2aa51a9787162af3033b4004448e2e5e3f1f84",
    ("bits.P4.pbm", "P1"): "3c3762529b912efa7faa2874380c19e6403f4c4eb17434993f2759f7e878c296",
    ("bits.P4.pbm", "P2"): "18dd1e13bf03a088c09235abe522c5572c6e793cb9d88ae362adfec860b06d8d",
    ("bits.P4.pbm", "P3"): "c64e570021b0f3acd65d2fd118697287e593af2e5eac18ed4d5806553762c6ee",
    ("bits.P4.pbm", "P4"): "c56707d5dc5daa2374d69191faec714f9979eb7afdca085aead9b5a49df59f52",
    ("bits.P4.pbm", "P5"): "b023aa5bf7a34b56389f79f0f47019b1196acb7a4607fdce6f2f084c4275ff12",
    ("bits.P4.pbm", "P6"): "8eaed8ad1cd723fbafc8e986081c2e1de7a08fbfe64dfaeed2dae11aea2ee283",
    ("gray-15.pgm", "P1"): "cd7c4db188f08e977458e71b424c80c4d11b95a10b59ad58c0e532ac2700f54d",
    ("gray-15.pgm", "P2"): "141bf5fc5e230f81eca13031bfd3a5740f96c60fbe89090cd98a732174fa1940",
    ("gray-15.pgm", "P3"): "e92272c36a05bda634e2c626ce995c34751bcd8059d571e58751d12460cf89c3",
    ("gray-15.pgm", "P4"): "5fef621706d2e0f6d7b9380c4f7b73955ac4595ad473271d5b5f1cdabdff559d",
    ("gray-15.pgm", "P5"): "d6f4f777cd21c49d4cf7a9bd9a99ffe5d0d16fb1c3156edd42353a62536196cf",
    ("gray-15.pgm", "P6"): "80b3b3ca268012e3d9f60199764533dcbd3694d9c33172d6a30dd3dd35dd5bd8",
    ("gray.P5.pgm", "P1"): "a5329710e867360a0201e631e18656774bf7354b278728ff18fc7b95ca4e23df",
    ("gray.P5.pgm", "P2"): "4697ebdca55dd052e2c4fda85cf1c37b75b2a9ca64f4507aed8630f7ba505e63",
    ("gray.P5.pgm", "P3"): "019c489d3e23429070af963f58ebaa175219301006833d0c859a307efd3fedf4",
    ("gray.P5.pgm", "P4"): "5a615d84b2420d1e43cf0ece4d5f0cd9313b2d990fddfdf420aba4677b91242c",
    ("gray.P5.pgm", "P5"): "399ea4f0ed838eef96afb0385acee5101d513a92b18d2323e21b199e9b62f974",
    ("gray.P5.pgm", "P6"): "ed4821062a3ec193da42c4636aecb3398586a060b24c06863b0e6134d005a09f",
    ("gray-1000.P5.pgm", "P1"): "53ee547a72f18e4486c612cb2eca00058c6b015830d2b1c8e2a715da9df28e2a",
    ("gray-1000.P5.pgm", "P2"): "55266120ecf301762eba558d0ca9099528a8ffd9312319ef2d33841e4ccc2875",
    ("gray-1000.P5.pgm", "P3"): "273b4fea77bc38cff3c9e3a08e101996a2afeeab08a4eed9a639afc5dd133f61",
    ("gray-1000.P5.pgm", "P4"): "3e021c016b14d3185ee41d6c2b97e96601502d5be28b06ed0c621b36b3320a9e",
    ("gray-1000.P5.pgm", "P5"): "f7fb2f7a61d52be202e11f91d69c595943d27b3298dcf733e629fe2dabcf68a5",
    ("gray-1000.P5.pgm", "P6"): "efd19426353d4631e25f0106e00887e3c9f1c119048fd7aefab7df431288f0aa",
    ("colour-100.ppm", "P1"): "0e03509638b191cd492ba0f15b44650a66f10134d82ce6dff5321fe2fbd5db42",
    ("colour-100.ppm", "P2"): "bc28d129c786d64395385c4a49ceab92585a1806a0f96fa2ae5c238a585097fe",
    ("colour-100.ppm", "P3"): "3131cd7751e91c26c31590db29296e4c4883eb369a2a51b510b0f7119a1418d2",
    ("colour-100.ppm", "P4"): "2c6cac7114edc765ae4a15a00a2a0f0dadd698e5124909a7c66b6f6bc3b04bf3",
    ("colour-100.ppm", "P5"): "9383b4d3e2b53cc25bcfdea25ac3d13147eb90581594901ba0f69cf082c88e1d",
    ("colour-100.ppm", "P6"): "794e545923533ef841fb8c45618c575a05ea8661d7bd26e1c4a1ab3a0cf9e89e",
    ("colour.P6.ppm", "P1"): "7093e3508826b133d1f8aa816a5b79041566fdf5dd94cc1091179074fcfd29b6",
    ("colour.P6.ppm", "P2"): "42eefe652ee7dae15cd9a6493d40f20d32654f9af8ec70603dcd3f9afeff0ef2",
    ("colour.P6.ppm", "P3"): "f6f8f78ac47ed90ea76d55d002ba44e2ff29a4d4f0d4e77e7cc0f39bf62c66b9",
    ("colour.P6.ppm", "P4"): "c9683003f5e43996a362a3a110c0f9478dba6ea811210cc9c0b47d97b748c66e",
    ("colour.P6.ppm", "P5"): "cacd0c29fdf63f31d0ac9c8028c918174cb2dac646bfcaf6e319f7937ff7310b",
    ("colour.P6.ppm", "P6"): "d59e1e4c772a3ec218b74e386bcbcf305bff72b915743bf1808181b54c3a8c9f",
    ("colour-65535.P6.ppm", "P1"): "747a1128052c3061e8b232ac6ba282ee668785311abcaa36a288d0bb3c0d5e45",
    ("colour-65535.P6.ppm", "P2"): "cca76b343575a700c1c62472b0f6a24ebbda2a126dc287d3b645b37d60d0bbbe",
    ("colour-65535.P6.ppm", "P3"): "75913e31f1b48fca1c9ba8d08bd0a59c366ef3842c77db5096b1a302ae6d81ac",
    ("colour-65535.P6.ppm", "P4"): "02c1cd2db7e8382f8156b47e7ccc5c18bab2a35079a22654cf04a47d13fe74f6",
    ("colour-65535.P6.ppm", "P5"): "d3ca1d1aecab369549214370e2945783621f8e2589b0c211c04af891d1405bd0",
    ("colour-65535.P6.ppm", "P6"): "be383b08aecc75bb2729816be0323b9511c41154c7ee8313bd49aa4077593d37",
    ("tall.pgm", "P4"): "814273c7c7e70745e44c8a8b80ef84a8e1855a40a20b15ffc796a25aab2dd3d4",
    ("tall.pgm", "P5"): "bfbcca27439910c6855c2920e44d8f818e9c7ae1f33234b53de8a4cb83f37f7d",
    ("tall.pgm", "P6"): "403685cc1d87e3d75575685aeace3f8a3c0b0d134b3cd2d9c17bf343d4cb28cd",
}


def main():
    host = pnmhost_from_arguments()
    tally = Tally("convert pairs")
    check = tally.check
    with tempfile.TemporaryDirectory() as name:
        folder = Path(name)
        for source, data in {**SOURCES, **TALL}.items():
            (folder / source).write_bytes(data)
        for (source, variant), digest in EXPECTED.items():
            for options in ([], ["--bottom-up"]):
                out = folder / f"{source}.{variant}"
                run = subprocess.run([host, "convert", "--to", variant, *options, str(folder / source),
                                      str(out)], capture_output=True, text=True, timeout=60)
                what = f"{source} -> {variant} {' '.join(options)}"
                if not check(run.returncode == 0 and run.stderr == "",
                             f"{what}: exit {run.returncode}, {run.stderr.strip()}"):
                    continue
                check(hashlib.sha256(out.read_bytes()).hexdigest() == digest, f"{what}: other bytes")

        # The file system's blocks of a copy: those of its bytes, none set aside past its end.
        if hasattr(os, "statvfs"):
            for variant in ("P4", "P5", "P6"):
                out = folder / f"tall.pgm.{variant}"
                status, block = out.stat(), os.statvfs(out).f_bsize
                held, needed = status.st_blocks * 512, -(-status.st_size // block) * block
                check(held <= needed, f"tall.pgm -> {variant}: {held} bytes on the disk for "
                      f"{status.st_size}")

        # Onto itself: the load reads the file while the save writes its replacement.
        for source, variant in (("colour.P6.ppm", "P6"), ("colour.P6.ppm", "P2"), ("tall.pgm", "P4")):
            both = folder / f"self-{source}"
            both.write_bytes({**SOURCES, **TALL}[source])
            run = subprocess.run([host, "convert", "--to", variant, str(both), str(both)],
                                 capture_output=True, text=True, timeout=60)
            check(run.returncode == 0 and
                  hashlib.sha256(both.read_bytes()).hexdigest() == EXPECTED[(source, variant)],
                  f"{source} -> {variant} onto itself: exit {run.returncode}, {run.stderr.strip()}")
        # decode --raw onto its input, too: the held input is let go before the new file takes its
        # place, which Windows refuses while the file is open.
        expected, both = folder / "tall.raw", folder / "self-tall.pgm"
        both.write_bytes(TALL["tall.pgm"])
        run = subprocess.run([host, "decode", "--raw", str(expected), str(both)], capture_output=True,
                             text=True, timeout=60)
        check(run.returncode == 0, f"decode --raw: exit {run.returncode}, {run.stderr.strip()}")
        run = subprocess.run([host, "decode", "--raw", str(both), str(both)], capture_output=True,
                             text=True, timeout=60)
        check(run.returncode == 0 and both.read_bytes() == expected.read_bytes(),
              f"decode --raw onto its input: exit {run.returncode}, {run.stderr.strip()}")
        leftovers = [p.name for p in folder.iterdir() if p.name.startswith(".")]
        check(not leftovers, f"temporary files left: {leftovers}")
    return tally.finish()


if __name__ == "__main__":
    sys.exit(main())
