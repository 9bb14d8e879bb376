"""The start-up that every Pillow figure includes: the interpreter and Pillow's import, no file."""
from PIL import Image  # noqa: F401
