"""Hushgrain on Dask: denoise() over a dask.array, block by block with exactly the neighbours the
filter needs, and denoise_files() over image files on a dask.distributed cluster.
"""

import json
import os

import dask.array as da
import numpy as np

from . import _DEFAULT, _check_samples, _hushgrain, _settings, _threads, _whole_number

__all__ = ["denoise", "denoise_files", "overlap_depth"]


def overlap_depth(size=_DEFAULT["size"], reduction=_DEFAULT["reduction"],
                  midtones=_DEFAULT["midtones"], colors=_DEFAULT["colors"]):
    """The rows and columns that each block needs from its neighbours on every side: how far a
    filtered pixel reaches into the input under these settings.

    The engine's colour pull averages the 21 x 21 box around the pixel (10 on each side), its
    luma correction smooths over the kernel's radius (Size), and a setting that makes a term's
    response zero everywhere (Colors 0 or 1, Reduction 0) leaves that term without reach; the
    figure comes from the engine's own prepared tables. A strip's input margins are one row and
    column wider after its output (11) than this, but that last one only advances the colour
    box's running sums for the next row and no output depends on it.
    """
    values = _settings({"size": size, "reduction": reduction, "midtones": midtones,
                        "colors": colors})
    return _hushgrain.dependency_radius(values)


def _filter_block(block, settings, threads, depths):
    # One overlapped block: its own pixels filtered with the `depths` rows and columns around
    # them as their neighbours; those are the image's real pixels, or at its border the border
    # pixels that map_overlap repeated (boundary='nearest').
    rows, columns = depths
    out = np.empty((block.shape[0] - 2 * rows, block.shape[1] - 2 * columns, block.shape[2]),
                   block.dtype)
    _hushgrain.filter_array(block, out, settings, threads, rows, columns)
    return out


def denoise(array, size=_DEFAULT["size"], reduction=_DEFAULT["reduction"],
            midtones=_DEFAULT["midtones"], colors=_DEFAULT["colors"], *, threads=1):
    """hushgrain.denoise over a dask.array: height x width x 3 or 4, uint8 or uint16, any
    chunking (chunks along the channels are merged into one). The result is a dask.array of the
    same shape and dtype that equals one pass over the whole image, byte for byte, in the same
    chunks (those shorter than the depth merged with their neighbours).

    Why the result is exact: every output pixel depends only on the input pixels at most
    overlap_depth(...) rows and columns away. Each block gets that many rows and columns of its
    neighbours around it (map_overlap) and gives back its own pixels only, so each of them sees
    all the inputs it sees in one pass over the whole image. Where the overlap runs past the
    image, map_overlap repeats the border pixels (boundary='nearest'), as the engine does there
    in one pass; the engine's own repetition at the overlapped block's edges reaches only
    pixels further away than the depth, on which no output depends. Nor does the result depend
    on where the engine's strips begin: its state for a row is exact integer sums over the rows
    around that row, the same however it was reached (as for the batch tool's bands).

    threads: engine threads per block (1 by default: Dask runs blocks side by side).
    """
    if not isinstance(array, da.Array):
        raise TypeError(f"array must be a dask.array, not {type(array).__name__}")
    _check_samples("array", array.dtype, array.shape)
    settings = _settings({"size": size, "reduction": reduction, "midtones": midtones,
                          "colors": colors})
    threads = _threads(threads)
    depth = _hushgrain.dependency_radius(settings)

    # The channels in one chunk; an axis in one chunk needs nothing from neighbours (its edges
    # are the image's), and one shorter than the depth cannot be cut, so it is taken whole; and
    # chunks shorter than the depth are merged with their neighbours, so that each block's
    # overlap comes from the blocks next to it.
    chunks = {2: -1}
    depths = {0: depth, 1: depth, 2: 0}
    for axis in (0, 1):
        if len(array.chunks[axis]) == 1 or array.shape[axis] <= depth:
            chunks[axis] = -1
            depths[axis] = 0
        else:
            chunks[axis] = da.overlap.ensure_minimum_chunksize(depth, array.chunks[axis])
    array = array.rechunk(chunks)
    kernel = {"settings": settings, "threads": threads, "depths": (depths[0], depths[1])}
    meta = np.empty((0, 0, 0), array.dtype)
    if depths[0] == 0 and depths[1] == 0:
        return da.map_blocks(_filter_block, array, dtype=array.dtype, meta=meta, **kernel)
    # Each block comes with its neighbours' rows and columns, and gives back its own pixels
    # only (trim=False: the engine filters no more than those).
    return da.map_overlap(_filter_block, array, depth=depths,
                          boundary={0: "nearest", 1: "nearest", 2: "none"}, trim=False,
                          dtype=array.dtype, meta=meta, **kernel)


_FORMATS = {None: "", "png": "png", "tiff": "tiff", "tif": "tiff", "jpeg": "jpeg", "jpg": "jpeg"}
_COMPRESSIONS = (None, "none", "lzw", "deflate")


def _file_job(job, settings, threads, overwrite, quality, png_compression, compression):
    input_path, output_path, output_format, problem = job
    line = _hushgrain.run_file_job(input_path, output_path, output_format, problem, settings,
                                   threads, overwrite, quality, png_compression,
                                   compression or "")
    return json.loads(line.decode("utf-8", "surrogateescape"))


def _ranged(name, value, low, high):
    value = _whole_number(name, value)
    if not low <= value <= high:
        raise ValueError(f"{name} must be from {low} to {high}, not {value}")
    return value


def denoise_files(inputs, output, *, client=None, size=_DEFAULT["size"],
                  reduction=_DEFAULT["reduction"], midtones=_DEFAULT["midtones"],
                  colors=_DEFAULT["colors"], threads=1, overwrite=False, format=None,
                  quality=_hushgrain.JPEG_QUALITY, png_compression=_hushgrain.PNG_COMPRESSION,
                  compression=None):
    """Filters PNG, TIFF and JPEG files on a dask.distributed cluster, one task per file, each
    read and written by the batch tool's own code (metadata kept, the output appearing only
    complete), and returns one record per file, in the inputs' order, with the fields of
    `hushgrain --json`: input, output, status ("done" or "failed"), and format, width, height,
    channels, depth and seconds, or error.

    inputs: a path or a list of paths; a folder stands for its PNG, TIFF and JPEG files.
    output: with one input file, the output file (its extension gives the format) or an existing
    folder; otherwise a folder, made when missing, that receives each file under its own name.
    The paths must be reachable under the same names by every worker.
    client: a distributed.Client; by default the current one, or else a LocalCluster of worker
    processes for this call.
    threads: engine threads per file (the cluster runs files side by side). format, quality,
    png_compression, compression and overwrite are the batch tool's --format, --quality,
    --png-compression, --compression and --overwrite.

    A file that fails gets a failed record and no output; the others are done.
    """
    if isinstance(inputs, (str, bytes, os.PathLike)):
        inputs = [inputs]
    inputs = [os.fsencode(path) for path in inputs]
    output = os.fsencode(output)
    settings = _settings({"size": size, "reduction": reduction, "midtones": midtones,
                          "colors": colors})
    threads = _threads(threads)
    if format not in _FORMATS:
        raise ValueError(f"format must be png, tiff or jpeg, not {format!r}")
    if compression not in _COMPRESSIONS:
        raise ValueError(f"compression must be none, lzw or deflate, not {compression!r}")
    quality = _ranged("quality", quality, 1, 100)
    png_compression = _ranged("png_compression", png_compression, 0, 9)
    if not inputs:
        raise ValueError("inputs is empty: no input files")
    jobs = _hushgrain.plan_file_jobs(inputs, output, _FORMATS[format])
    options = (settings, threads, bool(overwrite), quality, png_compression, compression)

    from distributed import Client, LocalCluster, get_client, wait

    if client is None:
        try:
            client = get_client()
        except ValueError:
            with LocalCluster(processes=True, dashboard_address=None) as cluster, \
                    Client(cluster) as local:
                return _run_jobs(local, jobs, options, wait)
    return _run_jobs(client, jobs, options, wait)


def _run_jobs(client, jobs, options, wait):
    futures = [client.submit(_file_job, job, *options, pure=False) for job in jobs]
    wait(futures)
    records = []
    for job, future in zip(jobs, futures):
        if future.status == "finished":
            records.append(future.result())
            continue
        # The task itself died (its worker, say): the file's record says so.
        records.append({"input": os.fsdecode(job[0]), "output": os.fsdecode(job[1]),
                        "status": "failed", "error": f"{os.fsdecode(job[0])}: "
                                                     f"{future.exception()!r}"})
    return records
