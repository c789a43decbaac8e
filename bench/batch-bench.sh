#!/bin/sh
# bench/batch-bench.sh [WORK]: the batch tool end to end against `vips copy` of the same files
# (Debian's libvips-tools and hyperfine, for this benchmark only), and the filter stage alone on
# one thread and on every core (band_bench). Uses the optimised build in build/bench.
set -eu
root=$(CDPATH= cd -- "$(dirname "$0")/.." && pwd)
work=${1:-$root/build/bench/batch-bench}
tools=$root/build/bench/tools
for program in vips hyperfine; do
  command -v $program >/dev/null || { echo "batch-bench: needs $program" >&2; exit 1; }
done
cmake --build "$root/build/bench" -j8 --target hushgrain hushgrain-sample batch-image band_bench >/dev/null
mkdir -p "$work"
cd "$work"
settings="--size 4 --reduction 50 --midtones 70 --colors 50"

"$tools/reference/hushgrain-sample" big.png --width 4000 --height 3000
"$batch/batch-image" convert big.png big.tif none
"$batch/batch-image" convert big.png big-lzw.tif lzw
echo "== the filter stage alone, 4000 x 3000 =="
"$root/build/bench/bench/band_bench" 9

echo "== one 4000 x 3000 8-bit file, all cores =="
hyperfine --warmup 1 --runs 7 --style basic \
  "vips copy big.png vips.png" "$batch/hushgrain big.png -o out.png --overwrite $settings" \
  "vips copy big.tif vips.tif" "$batch/hushgrain big.tif -o out.tif --overwrite $settings" \
  "vips copy big-lzw.tif vips-lzw.tif[compression=lzw]" \
  "$batch/hushgrain big-lzw.tif -o out-lzw.tif --overwrite $settings"
echo "== the same on one thread =="
hyperfine --warmup 1 --runs 5 --style basic \
  "$batch/hushgrain big.png -o out.png --overwrite --threads 1 $settings" \
  "$batch/hushgrain big.tif -o out.tif --overwrite --threads 1 $settings"

echo "== a batch of 50 files of 2000 x 1500, all cores =="
rm -rf batch out vips-out
mkdir batch out vips-out
"$tools/reference/hushgrain-sample" batch/photo-00.png --width 2000 --height 1500
for i in $(seq -w 1 49); do cp batch/photo-00.png "batch/photo-$i.png"; done
cores=$(nproc)
hyperfine --runs 3 --style basic \
  "ls batch/*.png | xargs -P $cores -I{} sh -c 'vips copy {} vips-out/\$(basename {})'" \
  "$batch/hushgrain batch/*.png -o out --overwrite $settings"
