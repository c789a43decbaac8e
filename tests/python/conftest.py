"""What the package's tests share: the native build's tools (paths from the environment that the
CTest test sets), image files written and read without an imaging library, and the batch tool
as the reference for every pixel."""

import os
import struct
import subprocess
import zlib
from pathlib import Path

import numpy as np
import pytest


def tool(name):
    path = os.environ.get(name)
    if not path:
        pytest.skip(f"{name} is not set (run through ctest)")
    return path


def write_png(path, image):
    """An RGB or RGBA PNG of 8 or 16 bits, rows unfiltered."""
    height, width, channels = image.shape
    depth = 16 if image.dtype == np.uint16 else 8
    samples = np.ascontiguousarray(image).astype(">u2" if depth == 16 else "u1")
    rows = b"".join(b"\0" + samples[y].tobytes() for y in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, depth, 6 if channels == 4 else 2, 0, 0, 0)
    Path(path).write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                           chunk(b"IDAT", zlib.compress(rows, 1)) + chunk(b"IEND", b""))


def read_tiff(path):
    """The pixels of an uncompressed, interleaved TIFF as the batch tool writes it."""
    data = Path(path).read_bytes()
    order = "<" if data[:2] == b"II" else ">"
    (offset,) = struct.unpack(order + "I", data[4:8])
    (count,) = struct.unpack(order + "H", data[offset:offset + 2])
    tags = {}
    for i in range(count):
        entry = data[offset + 2 + 12 * i:offset + 14 + 12 * i]
        tag, kind, n = struct.unpack(order + "HHI", entry[:8])
        size = {3: 2, 4: 4}.get(kind, 1)
        where = entry[8:12] if n * size <= 4 else \
            data[struct.unpack(order + "I", entry[8:12])[0]:][:n * size]
        code = {2: "H", 4: "I"}.get(size, "B")
        tags[tag] = struct.unpack(order + code * n, where[:n * size])
    assert tags.get(259, (1,))[0] == 1, "an uncompressed TIFF"
    width, height, channels = tags[256][0], tags[257][0], tags[277][0]
    depth = tags[258][0]
    pixels = b"".join(data[o:o + n] for o, n in zip(tags[273], tags[279]))
    dtype = np.dtype(order + "u2") if depth == 16 else np.dtype("u1")
    image = np.frombuffer(pixels, dtype).reshape(height, width, channels)
    return image.astype(image.dtype.newbyteorder("="))


SETTING_OPTIONS = ("size", "reduction", "midtones", "colors")


def setting_arguments(settings):
    arguments = []
    for name in SETTING_OPTIONS:
        if name in settings:
            arguments += [f"--{name}", str(settings[name])]
    return arguments


def run(arguments, **kwargs):
    return subprocess.run(arguments, capture_output=True, text=True, **kwargs)


class BatchTool:
    """The batch tool of the same build, on files in a scratch folder."""

    def __init__(self, folder):
        self.path = tool("HUSHGRAIN_BATCH")
        self.folder = Path(folder)
        self.count = 0

    def filter(self, image, threads=None, **settings):
        """The batch tool's output for these pixels: a PNG in, an uncompressed TIFF out."""
        self.count += 1
        source = self.folder / f"reference-{self.count}.png"
        target = self.folder / f"reference-{self.count}.tif"
        write_png(source, image)
        arguments = [self.path, str(source), "-o", str(target), "--compression", "none"]
        if threads is not None:
            arguments += ["--threads", str(threads)]
        result = run(arguments + setting_arguments(settings))
        assert result.returncode == 0, result.stderr
        return read_tiff(target)


@pytest.fixture
def batch(tmp_path):
    return BatchTool(tmp_path)


@pytest.fixture(scope="module")
def module_batch(tmp_path_factory):
    return BatchTool(tmp_path_factory.mktemp("batch"))


def noisy_image(height, width, channels=3, depth=8, seed=1):
    """Gradients and edges under noise, so that every term of the filter has work."""
    rng = np.random.default_rng(seed)
    top = 255 if depth == 8 else 65535
    y, x = np.mgrid[0:height, 0:width]
    base = np.stack([(x * 7 + y * 3) % 256, (y * 5) % 256, ((x // 9 + y // 7) % 2) * 200 + 20],
                    axis=-1) / 255.0
    noise = rng.normal(0, 0.06, base.shape)
    image = np.clip((base + noise) * top, 0, top)
    if channels == 4:
        alpha = rng.integers(0, top + 1, (height, width, 1))
        image = np.concatenate([image, alpha], axis=-1)
    return image.astype(np.uint16 if depth == 16 else np.uint8)
