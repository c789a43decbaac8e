#!/bin/sh
# bench/batch-bench.sh [WORK]: the batch tool end to end against `vips copy` of the same files
# (Debian's libvips-tools and hyperfine, for this benchmark only), on photographs: those of
# Debian's plasma-workspace-wallpapers (2560 x 1600 JPEG), resized by ImageMagick to 4000 x 2500
# and 2000 x 1250 with a mild Gaussian noise (about 4 levels of 255 RMS), written as 8-bit RGB
# PNG. Also the PNG sizes by --png-compression level over all the photographs, and the filter
# stage alone on one thread and on every core (band_bench). Uses the optimised build in
# build/bench. REFERENCE=path/to/another/hushgrain adds that build's runs beside ours.
set -eu
root=$(CDPATH= cd -- "$(dirname "$0")/.." && pwd)
work=${1:-$root/build/bench/batch-bench}
batch=$root/build/bench/batch
reference=${REFERENCE:-}
photos=/usr/share/wallpapers
names="BytheWater ColdRipple ColorfulCups DarkestHour EveningGlow FallenLeaf Grey Kite OneStandsOut Path summer_1am"
for program in vips hyperfine /usr/bin/convert; do
  command -v $program >/dev/null || { echo "batch-bench: needs $program (libvips-tools, hyperfine, imagemagick)" >&2; exit 1; }
done
[ -e "$photos/Path/contents/images/2560x1600.jpg" ] ||
  { echo "batch-bench: needs the photographs of plasma-workspace-wallpapers" >&2; exit 1; }
cmake --build "$root/build/bench" -j8 --target hushgrain hushgrain-sample batch-image band_bench >/dev/null
mkdir -p "$work"
cd "$work"
settings="--size 4 --reduction 50 --midtones 70 --colors 50"
cores=$(nproc)

# photo NAME WIDTH HEIGHT SEED OUT: a photograph resized, with noise of that seed.
photo() {
  [ -e "$5" ] || /usr/bin/convert "$photos/$1/contents/images/2560x1600.jpg" -resize "$2x$3!" \
    -seed "$4" -attenuate 0.2 +noise Gaussian -depth 8 -strip "PNG24:$5"
}
mkdir -p photos batch
for name in $names; do photo "$name" 4000 2500 1 "photos/$name.png"; done
cp photos/Path.png big.png
i=0
for round in 1 2 3 4 5; do
  for name in $names; do
    [ $i -lt 50 ] && photo "$name" 2000 1250 $i "batch/photo-$(printf %02d $i).png"
    i=$((i + 1))
  done
done
"$batch/batch-image" convert big.png big.tif none
"$batch/batch-image" convert big.png big-lzw.tif lzw
echo "== load: $(cut -d' ' -f1-3 /proc/loadavg) =="

echo "== PNG sizes of the $(echo $names | wc -w) photographs at 4000 x 2500 by --png-compression =="
rm -rf sizes && mkdir sizes
for level in 1 2 3 4 5 6 9; do
  "$batch/hushgrain" photos/*.png -o sizes --overwrite --png-compression $level $settings
  echo "level $level: $(cat sizes/*.png | wc -c) bytes"
done
if [ -n "$reference" ]; then
  "$reference" photos/*.png -o sizes --overwrite $settings
  echo "reference at its default: $(cat sizes/*.png | wc -c) bytes"
fi
echo "vips copy: $(for f in photos/*.png; do vips copy "$f" vips.png; wc -c < vips.png; done | awk '{s += $1} END {print s}') bytes"

echo "== the filter stage alone, 4000 x 3000 =="
"$root/build/bench/bench/band_bench" 9

run() {  # run ARGUMENTS...: hushgrain, and the reference when given
  echo "$batch/hushgrain $*"
  [ -z "$reference" ] || echo "$reference $*" | sed 's/out\([-.a-z]*\)\./ref\1./'
}
echo "== one 4000 x 2500 photograph, all cores (load: $(cut -d' ' -f1-3 /proc/loadavg)) =="
set -- "vips copy big.png vips.png"
while read -r line; do set -- "$@" "$line"; done <<EOF
$(run big.png -o out.png --overwrite $settings)
EOF
set -- "$@" "vips copy big.tif vips.tif"
while read -r line; do set -- "$@" "$line"; done <<EOF
$(run big.tif -o out.tif --overwrite $settings)
EOF
set -- "$@" "vips copy big-lzw.tif vips-lzw.tif[compression=lzw]"
while read -r line; do set -- "$@" "$line"; done <<EOF
$(run big-lzw.tif -o out-lzw.tif --overwrite $settings)
EOF
hyperfine --warmup 1 --runs 9 --style basic "$@"
echo "sizes: hushgrain $(wc -c < out.png), vips $(wc -c < vips.png), input $(wc -c < big.png)"
echo "== the same on one thread =="
hyperfine --warmup 1 --runs 5 --style basic \
  "$batch/hushgrain big.png -o out.png --overwrite --threads 1 $settings" \
  "$batch/hushgrain big.tif -o out.tif --overwrite --threads 1 $settings"

echo "== a batch of 50 photographs of 2000 x 1250, all cores (load: $(cut -d' ' -f1-3 /proc/loadavg)) =="
rm -rf out vips-out ref-out
mkdir out vips-out ref-out
set -- "ls batch/*.png | xargs -P $cores -I{} sh -c 'vips copy {} vips-out/\$(basename {})'" \
  "$batch/hushgrain batch/*.png -o out --overwrite $settings"
[ -z "$reference" ] || set -- "$@" "$reference batch/*.png -o ref-out --overwrite $settings"
hyperfine --warmup 1 --runs 5 --style basic "$@"
echo "sizes: hushgrain $(cat out/*.png | wc -c), vips $(cat vips-out/*.png | wc -c), input $(cat batch/*.png | wc -c)"
echo "== load: $(cut -d' ' -f1-3 /proc/loadavg) =="
