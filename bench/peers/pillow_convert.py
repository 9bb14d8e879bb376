"""Pillow's decode and re-encode of a binary PNM file to the same variant (Pillow writes no plain
PNM). Usage: pillow_convert.py IN OUT"""
import sys

from PIL import Image

with Image.open(sys.argv[1]) as image:
    image.save(sys.argv[2], format="PPM")
