#!/bin/sh
# batch-equality.sh WORK TOOLS BATCH FILTERHOST MODULE WINERUN PREFIX
# The batch tool's output against the real plug-in's under Wine, pixel for pixel: red, green and
# blue against the plug-in's, the alpha against the input's (the batch tool keeps it exactly,
# filterhost maps a 16-bit alpha through the host's range). For each image of the table the
# plug-in runs once in filterhost (all of them in one start of Wine), and hushgrain filters the
# same image as PNG and as TIFF with 1 thread, 2 threads and all of them.
# Two tall images are cut into bands of 33 rows, so that band boundaries fall at every offset
# modulo the engine's 32-row strips.
set -eu
work=$1 tools=$2 batch=$3 filterhost=$4 module=$5 winerun=$6 prefix=$7
hushgrain=$batch/hushgrain
image=$batch/batch-image

# name width height depth alpha settings(size,reduction,midtones,colors) [hushgrain options]
cases="
rgb8-97x100 97 100 8 0 4,40,20,50
rgb8-1x1 1 1 8 0 10,100,100,100
rgb8-1x100 1 100 8 0 3,80,0,60
rgb8-101x1 101 1 8 0 5,90,10,90
rgb8-33x32 33 32 8 0 1,100,0,100
rgb8-45x37 45 37 8 0 6,0,50,0
rgb8-120x100 120 100 8 0 4,40,20,50
rgb8-77x64 77 64 8 0 10,100,100,100
rgba8-63x100 63 100 8 1 2,60,40,30
rgba8-95x33 95 33 8 1 8,50,0,100
rgb16-65x32 65 32 16 0 4,40,20,50
rgb16-1x33 1 33 16 0 9,100,0,0
rgb16-99x100 99 100 16 0 5,70,60,40
rgba16-37x100 37 100 16 1 7,30,10,70
rgba16-51x9 51 9 16 1 3,100,50,100
rgba16-640x300 640 300 16 1 10,100,100,100
bands-rgb8-45x1100 45 1100 8 0 10,100,100,100 --band-rows 33
bands-rgba16-37x1100 37 1100 16 1 6,80,30,90 --band-rows 33
"

rm -rf "$work"
mkdir -p "$work"
cd "$work"
log=$(pwd)/results.log
: >"$log"
cp "$module" Hushgrain.8bf
cp "$filterhost" filterhost.exe
printf '@echo off\r\n' >plugin.bat
echo "$cases" | while read -r name width height depth alpha settings extra; do
  [ -n "$name" ] || continue
  IFS=, read -r size reduction midtones colors <<END
$settings
END
  mkdir "$name"
  "$tools/hushgrain-sample" "$name/in.png" --width "$width" --height "$height" \
    --seed "$((width * 7 + height * 131 + depth))" --depth "$depth" --alpha "$alpha"
  "$tools/hushgrain-params" "$name/block.bin" --size "$size" --reduction "$reduction" \
    --midtones "$midtones" --colors "$colors"
  printf 'cd %s\r\n..\\filterhost.exe run ..\\Hushgrain.8bf in.png plugin.png --repeat --parameters block.bin --dismiss-dialogs >plugin.log 2>&1\r\necho %%ERRORLEVEL%% >plugin.rc\r\ncd ..\r\n' \
    "$name" >>plugin.bat
done
"$winerun" "$prefix" cmd /c plugin.bat

fail() { echo "FAIL: $*"; }
echo "$cases" | while read -r name width height depth alpha settings extra; do
  [ -n "$name" ] || continue
  IFS=, read -r size reduction midtones colors <<END
$settings
END
  cd "$name"
  if [ "$(tr -d '\r ' <plugin.rc)" != 0 ] || grep -q '^dialog:' plugin.log; then
    cat plugin.log
    fail "$name: the plug-in's run failed"
    cd ..
    continue
  fi
  # shellcheck disable=SC2086
  set -- --size "$size" --reduction "$reduction" --midtones "$midtones" --colors "$colors" $extra
  before=$(grep -c '^FAIL' "$log" || true)
  "$image" convert in.png in.tif || fail "$name: cannot make the TIFF input"
  "$hushgrain" in.png -o threads1.png --threads 1 "$@" || fail "$name: hushgrain --threads 1"
  "$hushgrain" in.tif -o threads2.tif --threads 2 "$@" || fail "$name: hushgrain --threads 2"
  "$hushgrain" in.png -o all.tif "$@" || fail "$name: hushgrain to TIFF"
  "$hushgrain" in.tif -o all.png "$@" || fail "$name: hushgrain from TIFF"
  for result in threads1.png threads2.tif all.tif all.png; do
    "$image" same plugin.png "$result" in.png || fail "$name: $result differs from the plug-in's output"
  done
  cd ..
  [ "$(grep -c '^FAIL' "$log" || true)" = "$before" ] && echo "PASS: $name"
done >>"$log" 2>&1
cat "$log"
expected=$(echo "$cases" | grep -c .)
[ "$(grep -c '^PASS' "$log")" = "$expected" ] && ! grep -q '^FAIL' "$log"
