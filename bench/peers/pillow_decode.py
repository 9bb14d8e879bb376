"""Pillow's decode of a PNM file: open it and load every pixel. Usage: pillow_decode.py FILE"""
import sys

from PIL import Image

with Image.open(sys.argv[1]) as image:
    image.load()
