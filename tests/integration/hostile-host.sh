#!/bin/sh
# hostile-host.sh WORK TOOLS FILTERHOST MODULE WINERUN PREFIX
# The plug-in in filterhost against what a host may hand it, every buffer ending at a guard page:
#   1. deliveries that shortchange a request: refused with -30900, no output, no crash;
#   2. parameters handles of 0 to 1000 bytes, through the host's handle suite and through global
#      memory, with and without the Parameters step: a handle shorter than a block holds no
#      block of ours (2010, no output, the bytes as they were); longer ones filter as the engine.
#      Through a suite that tells no handle's size (or answers 0, no size either), a handle that
#      begins with the block's signature is taken for a whole block: one cut short is read past
#      its end, which the guard page turns into a fault (exit status 3, no output);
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

# unfinished STATUS CASE MESSAGE FILTERHOST-OPTIONS...: the run ends with exit STATUS and MESSAGE
# and writes nothing.
unfinished() {
  expected=$1 case=$2 message=$3
  shift 3
  rm -f out.ppm
  status=0
  "$winerun" "$prefix" "$filterhost" run Hushgrain.8bf in.ppm out.ppm --guard-pages \
    --dismiss-dialogs --no-progress-bar "$@" >run.log 2>&1 || status=$?
  [ "$status" -eq "$expected" ] || fail "$case: exit status $status, $expected expected"
  grep -q "$message" run.log || fail "$case: no '$message'"
  [ ! -e out.ppm ] || fail "$case: an output was written"
  ! grep -q "^dialog:" run.log || fail "$case: the plug-in opened a message box"
}

# refused CASE MESSAGE FILTERHOST-OPTIONS...: the plug-in fails the run with MESSAGE.
refused() {
  unfinished 1 "$@"
}

# crashed CASE FILTERHOST-OPTIONS...: the run faults.
crashed() {
  case=$1
  shift
  unfinished 3 "$case" "the run crashed" "$@"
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
for size in 0 1 4 23 296 299 300 1000; do
  if [ "$size" -le 300 ]; then
    head -c "$size" block.bin >"handle-$size.bin"
  else
    cat block.bin zeros.bin >"handle-$size.bin"
  fi
  for path in suite fallback unknown-size; do
    case $path in
      suite) path_option="" ;;
      fallback) path_option="--no-handle-procs" ;;
      unknown-size) path_option="--unknown-handle-sizes" ;;
    esac
    # Whether the plug-in learns the handle's size: a suite's answer of 0 is no size at all.
    told=yes
    case "$path,$size" in
      unknown-size,* | suite,0) told=no ;;
    esac
    cp "handle-$size.bin" handle.bin
    if [ "$size" -ge 300 ]; then
      # shellcheck disable=SC2086
      filtered "$size bytes, $path, repeated" --repeat --parameters handle.bin $path_option
    elif [ "$told" = yes ]; then
      # shellcheck disable=SC2086
      refused "$size bytes, $path, repeated" "Start ended with 2010" --repeat \
        --parameters handle.bin $path_option
      # shellcheck disable=SC2086
      refused "$size bytes, $path, Parameters" "Parameters ended with 2010" \
        --parameters handle.bin $path_option
    else
      # The suite's blocks start on a multiple of 4: past one of 1 to 3 or 297 to 299 bytes the
      # guard page begins only at the next multiple, after all that the plug-in reads.
      case $size in
        1 | 299) ;;
        *)
          # shellcheck disable=SC2086
          crashed "$size bytes, $path, repeated" --repeat --parameters handle.bin $path_option
          # shellcheck disable=SC2086
          crashed "$size bytes, $path, Parameters" --parameters handle.bin $path_option
          ;;
      esac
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
