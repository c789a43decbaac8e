#!/usr/bin/python3
"""The filter's quality on real photographs with realistic noise, beside three library filters.

    /usr/bin/python3 bench/quality/quality.py [--quick] [--jobs N] [--work DIR] [--write-presets]
    /usr/bin/python3 bench/quality/quality.py --report-only [--write-presets]
    /usr/bin/python3 bench/quality/quality.py --crops

Four photographs of Debian's python3-skimage get five kinds of noise with fixed seeds; each
noisy picture is filtered by the batch tool `hushgrain` (build/bench) over a grid of settings,
and by OpenCV's fastNlMeansDenoisingColored, G'MIC's denoise and a Gaussian blur over small
grids of theirs, and compared with its clean original: PSNR, SSIM and the mean colour error
ΔE (CIE 1976, in CIELAB). For each noise the script picks the best setting of every method (the
highest mean SSIM over the photographs), chooses the presets on two photographs (as shot and
darker, among our grid and a finer grid around the region the presets come from, by the
smallest worst shortfall from each picture's own best) and checks them on the other two, and
writes the tables into bench/quality/README.md, the plot bench/quality/ssim-by-reduction.png
and, with --write-presets, presets/*.prm (through the batch tool's --save-parameters).
--report-only does all that again from the figures of the last run (results.json).

--crops filters two noisy photographs with presets/*.prm and writes the README's 100 %
before-and-after pictures into docs/: noisy, filtered and clean side by side.

Needs python3-skimage, python3-opencv, python3-matplotlib and gmic (Debian); none of them is
part of the product or of its tests.
"""
import argparse
import concurrent.futures
import itertools
import json
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
HERE = os.path.join(ROOT, "bench", "quality")
DATA = "/usr/lib/python3/dist-packages/skimage/data"
HUSHGRAIN = os.path.join(ROOT, "build", "bench", "batch", "hushgrain")
# The part of bench/quality/README.md that the script writes.
RESULTS_START = "<!-- results: written by quality.py -->"
RESULTS_END = "<!-- end of results -->"

# The photographs, and which of them choose the presets; the others check them.
PHOTOS = ("astronaut", "coffee", "chelsea", "rocket")
PHOTO_FILES = {"astronaut": "astronaut.png", "coffee": "coffee.png",
               "chelsea": "chelsea.png", "rocket": "rocket.jpg"}
TUNING = ("astronaut", "coffee")
UNSEEN = ("chelsea", "rocket")
# Each photograph also darkened before the noise, one and two stops (its sRGB levels times
# 2^(-1/2.2) and 2^(-2/2.2)): how much of a picture lies in shadow changes the best strength (for
# shadow noise most), so the presets are chosen to hold over the tuning photographs at every
# exposure. "astronaut@0.73" names one.
EXPOSURES = (0.73, 0.53)

NOISES = ("light", "moderate", "heavy", "shadows", "blotches")
NOISE_TEXT = {
    "light": "light sensor noise (low ISO)",
    "moderate": "moderate sensor noise",
    "heavy": "heavy sensor noise (high ISO)",
    "shadows": "shadow noise (lifted underexposure)",
    "blotches": "colour blotches after JPEG",
}
PRESET_NAMES = {"light": "light", "moderate": "moderate", "heavy": "heavy",
                "shadows": "shadows", "blotches": "colour-blotches"}

# Our grid: Size x Reduction x Mid Tones x Colors, the defaults (4, 20, 0, 0) among them.
OUR_GRID = {"size": (1, 2, 3, 4, 6, 10), "reduction": (0, 20, 40, 60, 80, 100),
            "midtones": (0, 50, 100), "colors": (0, 50, 100)}
OUR_QUICK = {"size": (1, 2, 4), "reduction": (20, 60, 100), "midtones": (0, 100),
             "colors": (0, 50, 100)}
DEFAULTS = (4, 20, 0, 0)
NLM_GRID = [(h, hc) for h in (3, 5, 8, 12, 16) for hc in (3, 6, 10, 15, 20)]
GMIC_GRID = [(s, p) for s in (5, 10) for p in (5, 10, 20, 30, 45)]
GAUSS_GRID = (0.5, 0.7, 1.0, 1.4, 2.0)


# --- photographs and noise -------------------------------------------------------------------

def pictures_of(photos):
    """The photographs with their darker exposures: the pictures a preset is chosen on."""
    return [photo + suffix for photo in photos
            for suffix in [""] + ["@%g" % exposure for exposure in EXPOSURES]]


def load_photo(name):
    from skimage import io as skio
    photo, _, exposure = name.partition("@")
    image = skio.imread(os.path.join(DATA, PHOTO_FILES[photo]))[:, :, :3]
    if exposure:
        image = np.rint(image * float(exposure))
    return image.astype(np.uint8)


def blurred_field(rng, shape, sigma, blur):
    """Gaussian noise of standard deviation `sigma` after a blur of `blur` pixels (grain size)."""
    import cv2
    field = rng.standard_normal(shape).astype(np.float32)
    if blur > 0:
        field = cv2.GaussianBlur(field, (0, 0), blur, borderType=cv2.BORDER_REFLECT)
        field /= field.std() + 1e-12
    return field * sigma


def add_noise(clean, noise, seed):
    """The noisy picture: luminance grain (the same in R, G and B) plus chroma noise that leaves
    R + 2G + B alone (R += u, B += v, G -= (u + v) / 2), at a level of the kind's own."""
    import cv2
    rng = np.random.default_rng(seed)
    image = clean.astype(np.float32)
    height, width = clean.shape[:2]
    luma = (image[:, :, 0] + 2 * image[:, :, 1] + image[:, :, 2]) / 4
    # Luminance grain (sigma, blur) and chroma noise (sigma, blur) per kind.
    levels = {"light": (4, 0.5, 3, 1.5), "moderate": (9, 0.6, 7, 2.0),
              "heavy": (18, 0.7, 12, 2.5), "shadows": (0, 0.6, 0, 2.0),
              "blotches": (3, 0.5, 14, 4.0)}
    grain_sigma, grain_blur, chroma_sigma, chroma_blur = levels[noise]
    grain = blurred_field(rng, (height, width), 1.0, grain_blur)
    u = blurred_field(rng, (height, width), 1.0, chroma_blur)
    v = blurred_field(rng, (height, width), 1.0, chroma_blur)
    if noise == "shadows":
        # An underexposed picture brightened: noise grows towards black.
        dark = (1 - luma / 255) ** 2
        grain *= 3 + 22 * dark
        u *= 2 + 16 * dark
        v *= 2 + 16 * dark
    else:
        grain *= grain_sigma
        u *= chroma_sigma
        v *= chroma_sigma
    noisy = image + grain[:, :, None]
    noisy[:, :, 0] += u
    noisy[:, :, 2] += v
    noisy[:, :, 1] -= (u + v) / 2
    noisy = np.clip(np.rint(noisy), 0, 255).astype(np.uint8)
    if noise == "blotches":
        # Saved as JPEG at quality 75 with 4:2:0 chroma: the blotches of an older camera.
        ok, data = cv2.imencode(".jpg", noisy[:, :, ::-1], [cv2.IMWRITE_JPEG_QUALITY, 75])
        noisy = cv2.imdecode(data, cv2.IMREAD_COLOR)[:, :, ::-1].copy()
    return noisy


def seed_of(picture, noise):
    photo, _, exposure = picture.partition("@")
    variant = EXPOSURES.index(float(exposure)) + 1 if exposure else 0
    return 1000 * PHOTOS.index(photo) + 100 * variant + NOISES.index(noise) + 17


# --- measures --------------------------------------------------------------------------------

_clean_cache = {}


def clean_of(photo):
    if photo not in _clean_cache:
        from skimage.color import rgb2lab
        image = load_photo(photo)
        _clean_cache[photo] = (image, rgb2lab(image))
    return _clean_cache[photo]


def measure(photo, image):
    from skimage.color import rgb2lab
    from skimage.metrics import peak_signal_noise_ratio, structural_similarity
    clean, clean_lab = clean_of(photo)
    psnr = peak_signal_noise_ratio(clean, image, data_range=255)
    ssim = structural_similarity(clean, image, channel_axis=2, data_range=255)
    delta_e = float(np.sqrt(((rgb2lab(image) - clean_lab) ** 2).sum(axis=2)).mean())
    return psnr, ssim, delta_e


def read_png(path):
    import cv2
    return cv2.imread(path, cv2.IMREAD_COLOR)[:, :, ::-1].copy()


def write_png(path, image):
    import cv2
    cv2.imwrite(path, image[:, :, ::-1].copy())


# --- the methods -----------------------------------------------------------------------------

def run_ours(inputs, setting, method="ours"):
    """One setting through the batch tool on the noisy pictures of `inputs` (files and folders):
    {(photo, noise): measures}."""
    size, reduction, midtones, colors = setting
    with tempfile.TemporaryDirectory(prefix="hg-quality-") as out:
        subprocess.run([HUSHGRAIN] + list(inputs) +
                       ["-o", out, "--threads", "1", "--size", str(size),
                        "--reduction", str(reduction), "--midtones", str(midtones),
                        "--colors", str(colors), "--png-compression", "1"],
                       check=True, stdout=subprocess.DEVNULL)
        results = {}
        for name in sorted(os.listdir(out)):
            noise, photo = name[:-4].split("--")
            results[(photo, noise)] = measure(photo, read_png(os.path.join(out, name)))
    return method, setting, results


def run_library(noisy_dir, method, setting):
    """One setting of a library filter on every noisy picture."""
    import cv2
    cv2.setNumThreads(1)
    results = {}
    with tempfile.TemporaryDirectory(prefix="hg-quality-") as out:
        for name in sorted(os.listdir(noisy_dir)):
            noise, photo = name[:-4].split("--")
            path = os.path.join(noisy_dir, name)
            if method == "nlm":
                h, h_color = setting
                bgr = cv2.imread(path, cv2.IMREAD_COLOR)
                image = cv2.fastNlMeansDenoisingColored(bgr, None, h, h_color, 7, 21)[:, :, ::-1]
            elif method == "gauss":
                image = cv2.GaussianBlur(read_png(path), (0, 0), setting,
                                         borderType=cv2.BORDER_REPLICATE)
            else:
                target = os.path.join(out, name)
                subprocess.run(["gmic", "-v", "-1", path, "denoise", "%g,%g,5,6" % setting,
                                "cut", "0,255", "round", "o", target],
                               check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               env=dict(os.environ, OMP_NUM_THREADS="1"))
                image = read_png(target)
            results[(photo, noise)] = measure(photo, np.ascontiguousarray(image))
    return method, setting, results


# --- choosing and reporting ------------------------------------------------------------------

def mean_over(results, noise, photos, index=1):
    return float(np.mean([results[(photo, noise)][index] for photo in photos]))


def best_setting(table, noise, photos):
    """The setting of `table` ({setting: results}) with the highest mean SSIM over `photos`;
    ties go to the first in the grid's order."""
    return max(table, key=lambda setting: mean_over(table[setting], noise, photos))


def describe(method, setting):
    if method == "ours":
        return "Size %d, Reduction %d, Mid Tones %d, Colors %d" % tuple(setting)
    if method == "nlm":
        return "h %g, hColor %g" % tuple(setting)
    if method == "gmic":
        return "denoise %g,%g,5,6" % tuple(setting)
    return "sigma %g" % setting


def row(cells):
    return "| " + " | ".join(cells) + " |"


def report(tables, noisy, quick):
    lines = []
    lines.append("## Results\n")
    lines.append("Mean over the four photographs (%s); PSNR in dB, higher is better; SSIM, "
                 "higher is better; ΔE the mean colour error (CIE 1976), lower is better. Each "
                 "method at its best setting for the noise (the highest mean SSIM over its grid)."
                 % ", ".join(PHOTOS))
    if quick:
        lines.append("\n**A --quick run: a smaller grid of our settings.**")
    lines.append("")
    lines.append(row(["noise", "method", "setting", "PSNR", "SSIM", "ΔE"]))
    lines.append(row(["---"] * 3 + ["---:"] * 3))
    labels = {"ours": "**Hushgrain**", "nlm": "OpenCV non-local means", "gmic": "G'MIC denoise",
              "gauss": "Gaussian blur"}
    for noise in NOISES:
        def cells(label, setting_text, results):
            return [NOISE_TEXT[noise], label, setting_text] + [
                "%.2f" % mean_over(results, noise, PHOTOS, 0),
                "%.3f" % mean_over(results, noise, PHOTOS, 1),
                "%.2f" % mean_over(results, noise, PHOTOS, 2)]
        lines.append(row(cells("noisy input", "", noisy)))
        if DEFAULTS in tables["ours"]:
            lines.append(row(cells("Hushgrain, defaults", describe("ours", DEFAULTS),
                                   tables["ours"][DEFAULTS])))
        for method in ("ours", "nlm", "gmic", "gauss"):
            setting = best_setting(tables[method], noise, PHOTOS)
            lines.append(row(cells(labels[method], describe(method, setting),
                                   tables[method][setting])))
    lines.append("")
    lines.append("Per photograph, SSIM of the noisy input, of Hushgrain at its best setting "
                 "for the noise on all four, and of the best library filter on all four:\n")
    lines.append(row(["noise"] + ["%s: noisy / ours / best other" % p for p in PHOTOS]))
    lines.append(row(["---"] + ["---:"] * len(PHOTOS)))
    for noise in NOISES:
        ours = tables["ours"][best_setting(tables["ours"], noise, PHOTOS)]
        others = [(mean_over(tables[m][best_setting(tables[m], noise, PHOTOS)], noise, PHOTOS),
                   m) for m in ("nlm", "gmic", "gauss")]
        other_method = max(others)[1]
        other = tables[other_method][best_setting(tables[other_method], noise, PHOTOS)]
        lines.append(row([NOISE_TEXT[noise]] + [
            "%.3f / %.3f / %.3f (%s)" % (noisy[(p, noise)][1], ours[(p, noise)][1],
                                         other[(p, noise)][1], other_method) for p in PHOTOS]))
    return lines


def candidates(tables, noise):
    """Every setting of ours measured on `noise`: the grid's and the finer grid's for it."""
    found = dict(tables["ours"])
    for setting, results in tables["fine"].items():
        if (PHOTOS[0], noise) in results:
            found[setting] = {**found.get(setting, {}), **results}
    return found


def shortfalls(table, noise, pictures):
    """Per setting of `table`, its largest shortfall in SSIM on one of the pictures from that
    picture's own best setting in `table`."""
    best = {p: max(results[(p, noise)][1] for results in table.values()) for p in pictures}
    return {setting: max(best[p] - results[(p, noise)][1] for p in pictures)
            for setting, results in table.items()}


def robust_setting(table, noise, photos):
    """The preset for `noise` chosen on `photos`: the setting of `table` whose largest shortfall
    over the photographs at every exposure is the smallest; ties go to the higher mean SSIM."""
    pictures = pictures_of(photos)
    short = shortfalls(table, noise, pictures)
    return min(table, key=lambda setting: (round(short[setting], 6),
                                           -mean_over(table[setting], noise, pictures)))


def held(table, noise, preset, unseen):
    """How a preset does on the photographs it was not chosen on, as shot: the best setting of
    `table` there (by mean SSIM), the gap of the means, and the largest gap on one of them."""
    best = best_setting(table, noise, unseen)
    gap = mean_over(table[best], noise, unseen) - mean_over(table[preset], noise, unseen)
    worst = shortfalls(table, noise, unseen)[preset]
    return best, gap, worst


def presets(tables):
    """Per noise: the robust setting on the tuning photographs, and how it does on the others."""
    chosen = {}
    for noise in NOISES:
        table = candidates(tables, noise)
        preset = robust_setting(table, noise, TUNING)
        chosen[noise] = (preset,) + held(table, noise, preset, UNSEEN)
    return chosen


def preset_lines(chosen, tables):
    lines = ["## Presets and how they held\n",
             "Each preset is chosen on %s, each as shot and darkened to %s of its levels before "
             "the noise: among the settings of both grids, the one whose largest shortfall in SSIM "
             "on one of these pictures from that picture's own best setting is the smallest. The "
             "check is on %s as shot, which it was not chosen on: the mean SSIM there of the "
             "preset, of the best setting of both grids for those two, the gap (goal: at most "
             "0.005), and the largest gap on one of them to that photograph's own best setting."
             % (" and ".join(TUNING), " and ".join("%g" % e for e in EXPOSURES),
                " and ".join(UNSEEN)), ""]
    lines.append(row(["preset", "noise", "setting", "SSIM unseen", "best on unseen",
                      "best setting on unseen", "gap", "worst photo gap", "held"]))
    lines.append(row(["---"] * 3 + ["---:"] * 2 + ["---"] + ["---:"] * 2 + ["---"]))
    for noise in NOISES:
        preset, best, gap, worst = chosen[noise]
        table = candidates(tables, noise)
        lines.append(row([
            "`presets/%s.prm`" % PRESET_NAMES[noise], NOISE_TEXT[noise], describe("ours", preset),
            "%.4f" % mean_over(table[preset], noise, UNSEEN),
            "%.4f" % mean_over(table[best], noise, UNSEEN), describe("ours", best),
            "%.4f" % gap, "%.4f" % worst, "yes" if gap <= 0.005 else "**no**"]))
    return lines


def split_lines(tables):
    """The same choice on each way of splitting the photographs in two: the gap on the others."""
    lines = ["", "The same choice made on each of the six ways of splitting the four photographs "
             "in two, among the settings of the first grid alone (the finer one lies around the "
             "bests of the presets' tuning pictures): the gap on the other two (the first line "
             "is the split of the presets).", ""]
    lines.append(row(["chosen on", "checked on"] + [PRESET_NAMES[n] for n in NOISES]))
    lines.append(row(["---", "---"] + ["---:"] * len(NOISES)))
    splits = [pair for pair in itertools.combinations(PHOTOS, 2)]
    splits.sort(key=lambda pair: pair != TUNING)
    for tuning in splits:
        unseen = tuple(p for p in PHOTOS if p not in tuning)
        cells = []
        for noise in NOISES:
            table = tables["ours"]
            gap = held(table, noise, robust_setting(table, noise, tuning), unseen)[1]
            cells.append("%.4f" % gap if gap <= 0.005 else "**%.4f**" % gap)
        lines.append(row([" and ".join(tuning), " and ".join(unseen)] + cells))
    return lines


def fine_grid(tables):
    """Per setting of the finer grid, the noises it is measured on: for each noise, the
    neighbours (Size +-1, Reduction +-10, Mid Tones and Colors +-25) of the robust setting of
    the grid and of each tuning picture's own best, those of the grid left out."""
    wanted = {}
    for noise in NOISES:
        table = tables["ours"]
        centres = {robust_setting(table, noise, TUNING)}
        centres |= {max(table, key=lambda s: table[s][(p, noise)][1])
                    for p in pictures_of(TUNING)}
        for size, reduction, midtones, colors in centres:
            for setting in itertools.product(
                    [v for v in (size - 1, size, size + 1) if 1 <= v <= 10],
                    [v for v in (reduction - 10, reduction, reduction + 10) if 0 <= v <= 100],
                    [v for v in (midtones - 25, midtones, midtones + 25) if 0 <= v <= 100],
                    [v for v in (colors - 25, colors, colors + 25) if 0 <= v <= 100]):
                if setting not in table:
                    wanted.setdefault(setting, set()).add(noise)
    return wanted


def plot(tables, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    grid = sorted(tables["ours"])
    sizes = sorted({s[0] for s in grid})
    reductions = sorted({s[1] for s in grid})
    figure, grid_axes = plt.subplots(2, 3, figsize=(12, 7.5))
    axes = grid_axes.flatten()
    for axis, noise in zip(axes, NOISES):
        best = best_setting(tables["ours"], noise, PHOTOS)
        for size in sizes:
            values = []
            for reduction in reductions:
                setting = (size, reduction, best[2], best[3])
                values.append(mean_over(tables["ours"][setting], noise, PHOTOS)
                              if setting in tables["ours"] else np.nan)
            axis.plot(reductions, values, marker="o", markersize=3, label="Size %d" % size)
        for method, style in (("nlm", "--"), ("gmic", ":"), ("gauss", "-.")):
            setting = best_setting(tables[method], noise, PHOTOS)
            axis.axhline(mean_over(tables[method][setting], noise, PHOTOS), color="grey",
                         linestyle=style, linewidth=1,
                         label={"nlm": "OpenCV NL-means", "gmic": "G'MIC denoise",
                                "gauss": "Gaussian blur"}[method] + " (best)")
        axis.set_title("%s\nMid Tones %d, Colors %d" % (NOISE_TEXT[noise], best[2], best[3]),
                       fontsize=9)
        axis.set_xlabel("Reduction (%)")
        axis.grid(alpha=0.3)
    for axis in (axes[0], axes[3]):
        axis.set_ylabel("mean SSIM over 4 photographs")
    # The sixth panel holds the legend.
    handles, labels = axes[0].get_legend_handles_labels()
    axes[-1].axis("off")
    axes[-1].legend(handles, labels, loc="center", fontsize=9)
    figure.tight_layout()
    figure.savefig(path, dpi=80)


# --- the main run ----------------------------------------------------------------------------

def noisy_path(work, picture, noise):
    """The noisy pictures of the photographs as shot go into noisy/, which the library filters
    take; the darker exposures, which only our filter runs on, into noisy-exposures/."""
    folder = "noisy-exposures" if "@" in picture else "noisy"
    return os.path.join(work, folder, "%s--%s.png" % (noise, picture))


def make_noisy(work):
    noisy = {}
    for folder in ("noisy", "noisy-exposures"):
        if os.path.isdir(os.path.join(work, folder)):
            shutil.rmtree(os.path.join(work, folder))
        os.makedirs(os.path.join(work, folder))
    for picture in pictures_of(PHOTOS):
        clean = load_photo(picture)
        for noise in NOISES:
            image = add_noise(clean, noise, seed_of(picture, noise))
            write_png(noisy_path(work, picture, noise), image)
            noisy[(picture, noise)] = measure(picture, image)
    return noisy


def run_all(pool, jobs, tables):
    """Runs the submitted jobs, each result into its method's table."""
    futures = [pool.submit(*job) for job in jobs]
    for done, future in enumerate(concurrent.futures.as_completed(futures), 1):
        method, setting, results = future.result()
        tables[method].setdefault(setting, {}).update(results)
        if done % 25 == 0 or done == len(futures):
            print("quality: %d of %d settings" % (done, len(futures)), file=sys.stderr)


def benchmark(args):
    if not os.access(HUSHGRAIN, os.X_OK):
        sys.exit("quality: build the batch tool first: cmake --preset bench && "
                 "cmake --build --preset bench -j8")
    work = args.work
    noisy = make_noisy(work)
    noisy_dir = os.path.join(work, "noisy")
    inputs = [noisy_dir, os.path.join(work, "noisy-exposures")]
    results_path = os.path.join(work, "results.json")
    tables = {"ours": {}, "fine": {}, "nlm": {}, "gmic": {}, "gauss": {}}
    if args.report_only:
        with open(results_path) as file:
            for method, setting, photo, noise, *values in json.load(file):
                setting = tuple(setting) if isinstance(setting, list) else setting
                tables[method].setdefault(setting, {})[(photo, noise)] = tuple(values)
    else:
        grid = OUR_QUICK if args.quick else OUR_GRID
        ours = [tuple(s) for s in itertools.product(grid["size"], grid["reduction"],
                                                    grid["midtones"], grid["colors"])]
        if DEFAULTS not in ours:
            ours.append(DEFAULTS)
        with concurrent.futures.ProcessPoolExecutor(max_workers=args.jobs) as pool:
            run_all(pool, [(run_ours, inputs, s) for s in ours] +
                    [(run_library, noisy_dir, "nlm", s) for s in NLM_GRID] +
                    [(run_library, noisy_dir, "gmic", s) for s in GMIC_GRID] +
                    [(run_library, noisy_dir, "gauss", s) for s in GAUSS_GRID], tables)
            # The finer grid around the region the presets come from, on its noises' pictures.
            if not args.quick:
                run_all(pool, [(run_ours, [noisy_path(work, picture, noise)
                                           for noise in sorted(noises)
                                           for picture in pictures_of(PHOTOS)], s, "fine")
                               for s, noises in sorted(fine_grid(tables).items())], tables)
        # Every figure, for --report-only: method, setting, photo, noise, PSNR, SSIM, ΔE.
        with open(results_path, "w") as file:
            json.dump([[m, s, p, n] + list(v) for m in tables for s in tables[m]
                       for (p, n), v in tables[m][s].items()], file)
    chosen = presets(tables)
    lines = report(tables, noisy, args.quick) + [""] + preset_lines(chosen, tables) + \
        split_lines(tables)
    text = "\n".join(lines) + "\n"
    print(text)
    if not args.quick:
        readme = os.path.join(HERE, "README.md")
        with open(readme) as file:
            before, rest = file.read().split(RESULTS_START, 1)
        after = rest.split(RESULTS_END, 1)[1]
        with open(readme, "w") as file:
            file.write(before + RESULTS_START + "\n" + text + RESULTS_END + after)
        plot(tables, os.path.join(HERE, "ssim-by-reduction.png"))
    if args.write_presets:
        os.makedirs(os.path.join(ROOT, "presets"), exist_ok=True)
        for noise in NOISES:
            path = os.path.join(ROOT, "presets", PRESET_NAMES[noise] + ".prm")
            size, reduction, midtones, colors = chosen[noise][0]
            subprocess.run([HUSHGRAIN, "--size", str(size), "--reduction", str(reduction),
                            "--midtones", str(midtones), "--colors", str(colors),
                            "--save-parameters", path, "--overwrite"], check=True)


def crops(args):
    """Before and after at 100 %: the noisy crop, the crop filtered with the preset, and the
    clean photograph's crop."""
    os.makedirs(os.path.join(ROOT, "docs"), exist_ok=True)
    pictures = (("chelsea", "moderate", (40, 150, 256, 256)),
                ("rocket", "shadows", (150, 40, 256, 256)))
    with tempfile.TemporaryDirectory(prefix="hg-crops-") as work:
        for photo, noise, (top, left, height, width) in pictures:
            clean = load_photo(photo)
            noisy = add_noise(clean, noise, seed_of(photo, noise))
            source = os.path.join(work, "noisy.png")
            target = os.path.join(work, "filtered.png")
            write_png(source, noisy)
            preset = os.path.join(ROOT, "presets", PRESET_NAMES[noise] + ".prm")
            subprocess.run([HUSHGRAIN, source, "-o", target, "--overwrite", "--parameters",
                            preset], check=True, stdout=subprocess.DEVNULL)
            filtered = read_png(target)
            gap = np.full((height, 8, 3), 255, np.uint8)
            picture = np.concatenate([noisy[top:top + height, left:left + width], gap,
                                      filtered[top:top + height, left:left + width], gap,
                                      clean[top:top + height, left:left + width]], axis=1)
            path = os.path.join(ROOT, "docs", "before-after-%s.png" % noise)
            write_png(path, picture)
            print("quality: %s (%s, %s, presets/%s.prm)" % (os.path.relpath(path, ROOT), photo,
                                                          noise, PRESET_NAMES[noise]))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--quick", action="store_true", help="a small grid of our settings; "
                        "prints the tables, writes nothing into the repository")
    parser.add_argument("--jobs", type=int, default=8, help="processes at a time (8)")
    parser.add_argument("--work", default=os.path.join(ROOT, "build", "bench", "quality"),
                        help="working folder (build/bench/quality)")
    parser.add_argument("--write-presets", action="store_true",
                        help="also write the chosen presets into presets/")
    parser.add_argument("--report-only", action="store_true",
                        help="the tables, plot and presets again from the last run's results")
    parser.add_argument("--crops", action="store_true",
                        help="only the README's before-and-after pictures, into docs/")
    args = parser.parse_args()
    if args.quick and args.write_presets:
        parser.error("--write-presets takes the presets from the full grid, not from --quick")
    if args.crops:
        crops(args)
    else:
        os.makedirs(args.work, exist_ok=True)
        benchmark(args)


if __name__ == "__main__":
    main()
