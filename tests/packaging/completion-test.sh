#!/bin/bash
# completion-test.sh COMPLETION TOOL: loads the batch tool's bash completion in a bash without
# start-up files and completes command lines for TOOL as the shell would, in a folder of a few
# files.
set -eu
export LC_ALL=C
completion=$1
tool=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir shoot
touch a.png b.TIF c.jpeg notes.txt soft.prm

source "$completion"
# The completion runs as the shell runs it: a compgen that finds nothing is no error.
set +e
complete -p hushgrain | grep -q -- '-F _hushgrain' || { echo "FAIL: hushgrain has no completion"; exit 1; }

failed=0
# expect WANT WORD...: completing the last WORD of "TOOL WORD..." offers WANT (sorted).
expect() {
  local want=$1
  shift
  COMP_WORDS=("$tool" "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _hushgrain
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
  got=${got% }
  if [[ $got == "$want" ]]; then
    echo "PASS: hushgrain $* -> $want"
  else
    echo "FAIL: hushgrain $* -> '$got', not '$want'"
    failed=1
  fi
}

expect "--format" --form
expect "--png-compression" --png
expect "--overwrite" shoot --over
expect "jpeg png tiff" a.png --format ""
expect "tiff" --format t
expect "lzw" --compression l
expect "none" --compression n
expect "shoot soft.prm" --parameters ""
expect "shoot soft.prm" a.png -o out.png --save-parameters ""
expect "$("$tool" --list-presets | sort | tr '\n' ' ' | sed 's/ $//')" --preset ""
expect "heavy" --preset he
expect "--preset" --pres
expect "" --size ""
expect "a.png b.TIF c.jpeg shoot" ""
expect "a.png b.TIF c.jpeg notes.txt shoot soft.prm" a.png -o ""
exit $failed
