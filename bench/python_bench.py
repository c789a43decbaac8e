"""The Python package against the engine and the batch tool (figures in bench/README.md).

    python_bench.py BENCH_BUILD [ROUNDS]

run with the Python that has the package installed (python/README.md), BENCH_BUILD the
optimised build (build/bench, with hushgrain, hushgrain-sample, batch-image and band_bench).

1. 4000 x 3000 8-bit, the batch tool's sample and settings: hushgrain.denoise on one thread and
   on every core, into a given array and into a new one, beside band_bench's filter stage (the
   same band code in C++, its threads kept for the whole run) on 1 and N threads.
2. 20000 x 15000 8-bit as a dask.array in chunks of 2000 x 2000 and in full-width bands of 1875
   rows, made on the workers, on a LocalCluster of 4 worker processes (one thread each),
   filtered and reduced to a checksum per chunk, beside the same graph without the filter; and
   the batch tool on 4 threads: its filter stage (band_bench) and a TIFF of the same pixels
   filtered from file to file.
3. 50 PNG files of 2000 x 1500 through denoise_files on a LocalCluster (as many worker
   processes as cores with one engine thread per file, or a third as many with three), beside
   hushgrain on the same folder.

Each figure is the fastest of ROUNDS runs (default 5).
"""

import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import dask.array as da
import numpy as np
from distributed import Client, LocalCluster, wait

import hushgrain
import hushgrain.dask as hgdask

SETTINGS = {"size": 4, "reduction": 50, "midtones": 70, "colors": 50}
CORES = os.cpu_count()


def fastest(rounds, work):
    best = float("inf")
    for _ in range(rounds):
        start = time.perf_counter()
        work()
        best = min(best, time.perf_counter() - start)
    return best


def read_tiff(path):
    """An uncompressed interleaved 8-bit TIFF as batch-image writes it."""
    data = Path(path).read_bytes()
    order = "<" if data[:2] == b"II" else ">"
    offset = struct.unpack(order + "I", data[4:8])[0]
    tags = {}
    for i in range(struct.unpack(order + "H", data[offset:offset + 2])[0]):
        tag, kind, n, value = struct.unpack(order + "HHI4s", data[offset + 2 + 12 * i:][:12])
        size = {3: 2, 4: 4}.get(kind, 1)
        raw = value if n * size <= 4 else data[struct.unpack(order + "I", value)[0]:][:n * size]
        tags[tag] = struct.unpack(order + {2: "H", 4: "I"}.get(size, "B") * n, raw[:n * size])
    pixels = b"".join(data[o:o + n] for o, n in zip(tags[273], tags[279]))
    return np.frombuffer(pixels, np.uint8).reshape(tags[257][0], tags[256][0], tags[277][0])


def band_bench(build, rounds, threads):
    """band_bench's 8-bit filter stage: (one thread, N threads started from a spin), seconds."""
    output = subprocess.run([str(build / "bench" / "band_bench"), str(rounds), str(threads)],
                            capture_output=True, text=True, check=True).stdout
    figures = re.findall(r"([0-9.]+) ms", next(l for l in output.splitlines()
                                                if l.startswith("8-bit")))
    return float(figures[0]) / 1e3, float(figures[1]) / 1e3


def sample(build, folder, width, height):
    png = folder / f"sample-{width}x{height}.png"
    tiff = folder / f"sample-{width}x{height}.tif"
    subprocess.run([str(build / "tools" / "reference" / "hushgrain-sample"), str(png), "--width",
                    str(width), "--height", str(height)], check=True)
    subprocess.run([str(build / "batch" / "batch-image"), "convert", str(png), str(tiff),
                    "none"], check=True)
    return png, read_tiff(tiff).copy()  # in memory of numpy's own, as an application's image


def one_image(build, folder, rounds):
    _, image = sample(build, folder, 4000, 3000)
    out = np.empty_like(image)
    for threads in (1, CORES):  # warm: the helper threads' engine memory, the output's pages
        hushgrain.denoise(image, **SETTINGS, threads=threads, out=out)
    # band_bench and the package in turn, three times, so that the load of a shared machine
    # falls on both alike; the fastest of each counts.
    figures = {}

    def keep(name, seconds):
        figures[name] = min(figures.get(name, seconds), seconds)

    for _ in range(3):
        one, _ = band_bench(build, rounds, 1)
        _, many = band_bench(build, rounds, CORES)
        keep("engine 1", one)
        keep(f"engine {CORES}", many)
        for t in (1, CORES):
            keep(f"given {t}", fastest(rounds, lambda: hushgrain.denoise(
                image, **SETTINGS, threads=t, out=out)))
            keep(f"new {t}", fastest(rounds, lambda: hushgrain.denoise(
                image, **SETTINGS, threads=t)))
    print(f"4000 x 3000 8-bit, Size 4, Reduction 50, Mid Tones 70, Colors 50 ({CORES} cores)")
    print(f"  band_bench (C++)           1 thread {figures['engine 1'] * 1e3:6.1f} ms   "
          f"{CORES} threads {figures[f'engine {CORES}'] * 1e3:5.1f} ms")
    for name, label in (("given", "denoise(out=given)"), ("new", "denoise() new array")):
        one, many = figures[f"{name} 1"], figures[f"{name} {CORES}"]
        print(f"  {label:<26} 1 thread {one * 1e3:6.1f} ms   {CORES} threads "
              f"{many * 1e3:5.1f} ms   x engine {one / figures['engine 1']:.3f} / "
              f"{many / figures[f'engine {CORES}']:.3f}")


_TILE = {}


def generated_chunk(block_info=None):
    # A noisy gradient made once in each worker and handed out as every chunk, so that making
    # the image costs a copy per chunk. The workers import this module (by its name, from
    # PYTHONPATH), so that the tiles stay in it from one task to the next.
    (top, bottom), (left, right) = block_info[None]["array-location"][:2]
    shape = (bottom - top, right - left)
    if shape not in _TILE:
        y, x = np.mgrid[0:shape[0], 0:shape[1]]
        rng = np.random.default_rng(1)
        base = np.stack([(x // 3 + y // 5) % 256, (y // 2) % 256,
                         ((x // 40 + y // 30) % 2) * 180 + 30], axis=-1)
        _TILE[shape] = np.clip(base + rng.integers(-12, 13, base.shape), 0, 255).astype(np.uint8)
    return _TILE[shape].copy()


def checksum(block):
    return np.array([[[int(block.sum(dtype=np.uint64)) & 0xFFFFFFFF]]], np.uint64)


def write_tiff(path, image):
    """An uncompressed 8-bit RGB TIFF in strips of 64 rows, little-endian."""
    height, width, channels = image.shape
    rows = 64
    strips = (height + rows - 1) // rows
    row_bytes = width * channels
    entries = [(256, 4, 1, width), (257, 4, 1, height), (258, 3, 3, None), (259, 3, 1, 1),
               (262, 3, 1, 2), (273, 4, strips, None), (277, 3, 1, channels),
               (278, 4, 1, rows), (279, 4, strips, None), (284, 3, 1, 1)]
    ifd = 8
    extra = ifd + 2 + 12 * len(entries) + 4
    bits_at, offsets_at = extra, extra + 6
    counts_at = offsets_at + 4 * strips
    data_at = counts_at + 4 * strips
    counts = [min(rows, height - i * rows) * row_bytes for i in range(strips)]
    offsets = [data_at + i * rows * row_bytes for i in range(strips)]
    values = {258: bits_at, 273: offsets_at, 279: counts_at}
    with open(path, "wb") as file:
        file.write(b"II*\0" + struct.pack("<I", ifd) + struct.pack("<H", len(entries)))
        for tag, kind, count, value in entries:
            value = values.get(tag, value)
            packed = struct.pack("<HI", value, 0)[:4] if kind == 3 and count == 1 else \
                struct.pack("<I", value)
            file.write(struct.pack("<HHI", tag, kind, count) + packed)
        file.write(struct.pack("<I", 0) + struct.pack("<3H", 8, 8, 8))
        file.write(struct.pack(f"<{strips}I", *offsets) + struct.pack(f"<{strips}I", *counts))
        file.write(np.ascontiguousarray(image).tobytes())


def large_image(build, folder, rounds):
    import python_bench  # this file, as the workers import it

    height, width = 15000, 20000
    pixels = height * width / 1e6
    engine_one, engine_four = band_bench(build, rounds, 4)
    filter_stage = 12.0 / engine_four
    made_rounds = iter(range(10 ** 6))

    def made(rows, columns):
        # A graph of new keys each time: the scheduler would hand back the results of keys it
        # has not forgotten yet.
        chunks = ((rows,) * (height // rows) + ((height % rows,) if height % rows else ()),
                  (columns,) * (width // columns), (3,))
        return da.map_blocks(python_bench.generated_chunk, dtype=np.uint8, chunks=chunks,
                             meta=np.empty((0, 0, 0), np.uint8),
                             name=f"made-{rows}-{columns}-{next(made_rounds)}")

    def run(graph):
        return graph.map_blocks(python_bench.checksum, dtype=np.uint64,
                                chunks=(1, 1, 1)).compute()

    # The batch tool on the same pixels, from an uncompressed TIFF into another, on 4 threads.
    source = folder / "large.tif"
    with LocalCluster(n_workers=4, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, Client(cluster):
        write_tiff(source, made(2000, 2000).compute())
    tool = [str(build / "batch" / "hushgrain"), str(source), "-o", str(folder / "large-out.tif"),
            "--overwrite", "--threads", "4"] + [f"--{k}={v}" for k, v in SETTINGS.items()]
    file_to_file = fastest(max(1, rounds // 2), lambda: subprocess.run(tool, check=True))
    source.unlink()
    (folder / "large-out.tif").unlink()

    print(f"20000 x 15000 8-bit, depth {hgdask.overlap_depth(**SETTINGS)}")
    print(f"  hushgrain --threads 4, filter stage (band_bench) {filter_stage:6.0f} MP/s "
          f"(1 thread {12.0 / engine_one:.0f} MP/s)")
    print(f"  hushgrain --threads 4, TIFF file to TIFF file    {pixels / file_to_file:6.0f} MP/s "
          f"({file_to_file:.2f} s)")
    print("  dask.array on a LocalCluster of 4 processes x 1 thread, made on the workers, "
          "filtered, a checksum per chunk:")
    for rows, columns in ((2000, 2000), (1875, 20000)):
        with LocalCluster(n_workers=4, threads_per_worker=1, processes=True,
                          dashboard_address=None) as cluster, Client(cluster):
            run(hgdask.denoise(made(rows, columns), **SETTINGS))  # the workers' tiles, engines
            with_filter = fastest(rounds, lambda: run(hgdask.denoise(made(rows, columns),
                                                                     **SETTINGS)))
            without = fastest(rounds, lambda: run(made(rows, columns)))
        share = with_filter - without
        print(f"    chunks {rows:5} x {columns:5}: {pixels / with_filter:5.0f} MP/s in all "
              f"({with_filter:.2f} s), the filter's share {pixels / share:5.0f} MP/s "
              f"({share:.2f} s): x the filter stage {pixels / share / filter_stage:.2f}, "
              f"x file to file {pixels / with_filter / (pixels / file_to_file):.2f}")


def many_files(build, folder, rounds):
    source = folder / "batch"
    source.mkdir()
    png, _ = sample(build, folder, 2000, 1500)
    for i in range(50):
        shutil.copy(png, source / f"photo-{i:02}.png")
    tool = build / "batch" / "hushgrain"
    arguments = [f"--{k}={v}" for k, v in SETTINGS.items()]

    def batch_run():
        shutil.rmtree(folder / "out-batch", ignore_errors=True)
        subprocess.run([str(tool), str(source), "-o", str(folder / "out-batch")] + arguments,
                       check=True)

    batch = fastest(rounds, batch_run)
    print(f"50 PNG files of 2000 x 1500 (PNG level 6), {CORES} cores")
    print(f"  hushgrain (all threads)                       {batch:6.2f} s")
    # As many files at once as there are cores, each on one or two threads; or a third as many
    # files, each on three threads.
    for workers, threads in ((CORES, 1), (CORES, 2), (CORES // 3, 3)):
        with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                          dashboard_address=None) as cluster, Client(cluster) as client:
            def cluster_run():
                shutil.rmtree(folder / "out-dask", ignore_errors=True)
                records = hgdask.denoise_files(source, folder / "out-dask", client=client,
                                               threads=threads, **SETTINGS)
                assert all(r["status"] == "done" for r in records), records

            cluster_run()
            on_cluster = fastest(rounds, cluster_run)
        print(f"  denoise_files, {workers:2} processes, {threads} thread(s) a file  "
              f"{on_cluster:6.2f} s  x batch tool {on_cluster / batch:.2f}")


def main():
    build = Path(sys.argv[1]).resolve()
    here = str(Path(__file__).resolve().parent)
    os.environ["PYTHONPATH"] = os.pathsep.join(filter(None, [here, os.environ.get("PYTHONPATH")]))
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    print(f"load average before: {' '.join(f'{v:.1f}' for v in os.getloadavg())}")
    with tempfile.TemporaryDirectory() as scratch:
        folder = Path(scratch)
        one_image(build, folder, rounds)
        large_image(build, folder, rounds)
        many_files(build, folder, max(1, rounds // 2))
    print(f"load average after: {' '.join(f'{v:.1f}' for v in os.getloadavg())}")


if __name__ == "__main__":
    main()
