#!/bin/sh
# command-lines.sh VERSION TOOL...
# Every native tool on the shared command line: --help on stdout with status 0, --version as
# "TOOL VERSION", an unknown option refused by its name without taking the next word as its
# value, and an option that lacks its value refused by its name; both with status 2.
# The benchmarks take positional arguments only.
set -u
version=$1
shift
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}
for tool in "$@"; do
  name=$(basename "$tool")
  out=$("$tool" --help 2>/dev/null) && [ -n "$out" ] || fail "$name --help"
  out=$("$tool" --version) && [ "$out" = "$name $version" ] || fail "$name --version: '$out'"
  err=$("$tool" --foo 3 2>&1 >/dev/null)
  status=$?
  [ $status -eq 2 ] || fail "$name --foo 3: status $status"
  case "$err" in *"unknown option --foo"*) ;; *) fail "$name --foo 3: '$err'" ;; esac
  case "$err" in *"'3'"*) fail "$name --foo 3 took 3 as a value" ;; esac
  # An option of the tool's that takes a value, given without one (the benchmarks take only
  # positional arguments).
  case "$name" in
    *bench*) continue ;;
    hushgrain-sample) option=--width ;;
    *) option=--size ;;
  esac
  err=$("$tool" out.png "$option" 2>&1 >/dev/null)
  status=$?
  [ $status -eq 2 ] || fail "$name $option: status $status"
  case "$err" in *"$option needs a value"*) ;; *) fail "$name $option: '$err'" ;; esac
done
[ $failed -eq 0 ] && echo "PASS: $# tools answer --help, --version and refuse what they cannot use"
exit $failed
