#!/bin/sh
# man-pages-test.sh MAN_DIR VERSION TOOL...: each tool's man page was made, names the tool and the
# version, has a SYNOPSIS of the tool's usage lines (and no usage line left in its text), holds
# its --help's option --help (among the options or in the SYNOPSIS), and renders without a
# warning.
set -u
dir=$1
version=$2
shift 2
failed=0
for tool in "$@"; do
  page=$dir/$tool.1
  title=$(printf '%s' "$tool" | tr '[:lower:]' '[:upper:]')
  if [ ! -s "$page" ]; then
    echo "FAIL: no man page $page"
    failed=1
    continue
  fi
  if ! grep -q "^\.TH $title \"1\" .* \"$tool $version\"" "$page"; then
    echo "FAIL: $page: its title is not \"$title\" of section 1 and \"$tool $version\":"
    grep '^\.TH' "$page"
    failed=1
  fi
  synopsis=$(sed -n '/^\.SH SYNOPSIS$/,/^\.SH /p' "$page")
  if ! printf '%s\n' "$synopsis" | grep -q "^\.B $tool\$"; then
    echo "FAIL: $page has no SYNOPSIS of $tool:"
    printf '%s\n' "$synopsis"
    failed=1
  fi
  if grep -i -q '^usage:' "$page"; then
    echo "FAIL: $page keeps a usage line outside its SYNOPSIS"
    failed=1
  fi
  if ! grep -q -e '\\fB\\-\\-help\\fR' -e '\\fI\\,\-\-help' "$page"; then
    echo "FAIL: $page lacks the option --help"
    failed=1
  fi
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then
    echo "FAIL: $page renders with warnings:"
    echo "$warnings"
    failed=1
  fi
  [ "$failed" -ne 0 ] || echo "PASS: $page"
done
exit $failed
