#!/bin/sh
# dialog-hosts.sh WORK TOOLS FILTERHOST MODULE WINERUN PREFIX
# The plug-in's dialog, confirmed as it opens, in hosts that do what their own code does:
#   1. a host whose outData is its working image (--in-place-output), written back at the last
#      outRect clipped to the image alone: the output equals the native engine's, so that no
#      pixel outside the filter area and no transparency value has changed;
#   2. a host without sampling (--no-sampling), which serves every request at full resolution:
#      the preview it was shown equals the one a sampling host was shown, byte for byte.
# Needs an X display. The dialog writes the last-used settings file: a prefix that no other test
# uses meanwhile.
set -eu
work=$1 tools=$2 filterhost=$3 module=$4 winerun=$5 prefix=$6

. "$(dirname "$0")/work-folder.sh"
set -- --size 6 --reduction 70 --midtones 30 --colors 60
"$tools/hushgrain-params" block.bin "$@"

fail() {
  cat run.log
  echo "FAIL: $*" >&2
  exit 1
}

# confirmed NAME FILTERHOST-OPTIONS...: a run through the dialog, confirmed with the block's
# settings; writes out-NAME.pam and shown-NAME.png (the preview the host was asked to draw).
confirmed() {
  run=$1
  shift
  rm -f "out-$run.pam" "shown-$run.png"
  "$winerun" "$prefix" "$filterhost" run Hushgrain.8bf in.pam "out-$run.pam" \
    --parameters block.bin --confirm-dialogs --dismiss-dialogs --no-progress-bar \
    --capture-display "shown-$run.png" "$@" >run.log 2>&1 || fail "$run: the run failed"
  ! grep -q "^dialog:" run.log || fail "$run: the plug-in opened a message box"
  grep -q "^display: .* captured to" run.log || fail "$run: no preview was drawn"
}

# image WIDTH HEIGHT DEPTH ALPHA RECT SETTINGS...: the input, and the native engine's output for RECT.
image() {
  rect_option=""
  [ "$5" = full ] || rect_option="--rect $5"
  "$tools/hushgrain-sample" in.pam --width "$1" --height "$2" --seed "$(($1 + $2 * 7 + $3))" \
    --depth "$3" --alpha "$4"
  shift 5
  # shellcheck disable=SC2086
  "$tools/hushgrain-filter" in.pam native.pam "$@" $rect_option >/dev/null
}

# Write-back in place: selections away from the image's top-left corner, and a whole image with
# transparency, where outData of 16-bit samples and 8-bit preview pixels would differ.
while read -r name width height depth alpha rect; do
  image "$width" "$height" "$depth" "$alpha" "$rect" "$@"
  rect_option=""
  [ "$rect" = full ] || rect_option="--rect $rect"
  # shellcheck disable=SC2086
  confirmed "$name" --in-place-output $rect_option
  cmp -s native.pam "out-$name.pam" || fail "$name: the output differs from the native engine's"
  echo "PASS: in place, $name"
done <<END
rgb8-selection   400 300 8  0 120,150,290,380
rgb16-selection  400 300 16 0 120,150,290,380
rgba16-whole     400 300 16 1 full
rgba8-selection  400 300 8  1 40,60,200,330
END

# Without sampling: areas that the preview reduces by rates 2 to 4.
while read -r name width height depth alpha rect; do
  image "$width" "$height" "$depth" "$alpha" "$rect" "$@"
  rect_option=""
  [ "$rect" = full ] || rect_option="--rect $rect"
  # shellcheck disable=SC2086
  confirmed "$name-sampling" $rect_option
  # shellcheck disable=SC2086
  confirmed "$name" --no-sampling $rect_option
  cmp -s "shown-$name-sampling.png" "shown-$name.png" ||
    fail "$name: the preview differs from the sampling host's"
  cmp -s native.pam "out-$name.pam" || fail "$name: the output differs from the native engine's"
  echo "PASS: without sampling, $name"
done <<END
rgb8-rate2       990  732 8  0 full
rgb16-selection  1500 1100 16 0 100,130,1000,1400
rgba8-tall       700  1400 8  1 full
END
echo "PASS: no host write-back reached the image, and every host showed the same preview"
