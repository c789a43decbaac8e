#!/bin/sh
# hostile-host.sh WORK TOOLS FILTERHOST MODULE WINERUN PREFIX
# The plug-in in filterhost against what a host may hand it, every buffer ending at a guard page:
#   1. deliveries that shortchange a request: refused with -30900, no output, no crash;
#   2. parameters handles of 0 to 1000 bytes, through the host's handle suite and through global
#      memory, with and without the Parameters step: a handle shorter than a block holds no
#      block of ours (2010, no output, the bytes as they were); longer ones filter as the engine;
#   3. 200 runs in one process, on both handle paths: no memory growth;
#   4. a host that steps through the PiPL by each length as stored: it finds the entry point, and
#      the run filters as the engine.
set -eu
work=$1 tools=$2 filterhost=$3 module=$4 winerun=$5 prefix=$6

. "$(dirname "$0")/work-folder.sh"
"$tools/hushgrain-sample" in.ppm --width 70 --height 45 --seed 14 --depth 8
set -- --size 6 --reduction 70 --midtones 30 --colors 60
"$tools/hushgrain-params" block.bin "$@"
"$tools/hushgrain-filter" in.ppm native.ppm "$@" >native.log

fail() {
  cat run.log
  echo "FAIL: $*" >&2
  exit 1
}

# refused CASE MESSAGE FILTERHOST-OPTIONS...: the run fails with MESSAGE and writes nothing.
refused() {
  case=$1 message=$2
  shift 2
  rm -f out.ppm
  status=0
  "$winerun" "$prefix" "$filterhost" run Hushgrain.8bf in.ppm out.ppm --guard-pages \
    --dismiss-dialogs --no-progress-bar "$@" >run.log 2>&1 || status=$?
  [ "$status" -eq 1 ] || fail "$case: exit status $status, 1 expected"
  grep -q "$message" run.log || fail "$case: no '$message'"
  [ ! -e out.ppm ] || fail "$case: an output was written"
  ! grep -q "^dialog:" run.log || fail "$case: the plug-in opened a message box"
}

# filtered CASE FILTERHOST-OPTIONS...: the run succeeds and equals the native engine.
filtered() {
  case=$1
  shift
  rm -f out.ppm
  "$winerun" "$prefix" "$filterhost" run Hushgrain.8bf in.ppm out.ppm --guard-pages \
    --dismiss-dialogs --no-progress-bar "$@" >run.log 2>&1 || fail "$case: the run failed"
  cmp -s native.ppm out.ppm || fail "$case: the output differs from the native engine's"
  ! grep -q "^dialog:" run.log || fail "$case: the plug-in opened a message box"
}

for kind in rect rows null-in null-out; do
  refused "shortchange $kind" "Start ended with -30900" --repeat --parameters block.bin \
    --shortchange "$kind"
done

head -c 700 /dev/zero >zeros.bin
for size in 0 1 4 23 299 300 1000; do
  if [ "$size" -le 300 ]; then
    head -c "$size" block.bin >"handle-$size.bin"
  else
    cat block.bin zeros.bin >"handle-$size.bin"
  fi
  for path in suite fallback; do
    path_option=""
    [ "$path" = suite ] || path_option="--no-handle-procs"
    cp "handle-$size.bin" handle.bin
    if [ "$size" -lt 300 ]; then
      # shellcheck disable=SC2086
      refused "$size bytes, $path, repeated" "Start ended with 2010" --repeat \
        --parameters handle.bin $path_option
      # shellcheck disable=SC2086
      refused "$size bytes, $path, Parameters" "Parameters ended with 2010" \
        --parameters handle.bin $path_option
    else
      # shellcheck disable=SC2086
      filtered "$size bytes, $path, repeated" --repeat --parameters handle.bin $path_option
    fi
    cmp -s "handle-$size.bin" handle.bin || fail "$size bytes, $path: the handle's bytes changed"
  done
done

for path in suite fallback; do
  path_option=""
  [ "$path" = suite ] || path_option="--no-handle-procs"
  # shellcheck disable=SC2086
  filtered "200 runs, $path" --repeat --parameters block.bin --repeat-runs 200 $path_option
  grep -q "^repeat: 200 runs;" run.log || fail "200 runs, $path: no memory report"
  heap=$(sed -n 's/.*growth after the first: heap \(-\{0,1\}[0-9]*\) bytes.*/\1/p' run.log)
  handles=$(sed -n 's/.*live suite handles \(-\{0,1\}[0-9]*\)$/\1/p' run.log)
  # A leak of one block a run would show 200 times over; the allocator's own few bytes would not.
  [ "${heap:-1000000}" -lt 4096 ] || fail "200 runs, $path: the heap grew by $heap bytes"
  [ "${handles:-1}" -eq 0 ] || fail "200 runs, $path: $handles suite handles more"
done
filtered "PiPL stepped by its stored lengths" --pipl-unrounded --repeat --parameters block.bin
echo "PASS: every hostile host refused or served, nothing crashed or leaked"
