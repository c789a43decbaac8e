#!/bin/sh
# stripped-module.sh WORK TOOLS FILTERHOST MODULE WINERUN PREFIX CMAKE BUILD OBJDUMP BITNESS
# The module as the packages install it (cmake --install BUILD --strip): in plug-ins/BITNESS,
# without symbols or debug sections, and it filters an image exactly as the built module does,
# which keeps them.
set -eu
work=$1 tools=$2 filterhost=$3 module=$4 winerun=$5 prefix=$6 cmake=$7 build=$8 objdump=$9 bitness=${10}

. "$(dirname "$0")/work-folder.sh"
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

"$cmake" --install "$build" --prefix installed --strip >install.log 2>&1 || { cat install.log; fail "the install failed"; }
stripped=installed/plug-ins/$bitness/Hushgrain.8bf
[ -f "$stripped" ] || fail "no $stripped"
"$objdump" -h Hushgrain.8bf | grep -q '\.debug_' || fail "the built module has no debug sections to strip"
! "$objdump" -h "$stripped" | grep '\.debug_' || fail "the installed module keeps debug sections"
[ "$(wc -c <"$stripped")" -lt "$(wc -c <Hushgrain.8bf)" ] || fail "the installed module is no smaller"
echo "PASS: installed stripped: $(wc -c <Hushgrain.8bf) bytes built, $(wc -c <"$stripped") installed"

set -- --size 6 --reduction 50 --midtones 40 --colors 60
"$tools/hushgrain-params" block.bin "$@"
"$tools/hushgrain-sample" in.ppm --width 71 --height 40 --seed 5 --depth 16
"$tools/hushgrain-filter" in.ppm native.ppm "$@" >native.log
cp "$stripped" Stripped.8bf
"$winerun" "$prefix" "$filterhost" run Stripped.8bf in.ppm out.ppm --repeat --parameters block.bin \
  --dismiss-dialogs --no-progress-bar </dev/null >run.log 2>&1 || { cat run.log; fail "the installed module's run failed"; }
cmp -s native.ppm out.ppm || fail "the installed module's output differs from the native engine's"
echo "PASS: the installed module filters as the native engine does"
