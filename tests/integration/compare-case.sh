#!/bin/sh
# compare-case.sh WORK TOOLS FILTERHOST MODULE WINERUN PREFIX WIDTH HEIGHT DEPTH ALPHA RECT
#                 SETTINGS FORMAT EXPECT
# Makes a test image, filters it with the real plug-in in filterhost under Wine (the settings in a
# stored parameters block, the run repeated without the Parameters step, as a host repeats a
# filter), once in a host that pads and once in one that does not, and with hushgrain-filter
# natively, and compares the output files byte for byte.
# RECT is "full" or TOP,LEFT,BOTTOM,RIGHT; SETTINGS is SIZE,REDUCTION,MIDTONES,COLORS; FORMAT is
# png, ppm or pam; EXPECT is "changed" (the filter must change some pixel), "unchanged" or "any".
set -eu
work=$1 tools=$2 filterhost=$3 module=$4 winerun=$5 prefix=$6 width=$7 height=$8 depth=$9
shift 9
alpha=$1 rect=$2 settings=$3 format=$4 expect=$5

IFS=, read -r size reduction midtones colors <<END
$settings
END
set -- --size "$size" --reduction "$reduction" --midtones "$midtones" --colors "$colors"
rect_option=""
[ "$rect" = full ] || rect_option="--rect $rect"

. "$(dirname "$0")/work-folder.sh"
"$tools/hushgrain-sample" "in.$format" --width "$width" --height "$height" \
  --seed "$((width * 7 + height * 131 + depth))" --depth "$depth" --alpha "$alpha"
"$tools/hushgrain-params" block.bin "$@"
# shellcheck disable=SC2086
"$tools/hushgrain-filter" "in.$format" "native.$format" "$@" $rect_option >native.log
cat native.log

# Twice: a host that pads, and one that does not (supportsPadding 0, only the in-image part of
# each request served); every buffer ends at a guard page, so that a byte read or written past
# what was delivered faults.
for host in padding no-padding; do
  host_option=""
  [ "$host" = padding ] || host_option="--no-padding"
  # shellcheck disable=SC2086
  if ! "$winerun" "$prefix" "$filterhost" run Hushgrain.8bf "in.$format" "plugin-$host.$format" \
    --repeat --parameters block.bin --dismiss-dialogs --guard-pages $host_option $rect_option \
    >"plugin-$host.log" 2>&1; then
    cat "plugin-$host.log"
    echo "FAIL: filterhost run failed ($host)" >&2
    exit 1
  fi

  # A run that filters shows the user nothing.
  if grep -q "^dialog:" "plugin-$host.log"; then
    cat "plugin-$host.log"
    echo "FAIL: the plug-in opened a message box ($host)" >&2
    exit 1
  fi
  if ! cmp "native.$format" "plugin-$host.$format"; then
    cat "plugin-$host.log"
    echo "FAIL: the plug-in's output differs from the native engine's ($host)" >&2
    exit 1
  fi
done
changed=$(sed -n 's/.*: \([0-9]*\) of [0-9]* pixels changed$/\1/p' native.log)
case "$expect" in
  changed) [ "${changed:-0}" -gt 0 ] || { echo "FAIL: the filter changed nothing" >&2; exit 1; } ;;
  unchanged) [ "${changed:-1}" -eq 0 ] || { echo "FAIL: the filter changed pixels" >&2; exit 1; } ;;
esac
echo "PASS: outputs equal byte for byte"
