"""Hushgrain: noise reduction for RGB images of 8 and 16 bits, with the plug-in's exact pixels.

denoise() filters a numpy array on every core; read_parameters() and write_parameters() read
and write the plug-in's .prm files. hushgrain.dask filters Dask arrays and, on a cluster, image
files.
"""

import operator
import os

import numpy as np

from . import _hushgrain

__version__ = _hushgrain.__version__
__all__ = ["denoise", "read_parameters", "write_parameters", "ParameterFileError", "SETTINGS"]


class Setting:
    """One of the four settings as the plug-in's dialog shows it: its keyword (the batch tool's
    option), name, range, default and unit."""

    __slots__ = ("keyword", "name", "low", "high", "default", "unit", "meaning")

    def __init__(self, keyword, name, low, high, default, unit, meaning):
        self.keyword, self.name, self.low, self.high = keyword, name, low, high
        self.default, self.unit, self.meaning = default, unit, meaning

    def __repr__(self):
        return (f"Setting({self.keyword!r}, {self.low}..{self.high} {self.unit}, "
                f"default {self.default})")


# size, reduction, midtones and colors, in the engine's order.
SETTINGS = tuple(Setting(*entry) for entry in _hushgrain.SETTINGS)
_DEFAULT = {s.keyword: s.default for s in SETTINGS}


class ParameterFileError(ValueError):
    """A parameter file that the plug-in refuses, with the plug-in's own text."""


def _whole_number(name, value):
    if isinstance(value, bool) or not hasattr(value, "__index__"):
        raise TypeError(f"{name} must be a whole number, not {type(value).__name__}")
    return operator.index(value)


def _settings(values):
    """The settings as the engine's tuple, each checked against its range."""
    checked = []
    for setting in SETTINGS:
        value = _whole_number(setting.keyword, values[setting.keyword])
        if not setting.low <= value <= setting.high:
            raise ValueError(f"{setting.keyword} must be from {setting.low} to {setting.high} "
                             f"({setting.meaning}, {setting.unit}), not {value}")
        checked.append(value)
    return tuple(checked)


def _threads(threads):
    if threads is None:
        return os.cpu_count() or 1
    threads = _whole_number("threads", threads)
    if threads < 1:
        raise ValueError(f"threads must be 1 or more, not {threads}")
    return threads


def _check_samples(name, dtype, shape):
    # What the filter takes of any array, in memory or spread over a cluster.
    if dtype != np.uint8 and dtype != np.uint16:
        raise TypeError(f"{name} must have 8- or 16-bit samples (uint8 or uint16), not {dtype}")
    if len(shape) != 3 or shape[2] not in (3, 4):
        raise ValueError(f"{name} must be height x width x 3 (RGB) or x 4 (RGB and alpha), "
                         f"not of shape {shape}: the filter works on RGB images")
    if shape[0] == 0 or shape[1] == 0:
        raise ValueError(f"{name} has no pixels (shape {shape})")


def _check_image(image, name="image"):
    if not isinstance(image, np.ndarray):
        raise TypeError(f"{name} must be a numpy array, not {type(image).__name__}")
    _check_samples(name, image.dtype, image.shape)
    height, width = image.shape[:2]
    if width > _hushgrain.MAX_WIDTH or height > _hushgrain.MAX_HEIGHT:
        raise ValueError(f"{name} of {width} x {height} pixels is larger than the filter takes "
                         f"({_hushgrain.MAX_WIDTH} wide, {_hushgrain.MAX_HEIGHT} high)")


def denoise(image, size=_DEFAULT["size"], reduction=_DEFAULT["reduction"],
            midtones=_DEFAULT["midtones"], colors=_DEFAULT["colors"], *, threads=None, out=None):
    """Reduces luminance noise and colour speckle in an RGB image.

    image: a numpy array of uint8 or uint16, height x width x 3 (RGB) or x 4 (RGB and alpha, the
    alpha passing through exactly), in any memory layout. 16-bit samples are 0..65535; red,
    green and blue go through the host's 16-bit range, as the batch tool's do.
    size: 1 to 10 pixels, the radius of the luminance smoothing; reduction: 0 to 100 %, how large
    a luminance change may be smoothed away; midtones: 0 to 100 %, the strength in the mid
    tones; colors: 0 to 100 %, how large a colour deviation may be pulled in.
    threads: the threads to filter on, in bands (default: one per core).
    out: an array of the image's dtype and shape to write into (it may be the image itself);
    by default a new one.

    Returns the filtered image, byte for byte what the plug-in and the batch tool give. The
    interpreter's lock is released while the engine runs.
    """
    _check_image(image)
    settings = _settings({"size": size, "reduction": reduction, "midtones": midtones,
                          "colors": colors})
    threads = _threads(threads)
    if out is None:
        out = np.empty(image.shape, image.dtype)
    else:
        if not isinstance(out, np.ndarray):
            raise TypeError(f"out must be a numpy array, not {type(out).__name__}")
        if out.dtype != image.dtype:
            raise TypeError(f"out must have the image's dtype {image.dtype}, not {out.dtype}")
        if out.shape != image.shape:
            raise ValueError(f"out must have the image's shape {image.shape}, not {out.shape}")
        if not out.flags.writeable:
            raise ValueError("out is read-only")
    _hushgrain.filter_array(image, out, settings, threads)
    return out


def read_parameters(path):
    """The settings of a .prm parameter file that the plug-in's Save... wrote, as a dict with
    the keys size, reduction, midtones and colors (so that denoise(image, **settings) applies
    them).

    The file is read as the plug-in's Load... reads it: its first 300 bytes, missing bytes
    counting as zero; values outside their ranges are brought to the nearest limit. A file of
    another plug-in, of an unknown record type or of another format version raises
    ParameterFileError (a ValueError) with the plug-in's message; a file that cannot be read,
    OSError.
    """
    path = os.fspath(path)
    with open(path, "rb") as file:
        data = file.read(300)
    accepted, refusal, values = _hushgrain.unpack_parameters(data)
    if not accepted:
        raise ParameterFileError(f"{os.fsdecode(path)}: {refusal}")
    return dict(zip((s.keyword for s in SETTINGS), values))


def write_parameters(path, settings):
    """Writes settings (a mapping with any of size, reduction, midtones and colors; those left
    out take their defaults) as a .prm file that the plug-in's Load... reads, as its Save...
    writes it. The file appears only complete: it is written to a temporary file beside it,
    which then takes its name.
    """
    if not hasattr(settings, "keys"):
        raise TypeError(f"settings must be a mapping such as a dict, "
                        f"not {type(settings).__name__}")
    unknown = [key for key in settings.keys() if key not in _DEFAULT]
    if unknown:
        raise ValueError(f"settings has unknown keys {sorted(map(str, unknown))}: "
                         f"the settings are {', '.join(_DEFAULT)}")
    values = _settings({**_DEFAULT, **settings})
    error = _hushgrain.write_parameter_file(os.fsencode(path), values)
    if error:
        raise OSError(f"{os.fsdecode(path)}: {error}")
