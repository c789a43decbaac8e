"""hushgrain.dask.denoise_files on a real cluster of two worker processes: the batch tool's
records and outputs for the same folder, a broken file failing alone, and refusals before any
work."""

import json
import os
from pathlib import Path

import pytest

import hushgrain.dask as hgdask
from conftest import noisy_image, run, setting_arguments, tool, write_png

distributed = pytest.importorskip("distributed")

SETTINGS = {"size": 5, "reduction": 40, "midtones": 20, "colors": 60}


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        yield client


@pytest.fixture(scope="module")
def shoot(tmp_path_factory):
    """A folder of small files in every format, one of them cut short."""
    folder = tmp_path_factory.mktemp("shoot")
    convert = tool("HUSHGRAIN_BATCH_IMAGE")
    write_png(folder / "a.png", noisy_image(60, 50, 3, 8, seed=1))
    write_png(folder / "b.png", noisy_image(41, 70, 4, 16, seed=2))
    write_png(folder / "c-source.png", noisy_image(48, 64, 3, 8, seed=3))
    for target, extra in (("c.tif", ["lzw"]), ("d.jpg", [])):
        assert run([convert, "convert", str(folder / "c-source.png"), str(folder / target)] +
                   extra).returncode == 0
    (folder / "c-source.png").unlink()
    whole = (folder / "a.png").read_bytes()
    (folder / "e-broken.png").write_bytes(whole[:len(whole) // 2])
    return folder


def batch_records(inputs, output, *arguments):
    result = run([tool("HUSHGRAIN_BATCH"), *map(str, inputs), "-o", str(output), "--json",
                  *arguments])
    return [json.loads(line) for line in result.stdout.splitlines()]


def same_pixels(a, b):
    return run([tool("HUSHGRAIN_BATCH_IMAGE"), "same", str(a), str(b)]).returncode == 0


def test_a_folder_gives_the_batch_tool_s_records_and_files(client, shoot, tmp_path):
    records = hgdask.denoise_files(shoot, tmp_path / "out", client=client, **SETTINGS)
    expected = batch_records([shoot], tmp_path / "batch", *setting_arguments(SETTINGS))
    expected.sort(key=lambda record: record["input"])
    assert [Path(r["input"]).name for r in records] == \
        ["a.png", "b.png", "c.tif", "d.jpg", "e-broken.png"]
    assert len(records) == len(expected)
    for record, reference in zip(records, expected):
        assert record.keys() == reference.keys()
        for key in record:
            if key == "output":
                assert record[key] == str(tmp_path / "out" / Path(reference[key]).name)
            elif key != "seconds":
                assert record[key] == reference[key], key
        if record["status"] == "done":
            assert same_pixels(record["output"], reference["output"])
    broken = records[-1]
    assert broken["status"] == "failed" and broken["error"].startswith(f"{shoot}/e-broken.png: ")
    # Only complete files in the output folder: no temporary left, nothing for the broken file.
    assert sorted(os.listdir(tmp_path / "out")) == ["a.png", "b.png", "c.tif", "d.jpg"]


def test_the_current_client_and_the_tool_s_options(client, shoot, tmp_path):
    inputs = [shoot / "b.png", shoot / "a.png"]
    records = hgdask.denoise_files(inputs, tmp_path / "out", format="tiff",
                                   compression="deflate", threads=2, **SETTINGS)
    expected = batch_records(inputs, tmp_path / "batch", "--format", "tiff", "--compression",
                             "deflate", *setting_arguments(SETTINGS))
    assert [r["output"] for r in records] == [str(tmp_path / "out" / n) for n in ("b.tif", "a.tif")]
    expected.sort(key=lambda record: inputs.index(Path(record["input"])))
    for record, reference in zip(records, expected):
        assert record["status"] == reference["status"] == "done"
        assert record["format"] == "TIFF"
        assert same_pixels(record["output"], reference["output"])


def test_one_file_to_a_file_and_an_existing_output(client, shoot, tmp_path):
    target = tmp_path / "clean.png"
    first = hgdask.denoise_files(shoot / "a.png", target, client=client)
    assert first[0]["status"] == "done" and first[0]["output"] == str(target)
    again = hgdask.denoise_files(shoot / "a.png", target, client=client)
    assert again == [{"input": str(shoot / "a.png"), "output": str(target), "status": "failed",
                      "error": f"{target}: exists (give --overwrite to replace it)"}]
    replaced = hgdask.denoise_files(shoot / "a.png", target, client=client, overwrite=True,
                                    **SETTINGS)
    assert replaced[0]["status"] == "done"
    reference = batch_records([shoot / "a.png"], tmp_path / "batch.png",
                              *setting_arguments(SETTINGS))
    assert same_pixels(target, reference[0]["output"])
    assert sorted(os.listdir(tmp_path)) == ["batch.png", "clean.png"]


def test_two_inputs_of_the_same_name(client, shoot, tmp_path):
    other = tmp_path / "other"
    other.mkdir()
    (other / "a.png").write_bytes((shoot / "a.png").read_bytes())
    records = hgdask.denoise_files([shoot / "a.png", other / "a.png"], tmp_path / "out",
                                   client=client)
    assert records[0]["status"] == "done"
    assert records[1]["error"] == f"{other}/a.png: another input has the same name, a.png, " \
                                  f"in {tmp_path}/out"


@pytest.mark.parametrize("inputs, output, keywords, exception, words", [
    ("empty", "out", {}, ValueError, ["no PNG, TIFF or JPEG files in the folder"]),
    ("a.png", "out.bmp", {}, ValueError, ["cannot tell the format", "out.bmp"]),
    ("a.png", "out.png", {"format": "png"}, ValueError, ["--format is for an output folder"]),
    ("a.png", "out", {"format": "gif"}, ValueError, ["format", "gif"]),
    ("a.png", "out", {"compression": "zip"}, ValueError, ["compression", "zip"]),
    ("a.png", "out", {"quality": 0}, ValueError, ["quality", "1 to 100"]),
    ("a.png", "out", {"png_compression": 10}, ValueError, ["png_compression", "0 to 9"]),
    ("a.png", "out", {"size": 0}, ValueError, ["size", "1 to 10"]),
    ("a.png", "out", {"threads": "all"}, TypeError, ["threads", "str"]),
    ([], "out", {}, ValueError, ["inputs", "no input files"]),
])
def test_refusals_before_any_work(shoot, tmp_path, inputs, output, keywords, exception, words):
    (tmp_path / "empty").mkdir()
    if isinstance(inputs, str):
        inputs = tmp_path / inputs if inputs == "empty" else shoot / inputs
    with pytest.raises(exception) as raised:
        hgdask.denoise_files(inputs, tmp_path / output, **keywords)
    for word in words:
        assert word in str(raised.value)
    assert os.listdir(tmp_path) == ["empty"]


def test_an_output_folder_that_cannot_be_made(shoot):
    with pytest.raises(OSError, match="cannot make the folder"):
        hgdask.denoise_files(shoot, "/proc/hushgrain-out")

