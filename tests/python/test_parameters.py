"""read_parameters and write_parameters: the plug-in's file record, its reading rules and
refusals (the batch tool's, for the same files), and a file that appears only complete."""

import os
import struct

import numpy as np
import pytest

import hushgrain
from conftest import noisy_image, read_tiff, run, tool, write_png

SIGNATURE, RECORD_TYPE, VERSION, EDITION, EDITION_NUMBER = b"HUSH", b"Prms", 3, b"std ", 100


def record(signature=SIGNATURE, record_type=RECORD_TYPE, version=VERSION, values=(4, 20, 0, 0),
           name=b"x.prm", length=300):
    """A file record as the plug-in writes it: big-endian words, a length-prefixed name."""
    data = signature + record_type + struct.pack(">i", version) + EDITION + \
        struct.pack(">iIi", EDITION_NUMBER, 0, 1) + bytes([len(name)]) + name.ljust(255, b"\0") + \
        struct.pack(">4i", *values)
    assert len(data) == 300
    return data[:length]


@pytest.mark.parametrize("settings", [
    {"size": 4, "reduction": 20, "midtones": 0, "colors": 0},
    {"size": 1, "reduction": 0, "midtones": 100, "colors": 100},
    {"size": 10, "reduction": 100, "midtones": 37, "colors": 1},
])
def test_written_files_read_back(tmp_path, settings):
    path = tmp_path / "soft.prm"
    hushgrain.write_parameters(path, settings)
    assert hushgrain.read_parameters(path) == settings


def test_the_written_record_is_the_plug_ins(tmp_path):
    path = tmp_path / "evening light.prm"
    hushgrain.write_parameters(path, {"size": 6, "reduction": 45, "midtones": 12, "colors": 80})
    expected = record(values=(6, 45, 12, 80), name=b"evening light.prm")
    assert path.read_bytes() == expected


def test_a_long_file_name_is_cut_to_31_characters(tmp_path):
    name = "noise reduction for long exposures.prm"
    hushgrain.write_parameters(tmp_path / name, {})
    data = (tmp_path / name).read_bytes()
    assert data[28] == 31 and data[29:60] == name[:31].encode()


def test_left_out_settings_take_their_defaults(tmp_path):
    hushgrain.write_parameters(tmp_path / "a.prm", {"colors": 30})
    assert hushgrain.read_parameters(tmp_path / "a.prm") == {
        "size": 4, "reduction": 20, "midtones": 0, "colors": 30}


def test_the_batch_tool_filters_with_a_written_file(tmp_path):
    settings = {"size": 3, "reduction": 60, "midtones": 40, "colors": 70}
    hushgrain.write_parameters(tmp_path / "p.prm", settings)
    image = noisy_image(40, 50, 3, 8)
    write_png(tmp_path / "in.png", image)
    result = run([tool("HUSHGRAIN_BATCH"), str(tmp_path / "in.png"), "-o",
                  str(tmp_path / "out.tif"), "--compression", "none", "--parameters",
                  str(tmp_path / "p.prm")])
    assert result.returncode == 0, result.stderr
    assert np.array_equal(read_tiff(tmp_path / "out.tif"), hushgrain.denoise(image, **settings))


@pytest.mark.parametrize("data, expected", [
    # Bytes past the end count as zero, and values are clamped to their ranges.
    (record(length=12), {"size": 1, "reduction": 0, "midtones": 0, "colors": 0}),
    (record(values=(7, 33, 5, 90), length=296), {"size": 7, "reduction": 33, "midtones": 5,
                                                 "colors": 0}),
    (record(values=(25, -3, 250, 100)), {"size": 10, "reduction": 0, "midtones": 100,
                                         "colors": 100}),
    # Only the first 300 bytes count.
    (record(values=(2, 3, 4, 5)) + b"more", {"size": 2, "reduction": 3, "midtones": 4,
                                             "colors": 5}),
])
def test_reading_rules(tmp_path, data, expected):
    (tmp_path / "p.prm").write_bytes(data)
    assert hushgrain.read_parameters(tmp_path / "p.prm") == expected


@pytest.mark.parametrize("data, text", [
    (record(signature=b"8BIM"), "These parameters were created by a different plug-in."),
    (record(record_type=b"Txt "), "The filetype of these parameters is unknown."),
    (record(version=2), "This version of parameters can not be read."),
    (b"", "These parameters were created by a different plug-in."),
], ids=["foreign", "unknown-type", "other-version", "empty"])
def test_refusals_are_the_plug_ins_and_the_batch_tools(tmp_path, data, text):
    path = tmp_path / "p.prm"
    path.write_bytes(data)
    with pytest.raises(hushgrain.ParameterFileError) as raised:
        hushgrain.read_parameters(path)
    message = str(raised.value)
    assert message.startswith(f"{path}: This plug-in encountered incompatible parameters. ")
    assert message.endswith(text)
    write_png(tmp_path / "in.png", noisy_image(4, 4))
    batch = run([tool("HUSHGRAIN_BATCH"), str(tmp_path / "in.png"), "-o",
                 str(tmp_path / "out.png"), "--parameters", str(path)])
    assert batch.returncode == 2
    assert batch.stderr.splitlines()[0] == f"hushgrain: {message}"


def test_a_missing_file(tmp_path):
    with pytest.raises(FileNotFoundError):
        hushgrain.read_parameters(tmp_path / "none.prm")


@pytest.mark.parametrize("settings, exception, words", [
    ({"size": 0}, ValueError, ["size", "1 to 10"]),
    ({"colors": 101}, ValueError, ["colors", "not 101"]),
    ({"reduction": "20"}, TypeError, ["reduction", "str"]),
    ({"strength": 3}, ValueError, ["strength", "size, reduction, midtones, colors"]),
    ([4, 20, 0, 0], TypeError, ["settings", "list"]),
])
def test_refused_settings_write_nothing(tmp_path, settings, exception, words):
    with pytest.raises(exception) as raised:
        hushgrain.write_parameters(tmp_path / "p.prm", settings)
    for word in words:
        assert word in str(raised.value)
    assert os.listdir(tmp_path) == []


def test_an_existing_file_is_replaced_whole(tmp_path):
    path = tmp_path / "p.prm"
    path.write_bytes(b"x" * 1000)
    hushgrain.write_parameters(path, {"size": 9})
    assert len(path.read_bytes()) == 300 and hushgrain.read_parameters(path)["size"] == 9
    assert os.listdir(tmp_path) == ["p.prm"]


def test_a_folder_that_cannot_be_written(tmp_path):
    with pytest.raises(OSError) as raised:
        hushgrain.write_parameters(tmp_path / "missing" / "p.prm", {})
    assert "missing" in str(raised.value)
    with pytest.raises(OSError):
        hushgrain.write_parameters("/proc/p.prm", {})
    assert os.listdir(tmp_path) == []
