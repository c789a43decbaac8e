"""hushgrain.denoise against the batch tool, byte for byte, in every memory layout and on 1 and
all threads; its refusals, each naming its argument, with nothing written."""

import os
import threading

import numpy as np
import pytest

import hushgrain
from conftest import noisy_image

SETTINGS = {"size": 4, "reduction": 50, "midtones": 30, "colors": 50}
ALL_THREADS = os.cpu_count()


def contiguous(image):
    return image.copy()


def padded_rows(image):
    # Rows further apart than the pixels need: a crop of a wider image.
    wide = np.zeros((image.shape[0], image.shape[1] + 7, image.shape[2]), image.dtype)
    wide[:, 3:3 + image.shape[1]] = image
    return wide[:, 3:3 + image.shape[1]]


def every_other(image):
    # Rows and pixels both strided: every second row and pixel of an image twice the size.
    big = np.zeros((image.shape[0] * 2, image.shape[1] * 2, image.shape[2]), image.dtype)
    big[::2, ::2] = image
    return big[::2, ::2]


def planes_apart(image):
    # Samples apart from each other: channel-first memory seen as height x width x channels.
    return np.ascontiguousarray(image.transpose(2, 0, 1)).transpose(1, 2, 0)


def upside_down(image):
    # Negative row steps.
    return np.ascontiguousarray(image[::-1])[::-1]


def unaligned(image):
    # Samples one byte off their alignment (16-bit samples at odd addresses).
    raw = np.zeros(image.nbytes + 1, np.uint8)
    view = np.frombuffer(raw.data, image.dtype, image.size, offset=1).reshape(image.shape)
    view[...] = image
    return view


LAYOUTS = [contiguous, padded_rows, every_other, planes_apart, upside_down, unaligned]


@pytest.fixture(scope="module", params=[(8, 3), (8, 4), (16, 3), (16, 4)],
                ids=["8-bit-rgb", "8-bit-rgba", "16-bit-rgb", "16-bit-rgba"])
def case(request, module_batch):
    depth, channels = request.param
    # 150 rows: several bands on many threads, a last strip shorter than 32 rows.
    image = noisy_image(150, 67, channels, depth, seed=depth + channels)
    expected = module_batch.filter(image, **SETTINGS)
    assert (expected[..., :3] != image[..., :3]).mean() > 0.5
    return image, expected


@pytest.mark.parametrize("layout", LAYOUTS, ids=lambda f: f.__name__)
@pytest.mark.parametrize("threads", [1, ALL_THREADS], ids=["1-thread", "all-threads"])
def test_equals_the_batch_tool(case, layout, threads):
    image, expected = case
    view = layout(image)
    assert np.array_equal(view, image)
    result = hushgrain.denoise(view, **SETTINGS, threads=threads)
    assert result.dtype == image.dtype and result.shape == image.shape
    assert np.array_equal(result, expected)


@pytest.mark.parametrize("settings", [
    {},  # the plug-in's defaults
    {"size": 1, "reduction": 100, "midtones": 0, "colors": 0},
    {"size": 10, "reduction": 100, "midtones": 100, "colors": 100},
    {"size": 7, "reduction": 0, "midtones": 50, "colors": 2},
], ids=["defaults", "size-1", "size-10-all-full", "reduction-0"])
def test_every_setting_reaches_the_engine(batch, settings):
    image = noisy_image(45, 38, 3, 8, seed=7)
    assert np.array_equal(hushgrain.denoise(image, **settings), batch.filter(image, **settings))


@pytest.mark.parametrize("shape", [(1, 1), (1, 40), (40, 1), (2, 3), (33, 5)])
@pytest.mark.parametrize("depth", [8, 16])
def test_tiny_images(batch, shape, depth):
    image = noisy_image(*shape, 3, depth, seed=3)
    assert np.array_equal(hushgrain.denoise(image, **SETTINGS), batch.filter(image, **SETTINGS))


def test_the_alpha_of_16_bit_images_is_kept_exactly(batch):
    # Every 16-bit value once, in an image the filter changes: the alpha comes back as it went
    # in, as in the batch tool.
    image = noisy_image(256, 256, 4, 16, seed=5)
    image[..., 3] = np.arange(65536, dtype=np.uint16).reshape(256, 256)
    expected = batch.filter(image, **SETTINGS)
    assert not np.array_equal(expected[..., :3], image[..., :3])
    assert np.array_equal(expected[..., 3], image[..., 3])
    assert np.array_equal(hushgrain.denoise(image, **SETTINGS), expected)


@pytest.mark.parametrize("layout", [contiguous, every_other, unaligned],
                         ids=lambda f: f.__name__)
def test_out_is_written_and_returned(case, layout):
    image, expected = case
    out = layout(np.zeros_like(image))
    assert hushgrain.denoise(image, **SETTINGS, out=out) is out
    assert np.array_equal(out, expected)


@pytest.mark.parametrize("threads", [1, ALL_THREADS], ids=["1-thread", "all-threads"])
def test_out_may_be_the_image_itself(case, threads):
    image, expected = case
    work = image.copy()
    hushgrain.denoise(work, **SETTINGS, threads=threads, out=work)
    assert np.array_equal(work, expected)


def test_the_input_is_left_alone(case):
    image, _ = case
    before = image.copy()
    hushgrain.denoise(image, **SETTINGS)
    assert np.array_equal(image, before)


GOOD = np.zeros((8, 9, 3), np.uint8)

REFUSALS = [
    # (image, keywords, exception, words the message must hold)
    (np.zeros((8, 9), np.uint8), {}, ValueError, ["image", "RGB"]),
    (np.zeros((8, 9, 1), np.uint8), {}, ValueError, ["image", "(8, 9, 1)"]),
    (np.zeros((8, 9, 5), np.uint16), {}, ValueError, ["image", "x 4"]),
    (np.zeros((8, 9, 3), np.float32), {}, TypeError, ["image", "float32"]),
    (np.zeros((8, 9, 3), np.int16), {}, TypeError, ["image", "int16"]),
    (np.zeros((8, 9, 3), ">u2"), {}, TypeError, ["image", ">u2"]),
    (np.zeros((0, 9, 3), np.uint8), {}, ValueError, ["image", "no pixels"]),
    (np.zeros((4, 0, 4), np.uint8), {}, ValueError, ["image", "no pixels"]),
    (np.zeros((1, 32757, 3), np.uint8), {}, ValueError, ["image", "32756"]),
    ([[[0, 0, 0]]], {}, TypeError, ["image", "list"]),
    (GOOD, {"size": 0}, ValueError, ["size", "1 to 10", "not 0"]),
    (GOOD, {"size": 11}, ValueError, ["size", "not 11"]),
    (GOOD, {"reduction": -1}, ValueError, ["reduction", "0 to 100"]),
    (GOOD, {"reduction": 101}, ValueError, ["reduction", "not 101"]),
    (GOOD, {"midtones": 1000}, ValueError, ["midtones"]),
    (GOOD, {"colors": -5}, ValueError, ["colors"]),
    (GOOD, {"size": 4.0}, TypeError, ["size", "float"]),
    (GOOD, {"colors": "50"}, TypeError, ["colors", "str"]),
    (GOOD, {"reduction": True}, TypeError, ["reduction", "bool"]),
    (GOOD, {"threads": 0}, ValueError, ["threads", "not 0"]),
    (GOOD, {"threads": 2.5}, TypeError, ["threads"]),
    (GOOD, {"out": np.zeros((8, 9, 3), np.uint16)}, TypeError, ["out", "uint16"]),
    (GOOD, {"out": np.zeros((8, 9, 4), np.uint8)}, ValueError, ["out", "(8, 9, 4)"]),
    (GOOD, {"out": [0]}, TypeError, ["out", "list"]),
]


@pytest.mark.parametrize("image, keywords, exception, words", REFUSALS)
def test_refusals_name_the_argument(image, keywords, exception, words):
    with pytest.raises(exception) as raised:
        hushgrain.denoise(image, **keywords)
    for word in words:
        assert word in str(raised.value)


def test_a_read_only_out_is_refused():
    out = np.zeros_like(GOOD)
    out.flags.writeable = False
    with pytest.raises(ValueError, match="out is read-only"):
        hushgrain.denoise(GOOD, out=out)


@pytest.mark.parametrize("keywords", [{"size": 11}, {"threads": 0}, {"colors": 1.5}])
def test_nothing_is_written_on_failure(keywords):
    out = np.full((8, 9, 3), 77, np.uint8)
    with pytest.raises((TypeError, ValueError)):
        hushgrain.denoise(noisy_image(8, 9), out=out, **keywords)
    assert (out == 77).all()


def test_numpy_integers_are_whole_numbers(case):
    image, expected = case
    settings = {key: np.int64(value) for key, value in SETTINGS.items()}
    assert np.array_equal(hushgrain.denoise(image, **settings, threads=np.int32(2)), expected)


def test_the_settings_table():
    assert [(s.keyword, s.low, s.high, s.default) for s in hushgrain.SETTINGS] == [
        ("size", 1, 10, 4), ("reduction", 0, 100, 20), ("midtones", 0, 100, 0),
        ("colors", 0, 100, 0)]


def test_calls_from_several_threads_at_once(case):
    # The engine's helper threads serve one call at a time; the others make threads of their own.
    image, expected = case
    results = [None] * 6

    def work(k):
        results[k] = hushgrain.denoise(image, **SETTINGS, threads=1 + k % 3 * 4)

    threads = [threading.Thread(target=work, args=(k,)) for k in range(6)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert all(np.array_equal(result, expected) for result in results)


def test_a_forked_child_filters_on_threads_of_its_own(case):
    image, expected = case
    hushgrain.denoise(image, **SETTINGS, threads=4)
    child = os.fork()
    if child == 0:
        try:
            same = np.array_equal(hushgrain.denoise(image, **SETTINGS, threads=4), expected)
            os._exit(0 if same else 1)
        finally:
            os._exit(2)
    _, status = os.waitpid(child, 0)
    assert os.waitstatus_to_exitcode(status) == 0
