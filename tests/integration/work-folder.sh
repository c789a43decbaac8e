# Sourced by the end-to-end scripts: checks that the native tools are built, then makes a fresh
# working folder $work, enters it and copies the module in as Hushgrain.8bf (plain file names in
# the working folder: the same paths mean the same files on both sides).
for tool in hushgrain-sample hushgrain-params hushgrain-filter; do
  [ -x "$tools/$tool" ] || { echo "missing $tools/$tool: build the bench preset first" >&2; exit 1; }
done
rm -rf "$work"
mkdir -p "$work"
cd "$work"
cp "$module" Hushgrain.8bf
