"""The checks a command's result must pass before its time counts; each returns None when it passes,
else why it fails."""
import array
import functools
import os
import subprocess
import sys


def whole_file(path):
    with open(path, "rb") as handle:
        return handle.read()


def split_image(data):
    """(maxval, samples) of a binary PNM laid out as netpbm and the generator write it: the header is
    three tokens for P4 (maxval 1), four for the others, with one whitespace byte after the last."""
    count = 3 if data[:2] == b"P4" else 4
    tokens, position = [], 0
    while len(tokens) < count:
        while data[position : position + 1].isspace():
            position += 1
        start = position
        while not data[position : position + 1].isspace():
            position += 1
        tokens.append(data[start:position])
    return (int(tokens[3]) if count == 4 else 1), data[position + 1 :]


def twin_samples(case, images):
    return split_image(whole_file(os.path.join(images, case.twin)))[1]


def sixteen_bit_words(samples):
    words = array.array("H", samples)
    if sys.byteorder == "little":
        words.byteswap()
    return words


@functools.lru_cache(maxsize=2)
def byte_reductions(path):
    """A 16-bit file's samples as an 8-bit bitmap may hold them: rounded to the nearest of 256
    levels, or their high bytes. pnmhost and Pillow decode to 8-bit bitmaps; either is faithful."""
    maxval, samples = split_image(whole_file(path))
    rounded = bytes((v * 255 + maxval // 2) // maxval for v in range(maxval + 1))
    return {bytes(map(rounded.__getitem__, sixteen_bit_words(samples))), samples[0::2]}


BITS_AS_INDICES = [bytes(1 - (b >> (7 - i) & 1) for i in range(8)) for b in range(256)]


def faithful_decode(decoded, case, images, bilevel):
    """Whether decoded bytes are the file's samples; bilevel(packed rows) gives a bilevel image's bytes
    as the decoder lays them out."""
    if case.wide:
        return decoded in byte_reductions(os.path.join(images, case.twin))
    samples = twin_samples(case, images)
    return decoded == (bilevel(samples) if case.variant in ("P1", "P4") else samples)


def sample_sums(case, images):
    """The sum of the file's samples, and for 16-bit files the sum with each sample's bytes swapped."""
    samples = twin_samples(case, images)
    if not case.wide:
        return sum(samples), None
    words = sixteen_bit_words(samples)
    right = sum(words)
    words.byteswap()
    return right, sum(words)


def netpbm_reading(path):
    done = subprocess.run(["pamtopnm", path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return done.stdout if done.returncode == 0 else None


def check_output(command, case, images):
    """A re-encoded file must be the variant asked for and hold the input's samples, as netpbm reads
    them. A 16-bit input may come back as 8-bit samples from a host whose bitmaps are 8-bit."""
    with open(command.output, "rb") as handle:
        magic = handle.read(2)
    if magic != case.variant.encode():
        return f"wrote {magic.decode(errors='replace')}, not {case.variant}"
    reading = netpbm_reading(command.output)
    if reading is None:
        return "netpbm cannot read what it wrote"
    maxval, samples = split_image(reading)
    if case.wide and maxval <= 255:
        same = samples in byte_reductions(os.path.join(images, case.twin))
    else:
        same = samples == twin_samples(case, images)
    return None if same else "its samples differ from the input's"


def check_pnmhost_decode(pnmhost, case, images, tmpdir, env=None):
    """decode --raw writes one byte per pixel for bilevel (0 black, 1 white), else the samples."""
    raw = os.path.join(tmpdir, "pnmhost.raw")
    done = subprocess.run([pnmhost, "decode", "--raw", raw, os.path.join(images, case.image)], capture_output=True,
                          env=env)
    if done.returncode != 0:
        return "decode --raw failed"
    decoded = whole_file(raw)
    os.remove(raw)
    if faithful_decode(decoded, case, images, lambda packed: b"".join(map(BITS_AS_INDICES.__getitem__, packed))):
        return None
    return "decode --raw gives other samples than the file's"


def check_stb(stb, case, images):
    done = subprocess.run([stb, "--sum", os.path.join(images, case.image)], capture_output=True, text=True)
    if done.returncode != 0:
        return "failed with --sum"
    right, swapped = sample_sums(case, images)
    got = int(done.stdout)
    if got == right:
        return None
    return "its 16-bit samples come back byte-swapped" if got == swapped else "its samples are not the file's"


def check_pillow(case, images):
    from PIL import Image

    with Image.open(os.path.join(images, case.image)) as image:
        decoded = image.tobytes()
    # Pillow's bilevel rows are packed as the file's are, but with 1 for white.
    if faithful_decode(decoded, case, images, lambda packed: bytes(b ^ 0xFF for b in packed)):
        return None
    return "its samples are not the file's"


def check_result(tool, command, case, images, tools, tmpdir):
    """The check of a command that ran, beyond its exit status; None when it passes. netpbm's reading
    of the images was checked when they were made; ImageMagick's decode leaves nothing to check."""
    if command.output:
        return check_output(command, case, images)
    if tool.startswith("pnmhost"):
        return check_pnmhost_decode(tools["pnmhost"], case, images, tmpdir, command.environment())
    if tool == "stb_image":
        return check_stb(tools["stb"], case, images)
    if tool == "Pillow":
        return check_pillow(case, images)
    return None
