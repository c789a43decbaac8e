#!/bin/sh
# run-refusals.sh RUN WORK
# ./run on a user's files refuses, before it builds or filters anything, to write over its input
# or over an existing file without --overwrite, and points TIFF and JPEG files to the batch tool.
set -u
run=$1 work=$2
rm -rf "$work"
mkdir -p "$work"
cd "$work"
printf 'not looked at' >in.png
printf 'not looked at' >in.tif
printf 'kept' >out.png
failed=0
# refused MESSAGE ARGS...: status 1, MESSAGE on stderr, out.png and in.png as they were.
refused() {
  message=$1
  shift
  err=$("$run" "$@" 2>&1 >/dev/null)
  status=$?
  [ $status -eq 1 ] || { echo "FAIL: ./run $*: status $status" >&2; failed=1; }
  case "$err" in *"$message"*) ;; *) echo "FAIL: ./run $*: '$err'" >&2; failed=1 ;; esac
  [ "$(cat out.png)" = kept ] && [ "$(cat in.png)" = "not looked at" ] ||
    { echo "FAIL: ./run $*: a file changed" >&2; failed=1; }
}
refused "is the input itself" in.png in.png --size 3
refused "is the input itself" in.png ./in.png --overwrite
refused "exists: give --overwrite" in.png out.png
refused "the batch tool takes TIFF and JPEG" in.tif out2.png
refused "the batch tool takes TIFF and JPEG" in.png out.jpg
[ $failed -eq 0 ] && echo "PASS: ./run refuses what would overwrite, and names the batch tool"
exit $failed
