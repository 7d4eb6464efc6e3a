"""Color palettes of images: the palettes of the hueloom command-line tool.

    >>> import hueloom
    >>> colors = hueloom.palette("photo.jpg", 5, seed=1)
    >>> colors[0].hex, colors[0].name, colors[0].dominance
    ('#C0B5B0', 'Nebulous', 0.42388153)

The same source, count and seed give exactly the palette that
`hueloom --seed N -f json` prints: each color's to_dict() equals the JSON
output's object of that color.
"""
import dataclasses
import os
from typing import Any, Dict, List, Optional, Tuple

from hueloom._hueloom import (
    DecodeError,
    Error,
    FetchError,
    TooLargeError,
    UnreadableInputError,
    __version__,
)
from hueloom import _hueloom

__all__ = [
    "Color",
    "DecodeError",
    "Error",
    "FetchError",
    "TooLargeError",
    "UnreadableInputError",
    "palette",
    "__version__",
]

# The error classes are made by the C++ half; they are this package's.
for _error in (Error, UnreadableInputError, DecodeError, TooLargeError, FetchError):
    _error.__module__ = "hueloom"

MAX_COUNT = 255
MAX_SEED = 2**64 - 1
SORT_ORDERS = ("dominance", "lightness", "hue", "chroma")


@dataclasses.dataclass(frozen=True)
class Color:
    """One palette color, with the values the tool's JSON output gives it.

    hex: "#C0B5B0"; rgb: the 8-bit channels; hsl: hue in degrees, saturation
    and lightness in percent; lab: the cluster's CIE L*a*b* centroid;
    dominance: its share of the pixels, 0 to 1; name: the nearest color
    name and name_difference the CIE94 difference to it; contrast_white and
    contrast_black: the WCAG contrast ratios, 1 to 21; text_color: "#000000"
    or "#FFFFFF", whichever reads better on the color; rgb_text, hsl_text
    and lab_text: the tool's "rgb(...)", "hsl(...)" and "lab(...)" texts.
    """

    hex: str
    rgb: Tuple[int, int, int]
    hsl: Tuple[float, float, float]
    lab: Tuple[float, float, float]
    dominance: float
    name: str
    name_difference: float
    contrast_white: float
    contrast_black: float
    text_color: str
    rgb_text: str
    hsl_text: str
    lab_text: str

    def to_dict(self) -> Dict[str, Any]:
        """The color as the tool's JSON output writes it (json.loads of one
        object of its "colors")."""
        return {
            "hex": self.hex,
            "rgb": list(self.rgb),
            "hsl": list(self.hsl),
            "lab": list(self.lab),
            "dominance": self.dominance,
            "name": self.name,
            "name_difference": self.name_difference,
            "contrast_white": self.contrast_white,
            "contrast_black": self.contrast_black,
            "text_color": self.text_color,
        }


def _checked_byte(value, what):
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{what} must be an int, not {type(value).__name__}")
    if not 0 <= value <= MAX_COUNT:
        raise ValueError(f"{what} must be a number from 0 to 255, not {value}")
    return value


def _options(count, seed, alpha_threshold, srgb, snap, merge, background, sort, max_pixels, max_memory):
    if seed is not None and (isinstance(seed, bool) or not isinstance(seed, int) or not 0 <= seed <= MAX_SEED):
        raise ValueError(f"seed must be a whole number from 0 to 2^64-1, not {seed!r}")
    if sort not in SORT_ORDERS:
        raise ValueError(f"sort must be one of {', '.join(SORT_ORDERS)}, not {sort!r}")
    return {
        "count": _checked_byte(count, "count"),
        "seed": seed,
        "alpha_threshold": _checked_byte(alpha_threshold, "alpha_threshold"),
        "srgb": bool(srgb),
        "snap": bool(snap),
        "merge": merge,
        "background": background,
        "sort": sort,
        "max_pixels": max_pixels,
        "max_memory": max_memory,
    }


def _pixels_of_array(array, options):
    """The palette call for a numpy array of uint8 pixels: H x W (gray),
    H x W x 3 (RGB) or H x W x 4 (RGBA), any strides."""
    import numpy

    if array.dtype != numpy.uint8:
        raise TypeError(f"pixels must be uint8, not {array.dtype}")
    if array.ndim == 2:
        channels = 1
    elif array.ndim == 3 and array.shape[2] in (3, 4):
        channels = array.shape[2]
    else:
        raise ValueError(f"pixels must be H x W, H x W x 3 or H x W x 4, not {' x '.join(map(str, array.shape))}")
    height, width = array.shape[0], array.shape[1]
    if height == 0 or width == 0:
        return _hueloom.palette_of_pixels(b"", width, height, width * channels, channels, options)
    # Rows may lie anywhere apart, as long as each row's pixels are packed;
    # other layouts (columns skipped, channels reversed, Fortran order) are
    # copied into packed rows first.
    packed_row = array.strides[1] == channels and (channels == 1 or array.strides[2] == 1)
    if not packed_row or array.strides[0] < width * channels:
        array = numpy.ascontiguousarray(array)
    stride = array.strides[0]
    span = (height - 1) * stride + width * channels
    memory = numpy.lib.stride_tricks.as_strided(array, shape=(span,), strides=(1,), writeable=False)
    return _hueloom.palette_of_pixels(memory, width, height, stride, channels, options)


def _pixels_of_pillow(image, options):
    """The palette call for a Pillow image: gray, RGB or RGBA as it is;
    other modes converted to RGBA when they carry transparency, else RGB."""
    import numpy

    if image.mode not in ("L", "RGB", "RGBA"):
        transparent = image.mode in ("LA", "La", "PA", "RGBa") or "transparency" in image.info
        image = image.convert("RGBA" if transparent else "RGB")
    return _pixels_of_array(numpy.asarray(image), options)


def _is_pillow_image(source):
    try:
        from PIL import Image
    except ImportError:
        return False
    return isinstance(source, Image.Image)


def palette(source, count: int = 5, *, seed: Optional[int] = None, alpha_threshold: int = 0, srgb: bool = False,
            snap: bool = False, merge: Optional[float] = None, background: Optional[float] = None,
            sort: str = "dominance", max_pixels: Optional[int] = None,
            max_memory: Optional[int] = None) -> List[Color]:
    """The palette of `source`: `count` colors (0 to 255), largest share first.

    source: a path (str or os.PathLike; its format from its extension), an
    http:// or https:// URL (str), encoded image bytes (bytes, bytearray,
    memoryview; the format from their leading bytes), a numpy array of
    uint8 pixels (H x W, H x W x 3 or H x W x 4, any strides) or a Pillow
    image.

    seed: the same palette on every run (as the tool's --seed); without it
    the draws are random. alpha_threshold: pixels whose resampled alpha is
    below it are left out (-a). srgb, snap, merge, background (the delta
    of --background auto/DELTA) and sort: as the tool's --srgb, --snap,
    --merge, --background and --sort. max_pixels, max_memory: as the tool's
    --max-pixels and --max-memory (a count of pixels, bytes).

    The work runs without the GIL, so threads run palettes in parallel.
    Raises UnreadableInputError, DecodeError, TooLargeError or FetchError
    (all hueloom.Error) with the tool's message; ValueError or TypeError for
    bad arguments.
    """
    options = _options(count, seed, alpha_threshold, srgb, snap, merge, background, sort, max_pixels,
                       max_memory)
    if isinstance(source, (bytes, bytearray, memoryview)):
        colors, _ = _hueloom.palette_of_bytes(source, options)
    elif isinstance(source, str) and source.startswith(("http://", "https://")):
        colors, _ = _hueloom.palette_of_url(source, options)
    elif isinstance(source, (str, os.PathLike)):
        colors, _ = _hueloom.palette_of_file(os.fsencode(source), options)
    elif _is_pillow_image(source):
        colors, _ = _pixels_of_pillow(source, options)
    elif hasattr(source, "__array_interface__") and hasattr(source, "dtype"):
        colors, _ = _pixels_of_array(source, options)
    else:
        raise TypeError(f"source must be a path, a URL, bytes, a numpy array or a Pillow image, "
                        f"not {type(source).__name__}")
    return [Color(*values) for values in colors]
