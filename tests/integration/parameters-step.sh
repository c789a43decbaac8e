#!/bin/sh
# parameters-step.sh WORK TOOLS FILTERHOST MODULE WINERUN PREFIX
# Runs the plug-in in filterhost with the Parameters step, in a Wine prefix that no other test uses
# meanwhile, whose last-used settings file this script controls, and compares every output with
# the native engine:
#   1. no parameters handle and no last-used file: the defaults (4, 20, 0, 0);
#   2. a stored block with other settings and the Parameters step: those settings;
#   3. the same block as the host kept it after run 2, repeated without the Parameters step;
#   4. no parameters handle again: the settings that run 2 left in the last-used file;
# all four in a host whose handle suite tells each handle's size, then in one whose getSizeProc
# answers 0 for every handle, the plug-in's own block included.
set -eu
work=$1 tools=$2 filterhost=$3 module=$4 winerun=$5 prefix=$6

. "$(dirname "$0")/work-folder.sh"
"$tools/hushgrain-sample" in.pam --width 121 --height 70 --seed 5 --depth 8

# run NAME EXPECTED-SETTINGS FILTERHOST-OPTIONS...: one filterhost run compared with the engine.
run() {
  name=$1
  IFS=, read -r size reduction midtones colors <<END
$2
END
  shift 2
  "$tools/hushgrain-filter" in.pam "native-$name.pam" --size "$size" --reduction "$reduction" \
    --midtones "$midtones" --colors "$colors" >"native-$name.log"
  if ! "$winerun" "$prefix" "$filterhost" run Hushgrain.8bf in.pam "plugin-$name.pam" \
    --dismiss-dialogs --confirm-dialogs "$@" >"plugin-$name.log" 2>&1 ||
    grep -q "^dialog:" "plugin-$name.log"; then
    cat "plugin-$name.log"
    echo "FAIL: $name: filterhost run failed or showed a message box" >&2
    exit 1
  fi
  if ! cmp "native-$name.pam" "plugin-$name.pam"; then
    cat "plugin-$name.log"
    echo "FAIL: $name: the plug-in did not filter with $size, $reduction, $midtones, $colors" >&2
    exit 1
  fi
  echo "PASS: $name"
}

for sizes in told unknown; do
  sizes_option=""
  [ "$sizes" = told ] || sizes_option="--unknown-handle-sizes"
  # A fresh last-used settings file: none at all in this prefix.
  if [ -d "$prefix/drive_c/users" ]; then
    find "$prefix/drive_c/users" -maxdepth 5 -type d -name orvanta -prune -exec rm -rf {} +
  fi

  # shellcheck disable=SC2086
  {
    run "sizes-$sizes-defaults" 4,20,0,0 $sizes_option
    "$tools/hushgrain-params" block.bin --size 7 --reduction 65 --midtones 30 --colors 80
    run "sizes-$sizes-stored-block" 7,65,30,80 --parameters block.bin $sizes_option
    run "sizes-$sizes-repeated" 7,65,30,80 --parameters block.bin --repeat $sizes_option
    run "sizes-$sizes-last-used" 7,65,30,80 $sizes_option
  }
done
