#!/bin/sh
# record-depth.sh WORK TOOLS FILTERHOST MODULE WINERUN PREFIX
# The record's depth against the image mode (filterhost --depth; the mode and the samples served
# stay the image's), every buffer ending at a guard page:
#   - RGB48 with depth 8 and RGB with depth 16 are refused with -30101 and write nothing;
#   - depth 0, as older hosts leave it, is the mode's own: the output equals the native
#     engine's at the image's depth, as with depth 16 and 8.
set -eu
work=$1 tools=$2 filterhost=$3 module=$4 winerun=$5 prefix=$6

. "$(dirname "$0")/work-folder.sh"
set -- --size 5 --reduction 60 --midtones 30 --colors 70
"$tools/hushgrain-params" block.bin "$@"
for bits in 8 16; do
  "$tools/hushgrain-sample" "in$bits.ppm" --width 67 --height 45 --seed 21 --depth "$bits"
  "$tools/hushgrain-filter" "in$bits.ppm" "native$bits.ppm" "$@" >"native$bits.log"
done

fail() {
  cat run.log
  echo "FAIL: $*" >&2
  exit 1
}

# image bits, the record's depth, what the run gives
while read -r bits depth expect; do
  case="$bits-bit image with depth $depth"
  rm -f out.ppm
  status=0
  "$winerun" "$prefix" "$filterhost" run Hushgrain.8bf "in$bits.ppm" out.ppm --depth "$depth" \
    --repeat --parameters block.bin --guard-pages --dismiss-dialogs --no-progress-bar \
    </dev/null >run.log 2>&1 || status=$?
  ! grep -q "^dialog:" run.log || fail "$case: the plug-in opened a message box"
  if [ "$expect" = refused ]; then
    [ "$status" -eq 1 ] || fail "$case: exit status $status, 1 expected"
    grep -q "Start ended with -30101 (filterBadMode)" run.log || fail "$case: not refused"
    [ ! -e out.ppm ] || fail "$case: an output was written"
  else
    [ "$status" -eq 0 ] || fail "$case: exit status $status"
    cmp -s "native$bits.ppm" out.ppm || fail "$case: the output differs from the native engine's"
  fi
  echo "PASS: $case"
done <<END
16 8 refused
8 16 refused
16 0 filtered
8 0 filtered
16 16 filtered
8 8 filtered
END
