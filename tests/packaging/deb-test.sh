#!/bin/sh
# deb-test.sh BUILD VERSION PRESETS: CPack makes the .deb of BUILD's native tools; it holds the
# tools (stripped), their man pages (compressed), the completion, the copyright file with the
# licence, the changelog of VERSION, and the presets of the folder PRESETS, which the installed
# batch tool finds; and it depends on the image libraries' packages.
set -eu
build=$1
version=$2
presets=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log"
  exit 1
}
deb=$work/hushgrain_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { echo "FAIL: no $deb:"; ls "$work"; exit 1; }

failed=0
dpkg-deb -c "$deb" | awk '{ print $6 }' >"$work/files"
for file in bin/hushgrain bin/hushgrain-filter bin/hushgrain-params bin/hushgrain-sample \
    share/man/man1/hushgrain.1.gz share/man/man1/hushgrain-filter.1.gz \
    share/man/man1/hushgrain-params.1.gz share/man/man1/hushgrain-sample.1.gz \
    share/bash-completion/completions/hushgrain \
    share/doc/hushgrain/copyright share/doc/hushgrain/changelog.gz \
    share/doc/hushgrain/THIRD-PARTY.md; do
  grep -qx "\./usr/$file" "$work/files" || { echo "FAIL: the package lacks /usr/$file"; failed=1; }
done
# Nothing of the build's tests, rigs or libraries, and nothing outside /usr.
if grep -v -e '/$' "$work/files" | grep -e '_test' -e '_seeds' -e 'batch-image' -e 'filterhost' \
    -e 'bench' -e '\.a$' -e '/include/' -e '^\./[^u]'; then
  echo "FAIL: the package holds the files above, which it should not"
  failed=1
fi

[ "$(dpkg-deb -f "$deb" Package)" = hushgrain ] || { echo "FAIL: the package's name"; failed=1; }
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || { echo "FAIL: its version is not $version"; failed=1; }
depends=$(dpkg-deb -f "$deb" Depends)
for package in libpng16-16 libtiff6 libjpeg62-turbo libdeflate0 libc6; do
  case "$depends" in
    *"$package"*) ;;
    *) echo "FAIL: it does not depend on $package: $depends"; failed=1 ;;
  esac
done

dpkg-deb -x "$deb" "$work/root"
for tool in "$work"/root/usr/bin/*; do
  if readelf -S "$tool" | grep -q -e '\.debug_' -e '\.symtab'; then
    echo "FAIL: $tool is not stripped"
    failed=1
  fi
done
root=$work/root
head -n 1 "$root/usr/share/doc/hushgrain/copyright" | grep -q '^Format: https://www.debian.org/' ||
  { echo "FAIL: the copyright file is not in the machine-readable format"; failed=1; }
grep -q '^ Permission is hereby granted' "$root/usr/share/doc/hushgrain/copyright" ||
  { echo "FAIL: the copyright file lacks the licence's text"; failed=1; }
zcat "$root/usr/share/doc/hushgrain/changelog.gz" | head -n 1 | grep -q "^hushgrain ($version) " ||
  { echo "FAIL: the changelog does not begin with version $version"; failed=1; }
# The installed tool finds the installed presets beside its own folder.
want=$(ls "$presets" | sed -n 's/\.prm$//p' | LC_ALL=C sort)
got=$("$root/usr/bin/hushgrain" --list-presets) ||
  { echo "FAIL: the installed hushgrain lists no presets"; failed=1; }
[ "$got" = "$want" ] || { echo "FAIL: the installed presets are '$got', not '$want'"; failed=1; }
[ "$failed" -ne 0 ] || echo "PASS: $(basename "$deb"): $(grep -vc '/$' "$work/files") files, depends on $depends"
exit $failed
