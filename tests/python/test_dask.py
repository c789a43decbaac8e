"""hushgrain.dask.denoise equals one pass over the whole image for any chunking, and the depth
it shares between blocks is how far a filtered pixel truly reaches into its input."""

import dask
import dask.array as da
import numpy as np
import pytest

import hushgrain
import hushgrain.dask as hgdask
from conftest import noisy_image

# Depth 10 (the colour box), 4 (the defaults: Size 4, no colour pull) and 10 by Size alone.
SETTINGS = [
    {"size": 4, "reduction": 50, "midtones": 30, "colors": 50},
    {},
    {"size": 10, "reduction": 80, "midtones": 0, "colors": 0},
]

SHAPES = [(61, 47, 3, 8), (40, 75, 4, 16), (6, 50, 3, 8), (50, 4, 4, 8), (1, 1, 3, 16)]

CHUNKS = {
    "one-chunk": lambda h, w: (-1, -1, -1),
    "rows-of-1": lambda h, w: (1, -1, -1),
    "columns-of-1": lambda h, w: (-1, 1, -1),
    "uneven": lambda h, w: (uneven(h), uneven(w), -1),
    "smaller-than-margins": lambda h, w: (7, 5, -1),
    "blocks-of-3": lambda h, w: (3, 3, 1),  # channels in chunks of 1 too
    "one-row-and-column-each-side": lambda h, w: (ends(h), ends(w), -1),
}


def uneven(n):
    # Chunks of 1, 13, 2, 21, ...: every kind of boundary, the rest in the last one.
    sizes, left = [], n
    for size in (1, 13, 2, 21, 9):
        if left <= size:
            break
        sizes.append(size)
        left -= size
    return tuple(sizes + [left])


def ends(n):
    return (1, n - 2, 1) if n > 2 else (n,)


@pytest.fixture(scope="module", params=SHAPES, ids=lambda s: "x".join(map(str, s[:3])) +
                f"-{s[3]}bit")
def image(request):
    height, width, channels, depth = request.param
    return noisy_image(height, width, channels, depth, seed=height + width)


@pytest.mark.parametrize("settings", SETTINGS, ids=["depth-10", "defaults", "size-10"])
@pytest.mark.parametrize("chunking", CHUNKS.values(), ids=CHUNKS.keys())
def test_any_chunking_equals_one_pass(image, settings, chunking):
    expected = hushgrain.denoise(image, **settings)
    array = da.from_array(image, chunks=chunking(*image.shape[:2]))
    result = hgdask.denoise(array, **settings)
    assert isinstance(result, da.Array)
    assert result.dtype == image.dtype and result.shape == image.shape
    with dask.config.set(scheduler="threads"):
        assert np.array_equal(result.compute(), expected)


def test_the_result_keeps_the_input_s_chunks():
    array = da.from_array(noisy_image(60, 40), chunks=(25, 15, -1))
    assert hgdask.denoise(array, colors=50).chunks == array.chunks


def test_engine_threads_per_block():
    image = noisy_image(90, 70, 4, 16)
    array = da.from_array(image, chunks=(45, 35, -1))
    result = hgdask.denoise(array, size=6, colors=20, threads=3).compute(scheduler="threads")
    assert np.array_equal(result, hushgrain.denoise(image, size=6, colors=20))


REACH = [
    # (settings, the reach the engine's code gives them)
    ({"size": 4, "reduction": 50, "colors": 50}, 10),
    ({"size": 1, "reduction": 100, "colors": 100}, 10),
    ({"size": 10, "reduction": 100, "colors": 0}, 10),
    ({"size": 7, "reduction": 100, "colors": 1}, 7),  # Colors 1 pulls nothing: all shifts are 0
    ({"size": 3, "reduction": 60, "midtones": 100, "colors": 0}, 3),
    ({"size": 1, "reduction": 100, "colors": 0}, 1),
    ({"size": 9, "reduction": 0, "colors": 0}, 0),
    ({"size": 9, "reduction": 0, "colors": 2}, 10),
]


@pytest.mark.parametrize("settings, reach", REACH, ids=[str(r[1]) + "-" + "-".join(
    f"{k}{v}" for k, v in r[0].items()) for r in REACH])
def test_the_depth_is_the_true_reach(settings, reach):
    # One input pixel changed at a time: the outputs that change lie within the depth of it, and
    # some change at exactly that distance, so no smaller depth would be exact.
    assert hgdask.overlap_depth(**settings) == reach
    size = 2 * 12 + 1
    rng = np.random.default_rng(reach)
    farthest = -1
    for trial in range(300):
        # Dark images (where the luma correction has full strength), noisy or nearly flat, and
        # changes of every size in each channel.
        spread = (140, 40, 8)[trial % 3]
        image = rng.integers(20, 20 + spread, (size, size, 3)).astype(np.uint8)
        base = hushgrain.denoise(image, **settings)
        changed = image.copy()
        changed[12, 12, trial % 3] += (1, 3, 9, 30, 90)[trial % 5]
        where = np.argwhere((hushgrain.denoise(changed, **settings) != base).any(axis=2))
        distance = int(np.abs(where - 12).max()) if len(where) else 0
        assert distance <= reach
        farthest = max(farthest, distance)
        if farthest == reach:
            break
    assert farthest == reach


REFUSALS = [
    (noisy_image(8, 8), {}, TypeError, ["array", "dask.array", "ndarray"]),
    (da.zeros((8, 8), dtype=np.uint8), {}, ValueError, ["array", "(8, 8)"]),
    (da.zeros((8, 8, 2), dtype=np.uint8), {}, ValueError, ["array", "RGB"]),
    (da.zeros((8, 8, 3), dtype=np.float64), {}, TypeError, ["array", "float64"]),
    (da.zeros((0, 8, 3), dtype=np.uint8), {}, ValueError, ["array", "no pixels"]),
    (da.zeros((8, 8, 3), dtype=np.uint8), {"size": 12}, ValueError, ["size", "1 to 10"]),
    (da.zeros((8, 8, 3), dtype=np.uint8), {"colors": 0.5}, TypeError, ["colors", "float"]),
    (da.zeros((8, 8, 3), dtype=np.uint8), {"threads": 0}, ValueError, ["threads"]),
]


@pytest.mark.parametrize("array, keywords, exception, words", REFUSALS)
def test_refusals_name_the_argument_before_any_work(array, keywords, exception, words):
    with pytest.raises(exception) as raised:
        hgdask.denoise(array, **keywords)
    for word in words:
        assert word in str(raised.value)


def test_overlap_depth_checks_its_settings():
    with pytest.raises(ValueError, match="reduction"):
        hgdask.overlap_depth(reduction=101)
